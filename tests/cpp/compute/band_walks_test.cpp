// The band and volatility lines that keep their window sums as state: the
// resume contract at arguments beyond the generic sets, the walks against the
// kernels whose values they continue, recovery after a missing or infinite
// value against plain formulas, and rows that later bars never change.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/bands/walks.hpp"
#include "compute/indicators/statistic/counted.hpp"
#include "compute/indicators/statistic/statistic.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/indicators/volatility/walks.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/rolling.hpp"
#include "kernel_test_util.hpp"
#include "table_calls.hpp"

namespace tarvo::test {
namespace {

namespace bands = indicators::bands;
namespace walks = indicators::bands::walks;
namespace counted = indicators::statistic::counted;

bool same_bits(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The first row at which two lines differ in their bits, or -1.
long first_difference(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_bits(a[i], b[i])) return static_cast<long>(i);
  return -1;
}

TEST(BandLineResumes, HoldAtEdgeArguments) {
  struct Case {
    const char* command;
    const char* line;
    std::vector<Arg> args;
  };
  const std::vector<Case> cases = {
      {"boll", "upper", {u(1), f(2.0)}},       {"boll", "upper", {u(3), f(-1.5)}},
      {"boll", "lower", {u(2), f(0.0)}},       {"boll", "", {u(1)}},
      {"bbw", "", {u(2)}},                     {"accbands", "upper", {u(1)}},
      {"accbands", "lower", {u(3)}},           {"hv", "", {u(2), Arg{std::int64_t{5}}, Arg{std::int64_t{365}}}},
      {"hv", "", {u(30), Arg{std::int64_t{60}}, Arg{std::int64_t{1}}}},
      {"chop", "", {u(1)}},                    {"chop", "", {u(2)}},
      {"chop", "", {u(30)}},                   {"ttm_squeeze", "", {u(1), f(2.0), f(1.5)}},
      {"ttm_squeeze", "", {u(2), f(2.0), f(1.5)}},
      {"ttm_squeeze", "on", {u(1), f(2.0), f(1.5)}},
      {"ttm_squeeze", "on", {u(3), f(0.5), f(3.0)}},
      {"ttm_squeeze", "on", {u(30), f(-1.0), f(1.0)}},
  };
  for (const Case& c : cases) {
    const Indicator* e = indicators::find_indicator(c.command, c.line);
    ASSERT_NE(e, nullptr) << c.command << "." << c.line;
    ASSERT_TRUE(e->accepts(c.args)) << c.command;
    check_resume(entry_case(*e, c.args, std::string(c.command) + "." + c.line));
  }
}

// Values with a missing value, both infinities and a stretch of high prices.
std::vector<double> rough_series(std::size_t len, std::uint64_t seed) {
  const Bars b = random_bars(len, 0, seed);
  std::vector<double> x = b[3];
  for (std::size_t i = 0; i < len && i < 60; ++i) x[i] *= 1e4;
  if (len > 90) x[90] = NAN;
  if (len > 130) x[130] = INFINITY;
  if (len > 131) x[131] = -INFINITY;
  if (len > 170) x[170] = INFINITY;
  return x;
}

// A walk pushed over every row from 0, read at each row by read(walk, g).
template <class Walk, class At, class Read>
std::vector<double> walked(Walk w, std::size_t len, At at, Read read) {
  std::vector<double> out(len);
  for (std::size_t g = 0; g < len; ++g) {
    w.push(g, at);
    out[g] = read(w, g);
  }
  return out;
}

TEST(BandWalks, ContinueTheKernelsTheyMirror) {
  for (std::size_t len : {0u, 1u, 5u, 33u, 240u})
    for (std::size_t n : {1u, 2u, 7u, 20u}) {
      const auto x = rough_series(len, len * 7 + n);
      const auto at = [&x](std::size_t k) { return x[k]; };
      const std::string where = "len " + std::to_string(len) + " n " + std::to_string(n);
      // The simple average, as kernels::sma gives it.
      const auto mean = walked(kernels::SmaPush{n}, len, at, [](const kernels::SmaPush& w, std::size_t g) {
        return w.mean(g);
      });
      EXPECT_EQ(first_difference(mean, kernels::sma(x, n)), -1) << where;
      // The mean and deviation of the lines' batch pass (the walk without
      // its counts while the values are finite), from the counted walk
      // stepped by the driver.
      const auto [m, sd] = mean_std_lines(x, n);
      const auto [walked_m, walked_sd] = walked_mean_std(x, n);
      EXPECT_EQ(first_difference(walked_m, m), -1) << where;
      EXPECT_EQ(first_difference(walked_sd, sd), -1) << where;
      // Before the first value that is not finite, the squeeze's variance and
      // fit give statistic::rolling_var's and statistic::linearreg's bits.
      const std::size_t clean = std::min<std::size_t>(len, 90);
      const std::vector<double> head(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(clean));
      EXPECT_EQ(first_difference(kernels::walk::batch(counted::VarWalk{head, n}), indicators::statistic::rolling_var(head, n)), -1)
          << where;
      const auto fits = kernels::walk::batch(counted::fit_walk(head, n, counted::FitRead::At));
      EXPECT_EQ(first_difference(fits, indicators::statistic::linearreg(head, n)), -1) << where;
    }
}

std::pair<std::vector<double>, std::vector<double>> spread(const std::vector<double>& x) {
  std::vector<double> h(x), l(x);
  for (double& v : h) v *= 1.1;
  for (double& v : l) v *= 0.9;
  return {h, l};
}

// A line's walk stepped by the walk driver over every row gives the bits of
// the line's batch kernel, over prices with a missing value, both
// infinities and a drop of four orders of magnitude (where a drifting
// anchoring schedule or a sum taken in another order shows), and with a
// missing stretch at the front (where the simple average's first value and
// its anchoring move with the first present row).
TEST(BandWalks, DriverWalksGiveTheBatchKernelsBits) {
  using Line = std::vector<double> (*)(const std::vector<double>&, std::size_t);
  struct Case {
    const char* name;
    Line walked, kernel;
  };
  const Case cases[] = {
      {"boll upper", [](const std::vector<double>& x, std::size_t n) {
         return kernels::walk::batch(walks::boll_walk(x, n, 2.5, bands::BollRead::upper));
       }, [](const std::vector<double>& x, std::size_t n) {
         return bands::boll_line(x, n, 2.5, bands::BollRead::upper);
       }},
      {"boll lower", [](const std::vector<double>& x, std::size_t n) {
         return kernels::walk::batch(walks::boll_walk(x, n, 0.5, bands::BollRead::lower));
       }, [](const std::vector<double>& x, std::size_t n) {
         return bands::boll_line(x, n, 0.5, bands::BollRead::lower);
       }},
      {"bbw", [](const std::vector<double>& x, std::size_t n) {
         return kernels::walk::batch(walks::boll_walk(x, n, 2.0, bands::BollRead::width));
       }, [](const std::vector<double>& x, std::size_t n) {
         return bands::boll_line(x, n, 2.0, bands::BollRead::width);
       }},
      {"boll middle", [](const std::vector<double>& x, std::size_t n) {
         return kernels::walk::batch(walks::mean_walk(x, n));
       }, [](const std::vector<double>& x, std::size_t n) { return bands::accbands_middle(x, n); }},
      // The high and low a tenth above and below the value.
      {"accbands upper", [](const std::vector<double>& x, std::size_t n) {
         const auto [h, l] = spread(x);
         return kernels::walk::batch(walks::accbands_walk(h, l, n, true));
       }, [](const std::vector<double>& x, std::size_t n) {
         const auto [h, l] = spread(x);
         return bands::accbands_line(h, l, n, true);
       }},
      {"accbands lower", [](const std::vector<double>& x, std::size_t n) {
         const auto [h, l] = spread(x);
         return kernels::walk::batch(walks::accbands_walk(h, l, n, false));
       }, [](const std::vector<double>& x, std::size_t n) {
         const auto [h, l] = spread(x);
         return bands::accbands_line(h, l, n, false);
       }},
      {"chop", [](const std::vector<double>& x, std::size_t n) {
         const auto [h, l] = spread(x);
         return kernels::walk::batch(walks::chop_walk(h, l, x, n));
       }, [](const std::vector<double>& x, std::size_t n) {
         const auto [h, l] = spread(x);
         return indicators::volatility::chop(h, l, x, n);
       }},
      {"ttm_squeeze on", [](const std::vector<double>& x, std::size_t n) {
         const auto [h, l] = spread(x);
         return kernels::walk::batch(walks::squeeze_on_walk(h, l, x, n, 2.0, 1.5));
       }, [](const std::vector<double>& x, std::size_t n) {
         const auto [h, l] = spread(x);
         return bands::ttm_squeeze_on(h, l, x, n, 2.0, 1.5);
       }},
      // The fit of the distances, from the first row with one.
      {"ttm_squeeze", [](const std::vector<double>& x, std::size_t n) {
         const auto [h, l] = spread(x);
         return kernels::walk::batch(walks::momentum_walk(h, l, x, n));
       }, [](const std::vector<double>& x, std::size_t n) {
         const auto [h, l] = spread(x);
         return bands::ttm_squeeze_momentum(h, l, x, n);
       }},
      // The average true range's seed waits for n present ranges.
      {"atr", [](const std::vector<double>& x, std::size_t n) {
         const auto [h, l] = spread(x);
         return kernels::walk::batch(indicators::volatility::atr_walk(h, l, x, n));
       }, [](const std::vector<double>& x, std::size_t n) {
         const auto [h, l] = spread(x);
         return indicators::volatility::atr(h, l, x, n);
       }},
      {"natr", [](const std::vector<double>& x, std::size_t n) {
         const auto [h, l] = spread(x);
         return kernels::walk::batch(indicators::volatility::natr_walk(h, l, x, n));
       }, [](const std::vector<double>& x, std::size_t n) {
         const auto [h, l] = spread(x);
         return indicators::volatility::natr(h, l, x, n);
       }},
      // The Keltner lines: the EMA and the ATR each seeded on its own bar.
      {"keltner lower", [](const std::vector<double>& x, std::size_t n) {
         const auto [h, l] = spread(x);
         return kernels::walk::batch(walks::keltner_walk(x, h, l, n + 2, n, 1.5, false));
       }, [](const std::vector<double>& x, std::size_t n) {
         const auto [h, l] = spread(x);
         return bands::keltner_band(x, h, l, n + 2, n, 1.5, false);
       }},
      {"kcw", [](const std::vector<double>& x, std::size_t n) {
         const auto [h, l] = spread(x);
         return kernels::walk::batch(walks::kcw_walk(x, h, l, n, n + 3, 2.0));
       }, [](const std::vector<double>& x, std::size_t n) {
         const auto [h, l] = spread(x);
         return bands::kcw(x, h, l, n, n + 3, 2.0);
       }},
  };
  for (const Case& c : cases)
    for (std::size_t len : {0u, 1u, 6u, 33u, 240u})
      for (std::size_t n : {1u, 2u, 7u, 20u})
        for (std::size_t missing : {0u, 13u}) {
          auto x = rough_series(len, len * 11 + n);
          for (std::size_t i = 0; i < missing && i < len; ++i) x[i] = NAN;
          EXPECT_EQ(first_difference(c.walked(x, n), c.kernel(x, n)), -1)
              << c.name << " len " << len << " n " << n << " missing " << missing;
        }
}

// hv against its formula written out: the sample deviation of the n log
// returns ending at each row, annualised; NaN while a return that is not
// finite (a missing or non-positive price) is in the window.
TEST(BandWalks, HvIsTheAnnualisedSampleDeviationOfLogReturns) {
  const std::size_t len = 240;
  auto x = rough_series(len, 3);
  x[200] = -1.0;  // no return into or out of a negative price
  struct Case {
    std::size_t n;
    std::int64_t minutes, days;
  };
  for (const Case c : {Case{2, 1440, 252}, Case{5, 60, 365}, Case{20, 5, 252}}) {
    const auto got = indicators::volatility::hv(x, c.n, c.minutes, c.days);
    const double factor = std::sqrt(static_cast<double>(c.days) * 1440.0 / static_cast<double>(c.minutes));
    ASSERT_EQ(got.size(), len);
    for (std::size_t i = 0; i < len; ++i) {
      double want = kernels::kNaN;
      if (i >= c.n) {
        double s = 0.0, q = 0.0;
        bool finite = true;
        std::vector<double> r;
        for (std::size_t k = i + 1 - c.n; k <= i; ++k) {
          const double v = x[k - 1] > 0.0 && x[k] > 0.0 ? std::log(x[k] / x[k - 1]) : kernels::kNaN;
          finite = finite && std::isfinite(v);
          r.push_back(v);
          s += v;
        }
        if (finite) {
          const double m = s / static_cast<double>(c.n);
          for (double v : r) q += (v - m) * (v - m);
          want = std::sqrt(q / static_cast<double>(c.n - 1)) * factor;
        }
      }
      ASSERT_EQ(std::isnan(got[i]), std::isnan(want)) << "n " << c.n << " row " << i;
      if (!std::isnan(want)) {
        EXPECT_NEAR(got[i], want, 1e-7 * std::max(want, 1e-3)) << "n " << c.n << " row " << i;
      }
    }
  }
}

// The plain formulas over the n values ending at each row: the population
// variance by two passes, and the least-squares value at the newest row; NaN
// where a value in the window is not finite.
std::vector<double> plain_variance(const std::vector<double>& x, std::size_t n) {
  std::vector<double> out(x.size(), kernels::kNaN);
  for (std::size_t i = n - 1; i < x.size(); ++i) {
    double s = 0.0, q = 0.0;
    bool finite = true;
    for (std::size_t k = i + 1 - n; k <= i; ++k) finite = finite && std::isfinite(x[k]), s += x[k];
    if (!finite) continue;
    const double m = s / static_cast<double>(n);
    for (std::size_t k = i + 1 - n; k <= i; ++k) q += (x[k] - m) * (x[k] - m);
    out[i] = q / static_cast<double>(n);
  }
  return out;
}

std::vector<double> plain_fit(const std::vector<double>& x, std::size_t n) {
  std::vector<double> out(x.size(), kernels::kNaN);
  for (std::size_t i = n - 1; i < x.size(); ++i) {
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    bool finite = true;
    for (std::size_t k = 0; k < n; ++k) {
      const double t = static_cast<double>(k), y = x[i + 1 - n + k];
      finite = finite && std::isfinite(y);
      sx += t, sy += y, sxx += t * t, sxy += t * y;
    }
    if (!finite) continue;
    const double nd = static_cast<double>(n), b = (nd * sxy - sx * sy) / (nd * sxx - sx * sx);
    out[i] = (sy - b * sx) / nd + b * (nd - 1.0);
  }
  return out;
}

TEST(BandWalks, RecoverOnceAValueThatIsNotFiniteHasLeft) {
  // Prices near 1e4 for 60 rows, then near 100, with a NaN and infinities.
  const std::size_t len = 240, n = 10;
  const auto x = rough_series(len, 5);
  const auto var = kernels::walk::batch(counted::VarWalk{x, n});
  const auto fits = kernels::walk::batch(counted::fit_walk(x, n, counted::FitRead::At));
  const auto want_var = plain_variance(x, n), want_fit = plain_fit(x, n);
  for (std::size_t i = 0; i < len; ++i) {
    ASSERT_EQ(std::isnan(var[i]), std::isnan(want_var[i])) << "variance row " << i;
    ASSERT_EQ(std::isnan(fits[i]), std::isnan(want_fit[i])) << "fit row " << i;
    if (std::isnan(want_var[i])) continue;
    // Sums of squares near 1e8 leave a residue of a few ulps of them until
    // the next anchor.
    const double scale = x[i] * x[i];
    EXPECT_NEAR(var[i], want_var[i], 1e-9 * std::max(want_var[i], 1.0) + 64 * 2.2e-16 * scale) << "row " << i;
    EXPECT_NEAR(fits[i], want_fit[i], 1e-9 * std::fabs(want_fit[i])) << "row " << i;
  }
  // Missing exactly while the NaN at 90 and the infinities at 130, 131 and
  // 170 are in the window.
  for (std::size_t i = 90; i < 100; ++i) EXPECT_TRUE(std::isnan(var[i])) << i;
  EXPECT_FALSE(std::isnan(var[100]));
  EXPECT_TRUE(std::isnan(fits[140]));
  EXPECT_FALSE(std::isnan(fits[141]));
  EXPECT_TRUE(std::isnan(fits[179]));
  EXPECT_FALSE(std::isnan(fits[180]));
}

// Squeeze bars: the generic random bars with a missing close, a whole
// missing bar and an infinite high.
Bars squeeze_bars(std::size_t len, std::uint64_t seed) {
  Bars b = random_bars(len, 0, seed);
  if (len > 70) b[3][70] = NAN;
  if (len > 120)
    for (auto& s : b) s[120] = NAN;
  if (len > 160) b[1][160] = INFINITY;
  return b;
}

TEST(BandLines, RowsDoNotChangeWhenLaterBarsArrive) {
  const std::vector<std::pair<const char*, const char*>> lines = {
      {"boll", ""}, {"boll", "upper"}, {"boll", "lower"}, {"bbw", ""}, {"accbands", ""}, {"accbands", "upper"},
      {"accbands", "lower"}, {"ttm_squeeze", ""}, {"ttm_squeeze", "on"}, {"hv", ""}, {"chop", ""}};
  const Bars all = squeeze_bars(260, 17);
  for (const auto& [command, line] : lines) {
    const Indicator& e = *indicators::find_indicator(command, line);
    for (const auto& args : sample_args(e)) {
      const auto full = std::get<std::vector<double>>(run_batch(e, all, args));
      for (std::size_t cut : {5u, 69u, 71u, 119u, 121u, 159u, 161u, 200u}) {
        const auto part = std::get<std::vector<double>>(run_batch(e, detail::prefix(all, cut), args));
        const std::vector<double> head(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(first_difference(part, head), -1) << command << "." << line << " over " << cut << " bars";
      }
    }
  }
}

TEST(BandLines, SqueezeRecoversAfterAMissingClose) {
  const Bars b = squeeze_bars(200, 23);
  const std::size_t n = 10;
  const auto on = bands::ttm_squeeze_on(b[1], b[2], b[3], n, 2.0, 1.5);
  const auto momentum = bands::ttm_squeeze_momentum(b[1], b[2], b[3], n);
  // The close at 70 leaves the band's window after row 79; the distance it
  // makes missing leaves the fit's window after row 88.
  for (std::size_t i = 70; i <= 79; ++i) EXPECT_TRUE(std::isnan(on[i])) << i;
  for (std::size_t i = 80; i < 120; ++i) EXPECT_FALSE(std::isnan(on[i])) << i;
  for (std::size_t i = 70; i <= 88; ++i) EXPECT_TRUE(std::isnan(momentum[i])) << i;
  for (std::size_t i = 89; i < 120; ++i) EXPECT_FALSE(std::isnan(momentum[i])) << i;
  // After the missing bar and the infinite high have left, the momentum is
  // the plain least-squares value of the distances, and the band test the
  // plain comparison.
  std::vector<double> d(b[3].size());
  const auto m = kernels::sma(b[3], n);
  const auto hh = kernels::rolling_max(b[1], n), ll = kernels::rolling_min(b[2], n);
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = b[3][i] - (m[i] + (hh[i] + ll[i]) * 0.5) * 0.5;
  const auto fit = plain_fit(d, n);
  const auto var = plain_variance(b[3], n);
  const auto tr = kernels::sma(indicators::volatility::tr(b[1], b[2], b[3]), n);
  for (std::size_t i = 190; i < 200; ++i) {
    EXPECT_NEAR(momentum[i], fit[i], 1e-9 * std::max(1.0, std::fabs(fit[i]))) << i;
    const double sd = std::sqrt(var[i]), band = 2.0 * sd, channel = 1.5 * tr[i];
    // Away from a tie the test does not depend on the rounding of sd.
    if (std::fabs(band - channel) > 1e-9 * channel) {
      EXPECT_EQ(on[i], band < channel ? 1.0 : 0.0) << i;
    }
  }
}

}  // namespace
}  // namespace tarvo::test
