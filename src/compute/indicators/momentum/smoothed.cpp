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

TARVO_CLONES
kernels::BatchState tsi_run(Series values, std::size_t r, std::size_t s) { return walk::run(tsi_walk(values, r, s)); }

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
