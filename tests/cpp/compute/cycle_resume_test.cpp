// Resumes of the Hilbert lines from early starts and damaged states (their
// resume contract runs with every line of the table in resume_contract_test).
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
#include "compute/indicators/table.hpp"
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

// The Hilbert lines of the indicator table (MAMA with two pairs of limits),
// each as one series in and the layout and first start the table gives.
std::vector<Kernel> kernels() {
  std::vector<Kernel> k;
  for (const auto& e : indicator_table()) {
    if (!e.command.starts_with("ht_") && e.command != "mama") continue;
    std::vector<std::vector<Arg>> sets = {*e.default_args()};
    if (e.command == "mama") sets.push_back({0.2, 0.3});
    for (const auto& args : sets) {
      const std::vector<Series> none;
      const Call probe{e, none, args};
      std::string name = std::string(e.command) + (e.line.empty() ? "" : "." + std::string(e.line));
      for (const auto& a : args) name += " " + test::detail::cat(std::get<double>(a));
      k.push_back({name,
                   [&e, args](Span p) {
                     const Series in[] = {p};
                     return std::get<0>(e.batch(Call{e, in, args}));
                   },
                   [&e, args](Span p) {
                     const Series in[] = {p};
                     return e.final_state(Call{e, in, args});
                   },
                   [&e, args](Span p, size_t s, const ResumeState& st) {
                     const Series in[] = {p};
                     return e.resume_from(Call{e, in, args}, {s, st, 0});
                   },
                   e.state_size(probe), e.resume_needs(probe).first_start});
    }
  }
  return k;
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
