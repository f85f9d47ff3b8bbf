// Smoothed momentum: the true strength index in its three forms, Know Sure
// Thing, the Coppock curve and the price oscillators over two averages.
#include <algorithm>
#include <array>
#include <cmath>

#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/momentum/walks.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::momentum {
namespace {

using kernels::kNaN;
using kernels::percent_change;
using Series = std::span<const double>;

}  // namespace

TARVO_CLONES
std::vector<double> tsi(Series values, std::size_t r, std::size_t s) { return walk::batch(tsi_walk(values, r, s)); }

TARVO_CLONES
kernels::BatchState tsi_run(Series values, std::size_t r, std::size_t s) { return walk::run(tsi_walk(values, r, s)); }

TARVO_CLONES
std::vector<double> kst(Series values) {
  const auto s1 = kernels::sma(percent_change(values, 10), 10);
  const auto s2 = kernels::sma(percent_change(values, 15), 10);
  const auto s3 = kernels::sma(percent_change(values, 20), 10);
  auto out = kernels::sma(percent_change(values, 30), 15);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = ((s1[i] + (s2[i] + s2[i])) + s3[i] * 3.0) + out[i] * 4.0;
  return out;
}

namespace {

// The two rates of change added as they are formed, for the rows from start
// on; NaN until both exist (row i is row i + origin of the series).
std::vector<double> coppock_sums(Series values, std::size_t first_roc, std::size_t second_roc, std::size_t start,
                                 std::size_t origin) {
  const auto rate = [&](std::size_t i, std::size_t p) { return (values[i] / values[i - p] - 1.0) * 100.0; };
  const std::size_t from = std::max(first_roc, second_roc);
  std::vector<double> sum(values.size() - start);
  for (std::size_t i = start; i < values.size(); ++i)
    sum[i - start] = i + origin < from ? kNaN : rate(i, first_roc) + rate(i, second_roc);
  return sum;
}

}  // namespace

TARVO_CLONES
std::vector<double> coppock(Series values, std::size_t wma_period, std::size_t first_roc, std::size_t second_roc) {
  return ma::wma(coppock_sums(values, first_roc, second_roc, 0, 0), wma_period);
}

TARVO_CLONES
kernels::BatchState coppock_run(Series values, std::size_t wma_period, std::size_t first_roc, std::size_t second_roc) {
  const auto sums = coppock_sums(values, first_roc, second_roc, 0, 0);
  return {ma::wma(sums, wma_period), ma::typed_final_state(sums, wma_period, 2)};
}

TARVO_CLONES
std::optional<ResumeState> coppock_final_state(Series values, std::size_t wma_period, std::size_t first_roc,
                                               std::size_t second_roc) {
  return ma::typed_final_state(coppock_sums(values, first_roc, second_roc, 0, 0), wma_period, 2);
}

TARVO_CLONES
ResumeResult coppock_resume(Series values, std::size_t wma_period, std::size_t first_roc, std::size_t second_roc,
                            std::size_t start, const ResumeState& state, std::size_t origin) {
  // The rates of a new row would read a trimmed one.
  if (start > values.size() || (origin > 0 && start < std::max(first_roc, second_roc))) return std::nullopt;
  return ma::typed_resume(coppock_sums(values, first_roc, second_roc, start, origin), wma_period, 2, state,
                          origin + start);
}

TARVO_CLONES
std::vector<double> apo(Series values, std::size_t fast, std::size_t slow, std::uint64_t matype) {
  auto out = ma::by_type(values, fast, matype);
  const auto s = ma::by_type(values, slow, matype);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = out[i] - s[i];
  return out;
}

TARVO_CLONES
std::vector<double> ppo(Series values, std::size_t fast, std::size_t slow, std::uint64_t matype) {
  auto out = ma::by_type(values, fast, matype);
  const auto s = ma::by_type(values, slow, matype);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = (out[i] - s[i]) / s[i] * 100.0;
  return out;
}

namespace {

// Both averages with their states (price_oscillator_final_state's), the
// fast one's values turned into the line by mix(fast, slow).
template <class Mix>
kernels::BatchState oscillator_run(Series values, std::size_t fast, std::size_t slow, std::uint64_t matype, Mix mix) {
  auto [out, fs] = ma::typed_run(values, fast, matype);
  const auto [s, ss] = ma::typed_run(values, slow, matype);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = mix(out[i], s[i]);
  return {std::move(out), ma::joined_states({fs, ss})};
}

}  // namespace

TARVO_CLONES
kernels::BatchState apo_run(Series values, std::size_t fast, std::size_t slow, std::uint64_t matype) {
  return oscillator_run(values, fast, slow, matype, [](double f, double s) { return f - s; });
}
TARVO_CLONES
kernels::BatchState ppo_run(Series values, std::size_t fast, std::size_t slow, std::uint64_t matype) {
  return oscillator_run(values, fast, slow, matype, [](double f, double s) { return (f - s) / s * 100.0; });
}

TARVO_CLONES
std::optional<ResumeState> price_oscillator_final_state(Series values, std::size_t fast, std::size_t slow,
                                                        std::uint64_t matype) {
  return ma::joined_states({ma::typed_final_state(values, fast, matype), ma::typed_final_state(values, slow, matype)});
}

TARVO_CLONES
ResumeResult apo_resume(Series values, std::size_t fast, std::size_t slow, std::uint64_t matype, std::size_t start,
                        const ResumeState& state, std::size_t origin) {
  auto r = ma::typed_pair_resume(values, fast, matype, slow, matype, start, state, origin);
  if (!r) return std::nullopt;
  for (std::size_t i = 0; i < r->first.size(); ++i) r->first[i] = r->first[i] - r->second[i];
  return kernels::Resumed{std::move(r->first), std::move(r->state)};
}

TARVO_CLONES
ResumeResult ppo_resume(Series values, std::size_t fast, std::size_t slow, std::uint64_t matype, std::size_t start,
                        const ResumeState& state, std::size_t origin) {
  auto r = ma::typed_pair_resume(values, fast, matype, slow, matype, start, state, origin);
  if (!r) return std::nullopt;
  for (std::size_t i = 0; i < r->first.size(); ++i) r->first[i] = (r->first[i] - r->second[i]) / r->second[i] * 100.0;
  return kernels::Resumed{std::move(r->first), std::move(r->state)};
}

TARVO_CLONES
std::vector<double> bias(Series values, std::size_t n) {
  return walk::batch_while_clean(bias_walk<false>(values, n), bias_walk(values, n), values.size());
}

}  // namespace tarvo::indicators::momentum
