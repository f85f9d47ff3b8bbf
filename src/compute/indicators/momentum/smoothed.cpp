// Smoothed momentum: the true strength index in its three forms, Know Sure
// Thing, the Coppock curve and the price oscillators over two averages.
#include <algorithm>
#include <array>
#include <cmath>

#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/momentum/average_walks.hpp"
#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/momentum/walks.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::momentum {
namespace {

using kernels::kNaN;
using Series = std::span<const double>;

}  // namespace

TARVO_CLONES
std::vector<double> tsi(Series values, std::size_t r, std::size_t s) { return walk::batch(tsi_walk(values, r, s)); }

namespace {

using TsiDriven = walk::Driven<TsiWalk>;
using TsiFloats = decltype(TsiWalk::st);

// The walk's slides over rows b .. len - 1, each row's value into o, its
// floats noted after the rows before each of `at` into notes. Built apart
// and handed the walk by value, so its floats stay in registers: the walk
// copied whole at those rows within the pass (walk::run_along) kept them in
// memory, which cost the read two fifths more.
[[gnu::noinline]] TARVO_CLONES TsiDriven tsi_slides_noting(TsiDriven d, std::size_t b, std::size_t len,
                                                          double* __restrict o, std::span<const std::size_t> at,
                                                          TsiFloats* notes) {
  for (std::size_t k = 0; k <= at.size(); ++k) {
    const std::size_t to = k < at.size() ? at[k] : len;
    for (; b < to; ++b) {
      d.w.slide(b);
      o[b] = d.w.value();
    }
    if (k < at.size()) notes[k] = d.w.st;
  }
  return d;
}

}  // namespace

TARVO_CLONES
kernels::BatchState tsi_run_unasked(Series values, std::size_t r, std::size_t s) {
  return walk::run(tsi_walk(values, r, s));
}
// Asked, walk::run's pass (the walk shows its value from its first step on)
// with the walk's floats noted at the rows its states stand at; each state
// is the walk's, its floats those noted.
TARVO_CLONES
kernels::BatchState tsi_run_along(Series values, std::size_t r, std::size_t s, kernels::StatesAlong* along) {
  TsiWalk w = tsi_walk(values, r, s);
  const std::size_t len = w.rows(), first = w.first();
  if (!TsiDriven{w}.valid() || len <= first) return walk::run(std::move(w));
  const std::vector<std::size_t> at = along->rows(first + 1, len);
  std::vector<TsiFloats> notes(at.size());
  std::vector<double> out = kernels::nan_vector(len);
  TsiDriven d{std::move(w)};
  d.steps = 0;
  d.w.fresh(first);
  out[first] = d.w.value();
  d = tsi_slides_noting(std::move(d), first + 1, len, out.data(), at, notes.data());
  ResumeState st = d.state();
  for (std::size_t k = 0; k < at.size(); ++k)
    along->offer(at[k], [&](ResumeState& spare) {
      d.w.st = notes[k];
      d.state_into(spare);
      return true;
    });
  return {std::move(out), std::move(st)};
}
kernels::BatchState tsi_run(Series values, std::size_t r, std::size_t s) {
  if (kernels::StatesAlong* along = kernels::asked_states()) return tsi_run_along(values, r, s, along);
  return tsi_run_unasked(values, r, s);
}

TARVO_CLONES
std::vector<double> kst(Series values) {
  // Each average's own pass over its rates (avg::Rate), joined by the walk's
  // weights.
  using avg::KstWalk;
  auto average = [&](std::size_t k) {
    const std::size_t p = KstWalk::kRates[k];
    std::vector<double> rate = kernels::nan_vector(values.size());
    for (std::size_t i = p; i < values.size(); ++i) rate[i] = avg::Rate::of(values[i], values[i - p]);
    return kernels::sma(rate, KstWalk::kWindows[k]);
  };
  const auto s1 = average(0), s2 = average(1), s3 = average(2);
  auto out = average(3);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = KstWalk::weigh(s1[i], s2[i], s3[i], out[i]);
  return out;
}

namespace {

// The summed rates of every row (the walk's values), formed once: NaN
// before the longer rate has its base, the walk's sum after.
std::vector<double> coppock_sums(Series values, std::size_t first_roc, std::size_t second_roc) {
  const CoppockSum at{values, first_roc, second_roc};
  const std::size_t from = std::min(std::max(first_roc, second_roc), values.size());
  std::vector<double> sum(values.size(), kNaN);
  for (std::size_t i = from; i < values.size(); ++i) sum[i] = at.rate(i, first_roc) + at.rate(i, second_roc);
  return sum;
}

}  // namespace

TARVO_CLONES
std::vector<double> coppock(Series values, std::size_t wma_period, std::size_t first_roc, std::size_t second_roc) {
  return ma::wma(coppock_sums(values, first_roc, second_roc), wma_period);
}

TARVO_CLONES
kernels::BatchState coppock_run(Series values, std::size_t wma_period, std::size_t first_roc, std::size_t second_roc) {
  return {coppock(values, wma_period, first_roc, second_roc),
          walk::final_state(coppock_walk(values, wma_period, first_roc, second_roc))};
}

TARVO_CLONES
std::vector<double> apo(Series values, std::size_t fast, std::size_t slow, std::uint64_t matype) {
  return apo_walk(values, fast, slow, matype).batch();
}

TARVO_CLONES
std::vector<double> ppo(Series values, std::size_t fast, std::size_t slow, std::uint64_t matype) {
  return ppo_walk(values, fast, slow, matype).batch();
}

TARVO_CLONES
kernels::BatchState apo_run(Series values, std::size_t fast, std::size_t slow, std::uint64_t matype) {
  auto w = apo_walk(values, fast, slow, matype);
  std::vector<double> line = w.run();
  return {std::move(line), ma::state_after_run(std::move(w))};
}
TARVO_CLONES
kernels::BatchState ppo_run(Series values, std::size_t fast, std::size_t slow, std::uint64_t matype) {
  auto w = ppo_walk(values, fast, slow, matype);
  std::vector<double> line = w.run();
  return {std::move(line), ma::state_after_run(std::move(w))};
}

TARVO_CLONES
std::vector<double> bias(Series values, std::size_t n) {
  return walk::batch_while_clean(bias_walk<false>(values, n), bias_walk(values, n), values.size());
}

}  // namespace tarvo::indicators::momentum
