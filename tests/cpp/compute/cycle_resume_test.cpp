// Resume contract of the Hilbert indicators, and resumes from damaged states.
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compute/indicators/cycle/cycle.hpp"
#include "compute/indicators/cycle/engine.hpp"
#include "compute/indicators/cycle/mama.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators::cycle {
namespace {

using test::Bars;
using test::V;
using Span = std::span<const double>;

struct Kernel {
  std::string name;
  std::function<V(Span)> batch;
  std::function<std::optional<ResumeState>(Span)> final_state;
  std::function<ResumeResult(Span, size_t, const ResumeState&)> resume;
  size_t layout;
  size_t min_start;
};

std::vector<Kernel> kernels() {
  std::vector<Kernel> k = {
      {"ht_dcperiod", [](Span p) { return ht_dcperiod(p); }, [](Span p) { return ht_core_state(p); },
       [](Span p, size_t s, const ResumeState& st) { return ht_dcperiod_resume(p, s, st); }, 54, 13},
      {"ht_dcphase", [](Span p) { return ht_dcphase(p); }, [](Span p) { return ht_dcphase_final_state(p); },
       [](Span p, size_t s, const ResumeState& st) { return ht_dcphase_resume(p, s, st); }, 106, 13},
      {"ht_trendline", [](Span p) { return ht_trendline(p); }, [](Span p) { return ht_trendline_state(p); },
       [](Span p, size_t s, const ResumeState& st) { return ht_trendline_resume(p, s, st); }, 57, 50},
      {"ht_trendmode", [](Span p) { return ht_trendmode(p); }, [](Span p) { return ht_trendmode_state(p); },
       [](Span p, size_t s, const ResumeState& st) { return ht_trendmode_resume(p, s, st); }, 111, 50},
  };
  for (bool q : {false, true})
    k.push_back({q ? "ht_phasor.quadrature" : "ht_phasor", [q](Span p) { return ht_phasor_line(p, q); },
                 [](Span p) { return ht_core_state(p); },
                 [q](Span p, size_t s, const ResumeState& st) { return ht_phasor_resume(p, q, s, st); }, 54, 13});
  for (bool lead : {false, true})
    k.push_back({lead ? "ht_sine.leadsine" : "ht_sine",
                 [lead](Span p) { return lead ? ht_sine(p).second : ht_sine(p).first; },
                 [](Span p) { return ht_dcphase_final_state(p); },
                 [lead](Span p, size_t s, const ResumeState& st) { return ht_sine_resume(p, lead, s, st); }, 106, 13});
  for (auto [fast, slow] : {std::pair{0.5, 0.05}, {0.2, 0.3}})
    for (bool fama : {false, true})
      k.push_back({test::detail::cat(fama ? "fama " : "mama ", fast, ",", slow),
                   [=](Span p) { return mama_line(p, fama, fast, slow); },
                   [=](Span p) { return mama_state(p, fast, slow); },
                   [=](Span p, size_t s, const ResumeState& st) { return mama_resume(p, fama, s, st, fast, slow); },
                   57, 13});
  return k;
}

// A trend mode may flip where the smoothed price lies within rounding of
// 1.5 percent of the trend line, which the batch form sums differently.
bool on_trend_threshold(const Bars& b, size_t bar) {
  const auto rows = ht_core(b[0]);
  const double line = ht_trendline(b[0])[bar];
  if (bar < 63 || line == 0.0 || std::isnan(line)) return false;
  return std::fabs(std::fabs((rows[bar].smooth_price - line) / line) - 0.015) <= 1e-12;
}

TEST(HilbertResume, Contract) {
  for (const auto& k : kernels()) {
    const bool trend = k.min_start == 50;
    test::check_resume({
        .name = k.name,
        .batch = [&](const Bars& b) { return k.batch(b[0]); },
        .final_state = [&](const Bars& b) { return k.final_state(b[0]); },
        .resume = [&](const Bars& b, size_t s, const ResumeState& st) { return k.resume(b[0], s, st); },
        // The engine reads p[i - 3]; a raw trend window up to 50 bars.
        .reach = trend ? size_t{49} : size_t{3},
        .state_size = k.layout,
        .declines = [&](size_t start, size_t) { return start < k.min_start; },
        .lengths = {0, 1, 12, 13, 14, 20, 33, 49, 50, 51, 63, 64, 65, 100, 160, 300},
        // Only the trend line's window sums round apart.
        .rtol = k.name == "ht_trendline" ? 1e-12 : 0.0,
        .may_differ = k.name == "ht_trendmode" ? on_trend_threshold : nullptr,
    });
  }
}

// A valid state for each kernel over a fixed series, and the series.
V series() { return test::random_walk(140, 7); }

TEST(HilbertResume, EarlyStartsShortAndForeignStatesDecline) {
  const V p = series();
  for (const auto& k : kernels()) {
    const auto st = *k.final_state(Span(p).first(100));
    EXPECT_FALSE(k.resume(p, 12, st)) << k.name;
    EXPECT_FALSE(k.resume(p, k.min_start - 1, st)) << k.name;
    EXPECT_TRUE(k.resume(p, k.min_start, *k.final_state(Span(p).first(k.min_start)))) << k.name;
    EXPECT_FALSE(k.resume(p, 141, st)) << k.name;
    for (size_t size : {size_t{0}, size_t{53}, k.layout - 1}) EXPECT_FALSE(k.resume(p, 100, V(st.begin(), st.begin() + size))) << k.name;
  }
}

TEST(HilbertResume, DamagedIndexesDecline) {
  const V p = series();
  const double inf = std::numeric_limits<double>::infinity();
  struct Bad {
    size_t position;  // in the state
    size_t layout;    // states that have it (0: all)
  };
  // The ring index (0 to 2), the phase ring's index (0 to 49), days in trend (int32).
  const Bad fields[] = {{3, 0}, {55, 106}, {55, 111}, {109, 111}};
  for (const auto& k : kernels()) {
    const auto st = *k.final_state(Span(p).first(100));
    for (const auto& f : fields) {
      if (f.layout && f.layout != k.layout) continue;
      const std::vector<double> bad = f.position == 3     ? std::vector<double>{NAN, -1.0, -0.5, 3.0, 1e300, inf}
                                      : f.position == 55 ? std::vector<double>{NAN, -1.0, 50.0, 1e19, -inf}
                                                          : std::vector<double>{NAN, 2147483648.0, -2147483649.0, inf};
      for (double v : bad) {
        auto s = st;
        s[f.position] = v;
        EXPECT_FALSE(k.resume(p, 100, s)) << k.name << " position " << f.position << " value " << v;
      }
    }
  }
}

TEST(HilbertResume, GarbageStatesStayInBounds) {
  // Random floats of every kind in every slot: a resume either declines or
  // gives one output per new bar, and never touches memory it must not
  // (this test runs under the sanitizers too).
  const V p = series();
  std::mt19937_64 rng(11);
  const double specials[] = {NAN, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             1e300, -1e300, 0.0, -0.0, 0.4, 1.0, 2.0, 49.7, 50.0, 51.0, 1e-310};
  std::uniform_real_distribution<double> wide(-1e6, 1e6);
  for (const auto& k : kernels()) {
    size_t went_through = 0;
    for (int round = 0; round < 300; ++round) {
      ResumeState s(k.layout + rng() % 3);
      for (auto& v : s) v = rng() % 2 ? specials[rng() % std::size(specials)] : wide(rng);
      // Every other round keeps the indexes valid, so the rest of the state gets exercised.
      if (round % 2) {
        s[3] = static_cast<double>(rng() % 3);
        if (k.layout >= 106) s[55] = static_cast<double>(rng() % 50);
        if (k.layout == 111) s[109] = wide(rng);
      }
      for (size_t start : {size_t{13}, size_t{50}, size_t{100}, size_t{140}}) {
        const auto r = k.resume(p, start, s);
        if (!r) continue;
        ++went_through;
        EXPECT_EQ(r->first.size(), p.size() - start) << k.name;
        EXPECT_EQ(r->second.size(), k.layout) << k.name;
      }
    }
    EXPECT_GT(went_through, 0u) << k.name;
  }
}

}  // namespace
}  // namespace tarvo::indicators::cycle
