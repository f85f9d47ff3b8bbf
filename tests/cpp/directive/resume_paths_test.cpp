// The refresh of cached directive columns: which path each kind of
// directive takes, composed directives, the recompute seam, window
// positions after rows are cut from the front, and the edge cases of
// capture, resume and the direct commands.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "directive/command_table.hpp"
#include "resume_fixture.hpp"

namespace tarvo::directive::testing {
namespace {

using exec_resume::Path;
using exec_resume::ResumeState;
using test::same_value;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

DataFrame make(std::vector<std::pair<std::string, std::vector<double>>> cols) {
  std::vector<std::string> names;
  std::vector<Column> columns;
  for (auto& [n, v] : cols) {
    names.push_back(n);
    columns.push_back(Column::f64(std::move(v)));
  }
  return DataFrame::create(std::move(names), std::move(columns)).value();
}

// Equal as the batch gives them, or within a relative 1e-12 where a window
// evaluated over a slice sums in another order.
void expect_close(const std::vector<double>& got, const std::vector<double>& want, size_t from, const std::string& at,
                  double rtol = 0.0) {
  ASSERT_EQ(got.size(), want.size()) << at;
  for (size_t i = from; i < got.size(); ++i)
    if (!same_value(got[i], want[i], rtol, rtol)) {
      ADD_FAILURE() << at << ": bar " << i << " got " << got[i] << " want " << want[i];
      return;
    }
}

std::vector<double> batch_of(const std::string& text, const DataFrame& f) {
  return values_of(exec::execute(f, *tree_of(text)).value());
}

std::string canonical(const std::string& text) { return stringify::stringify(*tree_of(text)); }

// --- which path ---

struct PathCase {
  const char* text;
  size_t cached;    // bars when the column was first computed
  size_t appended;  // bars appended before the refresh
  Path want;
};

TEST(RefreshPath, EachKindOfDirectiveTakesItsPath) {
  const PathCase cases[] = {
      // Rows that follow from the bar's inputs, from the canonical text.
      {"tr", 60, 1, Path::DirectRow},
      {"tr", 60, 3, Path::DirectTail},
      {"bop", 60, 1, Path::DirectRow},
      {"mom:5", 60, 1, Path::DirectRow},
      {"rocr100:3", 60, 4, Path::DirectTail},
      // A stateless command with a written operand goes through the engine.
      {"mom:5@open", 60, 2, Path::Resume},
      // Stateful commands continue from their state.
      {"ema:20", 60, 1, Path::Resume},
      {"rsi:14", 60, 3, Path::Resume},
      {"obv", 60, 1, Path::Resume},
      {"macd.histogram", 60, 2, Path::Resume},
      {"ema:10@(ma:5)", 60, 1, Path::Resume},
      {"ema:10@open", 60, 2, Path::Resume},
      // Without a resume form, and expressions.
      {"wma:5", 60, 1, Path::Recompute},
      {"boll.upper", 60, 2, Path::Recompute},
      {"rsi:14 - rsi:28", 60, 1, Path::Recompute},
      {"close >< wma:5", 60, 2, Path::Recompute},
      {"wma:5@(ema:10)", 60, 1, Path::Recompute},
      // A state whose resume declines (the trend line below 50 bars), no
      // state (too few bars); a %D over another average than the simple one
      // continues from its state.
      {"ht_trendline", 20, 1, Path::Recompute},
      {"kama:10", 8, 3, Path::Recompute},
      {"stochrsi.d:14,5,3,1", 60, 1, Path::Resume},
  };
  const Bars bars = test::random_bars(80, 0, 17);
  for (const auto& c : cases) {
    DataFrame f = cached(bars, c.cached, c.text);
    const std::string name = canonical(c.text);
    const auto paths = append_and_refresh(f, bars, c.cached, c.cached + c.appended);
    ASSERT_EQ(paths.size(), 1u) << c.text;
    EXPECT_EQ(path_name(paths[0]), std::string(path_name(c.want))) << c.text;
    expect_close(values_of(*f.column(name).value()), batch_of(c.text, frame_of(bars, 0, c.cached + c.appended)),
                 c.cached, c.text, 1e-12);
  }
}

TEST(RefreshPath, StatesAfterEachPath) {
  const Bars bars = test::random_bars(80, 0, 23);
  // A direct row keeps the state, a direct tail empties it.
  DataFrame f = cached(bars, 60, "tr");
  f.computed_record("tr")->state = ResumeState{42.0};
  append_and_refresh(f, bars, 60, 61);
  EXPECT_EQ(*f.computed_record("tr")->state, ResumeState{42.0});
  append_and_refresh(f, bars, 61, 63);
  EXPECT_EQ(*f.computed_record("tr")->state, ResumeState{});
  // A resume stores the kernel's next state: that of the batch over all bars.
  DataFrame g = cached(bars, 60, "ema:20");
  append_and_refresh(g, bars, 60, 63);
  EXPECT_EQ(g.computed_record("ema:20")->state, exec_resume::initial_state(frame_of(bars, 0, 63), *tree_of("ema:20")));
  // A declined resume recomputes and captures the state afresh; one that
  // finds no state keeps none (not the state that failed).
  DataFrame h = cached(bars, 20, "ht_trendline");
  ASSERT_TRUE(h.computed_record("ht_trendline")->state);
  append_and_refresh(h, bars, 20, 21);
  EXPECT_EQ(h.computed_record("ht_trendline")->state,
            exec_resume::initial_state(frame_of(bars, 0, 21), *tree_of("ht_trendline")));
  DataFrame k = cached(bars, 60, "ema:20");
  k.computed_record("ema:20")->state = ResumeState{1.0, 2.0, 3.0};  // not its layout
  append_and_refresh(k, bars, 60, 61);
  EXPECT_TRUE(k.computed_record("ema:20")->state);
  DataFrame m = cached(bars, 60, "ema:70");
  m.computed_record("ema:70")->state = ResumeState{1.0, 2.0, 3.0};
  append_and_refresh(m, bars, 60, 61);
  EXPECT_FALSE(m.computed_record("ema:70")->state);
}

// --- composed directives ---

TEST(RefreshComposed, TailsEqualTheBatchAfterEveryAppend) {
  const char* texts[] = {"ma:5@(ema:10)", "rsi:14 - rsi:28", "close >< ma:5",    "(ema:12 > ema:26) & (rsi:14 < 70)",
                         "ema:10@(ma:5)", "ma:20",           "close // ma:10@tr", "-(obv) + 2 * ad"};
  const Bars bars = test::random_bars(160, 0, 31);
  for (const char* text : texts) {
    const std::string name = canonical(text);
    DataFrame f = cached(bars, 100, text);
    size_t at = 100;
    for (size_t k : {1, 2, 7, 1, 3, 20}) {
      append_and_refresh(f, bars, at, at + k);
      at += k;
      expect_close(values_of(*f.column(name).value()), batch_of(text, frame_of(bars, 0, at)), 100,
                   std::string(text) + " at " + std::to_string(at), 1e-12);
    }
  }
}

// A written operand is evaluated on the frame's plain columns: a stale
// cached column of the same directive is never its input.
TEST(RefreshComposed, OperandsNeverReadAStaleCachedColumn) {
  const Bars bars = test::random_bars(80, 0, 37);
  DataFrame f = cached(bars, 60, "ema:10");
  const auto tree = tree_of("ma:5@(ema:10)");
  const std::string name = canonical("ma:5@(ema:10)");
  ASSERT_TRUE(f.set_column(name, exec::execute(f, *tree).value()).has_value());
  f.set_computed(name, {name, std::nullopt, lookback::lookback(*tree).value(), 60, 0});
  ASSERT_TRUE(f.append(frame_of(bars, 60, 64)).has_value());
  exec_resume::Refresher r(f);
  // Only the outer record is refreshed; "ema:10" stays stale.
  auto plan = r.refresh(name, *f.computed_record(name)).value();
  ASSERT_TRUE(exec_resume::apply_refresh(f, name, std::move(plan)).has_value());
  EXPECT_TRUE(f.has_stale_computed());
  expect_close(values_of(*f.column(name).value()), batch_of("ma:5@(ema:10)", frame_of(bars, 0, 64)), 60, name);
}

// --- the recompute seam ---

TEST(RecomputeTail, SliceWhenTheSeamAgreesElseTheWholeFrame) {
  const Bars bars = test::random_bars(60, 0, 41);
  const DataFrame f = frame_of(bars, 0, 53);
  const auto tree = tree_of("wma:5");
  const auto want = batch_of("wma:5", f);
  const Column stored = exec::execute(frame_of(bars, 0, 50), *tree).value();
  auto tampered = [&](double v) {
    auto x = values_of(stored);
    x[49] = v;
    return Column::f64(x);
  };
  struct Case {
    const char* what;
    size_t rows;
    std::optional<Column> stored;
    bool whole;
  };
  const Case cases[] = {
      {"seam agrees", 50, stored, false},
      {"seam within the tolerance", 50, tampered(values_of(stored)[49] * (1 + 5e-10)), false},
      {"seam beyond the tolerance", 50, tampered(values_of(stored)[49] * (1 + 5e-9)), true},
      {"stored NaN", 50, tampered(kNaN), true},
      {"no stored column", 50, std::nullopt, true},
      {"history within twice the lookback", 8, stored, true},
  };
  for (const auto& c : cases) {
    auto r = exec_resume::recompute_tail(f, *tree, c.rows, 4, c.stored ? &*c.stored : nullptr);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->whole, c.whole) << c.what;
    ASSERT_EQ(r->tail.len(), 53 - c.rows) << c.what;
    expect_close(values_of(r->tail), std::vector<double>(want.begin() + static_cast<long>(c.rows), want.end()), 0,
                 c.what, 1e-12);
    EXPECT_FALSE(r->state) << c.what;  // wma has no resume form
  }
}

// A truth value (or a command's written operand) can agree at the seam while
// what it was taken from still differs: an average seeded inside the slice.
// Such operands must come out the same over twice the history, else the
// whole frame is evaluated.
TEST(RecomputeTail, OperandsOfTruthValuesMustNotDependOnTheCutHistory) {
  const Bars bars = test::random_bars(200, 0, 67);
  const DataFrame f = frame_of(bars, 0, 180);
  const std::pair<const char*, bool> cases[] = {
      {"close >< ma:5", false},        {"ma:5 > ma:10", false},        {"ma:5@tr", false},
      {"close > ema:10", true},        {"(close > open) & (rsi:14 < 70)", true},
      {"rank:5@(ema:10)", true},       {"~(ema:3 - close)", true},
  };
  for (const auto& [text, whole] : cases) {
    const auto tree = tree_of(text);
    const Column stored = exec::execute(frame_of(bars, 0, 150), *tree).value();
    auto r = exec_resume::recompute_tail(f, *tree, 150, lookback::lookback(*tree).value(), &stored);
    ASSERT_TRUE(r) << text;
    EXPECT_EQ(r->whole, whole) << text;
    const auto want = batch_of(text, f);
    expect_close(values_of(r->tail), std::vector<double>(want.begin() + 150, want.end()), 0, text, 1e-12);
  }
}

TEST(RecomputeTail, ABareNameIsTheCommandAndTheStateIsCaptured) {
  const Bars bars = test::random_bars(40, 0, 43);
  DataFrame f = frame_of(bars, 0, 40);
  ASSERT_TRUE(f.set_column("tr", Column::f64(std::vector<double>(40, 0.0))).has_value());
  const Node name{Node::Name{"tr"}};
  auto r = exec_resume::recompute_tail(f, name, 10, 1, nullptr).value();
  expect_close(values_of(r.tail), [&] {
    auto all = batch_of("tr", frame_of(bars, 0, 40));
    return std::vector<double>(all.begin() + 10, all.end());
  }(), 0, "tr");
  EXPECT_EQ(r.state, ResumeState{0.0});  // the first present row
  auto e = exec_resume::recompute_tail(f, *tree_of("ema:5"), 30, 4, nullptr).value();
  EXPECT_EQ(e.state, exec_resume::initial_state(f, *tree_of("ema:5")));
  // Rows beyond the frame are an internal error; errors of evaluation come back.
  EXPECT_EQ(exec_resume::recompute_tail(f, name, 41, 1, nullptr).error().kind, ErrorKind::Internal);
  EXPECT_FALSE(exec_resume::recompute_tail(make({{"close", {1, 2}}}), *tree_of("obv"), 0, 0, nullptr));
}

// --- positions after rows are cut from the front ---

// After the frame drops rows from its front, window positions stay counted
// from the first bar ever seen, and the Hilbert engine keeps the parity of
// its bars (an odd cut would otherwise swap its odd and even bars), whether
// the inputs are float64 views or converted rows.
TEST(ResumeOrigin, PositionsAndBarParityOutliveAFrontCut) {
  const Bars bars = test::random_bars(200, 0, 47);
  const char* texts[] = {"maxindex:10", "minindex:7",   "minmaxindex.max:12", "minmaxindex.min:3", "ht_dcperiod",
                         "ht_sine",     "ht_trendline", "ht_trendmode",       "mama.fama",         "ema:10"};
  for (Storage storage : {Storage::F64, Storage::F32}) {
    const DataFrame full = frame_of(bars, 0, 200, storage);
    for (const char* text : texts) {
      const auto tree = tree_of(text);
      const auto want = batch_of(text, full);
      const auto st = exec_resume::initial_state(frame_of(bars, 0, 150, storage), *tree).value();
      for (size_t cut : {1, 36, 37, 80, 85}) {
        const std::string at = std::string(text) + " cut " + std::to_string(cut) + (storage == Storage::F32 ? " f32" : "");
        const DataFrame kept = frame_of(bars, cut, 200, storage);
        auto r = exec_resume::execute_resume(kept, *tree, st, 150 - cut, cut);
        ASSERT_TRUE(r) << at;
        expect_close(values_of(r->column), std::vector<double>(want.begin() + 150, want.end()), 0, at,
                     std::string_view(text) == "ht_trendline" ? 1e-12 : 0.0);
        EXPECT_EQ(r->state.size(), exec_resume::initial_state(full, *tree)->size()) << at;
      }
    }
  }
  // An odd cut that leaves no row to spare before the first new bar: the
  // parity cannot be kept, so the column is recomputed.
  const auto ht = tree_of("ht_dcperiod");
  const auto st = exec_resume::initial_state(frame_of(bars, 0, 150), *ht).value();
  EXPECT_FALSE(exec_resume::execute_resume(frame_of(bars, 119, 200), *ht, st, 31, 119));
  EXPECT_TRUE(exec_resume::execute_resume(frame_of(bars, 118, 200), *ht, st, 32, 118));
}

TEST(ResumeOrigin, ARecomputeFromTheFirstRowCountsFromIt) {
  const Bars bars = test::random_bars(150, 0, 53);
  const std::string text = "maxindex:10";
  DataFrame f = cached(bars, 100, text).slice(37, 100);
  ASSERT_EQ(f.computed_record(text)->origin, 37u);
  // Resumed: positions stay counted from the first bar ever seen.
  append_and_refresh(f, bars, 100, 110);
  const auto got = values_of(*f.column(text).value());
  const auto want = batch_of(text, frame_of(bars, 0, 110));
  expect_close(std::vector<double>(got.begin() + 63, got.end()), std::vector<double>(want.begin() + 100, want.end()), 0,
               "resumed");
  EXPECT_EQ(f.computed_record(text)->origin, 37u);
  // Reset as after a write elsewhere: recomputed from the first row, the
  // column and its state count from this frame's first row, origin 0.
  f.computed_record(text)->rows = 0;
  f.computed_record(text)->state.reset();
  ASSERT_TRUE(f.append(frame_of(bars, 110, 111)).has_value());
  exec_resume::Refresher r(f);
  auto plan = r.refresh(text, *f.computed_record(text)).value();
  EXPECT_EQ(plan.path, Path::Recompute);
  ASSERT_TRUE(exec_resume::apply_refresh(f, text, std::move(plan)).has_value());
  EXPECT_EQ(f.computed_record(text)->origin, 0u);
  append_and_refresh(f, bars, 111, 130);
  expect_close(values_of(*f.column(text).value()), batch_of(text, frame_of(bars, 37, 130)), 0, "recomputed");
}

// --- capture ---

TEST(InitialState, EdgeCases) {
  const Bars bars = test::random_bars(60, 0, 59);
  const DataFrame f = frame_of(bars, 0, 60);
  struct Case {
    const char* text;
    std::optional<size_t> size;  // none: no state
  };
  const Case cases[] = {
      {"close", std::nullopt},           {"ema:5 - ema:10", std::nullopt}, {"3", std::nullopt},
      // The kernel's slots and the table's first present row.
      {"wma:5", std::nullopt},           {"kdj.k", 2},                     {"kdj.d", 3},
      {"kdj.j", 3},                      {"macd", 3},                      {"macd.signal", 4},
      {"macd.histogram", 4},             {"macdfix", 3},                   {"macdfix.signal", 4},
      // 0 below: the table's layout (a step count, or growing with an argument).
      {"stochrsi.d", 0},                 {"stochrsi.d:14,5,3,1", 0},
      {"stochrsi.k", 0},                 {"keltner", 2},                   {"keltner.upper", 3},
      {"adxr:5", 0},                     {"mass_index:7", 0},              {"ema:70", std::nullopt},
      {"ht_trendmode", 0},               {"mom:10", 0},                    {"tr", 0},
  };
  for (const auto& c : cases) {
    const auto tree = tree_of(c.text);
    const auto st = exec_resume::initial_state(f, *tree);
    ASSERT_EQ(st.has_value(), c.size.has_value()) << c.text;
    if (!st) continue;
    // Layouts that carry a step count or grow with an argument are the
    // table's; the fixed ones are as written.
    const auto rc = exec_resume::as_command(*tree);
    const auto* e = command_spec(rc->name(), rc->sub())->indicator;
    std::vector<indicators::Arg> args;
    ASSERT_TRUE(exec::read_args(rc->command(), *e, args));
    EXPECT_EQ(st->size(), *c.size ? *c.size : e->state_size(indicators::Call{*e, {}, args})) << c.text;
  }
  // A bare name and the command written out give one state.
  EXPECT_EQ(exec_resume::initial_state(f, Node{Node::Name{"obv"}}),
            exec_resume::initial_state(f, Node{Command{"obv", std::nullopt, {}, {}}}));
  EXPECT_FALSE(exec_resume::initial_state(f, Node{Node::Name{""}}));
  EXPECT_FALSE(exec_resume::initial_state(f, Node{Node::Name{"kdj"}}));
  // macdfix is macd with 12 and 26; keltner's line is an EMA.
  EXPECT_EQ(exec_resume::initial_state(f, *tree_of("macdfix.signal:5")),
            exec_resume::initial_state(f, *tree_of("macd.signal:12,26,5")));
  EXPECT_EQ(exec_resume::initial_state(f, *tree_of("keltner:15")), exec_resume::initial_state(f, *tree_of("ema:15")));
  // A written operand is read instead of the default column.
  EXPECT_EQ(exec_resume::initial_state(f, *tree_of("ema:5@open")),
            exec_resume::initial_state(make({{"close", values_of(*f.column("open").value())}}), *tree_of("ema:5")));
  // Stateless commands read nothing: an empty frame, no close column.
  EXPECT_EQ(exec_resume::initial_state(DataFrame{}, *tree_of("mom:10")), ResumeState{});
  // A missing or non-numeric default column gives none, not an error.
  EXPECT_FALSE(exec_resume::initial_state(make({{"close", {1, 2, 3}}}), *tree_of("obv")));
  DataFrame s = DataFrame::create({"close"}, {Column::str_with({"a", "b"}, {})}).value();
  EXPECT_FALSE(exec_resume::initial_state(s, *tree_of("ema:1")));
}

// --- resume ---

TEST(ExecuteResume, StatelessRowsFollowTheirFormulas) {
  const DataFrame f = make({{"open", {1, 2, 3, 4, 5}},
                            {"high", {4, 5, 3, 9, 6}},
                            {"low", {1, 2, 3, 10, 2}},
                            {"close", {0, kNaN, 2, 7, 4}}});
  auto rows = [&](const char* text, size_t start) {
    auto r = exec_resume::execute_resume(f, *tree_of(text), {}, start, 0);
    EXPECT_TRUE(r) << text;
    if (r) {
      // An empty state finds the first present row in the rows read.
      EXPECT_EQ(r->state, ResumeState{0.0}) << text;
    }
    return r ? values_of(r->column) : std::vector<double>{};
  };
  struct Case {
    const char* text;
    size_t start;
    std::vector<double> want;
  };
  const Case cases[] = {
      {"tr", 0, {kNaN, 5, 0, 8, 5}},   // row 0 has no previous close
      {"tr", 2, {0, 8, 5}},            // a missing previous close: high - low
      {"bop", 2, {0, 0, -0.25}},       // high == low, high below low
      {"mom:3", 2, {kNaN, 7, kNaN}},   // no value before row 3
      {"mom:1", 1, {kNaN, kNaN, 5, -3}},
      {"roc:1", 1, {kNaN, kNaN, 250, -300.0 / 7}},  // a missing value wins over a base of 0
      {"roc:2", 2, {0, kNaN, 100}},                  // a base of 0 gives 0
      {"medprice", 3, {9.5, 4}},
      {"avgprice", 4, {4.25}},
      {"tr", 5, {}},  // nothing new
  };
  for (const auto& c : cases) expect_close(rows(c.text, c.start), c.want, 0, c.text, 1e-15);
}

TEST(ExecuteResume, DeclinesAndPreconditions) {
  const Bars bars = test::random_bars(40, 0, 61);
  const DataFrame f = frame_of(bars, 0, 40);
  const auto ema = tree_of("ema:5");
  const auto st = exec_resume::initial_state(frame_of(bars, 0, 30), *ema).value();
  EXPECT_TRUE(exec_resume::execute_resume(f, *ema, st, 30, 0));
  EXPECT_EQ(exec_resume::execute_resume(f, *ema, st, 40, 0)->column.len(), 0u);
  EXPECT_FALSE(exec_resume::execute_resume(f, *ema, st, 41, 0));            // beyond the frame
  EXPECT_FALSE(exec_resume::execute_resume(f, *ema, ResumeState{}, 30, 0));  // not its layout
  EXPECT_FALSE(exec_resume::execute_resume(f, *ema, ResumeState{1, 2, 3}, 30, 0));
  EXPECT_FALSE(exec_resume::execute_resume(f, *tree_of("ma:5"), st, 30, 0));  // no resume form
  EXPECT_FALSE(exec_resume::execute_resume(f, *tree_of("ema:5 + 1"), st, 30, 0));
  EXPECT_FALSE(exec_resume::execute_resume(make({{"open", {1, 2}}}), *ema, st, 1, 0));  // no close
  EXPECT_FALSE(exec_resume::execute_resume(f, *tree_of("stochrsi.d:14,5,3,1"), ResumeState(8), 30, 0));
  // The Hilbert engine: a short state, a frame of 12 bars.
  const auto ht = tree_of("ht_dcperiod");
  const auto hst = exec_resume::initial_state(frame_of(bars, 0, 30), *ht).value();
  EXPECT_TRUE(exec_resume::execute_resume(f, *ht, hst, 30, 0));
  EXPECT_FALSE(exec_resume::execute_resume(f, *ht, ResumeState(hst.begin(), hst.end() - 1), 30, 0));
  EXPECT_FALSE(exec_resume::execute_resume(frame_of(bars, 0, 12), *ht, hst, 11, 0));
}

// --- direct commands ---

TEST(DirectCommand, RecognisesOnlyTheCanonicalForms) {
  struct Case {
    const char* text;
    const char* command;  // null: not direct
    std::optional<uint64_t> period;
  };
  const Case cases[] = {
      {"tr", "tr", std::nullopt},        {"bop", "bop", std::nullopt},  {"wclprice", "wclprice", std::nullopt},
      {"mom:5", "mom", 5},               {"mom:+5", "mom", 5},          {"roc:5", "roc", 5},
      {"rocp:5", "rocp", 5},             {"rocr:5", "rocr", 5},         {"rocr100:12", "rocr100", 12},
      {"mom", nullptr, std::nullopt},    {"mom:0", nullptr, std::nullopt}, {"mom:5@open", nullptr, std::nullopt},
      {"tr@high", nullptr, std::nullopt}, {"TR", nullptr, std::nullopt}, {"ema:5", nullptr, std::nullopt},
      {"tr:1", nullptr, std::nullopt},   {"mom:5 + 1", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto d = exec_resume::direct_command(c.text);
    ASSERT_EQ(d.has_value(), c.command != nullptr) << c.text;
    if (!d) continue;
    EXPECT_EQ(d->entry->command, c.command) << c.text;
    EXPECT_EQ(d->period, c.period) << c.text;
  }
}

TEST(DirectCommand, RowsAndTheirInputs) {
  const DataFrame f = make({{"high", {4, 5, 3}}, {"low", {1, 2, 3}}, {"close", {0, 1, 2}}});
  const auto tr = *exec_resume::direct_command("tr");
  EXPECT_TRUE(std::isnan(*exec_resume::direct_value(f, tr, 0)));
  EXPECT_EQ(*exec_resume::direct_value(f, tr, 2), 2.0);
  expect_close(values_of(*exec_resume::direct_tail(f, tr, 1)), {5, 2}, 0, "tr tail");
  EXPECT_FALSE(exec_resume::direct_value(f, tr, 3));
  // No open column: bop cannot be read; a row before a period's first value
  // is NaN without reading anything.
  EXPECT_FALSE(exec_resume::direct_value(f, *exec_resume::direct_command("bop"), 1));
  EXPECT_FALSE(exec_resume::direct_tail(f, *exec_resume::direct_command("bop"), 1));
  const DataFrame no_close = make({{"open", {1, 2, 3}}});
  EXPECT_TRUE(std::isnan(*exec_resume::direct_value(no_close, *exec_resume::direct_command("mom:5"), 2)));
}

TEST(PeriodOf, Texts) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"mom:10", 10},      {"mom:+10", 10},     {"mom:", std::nullopt},   {"mom:+", std::nullopt},
      {"mom:-", std::nullopt}, {"mom:-3", std::nullopt}, {"mom: 3", std::nullopt}, {"mom:3x", std::nullopt},
      {"mom", std::nullopt}, {"momx:3", std::nullopt}, {"mom:3@open", std::nullopt}, {"mom:++3", std::nullopt},
      {"mom:18446744073709551615", kMax}, {"mom:18446744073709551616", std::nullopt},
      {"mom:007", 7},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(exec_resume::period_of(text, "mom"), want) << text;
  EXPECT_FALSE(exec_resume::period_of("rocp:5", "roc"));
  EXPECT_FALSE(exec_resume::period_of("roc:5", "rocr"));
}

// --- writing a refresh ---

TEST(ApplyRefresh, Errors) {
  DataFrame f = DataFrame::create({"high", "low", "close", "tr"},
                                  {Column::f64({4, 5}), Column::f64({1, 2}), Column::f64({3, 4}), Column::i64({0, 0})})
                    .value();
  f.set_computed("tr", {"tr", ResumeState{}, 1, 1, 0});
  exec_resume::Refresher r(f);
  auto plan = r.refresh("tr", *f.computed_record("tr")).value();
  ASSERT_EQ(plan.path, Path::DirectRow);
  const auto e = exec_resume::apply_refresh(f, "tr", std::move(plan)).error();
  EXPECT_EQ(e.kind, ErrorKind::TypeMismatch);
  EXPECT_EQ(e.text, "computed scalar dtype F64 does not match column \"tr\" dtype int64");
  const auto gone = exec_resume::apply_refresh(f, "nope", r.refresh("tr", *f.computed_record("tr")).value());
  EXPECT_EQ(gone.error().kind, ErrorKind::ColumnNotFound);
  // A stored text that no longer parses is the parser's error.
  f.set_computed("close +", {"close +", std::nullopt, 0, 1, 0});
  EXPECT_EQ(r.refresh("close +", *f.computed_record("close +")).error().kind, ErrorKind::Syntax);
  // A record that covers the frame needs nothing.
  f.computed_record("tr")->rows = 2;
  EXPECT_EQ(r.refresh("tr", *f.computed_record("tr"))->path, Path::Current);
}

}  // namespace
}  // namespace tarvo::directive::testing
