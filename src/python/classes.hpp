#pragma once
// The classes of tarvo_native, each a registry that any source file extends
// with a block (see host/class.hpp for how a block declares its methods):
//
//   const host::Block block(cls::Series, [](host::BlockDef& b) { ... });
//
// Names, qualified-name module parts and class docstrings live in classes.cpp.
// `cls::Module` is the module's own registry: module functions and the
// `_directive_commands` attribute are added to it the same way.
#include "python/host/class.hpp"

// The binding names every method file uses.
namespace tarvo::python {
using host::Arg;
using host::Borrow;
using host::Exc;
using host::PyResult;
using host::Ref;
using host::Sig;
}  // namespace tarvo::python

namespace tarvo::python::cls {

extern host::Class DataFrame;
extern host::Class Series;
extern host::Class Row;
extern host::Class Timestamp;
extern host::Class DatetimeAccessor;
extern host::Class DataFrameILoc;
extern host::Class DataFrameLoc;
extern host::Class DataFrameIat;
extern host::Class DataFrameAt;
extern host::Class SeriesILoc;
extern host::Class SeriesLoc;
extern host::Class Rolling;
extern host::Class Expanding;
extern host::Class Ewm;
extern host::Class RollingFrame;
extern host::Class ExpandingFrame;
extern host::Class EwmFrame;
extern host::Class TimeFrame;
extern host::Class NAType;

extern host::Class Module;

}  // namespace tarvo::python::cls
