#pragma once
// Calls through the indicator table for the tests: arguments that suit an
// entry, and its forms run over bars in the harness's order (O, H, L, C, V).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "compute/indicators/table.hpp"
#include "resume_harness.hpp"

namespace tarvo::test {

using indicators::Arg;
using indicators::Call;
using indicators::Indicator;
using indicators::Input;
using indicators::Param;
using indicators::ParamKind;

inline Arg u(std::uint64_t v) { return Arg{v}; }
inline Arg f(double v) { return Arg{v}; }

// The column an input reads in Bars: an operand that must be written gets
// the open, a flags input whether the close rose above the open.
inline Series input_series(Input in, const Bars& b) {
  switch (in) {
    case Input::Open: return b[0];
    case Input::High: return b[1];
    case Input::Low: return b[2];
    case Input::Close: return b[3];
    case Input::Volume: return b[4];
    case Input::Operand: return b[0];
    case Input::Flags: {
      Series up(b[3].size());
      for (std::size_t i = 0; i < up.size(); ++i) up[i] = b[3][i] > b[0][i] ? 1.0 : 0.0;
      return up;
    }
  }
  return {};
}

// The harness's letters for the entry's inputs ("HLC", ...).
inline std::string input_letters(const Indicator& e) {
  std::string s;
  for (Input in : e.inputs) s += "OHLCVOC"[static_cast<int>(in)];
  return s;
}

// Argument sets that suit the entry: the defaults (5 for a required count),
// every count at its least value, each count alone at its least value, and
// every count at 14. Moving-average types stay at their default.
inline std::vector<std::vector<Arg>> sample_args(const Indicator& e) {
  auto with = [&](auto count_of) {
    std::vector<Arg> a;
    for (std::size_t k = 0; k < e.params.size(); ++k) {
      const Param& p = e.params[k];
      switch (p.kind) {
        case ParamKind::Count: a.emplace_back(count_of(k, p)); break;
        case ParamKind::MaType: a.emplace_back(p.u); break;
        case ParamKind::Int:
        case ParamKind::TimeFrame: a.emplace_back(p.i); break;
        case ParamKind::Real: a.emplace_back(p.f); break;
      }
    }
    if (e.ordered.low >= 0) {
      auto& lo = std::get<std::uint64_t>(a[e.ordered.low]);
      auto& hi = std::get<std::uint64_t>(a[e.ordered.high]);
      if (lo > hi) std::swap(lo, hi);
    }
    return a;
  };
  auto base = [](const Param& p) { return p.required ? std::max<std::uint64_t>(p.umin, 5) : p.u; };
  std::vector<std::vector<Arg>> sets;
  sets.push_back(with([&](std::size_t, const Param& p) { return base(p); }));
  bool any_count = false;
  for (const Param& p : e.params) any_count = any_count || p.kind == ParamKind::Count;
  if (!any_count) return sets;
  sets.push_back(with([](std::size_t, const Param& p) { return p.umin; }));
  for (std::size_t j = 0; j < e.params.size(); ++j)
    if (e.params[j].kind == ParamKind::Count && e.params.size() > 1)
      sets.push_back(with([&](std::size_t k, const Param& p) { return k == j ? p.umin : base(p); }));
  sets.push_back(with([](std::size_t, const Param& p) {
    return p.bound == indicators::Bound::Within ? std::min<std::uint64_t>(p.umax, 14) : std::max<std::uint64_t>(p.umin, 14);
  }));
  return sets;
}

// The first sample set with each moving-average type in turn at each type
// parameter, and with every type parameter at each type.
inline std::vector<std::vector<Arg>> type_args(const Indicator& e) {
  const auto base = sample_args(e).front();
  std::vector<std::vector<Arg>> sets;
  std::vector<std::size_t> typed;
  for (std::size_t k = 0; k < e.params.size(); ++k)
    if (e.params[k].kind == ParamKind::MaType) typed.push_back(k);
  for (std::uint64_t t = 1; !typed.empty() && t < e.params[typed[0]].umax + 1; ++t) {
    for (std::size_t k : typed) {
      auto a = base;
      a[k] = u(t);
      sets.push_back(a);
    }
    if (typed.size() > 1) {
      auto a = base;
      for (std::size_t k : typed) a[k] = u(t);
      sets.push_back(a);
    }
  }
  return sets;
}

// The entry's lookback for the arguments (the counts it reads).
inline std::uint64_t lookback_of(const Indicator& e, const std::vector<Arg>& args) {
  std::vector<std::uint64_t> counts;
  for (const auto& a : args) {
    const auto* n = std::get_if<std::uint64_t>(&a);
    counts.push_back(n ? *n : 0);
  }
  return e.lookback_rows(counts);
}

inline std::vector<Series> entry_inputs(const Indicator& e, const Bars& b) {
  std::vector<Series> in;
  for (Input i : e.inputs) in.push_back(input_series(i, b));
  return in;
}

inline std::vector<std::span<const double>> spans(const std::vector<Series>& in) {
  return {in.begin(), in.end()};
}

inline indicators::Line run_batch(const Indicator& e, const Bars& b, const std::vector<Arg>& args) {
  const auto in = entry_inputs(e, b);
  const auto s = spans(in);
  return e.batch(Call{e, s, args});
}

inline std::optional<ResumeState> run_final(const Indicator& e, const Bars& b, const std::vector<Arg>& args) {
  const auto in = entry_inputs(e, b);
  const auto s = spans(in);
  return e.final_state(Call{e, s, args});
}

// A harness case for a resumable entry: inputs in the entry's order, the
// layout, the reach and the first start from the table.
inline ResumeCase entry_case(const Indicator& e, std::vector<Arg> args, std::string name) {
  const std::vector<std::span<const double>> none;
  const Call probe{e, none, args};
  const auto needs = e.resume_needs(probe);
  auto call = [&e, args](const Bars& b, auto form) {
    const auto s = std::vector<std::span<const double>>(b.begin(), b.end());
    return form(Call{e, s, args});
  };
  ResumeCase c;
  c.name = std::move(name);
  c.inputs = input_letters(e);
  c.batch = [call](const Bars& b) { return std::get<0>(call(b, [](const Call& x) { return x.entry.batch(x); })); };
  c.final_state = [call](const Bars& b) { return call(b, [](const Call& x) { return x.entry.final_state(x); }); };
  c.resume = [call](const Bars& b, std::size_t start, const ResumeState& st) {
    return call(b, [&](const Call& x) { return x.entry.resume_from(x, {start, st, 0}); });
  };
  c.resume_in_place = [call](const Bars& b, std::size_t start, ResumeState& st) {
    return call(b, [&](const Call& x) { return x.entry.resume_from(x, {start, st, 0, &st}); });
  };
  c.resume_trimmed = [call](const Bars& b, std::size_t start, const ResumeState& st, std::size_t origin) {
    return call(b, [&](const Call& x) { return x.entry.resume_from(x, {start, st, origin}); });
  };
  c.reach = needs.reach;
  c.state_size = e.state_size(probe);
  c.empty_state_scans = e.resume == indicators::Resume::Rows;
  c.counts_from_tail = true;
  const std::size_t first = needs.first_start;
  // A windowed frame keeps at least the lookback rows before new ones.
  const std::uint64_t lb = lookback_of(e, args);
  c.keep = std::max({needs.reach, first, static_cast<std::size_t>(std::min<std::uint64_t>(lb, 1u << 20))});
  // Before its first start a resume declines, unless it is handed every row
  // the line has seen (none poisoned: the start within the reach), which it
  // computes afresh.
  c.declines = [first, reach = needs.reach](std::size_t start, std::size_t) { return start < first && start > reach; };
  return c;
}

// An entry's name as directives write it: "macd.signal", "rsi".
inline std::string key_of(const indicators::Indicator& e) {
  return std::string(e.command) + (e.line.empty() ? "" : "." + std::string(e.line));
}

}  // namespace tarvo::test
