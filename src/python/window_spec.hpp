#pragma once
// The window operations on one column, free of Python: a rolling or
// expanding window (`WinSpec`) or an exponentially weighted one (`EwmSpec`)
// applied to a numeric column gives the result column; the series and frame
// window classes attach the source's name and index. Each operation is one
// pass of one window kernel over the column's float view (missing cells NaN,
// bool 1.0 / 0.0). Errors are core errors: TypeMismatch and InvalidValue
// become TypeError and ValueError at the boundary.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "compute/window/options.hpp"
#include "compute/window/window.hpp"
#include "core/column.hpp"
#include "core/error.hpp"

namespace tarvo::python {

// float64, float32, bool, int64 and int32 columns have a float view; str and
// datetime64[ns] are refused with "a numeric operation is not supported on a
// {} column".
Result<void> window_numeric(const core::Column& column);

// The text options, with the messages of the window methods.
Result<window::Interpolation> interpolation_named(std::string_view text);
Result<window::RankMethod> rank_method_named(std::string_view text);

struct WinSpec {
  uint64_t window = 1;  // rows; window::kExpanding for every row so far
  uint64_t min_periods = 1;
  bool center = false;  // label each window at its centre row (never expanding)

  static WinSpec expanding(uint64_t min_periods) { return WinSpec{window::kExpanding, min_periods, false}; }
  bool is_expanding() const { return window == window::kExpanding; }

  // Present values per window as int64, missing where the clipped window
  // spans fewer than max(min_periods, 1) rows.
  core::Column count(const core::Column& c) const;
  core::Column nunique(const core::Column& c) const;
  core::Column sum(const core::Column& c) const;
  core::Column mean(const core::Column& c) const;
  core::Column median(const core::Column& c) const;
  core::Column min(const core::Column& c) const;
  core::Column max(const core::Column& c) const;
  core::Column var(const core::Column& c, uint64_t ddof) const;
  core::Column std(const core::Column& c, uint64_t ddof) const;
  core::Column sem(const core::Column& c, uint64_t ddof) const;
  core::Column skew(const core::Column& c) const;
  core::Column kurt(const core::Column& c) const;
  // q outside [0, 1] (NaN included): "quantile q must be in [0, 1]".
  Result<core::Column> quantile(const core::Column& c, double q, window::Interpolation how) const;
  core::Column rank(const core::Column& c, window::RankMethod method, bool ascending, bool pct) const;
  // The first (last) present value of each window, in the column's dtype.
  core::Column edge(const core::Column& c, bool last) const;
  Result<core::Column> corr(const core::Column& c, const core::Column& other) const;
  Result<core::Column> cov(const core::Column& c, const core::Column& other, uint64_t ddof) const;

  // The float views of two columns paired by position: equal lengths, and
  // `other` numeric.
  static Result<std::pair<std::vector<double>, std::vector<double>>> pair(const core::Column& c,
                                                                          const core::Column& other);
  static core::Column f64_series(std::vector<double> values);
  // NaN becomes a missing cell, anything else is truncated toward zero.
  static core::Column i64_series(const std::vector<double>& values);
};

struct EwmSpec {
  double alpha = 1.0;  // from window::resolve_alpha
  uint64_t min_periods = 0;
  bool adjust = true;
  bool ignore_na = false;

  core::Column mean(const core::Column& c) const;
  // Refused when adjust is false, before any value is read.
  Result<core::Column> sum(const core::Column& c) const;
  core::Column var(const core::Column& c, bool bias) const;
  core::Column std(const core::Column& c, bool bias) const;
  Result<core::Column> cov(const core::Column& c, const core::Column& other, bool bias) const;
  Result<core::Column> corr(const core::Column& c, const core::Column& other) const;
};

}  // namespace tarvo::python
