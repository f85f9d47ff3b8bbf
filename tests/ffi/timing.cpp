// Timings for the side-by-side benchmarks: a line of the indicator table,
// its one-bar resume and the allocation floor, each timed here so that the
// ctypes call adds nothing to the figure.
#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "compute/indicators/table.hpp"
#include "compute/kernels/seeded.hpp"
#include "ffi.hpp"

namespace {

using namespace tarvo;
using indicators::Arg;
using indicators::Indicator;
using indicators::ParamKind;
using Clock = std::chrono::steady_clock;

const Indicator* entry(const char* command, const char* line) {
  return indicators::find_indicator(command, line ? std::string_view(line) : std::string_view());
}

// The arguments from doubles in parameter order, defaults for the missing
// trailing ones; nothing when they do not suit.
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
        if (k < n_args && !(v >= 0.0 && v < 1e18)) return std::nullopt;
        out.emplace_back(k < n_args ? static_cast<uint64_t>(v) : p.u);
        break;
      case ParamKind::Int:
      case ParamKind::TimeFrame:
        if (k < n_args && !(v >= -1e18 && v < 1e18)) return std::nullopt;
        out.emplace_back(k < n_args ? static_cast<int64_t>(v) : p.i);
        break;
      case ParamKind::Real: out.emplace_back(k < n_args ? v : p.f); break;
    }
  }
  return out;
}

template <class F>
double best_seconds(long reps, F f) {
  double best = std::numeric_limits<double>::infinity();
  for (long r = 0; r < std::max(1L, reps); ++r) {
    const auto t = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t).count());
  }
  return best;
}

}  // namespace

// Best time in seconds of `reps` batch runs of a line (the output allocated
// and freed each time), or -1 when the line or its arguments do not suit.
TARVO_FFI double tarvo_ffi_indicator_seconds(const char* command, const char* line, const double* const* inputs,
                                             const size_t* lens, size_t n_inputs, const double* args, size_t n_args,
                                             long reps) {
  const Indicator* e = entry(command, line);
  if (!e || n_inputs != e->inputs.size()) return -1.0;
  const auto a = arguments(*e, args, n_args);
  if (!a) return -1.0;
  std::vector<std::span<const double>> series;
  for (size_t k = 0; k < n_inputs; ++k) series.emplace_back(inputs[k], lens[k]);
  const indicators::Call call{*e, series, *a};
  return best_seconds(reps, [&] {
    auto r = e->batch(call);
    asm volatile("" : : "r"(&r) : "memory");
  });
}

// Best time in seconds of a one-bar resume: the state of all bars but the
// last, resumed over the last. -1 when the line has no resume or no state.
TARVO_FFI double tarvo_ffi_resume_seconds(const char* command, const char* line, const double* const* inputs,
                                          const size_t* lens, size_t n_inputs, const double* args, size_t n_args,
                                          long reps) {
  const Indicator* e = entry(command, line);
  if (!e || n_inputs != e->inputs.size() || e->resume == indicators::Resume::None) return -1.0;
  const auto a = arguments(*e, args, n_args);
  if (!a) return -1.0;
  std::vector<std::span<const double>> all, before;
  for (size_t k = 0; k < n_inputs; ++k) {
    if (lens[k] < 2) return -1.0;
    all.emplace_back(inputs[k], lens[k]);
    before.emplace_back(inputs[k], lens[k] - 1);
  }
  const auto st = e->final_state(indicators::Call{*e, before, *a});
  if (!st) return -1.0;
  const indicators::Call call{*e, all, *a};
  const indicators::ResumeAt at{lens[0] - 1, *st, 0};
  // Many resumes per timing, since one takes nanoseconds.
  constexpr int kInner = 1000;
  return best_seconds(reps, [&] {
           for (int i = 0; i < kInner; ++i) {
             auto r = e->resume_from(call, at);
             asm volatile("" : : "r"(&r) : "memory");
           }
         }) /
         kInner;
}

// Best time in seconds to allocate a fresh output of len floats, fill it
// with NaN and free it, the way the kernels allocate theirs: the floor of any
// kernel that returns a new array.
TARVO_FFI double tarvo_ffi_fresh_output_seconds(size_t len, long reps) {
  return best_seconds(reps, [&] {
    std::vector<double> out = kernels::nan_vector(len);
    asm volatile("" : : "r"(out.data()) : "memory");
  });
}
