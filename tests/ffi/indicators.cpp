// Every line of the indicator table, and the shared kernels the lines are
// built on, exported for comparison with pandas and NumPy.
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "compute/indicators/cycle/engine.hpp"
#include "compute/indicators/table.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/rolling.hpp"
#include "ffi.hpp"

namespace {

using namespace tarvo;
using indicators::Arg;
using indicators::Indicator;
using indicators::ParamKind;

const Indicator* entry(const char* command, const char* line) {
  return indicators::find_indicator(command, line ? std::string_view(line) : std::string_view());
}

// The arguments as the entry reads them, from doubles in parameter order;
// missing trailing ones take their defaults. Empty when they do not suit.
std::optional<std::vector<Arg>> arguments(const Indicator& e, const double* args, size_t n_args) {
  if (n_args > e.params.size()) return std::nullopt;
  std::vector<Arg> out;
  for (size_t k = 0; k < e.params.size(); ++k) {
    const auto& p = e.params[k];
    if (k >= n_args && p.required) return std::nullopt;
    const double v = k < n_args ? args[k] : 0.0;
    switch (p.kind) {
      case ParamKind::Count:
      case ParamKind::MaType:
        if (k < n_args && !(v >= 0.0 && v < 18446744073709551616.0)) return std::nullopt;
        out.emplace_back(k < n_args ? static_cast<uint64_t>(v) : p.u);
        break;
      case ParamKind::Int:
      case ParamKind::TimeFrame:
        if (k < n_args && !(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return std::nullopt;
        out.emplace_back(k < n_args ? static_cast<int64_t>(v) : p.i);
        break;
      case ParamKind::Real: out.emplace_back(k < n_args ? v : p.f); break;
    }
  }
  return out;
}

void put(const std::vector<double>& v, double* out) { std::copy(v.begin(), v.end(), out); }
std::span<const double> in(const double* x, size_t len) { return {x, len}; }

}  // namespace

// Runs the batch line `command` / `line` (empty or null for the main line)
// over n_inputs series in the entry's order (lens[k] values each) with args
// in parameter order, a TimeFrame as its minutes. Writes at most cap values
// (bool lines as 0 and 1). Returns the line's length, or -1 for an unknown
// line, a wrong number of series or unsuitable arguments.
TARVO_FFI long tarvo_ffi_indicator(const char* command, const char* line, const double* const* inputs,
                                   const size_t* lens, size_t n_inputs, const double* args, size_t n_args,
                                   double* out, size_t cap) {
  const Indicator* e = entry(command, line);
  if (!e || n_inputs != e->inputs.size()) return -1;
  const auto a = arguments(*e, args, n_args);
  if (!a) return -1;
  std::vector<std::span<const double>> series;
  for (size_t k = 0; k < n_inputs; ++k) series.emplace_back(inputs[k], lens[k]);
  const auto r = e->batch(indicators::Call{*e, series, *a});
  std::vector<double> values;
  if (const auto* f = std::get_if<std::vector<double>>(&r)) values = *f;
  else values.assign(std::get<1>(r).begin(), std::get<1>(r).end());
  std::copy_n(values.begin(), std::min(values.size(), cap), out);
  return static_cast<long>(values.size());
}

// The entry's inputs as letters into buf: O H L C V, W for an operand that
// must be written, F for truth values. Returns their count, or -1.
TARVO_FFI long tarvo_ffi_indicator_inputs(const char* command, const char* line, char* buf, size_t cap) {
  const Indicator* e = entry(command, line);
  if (!e || cap <= e->inputs.size()) return -1;
  size_t k = 0;
  for (auto i : e->inputs) buf[k++] = "OHLCVWF"[static_cast<int>(i)];
  buf[k] = '\0';
  return static_cast<long>(k);
}

TARVO_FFI void tarvo_ffi_sma(const double* x, size_t len, size_t n, double* out) { put(kernels::sma(in(x, len), n), out); }
TARVO_FFI void tarvo_ffi_rolling_max(const double* x, size_t len, size_t n, double* out) {
  put(kernels::rolling_max(in(x, len), n), out);
}
TARVO_FFI void tarvo_ffi_rolling_min(const double* x, size_t len, size_t n, double* out) {
  put(kernels::rolling_min(in(x, len), n), out);
}
// The rolling mean and deviation as the lines built on them take them
// (kernels::mean_std_walk's pass), NaN where a window has none.
TARVO_FFI void tarvo_ffi_rolling_mean_std(const double* x, size_t len, size_t n, double* mean, double* sd) {
  std::fill(mean, mean + len, kernels::kNaN);
  std::fill(sd, sd + len, kernels::kNaN);
  kernels::mean_std_each(in(x, len), n, [mean, sd](size_t i, double m, double s) {
    mean[i] = m;
    sd[i] = s;
  });
}
TARVO_FFI void tarvo_ffi_ht_core(const double* x, size_t len, double* smooth_period, double* smooth_price, double* i1,
                                 double* q1) {
  const auto rows = indicators::cycle::ht_core(in(x, len));
  for (size_t i = 0; i < len; ++i) {
    smooth_period[i] = rows[i].smooth_period;
    smooth_price[i] = rows[i].smooth_price;
    i1[i] = rows[i].i1;
    q1[i] = rows[i].q1;
  }
}
