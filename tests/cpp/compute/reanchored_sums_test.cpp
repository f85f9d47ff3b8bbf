// Running sums after a high-priced stretch: 3,000 bars near 1e10 (volume
// near 1e9), then 3,000 near 1 (volume near 1e3). A sum that is only ever
// added to and subtracted from keeps the rounding of the first stretch; the
// re-anchored ones hold within 1e-12 relative of the window computed anew,
// written here as the plain formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "table_calls.hpp"

namespace tarvo::test {
namespace {

using indicators::find_indicator;
using indicators::ResumeAt;

// Compares running-sum indicators with the same values rebuilt window by window over one seeded
// five-column series. Each case pairs the batch output of a table entry, run once through line,
// with a lambda that recomputes a single bar through total, and the first test looks for the
// largest relative error. The second test covers two indicators that need more than a window
// formula, one by a recursion and one by a resumed run. Comparisons start 100 bars after kHigh,
// beyond the longest window of the cases, so no compared window reaches back into the first
// stretch.
constexpr std::size_t kHigh = 3000, kLow = 3000, kLen = kHigh + kLow;

// O, H, L, C, V: a walk near 1e10, then one near 1.
const Bars& stretches() {
  // Built once and kept for the whole run, which lets the lambdas in cases() hold references into
  // it. The fixed seed and the order of the draws within a bar determine the series.
  static const Bars b = [] {
    std::mt19937_64 rng(5);
    std::normal_distribution<double> st(0.0, 1.0);
    Bars out(5, Series(kLen));
    double hi = 1e10, lo = 1.0;
    for (std::size_t i = 0; i < kLen; ++i) {
      const bool high = i < kHigh;
      const double scale = high ? 1e10 : 1.0;
      // Each stretch moves its own walk, so the close falls from about 1e10 to about 1 at bar
      // 3000. The floor of 0.5 keeps the low-priced closes positive for the logarithm and the
      // divisions.
      const double c = high ? (hi += 1e6 * st(rng)) : (lo = std::max(0.5, lo + 0.01 * st(rng)));
      const double o = c + scale * 0.002 * st(rng);
      out[0][i] = o;
      out[1][i] = std::max(o, c) + scale * 0.003 * std::fabs(st(rng));
      out[2][i] = std::min(o, c) - scale * 0.003 * std::fabs(st(rng));
      out[3][i] = c;
      // The factor is at least 1, so volume sums used as divisors cannot be zero.
      out[4][i] = (high ? 1e9 : 1e3) * (1.0 + std::fabs(st(rng)));
    }
    return out;
  }();
  return b;
}

Series line(const char* command, std::vector<Arg> args) {
  const Indicator& e = *find_indicator(command);
  return std::get<0>(run_batch(e, stretches(), args));
}

// Sums over the window of n bars ending at i.
double total(std::size_t i, std::size_t n, const std::function<double(std::size_t)>& f) {
  // The indices are unsigned, so i must be at least n - 1; bar 3100 with n = 10 adds bars 3091 to
  // 3100. A term that also reads j - 1 needs i to be at least n.
  double s = 0.0;
  for (std::size_t j = i + 1 - n; j <= i; ++j) s += f(j);
  return s;
}

struct Case {
  std::string name;
  Series got;
  std::function<double(std::size_t)> exact;
};

std::vector<Case> cases() {
  const Bars& b = stretches();
  const Series &o = b[0], &h = b[1], &l = b[2], &c = b[3], &v = b[4];
  // The names h, l and c refer to the static series, so lambdas capturing them stay valid after
  // the return. tp is itself a local, which is why the mfi case captures it by copy.
  auto tp = [&](std::size_t j) { return ((h[j] + l[j]) + c[j]) / 3.0; };
  std::vector<Case> out;
  // The newest bar has weight 1 and the oldest 10, so a flat price gives -55 / 10 = -5.5.
  out.push_back({"cog 10", line("cog", {u(10)}), [&](std::size_t i) {
                   return -total(i, 10, [&](std::size_t j) { return static_cast<double>(i - j + 1) * c[j]; }) /
                          total(i, 10, [&](std::size_t j) { return c[j]; });
                 }});
  out.push_back({"vwma 10", line("vwma", {u(10)}), [&](std::size_t i) {
                   return total(i, 10, [&](std::size_t j) { return c[j] * v[j]; }) /
                          total(i, 10, [&](std::size_t j) { return v[j]; });
                 }});
  // The volume multiplier runs from -1 for a close at the low to 1 at the high: low 0, high 4,
  // close 3 gives (3 - 1) / 4 = 0.5.
  out.push_back({"cmf 20", line("cmf", {u(20)}), [&](std::size_t i) {
                   return total(i, 20, [&](std::size_t j) {
                            return v[j] * (((c[j] - l[j]) - (h[j] - c[j])) / (h[j] - l[j]));
                          }) /
                          total(i, 20, [&](std::size_t j) { return v[j]; });
                 }});
  out.push_back({"mfi 14", line("mfi", {u(14)}), [&, tp](std::size_t i) {
                   // A typical price equal to the previous one counts in neither sum.
                   const double p = total(i, 14, [&](std::size_t j) { return tp(j) > tp(j - 1) ? tp(j) * v[j] : 0.0; });
                   const double q = total(i, 14, [&](std::size_t j) { return tp(j) < tp(j - 1) ? tp(j) * v[j] : 0.0; });
                   return 100.0 * p / (p + q);
                 }});
  out.push_back({"imi 14", line("imi", {u(14)}), [&](std::size_t i) {
                   const double up = total(i, 14, [&](std::size_t j) { return c[j] > o[j] ? c[j] - o[j] : 0.0; });
                   const double dn = total(i, 14, [&](std::size_t j) { return c[j] > o[j] ? 0.0 : o[j] - c[j]; });
                   return 100.0 * up / (up + dn);
                 }});
  out.push_back({"sum 10", line("sum", {u(10)}), [&](std::size_t i) { return total(i, 10, [&](std::size_t j) { return c[j]; }); }});
  out.push_back({"ultosc 7 14 28", line("ultosc", {u(7), u(14), u(28)}), [&](std::size_t i) {
                   auto avg = [&](std::size_t n) {
                     const double bp = total(i, n, [&](std::size_t j) { return c[j] - std::min(l[j], c[j - 1]); });
                     const double tr = total(i, n, [&](std::size_t j) {
                       return std::max({h[j] - l[j], std::fabs(c[j - 1] - h[j]), std::fabs(c[j - 1] - l[j])});
                     });
                     return bp / tr;
                   };
                   return 100.0 * (4.0 * avg(7) + 2.0 * avg(14) + avg(28)) / 7.0;
                 }});
  // Twenty returns need 21 closes, and their squared deviations are divided by 19, the sample
  // form.
  out.push_back({"hv 20", line("hv", {u(20), std::int64_t{1440}, std::int64_t{252}}), [&](std::size_t i) {
                   auto r = [&](std::size_t j) { return std::log(c[j] / c[j - 1]); };
                   const double mean = total(i, 20, r) / 20.0;
                   const double ss = total(i, 20, [&](std::size_t j) { return (r(j) - mean) * (r(j) - mean); });
                   return std::sqrt(ss / 19.0) * std::sqrt(252.0);
                 }});
  return out;
}

TEST(ReanchoredSums, HoldAfterAHighPricedStretch) {
  for (const Case& k : cases()) {
    ASSERT_EQ(k.got.size(), kLen) << k.name;
    double worst = 0.0;
    std::size_t at = 0;
    // From one window past the stretch plus an anchor on.
    for (std::size_t i = kHigh + 100; i < kLen; ++i) {
      const double want = k.exact(i), err = std::fabs(k.got[i] - want) / std::fabs(want);
      if (!(err <= worst)) worst = err, at = i;
    }
    EXPECT_LE(worst, 1e-12) << k.name << " at bar " << at << ": " << k.got[at] << " exact " << k.exact(at);
  }
}

// kama's noise sum and the Hilbert trend line's window average: the first
// against the recursion over the noise computed anew each bar, the second
// against its final-state and resume forms, which add the window directly.
TEST(ReanchoredSums, KamaNoiseAndTrendLine) {
  const Series& c = stretches()[3];
  const auto kama = line("kama", {u(10)});
  // With er = 1 the squared constant below is 4/9, and with er = 0 it is (2/31)^2, about 0.004.
  const double fast = 2.0 / 3.0, slow = 2.0 / 31.0;
  double k = NAN;
  double worst = 0.0;
  for (std::size_t t = 10; t < kLen; ++t) {
    const double noise = total(t, 10, [&](std::size_t j) { return std::fabs(c[j] - c[j - 1]); });
    const double er = std::fabs(c[t] - c[t - 10]) / noise;
    const double sc = std::pow(er * (fast - slow) + slow, 2);
    // The recursion is seeded from the close of bar 9 and takes its first step at bar 10. It has
    // to run through the high stretch as well, since each value depends on the one before.
    k = t == 10 ? c[9] + sc * (c[10] - c[9]) : k + sc * (c[t] - k);
    if (t >= kHigh + 100) worst = std::max(worst, std::fabs(kama[t] - k) / std::fabs(k));
  }
  EXPECT_LE(worst, 1e-12) << "kama 10";

  const Indicator& e = *find_indicator("ht_trendline");
  const std::vector<Arg> none;
  const auto batch = std::get<0>(run_batch(e, stretches(), none));
  const std::size_t from = kHigh + 64;
  // The state covers bars 0 to 3063 only, so the resume continues at bar 3064, already inside the
  // low-priced stretch.
  const auto st = run_final(e, detail::prefix(stretches(), from), none);
  ASSERT_TRUE(st);
  const std::vector<std::span<const double>> in{c};
  const auto r = e.resume_from(Call{e, in, none}, ResumeAt{from, *st, 0});
  ASSERT_TRUE(r);
  double trend_worst = 0.0;
  // The resumed values begin at bar from, so bar 3100 is read at index 36.
  for (std::size_t i = kHigh + 100; i < kLen; ++i)
    trend_worst = std::max(trend_worst, std::fabs(batch[i] - r->first[i - from]) / std::fabs(r->first[i - from]));
  EXPECT_LE(trend_worst, 1e-12) << "ht_trendline";
}

}  // namespace
}  // namespace tarvo::test
