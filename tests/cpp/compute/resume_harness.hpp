#pragma once
// Generic check of the resume contract of a stateful kernel.
//
// For random OHLCV bars (clean, leading NaN, interior NaN, both, flat runs) of
// many lengths and for many split points k it checks, bit for bit (NaN == NaN)
// unless the case sets a tolerance:
//   resume(bars, k, final_state(first k bars)).outputs == batch(bars)[k:]
//   resume(...).state == final_state(bars), and again for chained resumes;
//   start == length gives no outputs and the same state; a start beyond the
//   length or a state shorter than its layout declines; final_state absent
//   means the batch form has no value; declines(k, len) says when the kernel
//   may refuse a resume.
// Bars before k - reach are replaced by garbage before the resume, so a
// resume that reads further back than it may (or recomputes from bar 0) fails;
// and where the case gives a trimmed form, the rows before k - keep are
// dropped and the resume told so (its origin), as a windowed frame trims them.
//
// A case names its forms over bars picked by `inputs` ("C", "HLC", ...);
// table_calls.hpp builds one from an entry of the indicator table, whose
// forms share one argument order, and resume_contract_test runs it over
// every resumable line:
//   check_resume(entry_case(*find_indicator("ema"), {u(5)}, "ema 5"));
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "compute/kernels/resume.hpp"

namespace tarvo::test {

using kernels::ResumeState;
using Series = std::vector<double>;
using Bars = std::vector<Series>;

struct ResumeCase {
  std::string name;
  std::string inputs = "C";  // letters of O, H, L, C, V in the adapters' order
  std::function<Series(const Bars&)> batch = {};
  std::function<std::optional<ResumeState>(const Bars&)> final_state = {};
  std::function<kernels::ResumeResult(const Bars&, std::size_t start, const ResumeState&)> resume = {};
  std::size_t reach = 0;       // bars before start the resume may read
  std::size_t state_size = 0;  // layout length; 0 leaves it unchecked
  std::function<bool(std::size_t start, std::size_t length)> declines = {};  // when a resume may refuse
  std::vector<std::size_t> lengths = {0, 1, 2, 3, 4, 5, 7, 10, 16, 25, 40, 64, 101, 160};
  double rtol = 0.0, atol = 0.0;  // 0: bit for bit
  // Bars whose output may differ beyond the tolerance, given the whole
  // (unpoisoned) series: a threshold test on a value that two forms round apart.
  std::function<bool(const Bars&, std::size_t bar)> may_differ = {};
  bool absent_means_no_values = true;
  // The garbage keeps the missing values where they were: a line computed row
  // by row keeps no state and finds the inputs' first present row by looking.
  bool poison_keeps_gaps = false;
  // An empty state (kept before the line had a state) resumes by looking for
  // the first present row in the rows handed, instead of declining.
  bool empty_state_scans = false;
  // declines() counts start from the first bar at which every input is
  // present; a resume at or before it computes afresh and never declines.
  bool counts_from_tail = false;
  // The resume over a series whose front was trimmed: the rows kept start at
  // row `origin` of the full series. When set, every resume is repeated with
  // the rows before start - keep dropped (rounded down to a multiple of
  // trim_multiple) and must give the same outputs and state.
  std::function<kernels::ResumeResult(const Bars&, std::size_t start, const ResumeState&, std::size_t origin)>
      resume_trimmed = {};
  std::size_t keep = 0;
  std::size_t trim_multiple = 1;
  // The resume told to write its new state over the one it goes on from (a
  // live bar's): when set, every resume is repeated so and must give the
  // same outputs and state.
  std::function<kernels::ResumeResult(const Bars&, std::size_t start, ResumeState& state)> resume_in_place = {};
};

// The first bar at which every series is present, or the length.
inline std::size_t first_present(const Bars& b) {
  std::size_t len = b.empty() ? 0 : b[0].size();
  for (const auto& s : b) len = std::min(len, s.size());
  for (std::size_t i = 0; i < len; ++i)
    if (std::none_of(b.begin(), b.end(), [i](const Series& s) { return std::isnan(s[i]); })) return i;
  return len;
}

inline bool same_value(double a, double b, double rtol = 0.0, double atol = 0.0) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b)) return true;
  return (rtol > 0.0 || atol > 0.0) && std::fabs(a - b) <= atol + rtol * std::fabs(b);
}

// Random bars: prices on a cent grid (so ties and flat bars occur), positive
// volume. variant: 0 clean, 1 leading NaN, 2 interior NaN, 3 both, 4 flat run,
// 5 signed zeros (prices of 0.0 and -0.0 with a few whole units among them,
// so windows hold both zeros: equal values that differ in bits).
inline Bars random_bars(std::size_t len, int variant, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> step(0.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto cents = [](double v) { return std::round(v * 100.0) / 100.0; };
  Bars b(5, Series(len));
  double close = 100.0;
  for (std::size_t i = 0; i < len; ++i) {
    const double open = cents(close + 0.3 * step(rng));
    close = cents(close + step(rng));
    b[0][i] = open;
    b[1][i] = cents(std::max(open, close) + std::fabs(step(rng)) * 0.5);
    b[2][i] = cents(std::min(open, close) - std::fabs(step(rng)) * 0.5);
    b[3][i] = close;
    b[4][i] = std::round(1000.0 + 9000.0 * unit(rng));
  }
  if (len == 0) return b;
  auto blank = [&](std::size_t i, bool one_series) {
    if (one_series) b[rng() % 5][i] = NAN;
    else for (auto& s : b) s[i] = NAN;
  };
  if (variant == 1 || variant == 3) {
    const std::size_t lead = 1 + rng() % std::max<std::size_t>(1, std::min<std::size_t>(len, 12));
    for (std::size_t i = 0; i < lead; ++i) blank(i, false);
  }
  if (variant == 2 || variant == 3) {
    const std::size_t count = 1 + rng() % 3;
    for (std::size_t c = 0; c < count; ++c) blank(rng() % len, c == 2);
    if (len > 20 && rng() % 2 == 0) {  // a short stretch of NaN
      const std::size_t at = rng() % (len - 4);
      for (std::size_t i = at; i < at + 3; ++i) blank(i, false);
    }
  }
  if (variant == 5) {
    std::uniform_int_distribution<int> pick(0, 9);
    auto zero = [&] { return rng() % 2 ? -0.0 : 0.0; };
    for (std::size_t i = 0; i < len; ++i) {
      const int u = pick(rng);
      b[1][i] = u < 3 ? static_cast<double>(1 + u) : zero();
      b[2][i] = u > 7 ? -1.0 : zero();
      b[0][i] = zero();
      b[3][i] = u == 4 ? b[1][i] : u == 8 ? b[2][i] : zero();
    }
  }
  if (variant == 4 && len > 4) {  // every series flat over a stretch
    const std::size_t at = rng() % (len / 2), run = std::min(len - at, 2 + rng() % 20);
    for (std::size_t i = at + 1; i < at + run; ++i)
      for (std::size_t s = 0; s < 4; ++s) b[s][i] = b[3][at];
  }
  return b;
}

namespace detail {

inline Bars pick(const Bars& all, const std::string& inputs) {
  Bars b;
  for (char c : inputs) {
    const auto pos = std::string("OHLCV").find(c);
    b.push_back(all.at(pos));
  }
  return b;
}

inline Bars prefix(const Bars& b, std::size_t k) {
  Bars p;
  for (const auto& s : b) p.emplace_back(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(k));
  return p;
}

// Bars before `until` replaced by garbage far from any real price (a
// missing value stays missing with keep_gaps).
inline Bars poison(Bars b, std::size_t until, std::uint64_t seed, bool keep_gaps = false) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> junk(-1e9, 1e9);
  for (auto& s : b)
    for (std::size_t i = 0; i < until && i < s.size(); ++i) {
      const double v = junk(rng);
      if (!keep_gaps || !std::isnan(s[i])) s[i] = v;
    }
  return b;
}

// Message text from its pieces; doubles with all their digits.
template <class... A>
std::string cat(const A&... a) {
  std::ostringstream o;
  o.precision(17);
  (o << ... << a);
  return o.str();
}

inline std::string show(std::span<const double> v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size() && i < 8; ++i) s += cat(i ? ", " : "", v[i]);
  return s + (v.size() > 8 ? ", ...]" : "]");
}

}  // namespace detail

// Every fault found, each with its context, at most max_faults of them.
inline std::vector<std::string> resume_faults(const ResumeCase& c, std::size_t max_faults = 5) {
  std::vector<std::string> faults;
  auto fault = [&](std::string what) {
    if (faults.size() < max_faults) faults.push_back(c.name + ": " + std::move(what));
  };
  auto same_state = [&](const ResumeState& a, const ResumeState& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_value(a[i], b[i], c.rtol, c.atol)) return false;
    return true;
  };
  std::size_t tail = 0;  // the first present bar of the bars in hand, when counted from it
  auto declines = [&](std::size_t k, std::size_t len) {
    if (!c.declines) return false;
    if (!c.counts_from_tail) return c.declines(k, len);
    return k > tail && c.declines(k - tail, len - tail);
  };

  // One resume from `state` at `start`, checked against the batch outputs and
  // the expected state; returns the new state when it went through.
  auto step = [&](const Bars& bars, const Series& full, std::size_t start, std::size_t end,
                  const ResumeState& state, const std::optional<ResumeState>& want,
                  const std::string& where) -> std::optional<ResumeState> {
    const Bars upto = end == full.size() ? bars : detail::prefix(bars, end);
    const Bars input =
        detail::poison(upto, start > c.reach ? start - c.reach : 0, start * 7919 + end, c.poison_keeps_gaps);
    auto r = c.resume(input, start, state);
    if (declines(start, end)) {
      if (r) fault(where + ": resume went through where it must decline");
      return std::nullopt;
    }
    if (!r) {
      fault(where + ": resume declined");
      return std::nullopt;
    }
    const auto& [out, next] = *r;
    if (out.size() != end - start) {
      fault(detail::cat(where, ": ", out.size(), " outputs, want ", end - start));
      return std::nullopt;
    }
    for (std::size_t j = 0; j < out.size(); ++j)
      if (!same_value(out[j], full[start + j], c.rtol, c.atol) && !(c.may_differ && c.may_differ(bars, start + j))) {
        fault(detail::cat(where, ": bar ", start + j, " resumed ", out[j], " batch ", full[start + j]));
        return std::nullopt;
      }
    if (want && !same_state(next, *want)) {
      fault(detail::cat(where, ": state ", detail::show(next), " want ", detail::show(*want)));
      return std::nullopt;
    }
    if (c.resume_in_place) {
      ResumeState buffer = state;
      auto t = c.resume_in_place(input, start, buffer);
      if (!t || t->first.size() != out.size() ||
          !std::equal(out.begin(), out.end(), t->first.begin(), [](double a, double b) { return same_value(a, b); }) ||
          !same_state(t->second, next)) {
        fault(where + ": the resume written over its state differs");
        return std::nullopt;
      }
    }
    // The same resume after the front rows were dropped.
    if (c.resume_trimmed && start > c.keep) {
      const std::size_t cut = (start - c.keep) / c.trim_multiple * c.trim_multiple;
      Bars kept;
      for (const auto& s : upto) kept.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(cut), s.end());
      auto t = c.resume_trimmed(kept, start - cut, state, cut);
      if (!t) {
        fault(detail::cat(where, ": resume declined after ", cut, " rows were trimmed"));
        return std::nullopt;
      }
      for (std::size_t j = 0; j < out.size() && j < t->first.size(); ++j)
        if (!same_value(t->first[j], out[j]) || t->first.size() != out.size()) {
          fault(detail::cat(where, ": after ", cut, " rows were trimmed bar ", start + j, " resumed ", t->first[j],
                            " untrimmed ", out[j]));
          return std::nullopt;
        }
      if (!same_state(t->second, next)) {
        fault(detail::cat(where, ": after ", cut, " rows were trimmed state ", detail::show(t->second), " want ",
                          detail::show(next)));
        return std::nullopt;
      }
    }
    return next;
  };

  for (std::size_t len : c.lengths) {
    for (int variant = 0; variant < 6; ++variant) {
      const std::uint64_t seed = len * 131 + static_cast<std::uint64_t>(variant);
      const Bars bars = detail::pick(random_bars(len, variant, seed), c.inputs);
      const std::string at = detail::cat("length ", len, " variant ", variant);
      tail = c.counts_from_tail ? first_present(bars) : 0;
      const Series full = c.batch(bars);
      if (full.size() != len) {
        fault(detail::cat(at, ": batch gives ", full.size(), " outputs"));
        continue;
      }
      const auto final_all = c.final_state(bars);
      if (final_all && c.state_size && final_all->size() != c.state_size)
        fault(detail::cat(at, ": state of ", final_all->size(), " floats, layout has ", c.state_size));
      if (!final_all && c.absent_means_no_values &&
          std::any_of(full.begin(), full.end(), [](double v) { return !std::isnan(v); }))
        fault(at + ": no final state although the batch form has values");

      if (final_all) {
        // start == length: nothing new, same state.
        step(bars, full, len, len, *final_all, final_all, at + " start == length");
        // Broken preconditions decline instead of reading out of bounds.
        if (c.resume(bars, len + 1, *final_all)) fault(at + ": resume with start beyond the length went through");
        if (c.state_size) {
          const ResumeState cut(final_all->begin(), final_all->end() - 1);
          for (std::size_t k : {std::size_t{0}, len / 2, len})
            if (!(cut.empty() && c.empty_state_scans) && c.resume(bars, k, cut))
              fault(at + ": resume with a short state went through");
        }
      }

      const std::size_t stride = len <= 64 ? 1 : len / 40;
      for (std::size_t k = 0; k < len; k += stride) {
        const auto st = c.final_state(detail::prefix(bars, k));
        if (!st) continue;
        const std::string where = detail::cat(at, " k ", k);
        if (!final_all) {
          fault(where + ": state over a prefix but none over all bars");
          continue;
        }
        if (!step(bars, full, k, len, *st, final_all, where)) continue;
        // Chained resumes of 1 to 3 bars, as a live loop appends them.
        if (k % 5 != 0) continue;
        std::optional<ResumeState> cur = st;
        for (std::size_t s = k, hop = 1; cur && s < len; s += hop, hop = hop % 3 + 1) {
          const std::size_t e = std::min(len, s + hop);
          const auto want = c.final_state(detail::prefix(bars, e));
          if (declines(s, e)) break;
          cur = step(bars, full, s, e, *cur, want, detail::cat(where, " chain ", s, "..", e));
        }
      }
      if (faults.size() >= max_faults) return faults;
    }
  }
  return faults;
}

inline void check_resume(const ResumeCase& c) {
  for (const auto& f : resume_faults(c)) ADD_FAILURE() << f;
}

}  // namespace tarvo::test
