// Every resumable line of the indicator table through the directive engine:
// the state captured over the first s bars, then resumed over the rest,
// gives the batch column and the batch's own final state, for every split s
// (so k = N - s new bars: one, several, and splits inside the warm-up), for
// default and other arguments, over float64 bars and over bars stored in
// other dtypes. A resume declines exactly below the line's first start, and
// the refresh of a cached column then recomputes it to the batch values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "compute/indicators/cycle/cycle.hpp"
#include "compute/indicators/cycle/engine.hpp"
#include "compute/table_calls.hpp"
#include "directive/command_table.hpp"
#include "resume_fixture.hpp"

namespace tarvo::directive::testing {
namespace {

using indicators::ResumeState;
using indicators::Arg;
using indicators::Indicator;
using indicators::Resume;
using test::key_of;
using test::same_value;

// The directive text of an entry with every argument written.
std::string text_of(const Indicator& e, const std::vector<Arg>& args) {
  std::string t = key_of(e);
  for (size_t k = 0; k < args.size(); ++k) {
    t += k ? "," : ":";
    // A time frame travels as its minutes; its default is written as text.
    const auto* minutes = std::get_if<std::int64_t>(&args[k]);
    if (k < e.params.size() && e.params[k].kind == indicators::ParamKind::TimeFrame && minutes &&
        *minutes == e.params[k].i) {
      t += e.params[k].text;
      continue;
    }
    t += std::visit([](auto v) { return to_token(ArgValue{v}); }, args[k]);
  }
  // An operand with no default column is the open (mavp's periods).
  bool operand = false;
  for (indicators::Input in : e.inputs) operand = operand || in == indicators::Input::Operand;
  if (operand) {
    std::string cols;
    for (indicators::Input in : e.inputs) {
      if (!cols.empty()) cols += ",";
      cols += in == indicators::Input::Operand ? "open" : indicators::default_column(in);
    }
    t += "@" + cols;
  }
  return t;
}

// Argument sets beyond the generic ones: other reals, and matypes the %D
// resume refuses.
std::vector<std::vector<Arg>> more_args(const Indicator& e) {
  using test::f;
  using test::u;
  const std::string k = key_of(e);
  if (k == "sar") return {{f(0.05), f(0.3)}, {f(0.3), f(0.1)}};
  if (k == "sarext")
    return {{f(95.0), f(0.01), f(0.03), f(0.01), f(0.25), f(0.01), f(0.04), f(0.1)},
            {f(-120.0), f(0.0), f(0.1), f(0.1), f(0.05), f(0.02), f(0.02), f(0.2)}};
  if (k == "t3") return {{u(4), f(0.0)}, {u(2), f(1.0)}};
  if (k == "mama" || k == "mama.fama") return {{f(0.2), f(0.3)}};
  if (k == "macd" ) return {{u(5), u(3)}};
  if (k == "macd.signal" || k == "macd.histogram") return {{u(5), u(3), u(4)}};
  if (k == "adosc") return {{u(10), u(3)}};
  if (k == "kdj.d" || k == "kdj.j") return {{u(3), u(2), u(4), f(20.0)}};
  if (k == "kdj.k") return {{u(3), u(2), f(80.0)}};
  if (k == "stochrsi.k" || k == "stochrsi.d") return {{u(3), u(4), u(6), u(0)}, {u(5), u(3), u(2), u(1)}};
  if (k == "supertrend" || k == "supertrend.direction") return {{u(3), f(1.5)}};
  if (k == "keltner.upper" || k == "keltner.lower") return {{u(3), u(7), f(1.0)}};
  if (k == "asi") return {{f(10.0)}};
  return {};
}

std::vector<const Indicator*> resumable_lines() {
  std::vector<const Indicator*> out;
  for (const auto& e : indicators::indicator_table())
    if (e.resume != Resume::None) out.push_back(&e);
  return out;
}

struct Case {
  const Indicator* entry;
  std::vector<Arg> args;
  std::string text;
};

std::vector<Case> cases_of(const Indicator& e) {
  auto sets = test::sample_args(e);
  for (auto& s : more_args(e)) sets.push_back(s);
  std::vector<Case> out;
  for (auto& a : sets) out.push_back({&e, a, text_of(e, a)});
  return out;
}

class ResumeLines : public ::testing::TestWithParam<const Indicator*> {};

// The bars: clean, and with a leading run of missing bars (the stochastic
// RSI declines on a missing RSI, so it runs over clean bars only).
std::vector<Bars> bar_sets(const Indicator& e, size_t n) {
  std::vector<Bars> out{test::random_bars(n, 0, 7 + n)};
  if (e.command != "stochrsi") out.push_back(test::random_bars(n, 1, 11 + n));
  return out;
}

// The record of `text` over `f`, as first computed, with the rows it reads
// again kept in its state (as before a frame drops its first rows).
core::ComputedMeta record_over(const DataFrame& f, const std::string& text) {
  const auto tree = tree_of(text);
  auto made = exec_resume::materialize(f, stringify::stringify(*tree), 0, false).value();
  DataFrame g = f;
  const std::string name = made.record.directive;
  EXPECT_TRUE(g.set_column(name, std::move(made.column)).has_value());
  g.set_computed(name, std::move(made.record));
  exec_resume::keep_frame_rows(g);
  return *g.computed_record(name);
}

// A record taken over the first s bars, refreshed over the rest, gives the
// batch column and the batch's own final state, for every split s. The
// frame's bars before the rows the record keeps are garbage: the refresh
// never reads further back.
TEST_P(ResumeLines, StateThenResumeEqualsBatch) {
  const Indicator& e = *GetParam();
  constexpr size_t N = 140;

  for (const Case& c : cases_of(e)) {
    for (const Bars& bars : bar_sets(e, N)) {
      for (Storage storage : {Storage::F64, Storage::Mixed, Storage::F32}) {
        const DataFrame full = frame_of(bars, 0, N, storage);
        const auto batch = values_of(oracle::execute(full, *tree_of(c.text)).value());
        const auto final_all = record_over(full, c.text).state.value();
        // Garbage before the rows the record keeps: a refresh that reads
        // further back, or recomputes from the first bar, gives other values.
        auto poisoned = [&](size_t until) {
          Bars p = bars;
          for (auto& series : p)
            // A missing bar stays missing: the poison changes values, not
            // where the present rows begin.
            for (size_t i = 0; i < until; ++i)
              if (!std::isnan(series[i])) series[i] = 1e6 + 7.0 * static_cast<double>(i % 13);
          return frame_of(p, 0, N, storage);
        };
        int faults = 0;
        for (size_t s = 1; s < N && faults < 3; s += s < 70 ? 1 : 7) {
          const std::string at = c.text + (storage == Storage::F64 ? "" : storage == Storage::F32 ? " f32" : " mixed") +
                                 " start " + std::to_string(s);
          const auto rec = record_over(frame_of(bars, 0, s, storage), c.text);
          const size_t kept = rec.state->nodes.back().tail.size() / e.inputs.size();
          DataFrame target = poisoned(s - std::min(s, kept));
          const std::string name = rec.directive;
          ASSERT_TRUE(target.set_column(name, Column::f64(std::vector<double>(N, -1.0))).has_value());
          target.set_computed(name, rec);
          refresh_all(target);
          const auto all = values_of(*target.column(name).value());
          for (size_t bar = s; bar < N; ++bar) {
            if (same_value(all[bar], batch[bar])) continue;
            ADD_FAILURE() << at << ": bar " << bar << " refreshed " << all[bar] << " batch " << batch[bar];
            ++faults;
            break;
          }
          const auto& carry = target.computed_record(name)->state->nodes.back().carry;
          const auto& want = final_all.nodes.back().carry;
          ASSERT_EQ(carry.size(), want.size()) << at;
          for (size_t i = 0; i < carry.size(); ++i)
            if (!same_value(carry[i], want[i])) {
              ADD_FAILURE() << at << ": state slot " << i << " " << carry[i] << " want " << want[i];
              ++faults;
              break;
            }
        }
      }
    }
  }
}

// One bar at a time, as a live loop appends them: each refresh hands its
// state to the next.
TEST_P(ResumeLines, OneBarAtATime) {
  const Indicator& e = *GetParam();
  constexpr size_t N = 100;
  for (const Case& c : cases_of(e)) {
    const Bars bars = test::random_bars(N, 0, 99);
    const auto batch = values_of(oracle::execute(frame_of(bars, 0, N), *tree_of(c.text)).value());
    DataFrame f = cached(bars, 1, c.text);
    const std::string name = stringify::stringify(*tree_of(c.text));
    for (size_t s = 1; s < N; ++s) {
      append_and_refresh(f, bars, s, s + 1);
      const double v = values_of(*f.column(name).value())[s];
      if (!same_value(v, batch[s])) {
        ADD_FAILURE() << c.text << ": bar " << s << " refreshed " << v << " batch " << batch[s];
        break;
      }
    }
  }
}

// The refresh of a cached column after rows are appended: whichever path it
// takes (direct, resume, or recompute where the resume declines), the column
// equals the batch column over all bars.
TEST_P(ResumeLines, RefreshAfterAppendEqualsBatch) {
  const Indicator& e = *GetParam();
  constexpr size_t N = 90;
  for (const Case& c : cases_of(e)) {
    const auto tree = tree_of(c.text);
    ASSERT_TRUE(tree);
    const std::string name = stringify::stringify(*tree);
    const Bars bars = test::random_bars(N, 0, 5);
    for (Storage storage : {Storage::F64, Storage::Mixed, Storage::F32}) {
      const DataFrame full = frame_of(bars, 0, N, storage);
      const auto batch = values_of(oracle::execute(full, *tree).value());
      const auto close = values_of(*full.column("close").value());
      for (size_t s : {size_t{0}, size_t{1}, size_t{2}, size_t{5}, size_t{12}, size_t{13}, size_t{30}, size_t{49},
                       size_t{50}, size_t{64}, size_t{80}, N - 3, N - 1}) {
        DataFrame f = cached(bars, s, c.text, storage);
        // One bar at a time, then the rest at once.
        append_and_refresh(f, bars, s, s + 1, storage);
        append_and_refresh(f, bars, s + 1, N, storage);
        ASSERT_FALSE(f.has_stale_computed()) << c.text << " start " << s;
        // Rows before s are the column as first computed over s bars.
        const auto got = values_of(*f.column(name).value());
        for (size_t i = s; i < N; ++i)
          if (!same_value(got[i], batch[i])) {
            ADD_FAILURE() << c.text << " start " << s << ": bar " << i << " refreshed " << got[i] << " batch "
                          << batch[i];
            break;
          }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ResumeLines, ::testing::ValuesIn(resumable_lines()),
                         [](const ::testing::TestParamInfo<const Indicator*>& info) {
                           std::string name = key_of(*info.param);
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// 192 stateful lines and the 13 whose new rows follow from their inputs.
TEST(ResumeLinesCount, EveryResumableLineIsCovered) {
  size_t stateful = 0, rows = 0;
  for (const Indicator* e : resumable_lines()) (e->resume == Resume::State ? stateful : rows)++;
  EXPECT_EQ(stateful, 192u);
  EXPECT_EQ(rows, 13u);
}

// Capture in one pass: the state the evaluator takes beside the column is
// the one the first evaluation of a cached column keeps, for every
// resumable line.
TEST(ResumeLinesCount, ExecuteWithStateCapturesTheSameState) {
  const Bars bars = test::random_bars(80, 0, 3);
  const DataFrame f = frame_of(bars, 0, 80);
  for (const Indicator* e : resumable_lines())
    for (const Case& c : cases_of(*e)) {
      const auto ev = oracle::execute_with_state(f, *tree_of(c.text)).value();
      const auto st = record_over(f, c.text).state.value().nodes.back().carry;
      const auto want = ev.state.value_or(ResumeState{});
      ASSERT_EQ(want.size(), st.size()) << c.text;
      for (size_t i = 0; i < st.size(); ++i) EXPECT_TRUE(same_value(want[i], st[i])) << c.text << " slot " << i;
    }
}

}  // namespace
}  // namespace tarvo::directive::testing
