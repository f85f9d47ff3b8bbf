// The example walk at the top of kernels/walk.hpp, compiled: the driver's
// batch, final state, run and resume on it against the same steps written
// as a plain loop, and the example there kept the same as the walk here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compute/kernels/walk.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::kernels {
namespace {

// The text from here to the end of the struct is the example's.
struct MeanWalk {
  std::span<const double> x;
  std::size_t n;
  double sum = 0.0;

  std::size_t rows() const { return x.size(); }
  std::size_t first() const { return n - 1; }
  std::size_t reach() const { return n; }
  std::size_t every() const { return n; }
  auto fields() { return walk::fields(walk::real(sum)); }
  void fresh(std::size_t b) {
    sum = 0.0;
    for (std::size_t k = b + 1 - n; k <= b; ++k) sum += x[k];
  }
  void slide(std::size_t b) { sum += x[b] - x[b - n]; }
  double value() const { return sum / static_cast<double>(n); }
};

using test::expect_bits;
using test::V;

// The walk's rule as a plain loop: the sum afresh at row n - 1 and at every
// n-th row after it, moved on by one row otherwise. Its line, and its state
// after the last row (the sum, then the steps since it was afresh).
struct Plain {
  V line;
  std::optional<ResumeState> state;
};
Plain plain(const V& x, std::size_t n) {
  Plain p{V(x.size(), NAN), std::nullopt};
  double sum = 0.0;
  for (std::size_t b = n - 1; b < x.size(); ++b) {
    if ((b - (n - 1)) % n == 0) {
      sum = 0.0;
      for (std::size_t k = b + 1 - n; k <= b; ++k) sum += x[k];
    } else {
      sum += x[b] - x[b - n];
    }
    p.line[b] = sum / static_cast<double>(n);
    p.state = ResumeState{sum, static_cast<double>((b - (n - 1)) % n)};
  }
  return p;
}

TEST(ExampleWalk, EveryFormOfTheDriverTakesThePlainLoopsSteps) {
  V gappy = test::random_walk(40, 3);
  gappy[7] = NAN;
  gappy[19] = INFINITY;
  const struct {
    const char* what;
    V x;
  } cases[] = {{"finite", test::random_walk(40, 2)}, {"a NaN and an infinity", gappy}, {"no rows", {}}};
  for (const auto& c : cases)
    for (std::size_t n : {1u, 3u, 7u, 40u, 41u}) {
      const std::string where = std::string(c.what) + ", n " + std::to_string(n);
      const std::span<const double> x(c.x);
      const Plain want = plain(c.x, n);
      expect_bits(walk::batch(MeanWalk{x, n}), want.line, where + ": batch");
      const auto st = walk::final_state(MeanWalk{x, n});
      ASSERT_EQ(st.has_value(), want.state.has_value()) << where;
      if (st) expect_bits(*st, *want.state, where + ": final state");
      const auto [line, run_state] = walk::run(MeanWalk{x, n});
      expect_bits(line, want.line, where + ": run");
      ASSERT_EQ(run_state.has_value(), want.state.has_value()) << where;
      if (run_state) expect_bits(*run_state, *want.state, where + ": run's state");
      // The resume from the state after every prefix with one.
      for (std::size_t start = n; start < x.size(); ++start) {
        const auto head = walk::final_state(MeanWalk{x.first(start), n});
        ASSERT_TRUE(head) << where << ", start " << start;
        const auto r = walk::resume(MeanWalk{x, n}, start, 0, *head);
        ASSERT_TRUE(r) << where << ", start " << start;
        expect_bits(r->first, V(want.line.begin() + static_cast<std::ptrdiff_t>(start), want.line.end()),
                    where + ", resume at " + std::to_string(start));
        expect_bits(r->second, *want.state, where + ", state after the resume at " + std::to_string(start));
      }
    }
}

// A mean: on finite values, each row's value is the textbook mean of its
// window, to the rounding of the running sum.
TEST(ExampleWalk, IsTheWindowMean) {
  const V x = test::random_walk(200, 5);
  for (std::size_t n : {1u, 4u, 25u}) {
    const V got = walk::batch(MeanWalk{x, n});
    for (std::size_t b = 0; b < x.size(); ++b) {
      if (b + 1 < n) {
        EXPECT_TRUE(std::isnan(got[b])) << n << " " << b;
        continue;
      }
      double s = 0.0;
      for (std::size_t k = b + 1 - n; k <= b; ++k) s += x[k];
      EXPECT_NEAR(got[b], s / static_cast<double>(n), 1e-10) << n << " " << b;
    }
  }
}

// The lines of `path` from the one that reads `from` up to the next that
// reads `to`, each with its first `cut` characters dropped.
std::vector<std::string> lines_between(const std::filesystem::path& path, const std::string& from,
                                       const std::string& to, std::size_t cut) {
  std::ifstream in(path);
  std::vector<std::string> out;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!inside && line != from) continue;
    inside = true;
    out.push_back(line.size() > cut ? line.substr(cut) : std::string());
    if (line == to) break;
  }
  return out;
}

TEST(ExampleWalk, IsTheOneAtTheTopOfTheDriver) {
  const std::filesystem::path root(TARVO_SOURCE_DIR);
  const auto here = root / "tests/cpp/compute/example_walk_test.cpp";
  const auto header = root / "src/compute/kernels/walk.hpp";
  const auto example = lines_between(header, "//   struct MeanWalk {", "//   };", 5);
  const auto walk = lines_between(here, "struct MeanWalk {", "};", 0);
  ASSERT_FALSE(walk.empty()) << here;
  ASSERT_FALSE(example.empty()) << header;
  EXPECT_EQ(example, walk);
}

}  // namespace
}  // namespace tarvo::kernels
