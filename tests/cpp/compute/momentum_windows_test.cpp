// The window lines of the momentum family (cci, imi, mfi, ultosc, kst, bias,
// brar, relative_vigor) against their plain formulas, each window summed
// anew with a missing value left to spread as arithmetic spreads it: NaN
// exactly while a missing bar lies in the window, the formula's value again
// once it has left; after a stretch near 1e6 the same within rounding of
// the window itself; the value at a row never changing with later rows; and
// the resume contract at the periods the table-wide check leaves out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "compute/kernels/seeded.hpp"
#include "table_calls.hpp"

namespace tarvo::test {
namespace {

using indicators::find_indicator;
using kernels::max_num;
using kernels::min_num;

// Sum of f over the n rows ending at i, in order (NaN spreads).
double total(std::size_t i, std::size_t n, const std::function<double(std::size_t)>& f) {
  double s = 0.0;
  for (std::size_t j = i + 1 - n; j <= i; ++j) s += f(j);
  return s;
}

// A line by its key ("brar.ar") and its plain formula at row i (NaN where
// it has no value); `first` is its first row with a value.
struct Line {
  std::string key;
  std::vector<Arg> args;
  std::size_t first;
  std::function<double(const Bars&, std::size_t)> exact;
};

double tp(const Bars& b, std::size_t j) { return ((b[1][j] + b[2][j]) + b[3][j]) / 3.0; }

double cci_at(const Bars& b, std::size_t i, std::size_t n) {
  const double mean = total(i, n, [&](std::size_t j) { return tp(b, j); }) / static_cast<double>(n);
  const double d = total(i, n, [&](std::size_t j) { return std::fabs(tp(b, j) - mean); });
  if (std::isnan(d)) return NAN;
  const double dev = tp(b, i) - mean;
  return dev == 0.0 || d == 0.0 ? 0.0 : dev / ((d / static_cast<double>(n)) * 0.015);
}

double imi_at(const Bars& b, std::size_t i, std::size_t n) {
  const Series &o = b[0], &c = b[3];
  const double up = total(i, n, [&](std::size_t j) { return c[j] > o[j] ? c[j] - o[j] : 0.0; });
  const double dn = total(i, n, [&](std::size_t j) { return c[j] > o[j] ? 0.0 : o[j] - c[j]; });
  return up / (up + dn) * 100.0;
}

double mfi_at(const Bars& b, std::size_t i, std::size_t n) {
  auto flow = [&](std::size_t j, bool up) {
    const double a = tp(b, j), p = tp(b, j - 1);
    return (up ? a > p : a < p) ? a * b[4][j] : 0.0;
  };
  const double p = total(i, n, [&](std::size_t j) { return flow(j, true); });
  const double q = total(i, n, [&](std::size_t j) { return flow(j, false); });
  return p + q < 1.0 ? 0.0 : p * 100.0 / (p + q);
}

double ultosc_at(const Bars& b, std::size_t i, std::size_t p1, std::size_t p2, std::size_t p3) {
  const Series &h = b[1], &l = b[2], &c = b[3];
  auto term = [&](std::size_t n) {
    const double bp = total(i, n, [&](std::size_t j) { return c[j] - min_num(l[j], c[j - 1]); });
    const double tr = total(i, n, [&](std::size_t j) {
      return max_num(max_num(h[j] - l[j], std::fabs(c[j - 1] - h[j])), std::fabs(c[j - 1] - l[j]));
    });
    if (std::isnan(bp) || std::isnan(tr)) return static_cast<double>(NAN);
    return std::fabs(tr) >= 1e-14 ? bp / tr : 0.0;
  };
  return (4.0 * term(p1) + 2.0 * term(p2) + term(p3)) / 7.0 * 100.0;
}

double rate(const Series& c, std::size_t j, std::size_t p) { return (c[j] / c[j - p] - 1.0) * 100.0; }

double kst_at(const Bars& b, std::size_t i) {
  const Series& c = b[3];
  auto avg = [&](std::size_t p, std::size_t n) {
    return total(i, n, [&](std::size_t j) { return rate(c, j, p); }) / static_cast<double>(n);
  };
  return avg(10, 10) + 2.0 * avg(15, 10) + 3.0 * avg(20, 10) + 4.0 * avg(30, 15);
}

double weighted(const std::function<double(std::size_t)>& y, std::size_t j) {
  return (y(j - 3) + y(j) + 2.0 * y(j - 1) + 2.0 * y(j - 2)) / 6.0;
}

double vigor_at(const Bars& b, std::size_t i, std::size_t n) {
  auto body = [&](std::size_t j) { return b[3][j] - b[0][j]; };
  auto range = [&](std::size_t j) { return b[1][j] - b[2][j]; };
  return total(i, n, [&](std::size_t j) { return weighted(body, j); }) /
         total(i, n, [&](std::size_t j) { return weighted(range, j); });
}

std::vector<Line> lines() {
  std::vector<Line> out;
  for (std::size_t n : {2u, 5u, 20u})
    out.push_back({"cci", {u(n)}, n - 1, [n](const Bars& b, std::size_t i) { return cci_at(b, i, n); }});
  for (std::size_t n : {1u, 14u})
    out.push_back({"imi", {u(n)}, n - 1, [n](const Bars& b, std::size_t i) { return imi_at(b, i, n); }});
  for (std::size_t n : {1u, 14u})
    out.push_back({"mfi", {u(n)}, n, [n](const Bars& b, std::size_t i) { return mfi_at(b, i, n); }});
  out.push_back({"ultosc", {u(7), u(14), u(28)}, 28, [](const Bars& b, std::size_t i) { return ultosc_at(b, i, 7, 14, 28); }});
  out.push_back({"ultosc", {u(9), u(2), u(5)}, 9, [](const Bars& b, std::size_t i) { return ultosc_at(b, i, 9, 2, 5); }});
  out.push_back({"kst", {}, 44, [](const Bars& b, std::size_t i) { return kst_at(b, i); }});
  for (std::size_t n : {1u, 6u})
    out.push_back({"bias", {u(n)}, n - 1, [n](const Bars& b, std::size_t i) {
                     const double m = total(i, n, [&](std::size_t j) { return b[3][j]; }) / static_cast<double>(n);
                     return (b[3][i] - m) / m * 100.0;
                   }});
  out.push_back({"brar.ar", {u(26)}, 25, [](const Bars& b, std::size_t i) {
                   return total(i, 26, [&](std::size_t j) { return b[1][j] - b[0][j]; }) /
                          total(i, 26, [&](std::size_t j) { return b[0][j] - b[2][j]; }) * 100.0;
                 }});
  out.push_back({"brar.br", {u(26)}, 26, [](const Bars& b, std::size_t i) {
                   return total(i, 26, [&](std::size_t j) { return max_num(b[1][j] - b[3][j - 1], 0.0); }) /
                          total(i, 26, [&](std::size_t j) { return max_num(b[3][j - 1] - b[2][j], 0.0); }) * 100.0;
                 }});
  for (std::size_t n : {1u, 5u}) {
    out.push_back({"relative_vigor", {u(n)}, n + 2, [n](const Bars& b, std::size_t i) { return vigor_at(b, i, n); }});
    out.push_back({"relative_vigor.signal", {u(n)}, n + 5, [n](const Bars& b, std::size_t i) {
                     return weighted([&](std::size_t j) { return vigor_at(b, j, n); }, i);
                   }});
  }
  return out;
}

const Indicator& entry_of(const std::string& key) {
  const auto dot = key.find('.');
  const Indicator* e = dot == std::string::npos ? find_indicator(key) : find_indicator(key.substr(0, dot), key.substr(dot + 1));
  EXPECT_NE(e, nullptr) << key;
  return *e;
}

std::string name_of(const Line& l) {
  std::string s = l.key;
  for (const Arg& a : l.args) s += " " + std::to_string(std::get<std::uint64_t>(a));
  return s;
}

// Bars on a cent grid, prices near `level` (a random walk), volume near 1e4.
Bars walk(std::size_t len, std::uint64_t seed, double level = 100.0) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> st(0.0, 1.0);
  const double step = level / 100.0;
  Bars b(5, Series(len));
  double c = level;
  for (std::size_t i = 0; i < len; ++i) {
    const double o = c + 0.3 * step * st(rng);
    c = std::max(level / 2, c + step * st(rng));
    b[0][i] = o;
    b[1][i] = std::max(o, c) + 0.5 * step * std::fabs(st(rng));
    b[2][i] = std::min(o, c) - 0.5 * step * std::fabs(st(rng));
    b[3][i] = c;
    b[4][i] = std::round(1000.0 + 9000.0 * std::fabs(st(rng)));
  }
  return b;
}

// The batch against the formula from `from` on: NaN together, else within
// rtol of the formula (atol for values near 0).
void expect_formula(const Line& l, const Bars& b, std::size_t from, double rtol, const std::string& where) {
  const Series got = std::get<0>(run_batch(entry_of(l.key), b, l.args));
  ASSERT_EQ(got.size(), b[0].size());
  for (std::size_t i = 0; i < std::min(from, l.first); ++i)
    ASSERT_TRUE(std::isnan(got[i])) << name_of(l) << " " << where << ": warm-up row " << i << " " << got[i];
  for (std::size_t i = std::max(from, l.first); i < got.size(); ++i) {
    const double want = l.exact(b, i);
    if (std::isnan(want) || std::isnan(got[i])) {
      ASSERT_TRUE(std::isnan(want) && std::isnan(got[i]))
          << name_of(l) << " " << where << ": row " << i << " batch " << got[i] << " formula " << want;
      continue;
    }
    ASSERT_NEAR(got[i], want, rtol * std::max(1.0, std::fabs(want)))
        << name_of(l) << " " << where << ": row " << i;
  }
}

// Which bars go missing, and in which series (O, H, L, C, V; all five for
// a whole bar).
struct Gap {
  std::string name;
  std::vector<std::size_t> series;
  std::size_t at, count;
};

TEST(MomentumWindows, MissingBarsSpreadOnlyWhileInTheWindow) {
  const std::vector<Gap> gaps = {
      {"close", {3}, 150, 1},         {"volume", {4}, 150, 1},      {"open", {0}, 120, 1},
      {"high", {1}, 150, 1},          {"whole bar", {0, 1, 2, 3, 4}, 150, 1},
      {"three bars", {0, 1, 2, 3, 4}, 140, 3}, {"close twice", {3}, 100, 1},
  };
  for (const Gap& g : gaps) {
    Bars b = walk(320, 11);
    for (std::size_t s : g.series)
      for (std::size_t i = g.at; i < g.at + g.count; ++i) b[s][i] = NAN;
    if (g.name == "close twice") b[3][200] = NAN;
    for (const Line& l : lines()) expect_formula(l, b, 0, 1e-9, "missing " + g.name);
  }
}

// An infinite value spreads as a missing one does and leaves as it does.
TEST(MomentumWindows, InfiniteValuesLeaveTheWindowToo) {
  for (double v : {INFINITY, -INFINITY}) {
    Bars b = walk(260, 12);
    b[3][130] = v;
    b[1][130] = std::max(b[1][130], v);
    for (const Line& l : lines()) {
      const Series got = std::get<0>(run_batch(entry_of(l.key), b, l.args));
      const Series clean = std::get<0>(run_batch(entry_of(l.key), walk(260, 12), l.args));
      // Far past the bar every window is clean again: the formula's values.
      for (std::size_t i = 230; i < got.size(); ++i)
        ASSERT_NEAR(got[i], l.exact(b, i), 1e-9 * std::max(1.0, std::fabs(got[i]))) << name_of(l) << " row " << i;
      // Before it, what the bars before it give.
      for (std::size_t i = 0; i < 130; ++i)
        ASSERT_TRUE(same_value(got[i], clean[i])) << name_of(l) << " row " << i;
    }
  }
}

// 300 bars near 1e9, then bars near 1: once a window and an anchor have
// passed the stretch, the window's own rounding only (a sum that kept the
// stretch's rounding is off by some 1e-7 of the later values).
TEST(MomentumWindows, HoldAfterAHighPricedStretch) {
  const Bars high = walk(300, 21, 1e9), low = walk(300, 22, 1.0);
  Bars b(5);
  for (std::size_t s = 0; s < 5; ++s) {
    b[s] = high[s];
    b[s].insert(b[s].end(), low[s].begin(), low[s].end());
  }
  // The longest window (kst's 45 rows) twice, past the switch.
  for (const Line& l : lines()) expect_formula(l, b, 300 + 90, 1e-11, "after the stretch");
}

// The value at a row depends on that row and the rows before it only.
TEST(MomentumWindows, LaterRowsNeverChangeEarlierOnes) {
  for (int variant : {0, 2, 3, 4}) {
    const Bars all = random_bars(240, variant, 900 + static_cast<std::uint64_t>(variant));
    for (const Line& l : lines()) {
      const Indicator& e = entry_of(l.key);
      const Series whole = std::get<0>(run_batch(e, all, l.args));
      for (std::size_t n : {1u, 2u, 30u, 45u, 46u, 90u, 171u, 239u}) {
        const Series part = std::get<0>(run_batch(e, detail::prefix(all, n), l.args));
        for (std::size_t i = 0; i < n; ++i)
          ASSERT_TRUE(same_value(part[i], whole[i]))
              << name_of(l) << " variant " << variant << " over " << n << " rows: row " << i << " " << part[i]
              << " over all " << whole[i];
      }
    }
  }
}

// The resume contract at periods beyond the table-wide sample sets: the
// shortest, ones that anchor often on short series, windows of unequal
// order for ultosc.
TEST(MomentumWindows, ResumeAtMorePeriods) {
  struct Sets {
    std::string key;
    std::vector<std::vector<Arg>> args;
  };
  const std::vector<Sets> sets = {
      {"cci", {{u(2)}, {u(3)}, {u(33)}}},
      {"imi", {{u(1)}, {u(2)}, {u(9)}}},
      {"mfi", {{u(1)}, {u(2)}, {u(9)}}},
      {"ultosc", {{u(1), u(1), u(1)}, {u(28), u(14), u(7)}, {u(3), u(9), u(3)}, {u(2), u(5), u(2)}}},
      {"bias", {{u(1)}, {u(2)}, {u(30)}}},
      {"brar.ar", {{u(1)}, {u(3)}}},
      {"brar.br", {{u(1)}, {u(3)}}},
      {"relative_vigor", {{u(1)}, {u(2)}, {u(9)}}},
      {"relative_vigor.signal", {{u(1)}, {u(2)}, {u(9)}}},
  };
  for (const Sets& s : sets)
    for (const auto& args : s.args) {
      std::string name = s.key;
      for (const Arg& a : args) name += " " + std::to_string(std::get<std::uint64_t>(a));
      check_resume(entry_case(entry_of(s.key), args, name));
    }
}

}  // namespace
}  // namespace tarvo::test
