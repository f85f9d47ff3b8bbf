// Column-wise transforms of a frame: abs, clip, diff, shift, round, the
// running values, rank, isin, replace and interpolate. Each column goes
// through the Series transform of the same name over the visible rows; the
// result is a new unbounded frame of the same names and index.
#include <limits>
#include <vector>

#include "python/classes.hpp"
#include "python/frame.hpp"
#include "python/series_transform.hpp"

namespace tarvo::python {
namespace {

using core::Column;
using core::DType;

// Every visible column through `op`; the first failure ends the call.
template <class Op>
PyResult<Ref> each_column(const PyDataFrame& s, Op&& op) {
  // The guard comes before `visible()`, so a refused frame has no column transformed.
  TRY(s.stale_guard());
  const core::DataFrame rows = s.visible();
  std::vector<Column> out;
  out.reserve(rows.width());
  // Results are pushed in column order, one for each input, so they line up with the names that
  // `with_columns` puts back. On a failure the partial list is discarded and the receiver stays as
  // it was.
  for (const Column& c : rows.columns()) out.push_back(TRY(op(c)));
  return s.with_columns(std::move(out));
}

// The transform is a template argument, not a call argument, so each one yields a separate
// function taking only the frame, which is the form the method table binds.
template <PyResult<Column> (*Body)(const Column&)>
PyResult<Ref> unary(FrameObj& self) {
  return each_column(self.state, Body);
}
constexpr Sig kAbs{"abs", Borrow::Shared};
constexpr Sig kCumsum{"cumsum", Borrow::Shared};
constexpr Sig kCumprod{"cumprod", Borrow::Shared};
constexpr Sig kCummax{"cummax", Borrow::Shared};
constexpr Sig kCummin{"cummin", Borrow::Shared};
constexpr Sig kInterpolate{"interpolate", Borrow::Shared};

constexpr Sig kClip{"clip", Borrow::Shared, Arg<std::optional<double>>{"lower"}, Arg<std::optional<double>>{"upper"}};
// Without the trial call, a frame that has no columns would accept bad bounds, since `each_column`
// would never run the lambda.
PyResult<Ref> clip(FrameObj& self, std::optional<double> lower, std::optional<double> upper) {
  // The bounds are checked before anything of the frame is read, by the
  // column clip itself over no rows.
  TRY(series_transform::clip(Column::f64({}), lower, upper));
  return each_column(self.state, [&](const Column& c) { return series_transform::clip(c, lower, upper); });
}

constexpr Sig kDiff{"diff", Borrow::Shared, Arg<int64_t>{"n", 1}};
PyResult<Ref> diff(FrameObj& self, int64_t n) {
  // Capturing by reference is fine here because `each_column` runs the lambda before it returns
  // and does not keep it.
  return each_column(self.state, [&](const Column& c) { return series_transform::diff(c, n); });
}

constexpr Sig kShift{"shift", Borrow::Shared, Arg<int64_t>{"n", 1}};
PyResult<Ref> shift(FrameObj& self, int64_t n) {
  // The stated return type makes the shifted column a PyResult, which the TRY in `each_column`
  // unwraps.
  return each_column(self.state, [&](const Column& c) -> PyResult<Column> { return c.shift(n); });
}

constexpr Sig kRound{"round", Borrow::Shared, Arg<int32_t>{"decimals", 0}};
PyResult<Ref> round(FrameObj& self, int32_t decimals) {
  return each_column(self.state, [&](const Column& c) -> PyResult<Column> {
    // Integer columns are handed to the series transform along with the floats, so what `decimals`
    // means for them is decided there. A dtype not listed falls to the default and comes back as
    // it is.
    switch (c.dtype()) {
      case DType::F64:
      case DType::F32:
      case DType::I64:
      case DType::I32:
        return series_transform::round(c, decimals);
      default:
        return c;  // bool, str and datetime have nothing to round
    }
  });
}

constexpr Sig kRank{"rank",
                    Borrow::Shared,
                    Arg<std::string_view>{"method", "average"},
                    Arg<bool>{"ascending", true},
                    Arg<bool>{"pct", false},
                    Arg<std::string_view>{"na_option", "keep"}};
PyResult<Ref> rank(FrameObj& self, std::string_view method, bool ascending, bool pct, std::string_view na_option) {
  // `method` and `na_option` are passed on unread; the series transform interprets them for each
  // column.
  return each_column(self.state, [&](const Column& c) {
    return series_transform::rank(c, method, ascending, pct, na_option);
  });
}

constexpr Sig kIsin{"isin", Borrow::Shared, Arg<PyObject*>{"values"}};
PyResult<Ref> isin(FrameObj& self, PyObject* values) {
  // The same `values` object is handed over again for each column.
  return each_column(self.state, [&](const Column& c) { return series_transform::isin(c, values); });
}

// Whether a failed replacement was a dtype mismatch: such a column is kept.
bool is_type_error(const host::PyErr& e) {
  // An error takes one of two forms: a class recorded in the PyErr with nothing raised yet, or
  // `Exc::Current`, where the exception is already pending in the interpreter.
  if (e.cls() == Exc::TypeError) return true;
  // The class test must come first, as PyErr_ExceptionMatches may only be called while an
  // exception is pending.
  if (e.cls() == Exc::Current && PyErr_ExceptionMatches(PyExc_TypeError)) {
    // The caller goes on with the kept column, and returning a result while an exception is still
    // pending would make the interpreter raise a SystemError.
    PyErr_Clear();
    return true;
  }
  // Any other pending exception is left in place, so that it can still reach Python.
  return false;
}

constexpr Sig kReplace{"replace", Borrow::Shared, Arg<PyObject*>{"to_replace"}, Arg<PyObject*>{"value"}};
PyResult<Ref> replace(FrameObj& self, PyObject* to_replace, PyObject* value) {
  return each_column(self.state, [&](const Column& c) -> PyResult<Column> {
    auto r = series_transform::replace(c, to_replace, value);
    // In a frame with an int and a str column, a TypeError from the str column keeps that column
    // while the int column is still replaced. Any other error ends the whole call through
    // `each_column`.
    if (!r && is_type_error(r.error())) return c;
    return r;
  });
}

// The transforms without arguments are bound as instances of `unary`; the others have a function
// of their own that captures the arguments for `each_column`.
const host::Block block(cls::DataFrame, [](host::BlockDef& b) {
  b.method<unary<series_transform::abs>, kAbs>("Column-wise absolute value (pandas `abs`), dtype-preserving.");
  b.method<clip, kClip>("Column-wise clip into `[lower, upper]` (pandas `clip`), dtype-preserving.");
  b.method<diff, kDiff>(
      "Column-wise discrete difference (pandas `diff`), dtype-preserving; the gap\n"
      "is missing (`tarvo.NA` for int/bool).");
  b.method<shift, kShift>(
      "Column-wise shift by `n` rows (pandas `shift`), dtype-preserving; the\n"
      "vacated cells are missing (`tarvo.NA` for int/bool).");
  b.method<round, kRound>(
      "Round each float column to `decimals` places (pandas `round`), banker's\n"
      "rounding; non-float columns are unchanged.");
  b.method<unary<series_transform::cummax>, kCummax>("Column-wise cumulative maximum (pandas `cummax`).");
  b.method<unary<series_transform::cummin>, kCummin>("Column-wise cumulative minimum (pandas `cummin`).");
  b.method<unary<series_transform::cumsum>, kCumsum>("Column-wise cumulative sum (pandas `cumsum`), dtype-preserving.");
  b.method<unary<series_transform::cumprod>, kCumprod>("Column-wise cumulative product (pandas `cumprod`).");
  b.method<rank, kRank>("Column-wise rank (pandas `rank`); always float.");
  b.method<isin, kIsin>("Element-wise membership in `values` -> a boolean frame (pandas `isin`).");
  b.method<replace, kReplace>(
      "Replace cells equal to `to_replace` with `value`, per column,\n"
      "dtype-preserving; columns whose dtype cannot hold the scalars are kept\n"
      "unchanged (pandas `replace`).");
  b.method<unary<series_transform::interpolate>, kInterpolate>(
      "Linear interpolation per numeric column (pandas `interpolate`).");
});

}  // namespace
}  // namespace tarvo::python
