#pragma once
// A file path argument (`read_csv(path)`, `to_csv(path)`): a str or an
// os.PathLike whose path is a str, as the bytes the file system takes (file
// names that were not UTF-8 and came in escaped go back as their bytes).
#include <string_view>
#include <vector>

#include "python/host/args.hpp"

namespace tarvo::python {

struct PathArg {
  std::vector<char> bytes;
  static host::PyResult<PathArg> from_py(PyObject* o, std::string_view pname);
  std::string_view view() const { return {bytes.data(), bytes.size()}; }
};

}  // namespace tarvo::python
