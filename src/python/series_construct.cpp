// The read-only surface of a Series: length, truth, name, dtype, index,
// shape, zone, the accessor getters and the zone methods. Series have no
// Python constructor; the module makes them.
#include "core/tz.hpp"
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/series.hpp"
#include "python/series_support.hpp"

namespace tarvo::python {
namespace {


PyResult<Py_ssize_t> length(SeriesObj& self) { return static_cast<Py_ssize_t>(self.state.len()); }

PyResult<bool> truth(SeriesObj& self) {
  if (self.state.len() != 1)
    return host::err(Exc::ValueError, "The truth value of a Series is ambiguous \u2014 use s.any() or s.all()");
  // A missing cell has no truth value, whatever byte or NaN stands for it.
  if (!self.state.column.is_valid(0))
    return host::err(Exc::ValueError, "The truth value of a Series holding a missing value is ambiguous");
  return series_support::to_bool_vec(self.state.column)[0] != 0;
}

PyResult<Ref> name(SeriesObj& self) {
  if (!self.state.name) return host::none();
  return host::py_str(*self.state.name);
}

PyResult<Ref> dtype(SeriesObj& self) { return host::py_str(core::dtype_name(self.state.column.dtype())); }

PyResult<Ref> index(SeriesObj& self) { return convert::index_to_numpy(*self.state.index); }

PyResult<Ref> shape(SeriesObj& self) {
  return host::new_ref(Py_BuildValue("(n)", static_cast<Py_ssize_t>(self.state.len())));
}

PyResult<Ref> tz(SeriesObj& self) {
  const auto* dt = self.state.index->as_datetime();
  if (!dt || dt->tz.is_naive()) return host::none();
  return host::py_str(core::Tz::name(dt->tz));
}

// Accessors hold a snapshot: later writes to the series do not show through them.
template <host::Class& C>
PyResult<Ref> accessor(SeriesObj& self) {
  return host::create<PySeries>(C, self.state.clone());
}

PyResult<Ref> dt(SeriesObj& self) {
  if (self.state.column.dtype() != core::DType::Datetime)
    return host::err(Exc::AttributeError, "Can only use .dt accessor with datetimelike values");
  return host::create<PySeries>(cls::DatetimeAccessor, self.state.clone());
}

// A one-column frame carries the zone operation; the values stay shared.
template <auto Op>
PyResult<Ref> rezone(SeriesObj& self, std::string_view tz) {
  const core::Tz zone = TRY(core::Tz::parse(tz));
  const PySeries& s = self.state;
  core::DataFrame one = TRY(core::DataFrame::create({"values"}, {s.column.clone()}, *s.index));
  core::DataFrame moved = TRY((one.*Op)(zone));
  return PySeries::make(moved.columns()[0], s.name, moved.shared_index());
}

constexpr Sig kLocalize{"tz_localize", Borrow::Shared, Arg<std::string_view>{"tz"}};
constexpr Sig kConvert{"tz_convert", Borrow::Shared, Arg<std::string_view>{"tz"}};

const host::Block block(cls::Series, [](host::BlockDef& b) {
  b.state<PySeries>();
  b.slot<length, Borrow::Shared>(Py_mp_length);
  b.slot<truth, Borrow::Shared>(Py_nb_bool);
  b.getter<name, Borrow::Shared>("name");
  b.getter<dtype, Borrow::Shared>("dtype");
  b.getter<index, Borrow::Shared>("index");
  b.getter<shape, Borrow::Shared>("shape");
  b.getter<tz, Borrow::Shared>("tz");
  b.getter<accessor<cls::SeriesLoc>, Borrow::Shared>("loc");
  b.getter<accessor<cls::SeriesLoc>, Borrow::Shared>("at");
  b.getter<accessor<cls::SeriesILoc>, Borrow::Shared>("iloc");
  b.getter<accessor<cls::SeriesILoc>, Borrow::Shared>("iat");
  b.getter<dt, Borrow::Shared>("dt");
  b.method<rezone<&core::DataFrame::tz_localize>, kLocalize>(
      "Anchor the wall clock of a naive DatetimeIndex in `tz`.");
  b.method<rezone<&core::DataFrame::tz_convert>, kConvert>("Restate an aware DatetimeIndex in another zone.");
});

// The accessors each hold their own copy of a whole series.
const host::Block loc(cls::SeriesLoc, [](host::BlockDef& b) { b.state<PySeries>(); });
const host::Block iloc(cls::SeriesILoc, [](host::BlockDef& b) { b.state<PySeries>(); });
const host::Block dt_block(cls::DatetimeAccessor, [](host::BlockDef& b) { b.state<PySeries>(); });

}  // namespace
}  // namespace tarvo::python
