// A read of one line of a command while others stand current computes only
// the lines not current, taking what they share from the current ones (their
// values as their batch gives them, their state as their final state): each
// line it gives must equal its entry's batch and final state, and the
// combined sweep's line, bit for bit, over bars with missing values in front
// and inside, for every set of current lines and several argument sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compute/indicators/families.hpp"
#include "run_checks.hpp"
#include "table_calls.hpp"

namespace tarvo::test {
namespace {

using indicators::CurrentLine;
using indicators::DefaultColumns;
using indicators::Line;
using indicators::LineRun;
using indicators::Resume;
using indicators::SweepRow;

bool same_values(const Line& a, const Line& b) {
  const auto* x = std::get_if<std::vector<double>>(&a);
  const auto* y = std::get_if<std::vector<double>>(&b);
  if (!x || !y) return a == b;
  return x->size() == y->size() &&
         std::equal(x->begin(), x->end(), y->begin(), [](double p, double q) { return same_value(p, q); });
}

// Line s as a sibling of the line read with `args`: the argument of the same
// parameter name, else s's default.
std::vector<Arg> sibling_args(const Indicator& s, const Indicator& e, const std::vector<Arg>& args) {
  std::vector<Arg> out(s.params.size());
  for (std::size_t k = 0; k < s.params.size(); ++k) {
    const Param& p = s.params[k];
    out[k] = p.kind == ParamKind::Real ? Arg{p.f}
             : p.kind == ParamKind::Int || p.kind == ParamKind::TimeFrame ? Arg{p.i}
                                                                          : Arg{p.u};
  }
  for (std::size_t k = 0; k < s.params.size(); ++k)
    for (std::size_t j = 0; j < e.params.size(); ++j)
      if (e.params[j].name == s.params[k].name && e.params[j].kind == s.params[k].kind) out[k] = args[j];
  return out;
}

// A sibling standing current: its values and state as a first read and its
// refreshes keep them.
struct Held {
  std::vector<Arg> args;
  std::vector<double> values;
  std::optional<ResumeState> state;
};
Held held_line(const Indicator& s, const std::vector<Arg>& args, const Bars& b) {
  const auto in = entry_inputs(s, b);
  const auto sp = spans(in);
  const Call c{s, sp, args};
  Held h{args, std::get<std::vector<double>>(s.batch(c)), std::nullopt};
  if (s.resume == Resume::State && s.final_state) h.state = s.final_state(c);
  return h;
}

void expect_rest(const SweepRow& row, const Indicator& e, const std::vector<Arg>& args, const Bars& b,
                 const std::string& where) {
  std::vector<const Indicator*> others;
  std::size_t lines = 0;
  for (const Indicator& s : indicators::indicator_table()) {
    if (s.command != e.command) continue;
    ++lines;
    if (&s != &e) others.push_back(&s);
  }
  DefaultColumns cols;
  for (std::size_t k = 0; k < 5; ++k) cols.by_input[k] = b[k];
  const auto in = entry_inputs(e, b);
  const auto sp = spans(in);
  const Call c{e, sp, args};
  const std::vector<LineRun> combined = row.wide ? row.wide(c, cols) : row.combined ? row.combined(c) : std::vector<LineRun>{};
  for (std::size_t mask = 1; mask < (std::size_t{1} << others.size()); ++mask) {
    std::vector<Held> held;
    std::vector<const Indicator*> which;
    for (std::size_t k = 0; k < others.size(); ++k)
      if (mask >> k & 1) {
        held.push_back(held_line(*others[k], sibling_args(*others[k], e, args), b));
        which.push_back(others[k]);
      }
    std::vector<CurrentLine> current;
    for (std::size_t k = 0; k < held.size(); ++k) current.push_back({which[k], held[k].args, held[k].values, held[k].state});
    std::string now = where + " current";
    for (const Indicator* s : which) now += " " + key_of(*s);
    const std::vector<LineRun> out = row.rest(c, cols, current);
    if (out.empty()) continue;  // declined: the combined sweep serves
    EXPECT_EQ(out.size() + current.size(), lines) << now << ": every line not current is given";
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [&](const LineRun& l) { return l.entry == &e; }))
        << now << ": the line read is not given";
    for (const LineRun& l : out) {
      ASSERT_NE(l.entry, nullptr) << now;
      const std::string who = detail::cat(now, ": line ", key_of(*l.entry));
      EXPECT_TRUE(std::find(which.begin(), which.end(), l.entry) == which.end()) << who << " is current";
      const auto sin = entry_inputs(*l.entry, b);
      const auto ssp = spans(sin);
      const Call sc{*l.entry, ssp, l.args};
      EXPECT_TRUE(same_values(l.line, l.entry->batch(sc))) << who << ": values differ from the batch";
      if (l.entry->resume == Resume::State) {
        EXPECT_TRUE(same_state(l.state, l.entry->final_state ? l.entry->final_state(sc) : std::nullopt))
            << who << ": the state differs from final_state";
      }
      const auto same = std::find_if(combined.begin(), combined.end(), [&](const LineRun& r) { return r.entry == l.entry; });
      if (same == combined.end()) continue;
      EXPECT_EQ(same->args, l.args) << who;
      EXPECT_TRUE(same_values(l.line, same->line)) << who << ": values differ from the combined sweep";
      EXPECT_TRUE(same_state(l.state, same->state)) << who << ": the state differs from the combined sweep";
    }
  }
}

// The lines a current one serves: on clean bars at the defaults, reading
// `read` while `held` is current takes the rest sweep (it does not decline).
TEST(RestSweeps, ServeWhereALineIsDerived) {
  struct Case {
    std::string_view command, held, read;
  };
  for (const Case k : {Case{"macd", "", "signal"}, Case{"macdfix", "", "histogram"}, Case{"macdext", "", "signal"},
                       Case{"stoch", "k", "d"}, Case{"stochf", "k", "d"},
                       Case{"stochrsi", "k", "d"}, Case{"kdj", "k", "j"}, Case{"kdj", "d", "k"},
                       Case{"stoch_momentum", "", "signal"}, Case{"dma", "", "ama"}, Case{"ichimoku", "tenkan", "kijun"},
                       Case{"relative_vigor", "", "signal"}, Case{"dkx", "", "ma"}, Case{"ht_sine", "", "leadsine"},
                       Case{"mama", "fama", ""}, Case{"ht_phasor", "", "quadrature"},
                       Case{"supertrend", "", "direction"}, Case{"donchian", "", "upper"},
                       Case{"donchian", "lower", ""}}) {
    const std::string where = detail::cat(k.command, " ", k.held, " -> ", k.read);
    const SweepRow* row = indicators::sweep_row(k.command);
    const Indicator* e = indicators::find_indicator(k.command, k.read);
    const Indicator* h = indicators::find_indicator(k.command, k.held);
    ASSERT_TRUE(row && row->rest && e && h) << where;
    const Bars b = random_bars(300, 1, 5);
    const auto args = sample_args(*e).front();
    DefaultColumns cols;
    for (std::size_t i = 0; i < 5; ++i) cols.by_input[i] = b[i];
    const auto in = entry_inputs(*e, b);
    const auto sp = spans(in);
    const Held held = held_line(*h, sibling_args(*h, *e, args), b);
    const std::vector<CurrentLine> current{{h, held.args, held.values, held.state}};
    EXPECT_FALSE(row->rest(Call{*e, sp, args}, cols, current).empty()) << where;
    expect_rest(*row, *e, args, b, where);
  }
}

TEST(RestSweeps, EveryLineNotCurrentIsItsBatchFinalStateAndCombinedLine) {
  for (const SweepRow& row : every_sweep()) {
    if (!row.rest) continue;
    for (const Indicator& e : indicators::indicator_table()) {
      if (e.command != row.command) continue;
      auto sets = sample_args(e);
      const auto typed = type_args(e);
      sets.insert(sets.end(), typed.begin(), typed.end());
      for (const auto& args : sets)
        for (const std::size_t len : {0u, 3u, 40u, 400u})
          for (const int variant : {0, 1, 2, 3, 4}) {
            const Bars b = random_bars(len, variant, 13 + 7 * len + static_cast<std::uint64_t>(variant));
            expect_rest(row, e, args, b, detail::cat(key_of(e), " len ", len, " variant ", variant));
          }
    }
  }
}

}  // namespace
}  // namespace tarvo::test
