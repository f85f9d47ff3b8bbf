#pragma once
// The records behind the window classes. Each holds a snapshot of its source
// (column buffers shared and copied on write, so later writes and appends
// never reach it) and the window's parameters; none changes after its
// builder made it.
#include "python/frame.hpp"
#include "python/host/class.hpp"
#include "python/series.hpp"
#include "python/window_spec.hpp"

namespace tarvo::python {

// `Rolling` and `Expanding` (whose WinSpec is always expanding, never centred).
struct PyWindow {
  PySeries source;
  WinSpec spec;
};
using WindowObj = host::Obj<PyWindow>;

// `Ewm`.
struct PyEwm {
  PySeries source;
  EwmSpec spec;
};
using EwmObj = host::Obj<PyEwm>;

// `RollingFrame` and `ExpandingFrame`: the frame's visible rows as an
// unbounded frame without time frame (records kept as the slice keeps them).
struct PyFrameWindow {
  PyDataFrame source;
  WinSpec spec;
};
using FrameWindowObj = host::Obj<PyFrameWindow>;

// `EwmFrame`.
struct PyEwmFrame {
  PyDataFrame source;
  EwmSpec spec;
};
using EwmFrameObj = host::Obj<PyEwmFrame>;

}  // namespace tarvo::python
