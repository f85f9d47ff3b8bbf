#pragma once
// The columns a `columns=` argument asks for, as positions of a frame. The
// text renderer, the CSV writer and fill_into read the argument alike.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/dataframe.hpp"
#include "python/host/error.hpp"

namespace tarvo::python {

// The position of each requested name, in the order asked (a name asked
// twice gives its position twice; an alias gives its source's). The first
// name that matches no column is a KeyError `column "{}" not found` holding
// the name as requested; the names after it are not looked at.
host::PyResult<std::vector<size_t>> resolve_column_names(const core::DataFrame& frame,
                                                         std::span<const std::string> names);

}  // namespace tarvo::python
