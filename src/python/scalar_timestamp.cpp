// The Timestamp record; the class's members are added by their own blocks.
#include "python/classes.hpp"
#include "python/scalar.hpp"

namespace tarvo::python::scalar {
namespace {

const host::Block block(cls::Timestamp, [](host::BlockDef& b) { b.state<PyTimestamp>(); });

}  // namespace

host::PyResult<host::Ref> make_timestamp(int64_t value, std::optional<core::Tz> tz) {
  if (tz && tz->is_naive()) tz.reset();
  auto made = host::create<PyTimestamp>(cls::Timestamp, PyTimestamp{tz, value});
  if (!made) return host::internal("create Timestamp");
  return made;
}

}  // namespace tarvo::python::scalar
