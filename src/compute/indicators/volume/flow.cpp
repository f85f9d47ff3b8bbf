// Force index, the negative and positive volume indexes and the price-volume
// trend in their three forms.
#include <cmath>

#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/volume/flow.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::volume {
namespace {

using kernels::shortest;
using kernels::kNaN;
using kernels::StepRule;

}  // namespace

std::vector<double> efi_raw(Series close, Series volume) {
  const std::size_t len = shortest({close, volume});
  std::vector<double> out(len, kNaN);
  for (std::size_t i = 1; i < len; ++i) out[i] = (close[i] - close[i - 1]) * volume[i];
  return out;
}

std::vector<double> efi(Series close, Series volume, std::size_t n) { return ma::ema(efi_raw(close, volume), n); }

std::optional<ResumeState> efi_final_state(Series close, Series volume, std::size_t n) {
  const auto raw = efi_raw(close, volume);
  const auto e = ma::ema_final_state(raw, n);
  if (!e) return std::nullopt;
  return ResumeState{(*e)[0], close[raw.size() - 1]};
}

ResumeResult efi_resume(Series close, Series volume, std::size_t n, std::size_t start, const ResumeState& state) {
  const std::size_t len = shortest({close, volume});
  if (!kernels::resume_fits(start, len, state, 2)) return std::nullopt;
  const auto rule = StepRule::ema_period(n);
  double e = state[0], pc = state[1];
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    out[i - start] = e = rule.step(e, (close[i] - pc) * volume[i]);
    pc = close[i];
  }
  return kernels::Resumed{std::move(out), ResumeState{e, pc}};
}

namespace {

struct VolumeIndex {
  double value, close, volume;
  bool negative;

  // A NaN volume fails the test, so the index carries over.
  void step(double c, double v) {
    if (negative ? v < volume : v > volume) value = value * ((c - close) / close + 1.0);
    close = c;
    volume = v;
  }
  ResumeState state() const { return {value, close, volume}; }
};

struct PriceVolumeTrend {
  double value, close;
  void step(double c, double v) {
    value = value + v * ((c - close) / close);
    close = c;
  }
  ResumeState state() const { return {value, close}; }
};

// Runs a recursion that has a value from bar 0 over bars 1.. of (close,
// volume), writing each value when out is given.
template <class R>
R run_from_first(R r, Series close, Series volume, std::size_t len, double* out) {
  if (out) out[0] = r.value;
  for (std::size_t i = 1; i < len; ++i) {
    r.step(close[i], volume[i]);
    if (out) out[i] = r.value;
  }
  return r;
}

template <class R>
kernels::Resumed resume_from(R r, Series close, Series volume, std::size_t start, std::size_t len) {
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    r.step(close[i], volume[i]);
    out[i - start] = r.value;
  }
  return {std::move(out), r.state()};
}

}  // namespace

std::vector<double> volume_index(Series close, Series volume, bool negative) {
  const std::size_t len = shortest({close, volume});
  std::vector<double> out(len, kNaN);
  if (len) run_from_first(VolumeIndex{1000.0, close[0], volume[0], negative}, close, volume, len, out.data());
  return out;
}

std::optional<ResumeState> volume_index_final_state(Series close, Series volume, bool negative) {
  const std::size_t len = shortest({close, volume});
  if (len == 0) return std::nullopt;
  return run_from_first(VolumeIndex{1000.0, close[0], volume[0], negative}, close, volume, len, nullptr).state();
}

ResumeResult volume_index_resume(Series close, Series volume, std::size_t start, const ResumeState& state,
                                 bool negative) {
  const std::size_t len = shortest({close, volume});
  if (!kernels::resume_fits(start, len, state, 3)) return std::nullopt;
  return resume_from(VolumeIndex{state[0], state[1], state[2], negative}, close, volume, start, len);
}

std::vector<double> pvt(Series close, Series volume) {
  const std::size_t len = shortest({close, volume});
  std::vector<double> out(len, kNaN);
  if (len) run_from_first(PriceVolumeTrend{0.0, close[0]}, close, volume, len, out.data());
  return out;
}

std::optional<ResumeState> pvt_final_state(Series close, Series volume) {
  const std::size_t len = shortest({close, volume});
  if (len == 0) return std::nullopt;
  return run_from_first(PriceVolumeTrend{0.0, close[0]}, close, volume, len, nullptr).state();
}

ResumeResult pvt_resume(Series close, Series volume, std::size_t start, const ResumeState& state) {
  const std::size_t len = shortest({close, volume});
  if (!kernels::resume_fits(start, len, state, 2)) return std::nullopt;
  return resume_from(PriceVolumeTrend{state[0], state[1]}, close, volume, start, len);
}

}  // namespace tarvo::indicators::volume
