// Force index in its three forms; the negative and positive volume indexes
// and the price-volume trend as their walks give them.
#include <cmath>

#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/volume/flow.hpp"
#include "compute/indicators/volume/walks.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/walk.hpp"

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

// Continues the force index from the slots of a state over bars start..len.
template <class R, class Step>
ResumeResult resume_from(Series close, Series volume, std::size_t start, std::size_t len, const ResumeState& state,
                         Step step) {
  auto r = kernels::resume_slots<R>(start, len, state);
  if (!r) return std::nullopt;
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) out[i - start] = step(*r, close[i], volume[i]);
  return kernels::Resumed{std::move(out), kernels::store_state(*r)};
}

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
  return kernels::walk::batch(VolumeIndexWalk{close, volume, negative});
}

std::optional<ResumeState> volume_index_final_state(Series close, Series volume, bool negative) {
  return kernels::walk::final_state(VolumeIndexWalk{close, volume, negative});
}

ResumeResult volume_index_resume(Series close, Series volume, std::size_t start, const ResumeState& state,
                                 bool negative) {
  return kernels::walk::resume(VolumeIndexWalk{close, volume, negative}, start, 0, state);
}

TARVO_CLONES
std::vector<double> pvt(Series close, Series volume) { return kernels::walk::batch(PvtWalk{close, volume}); }

TARVO_CLONES
kernels::BatchState pvt_run(Series close, Series volume) { return kernels::walk::run(PvtWalk{close, volume}); }

std::optional<ResumeState> pvt_final_state(Series close, Series volume) {
  return kernels::walk::final_state(PvtWalk{close, volume});
}

ResumeResult pvt_resume(Series close, Series volume, std::size_t start, const ResumeState& state) {
  return kernels::walk::resume(PvtWalk{close, volume}, start, 0, state);
}

}  // namespace tarvo::indicators::volume
