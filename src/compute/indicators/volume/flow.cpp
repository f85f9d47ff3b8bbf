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

TARVO_CLONES
std::vector<double> efi_raw(Series close, Series volume) {
  const std::size_t len = shortest({close, volume});
  std::vector<double> out = kernels::nan_vector(len);
  for (std::size_t i = 1; i < len; ++i) out[i] = (close[i] - close[i - 1]) * volume[i];
  return out;
}

// The EMA of the raw force, formed bar by bar.
TARVO_CLONES
std::vector<double> efi(Series close, Series volume, std::size_t n) {
  const std::size_t len = shortest({close, volume});
  std::vector<double> out = kernels::nan_vector(len);
  double* o = out.data();
  kernels::seeded_walk_by(
      len, n, StepRule::ema_period(n),
      [&](std::size_t i) { return i == 0 ? kNaN : (close[i] - close[i - 1]) * volume[i]; },
      [o](std::size_t i, double e) { o[i] = e; });
  return out;
}

namespace {

// The force index's EMA and the close the next raw force starts from.
struct Force {
  double ema, close;
  double step(kernels::StepRule rule, double c, double v) {
    ema = rule.step(ema, (c - close) * v);
    close = c;
    return ema;
  }
};

// The volume index and the bar it compares the next one with.
struct VolumeIndex {
  double value, close, volume;
  // A NaN volume fails the test, so the index carries over.
  double step(double c, double v, bool negative) {
    if (negative ? v < volume : v > volume) value = value * ((c - close) / close + 1.0);
    close = c;
    volume = v;
    return value;
  }
};

struct PriceVolumeTrend {
  double value, close;
  double step(double c, double v) {
    value = value + v * ((c - close) / close);
    close = c;
    return value;
  }
};

// Runs a recursion that has a value from bar 0 over bars 1.. of (close,
// volume), writing each value when out is given.
template <class R, class Step>
R run_from_first(R r, Series close, Series volume, std::size_t len, double* out, Step step) {
  if (out) out[0] = r.value;
  for (std::size_t i = 1; i < len; ++i) {
    const double x = step(r, close[i], volume[i]);
    if (out) out[i] = x;
  }
  return r;
}

// Continues it from the slots of a state over bars start..len.
template <class R, class Step>
ResumeResult resume_from(Series close, Series volume, std::size_t start, std::size_t len, const ResumeState& state,
                         Step step) {
  auto r = kernels::resume_slots<R>(start, len, state);
  if (!r) return std::nullopt;
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) out[i - start] = step(*r, close[i], volume[i]);
  return kernels::Resumed{std::move(out), kernels::store_state(*r)};
}

auto index_step(bool negative) {
  return [negative](VolumeIndex& r, double c, double v) { return r.step(c, v, negative); };
}
double trend_step(PriceVolumeTrend& r, double c, double v) { return r.step(c, v); }

}  // namespace

TARVO_CLONES
std::optional<ResumeState> efi_final_state(Series close, Series volume, std::size_t n) {
  const auto raw = efi_raw(close, volume);
  const auto e = ma::ema_final_state(raw, n);
  if (!e) return std::nullopt;
  return kernels::store_state(Force{(*e)[0], close[raw.size() - 1]});
}

TARVO_CLONES
ResumeResult efi_resume(Series close, Series volume, std::size_t n, std::size_t start, const ResumeState& state) {
  const auto rule = StepRule::ema_period(n);
  return resume_from<Force>(close, volume, start, shortest({close, volume}), state,
                            [rule](Force& f, double c, double v) { return f.step(rule, c, v); });
}

TARVO_CLONES
std::vector<double> volume_index(Series close, Series volume, bool negative) {
  const std::size_t len = shortest({close, volume});
  std::vector<double> out = kernels::nan_vector(len);
  if (len)
    run_from_first(VolumeIndex{1000.0, close[0], volume[0]}, close, volume, len, out.data(), index_step(negative));
  return out;
}

TARVO_CLONES
std::optional<ResumeState> volume_index_final_state(Series close, Series volume, bool negative) {
  const std::size_t len = shortest({close, volume});
  if (len == 0) return std::nullopt;
  return kernels::store_state(
      run_from_first(VolumeIndex{1000.0, close[0], volume[0]}, close, volume, len, nullptr, index_step(negative)));
}

TARVO_CLONES
ResumeResult volume_index_resume(Series close, Series volume, std::size_t start, const ResumeState& state,
                                 bool negative) {
  return resume_from<VolumeIndex>(close, volume, start, shortest({close, volume}), state, index_step(negative));
}

TARVO_CLONES
std::vector<double> pvt(Series close, Series volume) {
  const std::size_t len = shortest({close, volume});
  std::vector<double> out = kernels::nan_vector(len);
  if (len) run_from_first(PriceVolumeTrend{0.0, close[0]}, close, volume, len, out.data(), trend_step);
  return out;
}

TARVO_CLONES
std::optional<ResumeState> pvt_final_state(Series close, Series volume) {
  const std::size_t len = shortest({close, volume});
  if (len == 0) return std::nullopt;
  return kernels::store_state(run_from_first(PriceVolumeTrend{0.0, close[0]}, close, volume, len, nullptr, trend_step));
}

TARVO_CLONES
ResumeResult pvt_resume(Series close, Series volume, std::size_t start, const ResumeState& state) {
  return resume_from<PriceVolumeTrend>(close, volume, start, shortest({close, volume}), state, trend_step);
}

}  // namespace tarvo::indicators::volume
