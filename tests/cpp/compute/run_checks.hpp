#pragma once
// What the tests of one-pass runs and sweeps compare: lines and states bit
// for bit (a NaN matches any NaN), and every sweep the registry holds.
#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "compute/indicators/families.hpp"
#include "compute/indicators/sweeps.hpp"
#include "compute/kernels/resume.hpp"
#include <gtest/gtest.h>

#include "resume_harness.hpp"
#include "table_calls.hpp"

namespace tarvo::test {

inline bool same_line(const indicators::Line& a, const indicators::Line& b) {
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<std::vector<double>>(&a)) {
    const auto& y = std::get<std::vector<double>>(b);
    return x->size() == y.size() &&
           std::equal(x->begin(), x->end(), y.begin(), [](double p, double q) { return same_value(p, q); });
  }
  return std::get<std::vector<std::uint8_t>>(a) == std::get<std::vector<std::uint8_t>>(b);
}

inline bool same_state(const std::optional<indicators::ResumeState>& a,
                       const std::optional<indicators::ResumeState>& b) {
  if (!a || !b) return !a && !b;
  return a->size() == b->size() &&
         std::equal(a->begin(), a->end(), b->begin(), [](double p, double q) { return same_value(p, q); });
}

inline std::vector<indicators::SweepRow> every_sweep() {
  std::vector<indicators::SweepRow> rows;
  for (const auto list : indicators::kSweepLists)
    rows.insert(rows.end(), list.begin(), list.end());
  return rows;
}

// One line with its state (a run's or a sweep's) against its entry's batch
// and final state over the bars `b` (its own inputs taken from them);
// `states`: which lines' states are held to final_state (a line without one
// gives none).
inline void expect_batch_and_state(const indicators::LineRun& l, const Bars& b, const std::string& where,
                                   bool (*states)(const indicators::Indicator&)) {
  ASSERT_NE(l.entry, nullptr) << where;
  const auto in = entry_inputs(*l.entry, b);
  const auto sp = spans(in);
  const indicators::Call sc{*l.entry, sp, l.args};
  const std::string who = detail::cat(where, " line ", key_of(*l.entry));
  EXPECT_TRUE(same_line(l.line, l.entry->batch(sc))) << who << ": the values differ from the batch";
  if (states(*l.entry)) {
    EXPECT_TRUE(same_state(l.state, l.entry->final_state ? l.entry->final_state(sc) : std::nullopt))
        << who << ": the state differs from final_state";
  }
}

// The states a run handed out along the rows of `inputs`: ascending, each
// the entry's final state over the rows before it. The last row one stands
// at (0: none).
inline std::size_t expect_states_along(const kernels::StatesAlong& along, const indicators::Indicator& e,
                                       std::span<const std::span<const double>> inputs,
                                       std::span<const indicators::Arg> args, const std::string& where) {
  std::size_t last = 0;
  for (const auto& [at, st] : along.kept()) {
    EXPECT_GT(at, last) << where;
    last = at;
    std::vector<std::span<const double>> head;
    for (const auto& x : inputs) head.push_back(x.first(at));
    EXPECT_TRUE(same_state(std::optional(st), e.final_state(indicators::Call{e, head, args})))
        << where << " after " << at << " rows";
  }
  return last;
}

// The first row of `inputs` the entry has a final state after (0: none
// before their end).
inline std::size_t first_state_row(const indicators::Indicator& e, std::span<const std::span<const double>> inputs,
                                   std::span<const indicators::Arg> args) {
  const std::size_t len = inputs.empty() ? 0 : inputs[0].size();
  for (std::size_t r = 1; r < len; ++r) {
    std::vector<std::span<const double>> head;
    for (const auto& x : inputs) head.push_back(x.first(r));
    if (e.final_state(indicators::Call{e, head, args})) return r;
  }
  return 0;
}

// A row's `alone` run over `call`, asked for states along the rows into
// `along`: its lines, each checked to be the unasked run's, bit for bit,
// values and final state.
inline std::vector<indicators::LineRun> run_asked(const indicators::SweepRow& row, const indicators::Call& call,
                                                  kernels::StatesAlong& along, const std::string& where) {
  const auto plain = row.alone(call);
  std::vector<indicators::LineRun> asked;
  {
    const kernels::AskStates ask(&along);
    asked = row.alone(call);
  }
  EXPECT_EQ(plain.size(), asked.size()) << where;
  for (std::size_t k = 0; k < plain.size() && k < asked.size(); ++k) {
    EXPECT_TRUE(same_line(plain[k].line, asked[k].line)) << where;
    EXPECT_TRUE(same_state(plain[k].state, asked[k].state)) << where;
  }
  return asked;
}

// A row's `alone` run over `call` (one line, over the bars `b`), asked for
// its states every 40 rows and at rows 1111, 1112 and 1499 (a short spacing
// puts states right after the line's first ones): run_asked's checks, its
// line against the batch, and states kept exactly where the line says it
// hands them out. The states it kept.
inline kernels::StatesAlong asked_along(const indicators::SweepRow& row, const indicators::Call& call, const Bars& b,
                                        bool hands_out, const std::string& where) {
  EXPECT_EQ(indicators::hands_out_states(call), hands_out) << where;
  kernels::StatesAlong along(40, {1111, 1112, 1499});
  const auto asked = run_asked(row, call, along, where);
  EXPECT_EQ(asked.size(), 1u) << where;
  if (asked.size() == 1) expect_batch_and_state(asked[0], b, where, [](const indicators::Indicator&) { return true; });
  EXPECT_EQ(along.kept().empty(), !hands_out) << where;
  return along;
}

}  // namespace tarvo::test
