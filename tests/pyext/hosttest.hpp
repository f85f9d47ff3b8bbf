#pragma once
#include "python/host/class.hpp"

namespace tarvo::python::hosttest {

// The module functions of `_tarvo_hosttest`; each source file adds a block.
extern host::Class Functions;

}  // namespace tarvo::python::hosttest
