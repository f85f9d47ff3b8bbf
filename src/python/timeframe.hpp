#pragma once
// The state of a Python `TimeFrame`: one of the 17 periods. Its only
// instances are the class constants `TimeFrame.s1` .. `TimeFrame.Y1`.
#include "python/host/class.hpp"
#include "time/time_frame.hpp"

namespace tarvo::python {

struct PyTimeFrame {
  time::TimeFrame tf;
};

using TimeFrameObj = host::Obj<PyTimeFrame>;

}  // namespace tarvo::python
