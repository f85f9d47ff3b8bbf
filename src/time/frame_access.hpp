#pragma once
// The few reads of a core frame's parts that the time code needs, in one
// place so that a change in how the frame keeps them touches only this file.
#include <memory>
#include <string>
#include <vector>

#include "core/dataframe.hpp"

namespace tarvo::time::access {

inline const std::vector<core::Column>& columns(const core::DataFrame& f) { return f.columns; }
inline const std::vector<std::string>& names(const core::DataFrame& f) { return *f.names; }
// The shared name list itself: a fold plan compares it by identity.
inline std::shared_ptr<const std::vector<std::string>> names_ref(const core::DataFrame& f) { return f.names; }
inline const core::Index& index(const core::DataFrame& f) { return *f.index; }
inline size_t height(const core::DataFrame& f) { return f.height; }

}  // namespace tarvo::time::access
