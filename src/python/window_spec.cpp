/*
 * Runs window and exponentially weighted kernels over one column, or over two paired by position,
 * and wraps the resulting doubles as a column. A centred window is made from a trailing kernel:
 * `run` and `run_pair` append NaN rows to the input and drop as many leading results, so output
 * row i still belongs to input row i. `count` hands the centring to its kernel instead, and `edge`
 * works on row positions so that cells keep their dtype. The exponentially weighted operations
 * have no centring and call their kernels directly.
 */
#include "python/window_spec.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <variant>

#include "core/text.hpp"
#include "core/validity.hpp"

namespace tarvo::python {
namespace {

using core::Column;
using core::DType;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The float view of a column: a float64 column's own values (no copy),
// anything else converted. `pad` NaN rows follow the values when asked.
class FloatView {
 public:
  // The view points either into the column's own storage or into `own_`, so the column must
  // outlive this object, and a copy of the object would still look at the first one's vector.
  explicit FloatView(const Column& c, size_t pad = 0) {
    const auto* f = std::get_if<Column::F64>(&c.data);
    if (f && pad == 0) {
      view_ = f->values.view();
      return;
    }
    // Padding needs room behind the values, so with a non-zero `pad` a float64 column is copied as
    // well.
    own_ = c.to_f64_vec();
    own_.resize(own_.size() + pad, kNaN);
    // Taken after the resize, which may move the vector's storage.
    view_ = own_;
  }
  window::Values values() const { return view_; }

 private:
  std::vector<double> own_;
  window::Values view_;
};

// Rows of NaN a centred window appends, and the kernel's first row to keep.
size_t padding_of(const WinSpec& s, size_t rows) {
  // The `window` of an expanding spec is a marker and not a row count, so it must not reach
  // centre_padding.
  return s.center && !s.is_expanding() ? window::centre_padding(rows, s.window) : 0;
}

// Kernel rows p .. p + n - 1 of a kernel run over values padded by p.
std::vector<double> unpadded(std::vector<double> out, size_t p, size_t n) {
  if (p == 0) return out;
  // With n = 5 and p = 2 the kernel gave 7 rows: rows 2 to 6 move to 0 to 4 and the resize drops
  // the last two. The ranges may overlap, which std::move allows because the destination starts
  // before the source.
  std::move(out.begin() + static_cast<std::ptrdiff_t>(p), out.begin() + static_cast<std::ptrdiff_t>(p + n),
            out.begin());
  out.resize(n);
  return out;
}

// One kernel over the column's float view, centred when the window asks for it.
template <class Kernel>
std::vector<double> run(const WinSpec& s, const Column& c, Kernel&& kernel) {
  const size_t n = c.len();
  const size_t p = padding_of(s, n);
  // Must stay alive until the kernel returns, since the kernel gets only a view.
  const FloatView x(c, p);
  return unpadded(kernel(x.values()), p, n);
}

// The two-column form of `run`. It owns both vectors because it pads them in place; they must have
// equal lengths, which `pair` has checked.
template <class Kernel>
std::vector<double> run_pair(const WinSpec& s, std::vector<double> x, std::vector<double> y, Kernel&& kernel) {
  const size_t n = x.size();
  const size_t p = padding_of(s, n);
  x.resize(n + p, kNaN);
  y.resize(n + p, kNaN);
  return unpadded(kernel(window::Values(x), window::Values(y)), p, n);
}

// The value at `pos` of each row of a column of the source's dtype; rows
// without a position are missing.
template <class T>
std::vector<T> gather(std::span<const T> src, const std::vector<std::optional<size_t>>& pos, T none) {
  std::vector<T> out(pos.size(), none);
  for (size_t i = 0; i < pos.size(); ++i)
    if (pos[i]) out[i] = src[*pos[i]];
  return out;
}

// Ints and bools have no NaN to mark a gap, so a window without a position is marked here and the
// 0 that `gather` left in its cell carries no meaning.
core::Validity positions_validity(const std::vector<std::optional<size_t>>& pos) {
  return core::Validity::from_fn(pos.size(), [&](size_t i) { return pos[i].has_value(); });
}

}  // namespace

// Only the two listed dtypes are refused, so a dtype added later would pass and would then need a
// float conversion.
Result<void> window_numeric(const Column& column) {
  const DType d = column.dtype();
  if (d == DType::Str || d == DType::Datetime)
    return fail(ErrorKind::TypeMismatch, "a numeric operation is not supported on a {} column", core::dtype_name(d));
  return {};
}

// The counterpart of InterpolationArg::from_py that fails with a core error; the two messages have
// the same wording and should change together.
Result<window::Interpolation> interpolation_named(std::string_view text) {
  if (auto how = window::parse_interpolation(text)) return *how;
  return fail(ErrorKind::InvalidValue, "interpolation must be one of linear/lower/higher/nearest/midpoint, got {}",
              text::quote_debug(text));
}

Result<window::RankMethod> rank_method_named(std::string_view text) {
  if (auto m = window::parse_rank_method(text)) return *m;
  return fail(ErrorKind::InvalidValue, "rank method must be 'average', 'min' or 'max', got {}",
              text::quote_debug(text));
}

// ---- WinSpec -------------------------------------------------------------------------------------------------

Column WinSpec::f64_series(std::vector<double> values) { return Column::f64(std::move(values)); }

// For {2.0, NaN, 3.0} the data becomes {2, 0, 3} with the middle row marked missing.
Column WinSpec::i64_series(const std::vector<double>& values) {
  std::vector<int64_t> out(values.size(), 0);
  bool missing = false;
  for (size_t i = 0; i < values.size(); ++i) {
    if (std::isnan(values[i])) {
      missing = true;
      continue;
    }
    // Saturating, because a plain cast of a double outside the int64 range is undefined behaviour.
    out[i] = core::saturating_f64_to_i64(values[i]);
  }
  if (!missing) return Column::i64(std::move(out));
  return Column::i64_with(std::move(out),
                          core::Validity::from_fn(values.size(), [&](size_t i) { return !std::isnan(values[i]); }));
}

// Not run through `run`, because padding rows would lengthen the windows at the end. With 5 rows,
// a centred window of 3 and min_periods 3, the last window is clipped to 2 rows and its count is
// missing; a padded one would span 3.
Column WinSpec::count(const Column& c) const {
  const FloatView x(c);
  return i64_series(window::count(x.values(), window, min_periods, center && !is_expanding()));
}

Column WinSpec::nunique(const Column& c) const {
  // The kernel returns its counts as doubles, so they can share the padding and trimming of the
  // other kernels before the conversion to int64.
  return i64_series(run(*this, c, [&](window::Values x) { return window::nunique(x, window, min_periods); }));
}

Column WinSpec::sum(const Column& c) const {
  return f64_series(run(*this, c, [&](window::Values x) { return window::sum(x, window, min_periods); }));
}

Column WinSpec::mean(const Column& c) const {
  return f64_series(run(*this, c, [&](window::Values x) { return window::mean(x, window, min_periods); }));
}

Column WinSpec::median(const Column& c) const {
  return f64_series(run(*this, c, [&](window::Values x) { return window::median(x, window, min_periods); }));
}

Column WinSpec::min(const Column& c) const {
  // The last argument picks the side: true for the minimum here, false for the maximum in `max`.
  return f64_series(run(*this, c, [&](window::Values x) { return window::extremum(x, window, min_periods, true); }));
}

Column WinSpec::max(const Column& c) const {
  return f64_series(run(*this, c, [&](window::Values x) { return window::extremum(x, window, min_periods, false); }));
}

Column WinSpec::var(const Column& c, uint64_t ddof) const {
  return f64_series(run(*this, c, [&](window::Values x) { return window::var(x, window, min_periods, ddof); }));
}

Column WinSpec::std(const Column& c, uint64_t ddof) const {
  return f64_series(run(*this, c, [&](window::Values x) { return window::std(x, window, min_periods, ddof); }));
}

Column WinSpec::sem(const Column& c, uint64_t ddof) const {
  return f64_series(run(*this, c, [&](window::Values x) { return window::sem(x, window, min_periods, ddof); }));
}

Column WinSpec::skew(const Column& c) const {
  return f64_series(run(*this, c, [&](window::Values x) { return window::skew(x, window, min_periods); }));
}

Column WinSpec::kurt(const Column& c) const {
  return f64_series(run(*this, c, [&](window::Values x) { return window::kurt(x, window, min_periods); }));
}

Result<Column> WinSpec::quantile(const Column& c, double q, window::Interpolation how) const {
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  if (!(q >= 0.0 && q <= 1.0)) return fail(ErrorKind::InvalidValue, "quantile q must be in [0, 1]");
  return f64_series(run(*this, c, [&](window::Values x) { return window::quantile(x, window, min_periods, q, how); }));
}

Column WinSpec::rank(const Column& c, window::RankMethod method, bool ascending, bool pct) const {
  return f64_series(run(*this, c, [&](window::Values x) {
    return window::rank(x, window, min_periods, method, ascending, pct);
  }));
}

// Finds the row of each window's first or last present value, undoes the centring shift on those
// rows, and only then reads the cells from the typed data. An int64 such as 2^53 + 1 therefore
// survives, where a trip through double would round it.
Column WinSpec::edge(const Column& c, bool last) const {
  const size_t n = c.len();
  const size_t p = padding_of(*this, n);
  // A plain array, because std::vector<bool> packs its bits and cannot back a span of bool. With
  // false flags the padding rows never count as present, so no position points past the source.
  auto flags = std::make_unique<bool[]>(n + p);  // the padding rows stay false
  for (size_t i = 0; i < n; ++i) flags[i] = c.is_valid(i);
  auto pos = window::edge_positions(std::span<const bool>(flags.get(), n + p), window, min_periods, last);
  // Only the labels shift, while the positions keep naming source rows: with p = 1, what was found
  // for row 1 becomes the answer for row 0.
  if (p != 0) {
    std::move(pos.begin() + static_cast<std::ptrdiff_t>(p), pos.begin() + static_cast<std::ptrdiff_t>(p + n),
              pos.begin());
    pos.resize(n);
  }
  return std::visit(
      [&](const auto& d) -> Column {
        using D = std::decay_t<decltype(d)>;
        // The float branches mark a gap with NaN in the value itself; the bool and int branches
        // need a validity beside the data.
        if constexpr (std::is_same_v<D, Column::F64>) {
          return Column::f64(gather<double>(d.values.view(), pos, kNaN));
        } else if constexpr (std::is_same_v<D, Column::F32>) {
          return Column::f32(gather<float>(d.values.view(), pos, std::numeric_limits<float>::quiet_NaN()));
        } else if constexpr (std::is_same_v<D, Column::Bool>) {
          return Column::bool_with(gather<uint8_t>(d.values.view(), pos, 0), positions_validity(pos));
        } else if constexpr (std::is_same_v<D, Column::I64>) {
          return Column::i64_with(gather<int64_t>(d.values.view(), pos, 0), positions_validity(pos));
        } else if constexpr (std::is_same_v<D, Column::I32>) {
          return Column::i32_with(gather<int32_t>(d.values.view(), pos, 0), positions_validity(pos));
        } else {
          // The builders refuse the other dtypes: missing throughout.
          return Column::na_of(c.dtype(), n);
        }
      },
      c.data);
}

Result<std::pair<std::vector<double>, std::vector<double>>> WinSpec::pair(const Column& c, const Column& other) {
  // The kernels pair values by row, so unequal lengths are refused first, ahead of the dtype of
  // `other`. The dtype of `c` is not checked here, as the window's builder has already refused str
  // and datetime.
  if (c.len() != other.len())
    return fail(ErrorKind::InvalidValue, "cannot align series of different lengths ({} vs {})", c.len(), other.len());
  TRY(window_numeric(other));
  return std::pair{c.to_f64_vec(), other.to_f64_vec()};
}

Result<Column> WinSpec::corr(const Column& c, const Column& other) const {
  auto [x, y] = TRY(pair(c, other));
  return f64_series(run_pair(*this, std::move(x), std::move(y), [&](window::Values a, window::Values b) {
    return window::corr(a, b, window, min_periods);
  }));
}

Result<Column> WinSpec::cov(const Column& c, const Column& other, uint64_t ddof) const {
  auto [x, y] = TRY(pair(c, other));
  return f64_series(run_pair(*this, std::move(x), std::move(y), [&](window::Values a, window::Values b) {
    return window::cov(a, b, window, min_periods, ddof);
  }));
}

// ---- EwmSpec -------------------------------------------------------------------------------------------------

Column EwmSpec::mean(const Column& c) const {
  const FloatView x(c);
  return Column::f64(window::ewm_mean(x.values(), alpha, adjust, ignore_na, min_periods));
}

Result<Column> EwmSpec::sum(const Column& c) const {
  if (!adjust) return fail(ErrorKind::InvalidValue, "ewm sum is not implemented with adjust=False (pandas raises too)");
  const FloatView x(c);
  return Column::f64(window::ewm_sum(x.values(), alpha, ignore_na, min_periods));
}

Column EwmSpec::var(const Column& c, bool bias) const {
  const FloatView x(c);
  // A min_periods of 0, the default, is raised to 1 for the variance family; `mean` and `sum` pass
  // it on unchanged. The variance is the covariance of the view with itself.
  const size_t minp = std::max<uint64_t>(min_periods, 1);
  return Column::f64(window::ewm_cov(x.values(), x.values(), alpha, adjust, ignore_na, bias, minp));
}

Column EwmSpec::std(const Column& c, bool bias) const {
  const FloatView x(c);
  const size_t minp = std::max<uint64_t>(min_periods, 1);
  std::vector<double> out = window::ewm_cov(x.values(), x.values(), alpha, adjust, ignore_na, bias, minp);
  // The square root of NaN is NaN, so missing rows stay missing.
  for (double& v : out) v = std::sqrt(v);
  return Column::f64(std::move(out));
}

Result<Column> EwmSpec::cov(const Column& c, const Column& other, bool bias) const {
  auto [x, y] = TRY(WinSpec::pair(c, other));
  const size_t minp = std::max<uint64_t>(min_periods, 1);
  return Column::f64(window::ewm_cov(x, y, alpha, adjust, ignore_na, bias, minp));
}

// The variances are taken over the rows where both series are present, all
// three runs biased: the bias corrections cancel in the ratio.
Result<Column> EwmSpec::corr(const Column& c, const Column& other) const {
  auto [x, y] = TRY(WinSpec::pair(c, other));
  const size_t minp = std::max<uint64_t>(min_periods, 1);
  // Must run before the loop below, which overwrites x and y.
  std::vector<double> out = window::ewm_cov(x, y, alpha, adjust, ignore_na, true, minp);
  // A run of x with itself sees only the gaps of x. Blanking both sides makes the variances cover
  // the same rows as the covariance: x = {1, NaN, 3} and y = {4, 5, 6} leave y as {4, NaN, 6}.
  for (size_t i = 0; i < x.size(); ++i)
    if (std::isnan(x[i]) || std::isnan(y[i])) x[i] = y[i] = kNaN;
  const std::vector<double> vx = window::ewm_cov(x, x, alpha, adjust, ignore_na, true, minp);
  const std::vector<double> vy = window::ewm_cov(y, y, alpha, adjust, ignore_na, true, minp);
  for (size_t i = 0; i < out.size(); ++i) {
    const double d = vx[i] * vy[i];
    // False for a zero variance and for NaN alike, so a constant stretch gives NaN and not a
    // division by zero.
    out[i] = d > 0.0 ? out[i] / std::sqrt(d) : kNaN;
  }
  return Column::f64(std::move(out));
}

}  // namespace tarvo::python
