// Slices go on from their parent's history, however they are cut: a record
// whose state stands past the slice's end takes the state at the end, evaluated
// from the nearest state on hand (row 0, the state a trim or a front cut
// kept before the frame's first row, a mark, a recent state); where that
// history is gone the record starts afresh from the slice's own rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "directive/exec_plan.hpp"
#include "resume_fixture.hpp"

namespace tarvo::directive::testing {
namespace {

using test::same_value;

const char* const kTexts[] = {"obv", "maxindex:5", "ema:10", "rsi:14", "sar", "var:20", "linearreg:14",
                              "macd.signal", "close - ema:20", "ma:10", "ema:5 >< ema:12", "ema:10@(rsi:14)",
                              "ht_trendmode"};

std::string canonical(const std::string& text) { return stringify::stringify(*tree_of(text)); }

std::vector<double> batch_of(const std::string& text, const DataFrame& f) {
  return values_of(oracle::execute(f, *tree_of(text)).value());
}

// The bars at these positions, in order, as one frame.
DataFrame frame_at(const Bars& b, const std::vector<size_t>& rows) {
  Bars picked(5);
  for (size_t k = 0; k < 5; ++k)
    for (size_t r : rows) picked[k].push_back(b[k][r]);
  return frame_of(picked, 0, rows.size());
}

std::vector<size_t> span_of(size_t lo, size_t hi) {
  std::vector<size_t> out;
  for (size_t i = lo; i < hi; ++i) out.push_back(i);
  return out;
}

// `got` equals the batch over `history` on its last got.size() rows.
void expect_batch(const std::string& text, const std::vector<double>& got, const Bars& bars,
                  const std::vector<size_t>& history, const std::string& at) {
  const auto want = batch_of(text, frame_at(bars, history));
  ASSERT_LE(got.size(), want.size()) << at;
  const size_t off = want.size() - got.size();
  for (size_t i = 0; i < got.size(); ++i)
    if (!same_value(got[i], want[off + i])) {
      ADD_FAILURE() << at << ": row " << i << " got " << got[i] << " want " << want[off + i];
      return;
    }
}

// Bars [200, 230) appended to the slice one by one and then [230, 260) at
// once give, on every row of the slice, the batch over the parent's rows up
// to the slice's end followed by those bars.
TEST(SliceHistory, ABackCutGoesOnFromTheParentsRowsUpToItsEnd) {
  const Bars bars = test::random_bars(260, 0, 61);
  const struct { size_t lo, hi; } cuts[] = {{0, 120}, {40, 120}, {60, 150}, {120, 199}, {90, 160}};
  for (const char* text : kTexts) {
    const std::string name = canonical(text);
    const DataFrame parent = cached(bars, 200, text);
    for (const auto& c : cuts) {
      const std::string at = std::string(text) + " [" + std::to_string(c.lo) + ", " + std::to_string(c.hi) + ")";
      DataFrame s = exec_resume::cut_rows(parent, c.lo, c.hi);
      const core::ComputedMeta* rec = s.computed().find(name);
      ASSERT_NE(rec, nullptr) << at;
      EXPECT_EQ(rec->rows, c.hi - c.lo) << at;
      for (size_t i = 200; i < 230; ++i) append_and_refresh(s, bars, i, i + 1);
      append_and_refresh(s, bars, 230, 260);
      std::vector<size_t> history = span_of(0, c.hi);
      for (size_t i = 200; i < 260; ++i) history.push_back(i);
      expect_batch(text, values_of(*s.column(name).value()), bars, history, at);
    }
  }
}

// A frame that drops its front rows as a windowed frame's trim does, bar
// after bar: its records keep the state before the first row (the last
// trim's state from the second trim on, with no evaluation), so a head cut
// before or after the last trim's state goes on from the whole history.
TEST(SliceHistory, TrimsKeepTheHistoryBeforeTheFirstRow) {
  const Bars bars = test::random_bars(520, 0, 67);
  constexpr size_t kKeep = 100;
  for (const char* text : kTexts) {
    const std::string name = canonical(text);
    DataFrame f = cached(bars, kKeep, text);
    size_t first = 0;  // the bar at the frame's row 0
    std::shared_ptr<const core::dataframe::TreeState> last_mark;
    int trims = 0;
    for (size_t i = kKeep; i < 430; ++i) {
      append_and_refresh(f, bars, i, i + 1);
      if (f.height() < 2 * kKeep) continue;
      exec_resume::drop_front(f, f.height() - kKeep);
      first += kKeep;
      ++trims;
      const core::ComputedMeta* rec = f.computed().find(name);
      ASSERT_NE(rec, nullptr) << text;
      ASSERT_NE(rec->history, nullptr) << text << " trim " << trims;
      ASSERT_NE(rec->history->base, nullptr) << text << " trim " << trims;
      ASSERT_FALSE(rec->history->marks.empty()) << text << " trim " << trims;
      EXPECT_EQ(rec->history->marks.back().row, kKeep) << text;
      // The state a trim leaves is the next trim's state before row 0 (with
      // the rows before it that it reads), taken with no evaluation.
      if (last_mark) {
        ASSERT_EQ(rec->history->base->nodes.size(), last_mark->nodes.size()) << text;
        for (size_t i = 0; i < last_mark->nodes.size(); ++i)
          EXPECT_EQ(rec->history->base->nodes[i].carry, last_mark->nodes[i].carry) << text << " trim " << trims;
      }
      last_mark = rec->history->marks.back().state;
    }
    ASSERT_EQ(trims, 3) << text;
    // Rows [0, 130) of the frame are bars [first, first + 130); the last
    // trim's state stands before row 100.
    const std::pair<size_t, size_t> heads[] = {{20, 90}, {50, 120}, {0, 100}, {30, 100}};
    for (const auto& c : heads) {
      const std::string at = std::string(text) + " head [" + std::to_string(c.first) + ", " +
                             std::to_string(c.second) + ")";
      DataFrame s = exec_resume::cut_rows(f, c.first, c.second);
      const core::ComputedMeta* rec = s.computed().find(name);
      ASSERT_NE(rec, nullptr) << at;
      for (size_t i = 450; i < 470; ++i) append_and_refresh(s, bars, i, i + 1);
      std::vector<size_t> history = span_of(0, first + c.second);
      for (size_t i = 450; i < 470; ++i) history.push_back(i);
      expect_batch(text, values_of(*s.column(name).value()), bars, history, at);
    }
  }
}

// A frame cut at the front keeps its state before the cut: a later cut at
// its back, or at both ends, goes on from the parent's whole history.
TEST(SliceHistory, ABackCutOfAFrontCutGoesOnFromTheParentsHistory) {
  const Bars bars = test::random_bars(260, 0, 71);
  const struct { size_t lo, hi; } cuts[] = {{20, 110}, {0, 5}, {100, 160}, {0, 160}, {159, 160}};
  for (const char* text : kTexts) {
    const std::string name = canonical(text);
    const DataFrame suffix = exec_resume::cut_rows(cached(bars, 200, text), 40, 200);
    for (const auto& c : cuts) {
      const std::string at = std::string(text) + " [" + std::to_string(c.lo) + ", " + std::to_string(c.hi) + ")";
      DataFrame s = exec_resume::cut_rows(suffix, c.lo, c.hi);  // bars [40 + lo, 40 + hi)
      const core::ComputedMeta* rec = s.computed().find(name);
      ASSERT_NE(rec, nullptr) << at;
      EXPECT_EQ(rec->rows, c.hi - c.lo) << at;
      append_and_refresh(s, bars, 200, 230);
      std::vector<size_t> history = span_of(0, 40 + c.hi);
      for (size_t i = 200; i < 230; ++i) history.push_back(i);
      const auto got = values_of(*s.column(name).value());
      ASSERT_EQ(got.size(), c.hi - c.lo + 30) << at;
      expect_batch(text, got, bars, history, at);
    }
  }
}

// A record computed again from row 0 (here after a write) follows a history
// that starts there: what it kept of the rows before is dropped.
TEST(SliceHistory, ARecomputeFromRowZeroDropsThePast) {
  const Bars bars = test::random_bars(300, 0, 73);
  DataFrame f = cached(bars, 100, "ema:10");
  for (size_t i = 100; i < 200; ++i) append_and_refresh(f, bars, i, i + 1);
  exec_resume::drop_front(f, 100);
  ASSERT_NE(f.computed().find("ema:10")->history, nullptr);
  ASSERT_TRUE(f.set_column("open", Column::f64(std::vector<double>(100, 1.0))).has_value());
  EXPECT_EQ(f.computed().find("ema:10")->history, nullptr);
  refresh_all(f);
  EXPECT_EQ(f.computed().find("ema:10")->origin, 0u);
  DataFrame s = exec_resume::cut_rows(f, 30, 60);
  append_and_refresh(s, bars, 250, 260);
  std::vector<size_t> history = span_of(100, 160);
  for (size_t i = 250; i < 260; ++i) history.push_back(i);
  expect_batch("ema:10", values_of(*s.column("ema:10").value()), bars, history, "after a write");
}

// A copy shares its source's history until one of them writes it. Once each
// took bars of its own, a cut of either goes on from its own rows (bars
// appended to it give the batch over them) and leaves the other's history
// as it stood, whichever is cut first.
TEST(SliceHistory, CopiesThatGrewApartCutEachFromItsOwnHistory) {
  const Bars ours = test::random_bars(200, 0, 81), other = test::random_bars(200, 0, 82);
  Bars theirs = ours;  // the copy's bars: ours up to 120, then another walk
  for (size_t k = 0; k < 5; ++k)
    std::copy(other[k].begin() + 120, other[k].end(), theirs[k].begin() + 120);
  for (const char* text : {"obv", "ema:10", "macd.signal", "ma:10", "close - ema:20"})
    for (const bool copy_first : {true, false}) {
      const std::string at = std::string(text) + (copy_first ? ", the copy cut first" : ", the source cut first");
      DataFrame p = cached(ours, 120, text);
      DataFrame c = p.clone();
      append_and_refresh(p, ours, 120, 150);
      append_and_refresh(c, theirs, 120, 150);
      const std::string key = canonical(text);
      DataFrame* order[] = {copy_first ? &c : &p, copy_first ? &p : &c};
      std::vector<DataFrame> cuts;
      for (DataFrame* f : order) {
        // The other frame's history as it stood before this cut.
        DataFrame* other_frame = f == &p ? &c : &p;
        const auto* h = other_frame->computed().find(key)->history.get();
        const size_t marks = h ? h->marks.size() : 0;
        cuts.push_back(exec_resume::cut_rows(*f, 140, 145));
        const auto* after = other_frame->computed().find(key)->history.get();
        EXPECT_EQ(after ? after->marks.size() : 0, marks) << at << ": a cut wrote the other frame's history";
      }
      for (size_t j = 0; j < 2; ++j) {
        const Bars& bars = order[j] == &p ? ours : theirs;
        append_and_refresh(cuts[j], bars, 190, 195);
        std::vector<size_t> history = span_of(0, 145);
        for (size_t i = 190; i < 195; ++i) history.push_back(i);
        expect_batch(text, values_of(*cuts[j].column(key).value()), bars, history,
                     at + (order[j] == &p ? ": the source's cut" : ": the copy's cut"));
      }
    }
}

// A cut that keeps row 0 of a trimmed frame keeps the state before it and
// the marks inside the cut; a cut at the front keeps the state before its
// own first row instead.
TEST(SliceHistory, ACutKeepsTheStateBeforeItsFirstRowAndTheMarksInside) {
  const Bars bars = test::random_bars(400, 0, 79);
  DataFrame f = cached(bars, 100, "ema:10");
  for (size_t i = 100; i < 300; ++i) append_and_refresh(f, bars, i, i + 1);
  exec_resume::drop_front(f, 100);
  const auto& h = *f.computed().find("ema:10")->history;
  ASSERT_NE(h.base, nullptr);
  ASSERT_FALSE(h.marks.empty());
  const uint64_t mark = h.marks.front().row;
  const struct { size_t lo, hi; bool base_kept, mark_kept; } cuts[] = {
      {0, 200, true, true}, {0, 20, true, mark <= 20}, {30, 200, false, true}};
  for (const auto& c : cuts) {
    const std::string at = "cut [" + std::to_string(c.lo) + ", " + std::to_string(c.hi) + ")";
    DataFrame s = exec_resume::cut_rows(f, c.lo, c.hi);
    const auto* got = s.computed().find("ema:10");
    ASSERT_NE(got, nullptr) << at;
    ASSERT_NE(got->history, nullptr) << at;
    ASSERT_NE(got->history->base, nullptr) << at;
    EXPECT_EQ(got->history->base == h.base, c.base_kept) << at;
    const bool has = std::any_of(got->history->marks.begin(), got->history->marks.end(),
                                 [&](const core::dataframe::Mark& m) { return m.row + c.lo == mark; });
    EXPECT_EQ(has, c.mark_kept && mark >= c.lo) << at;
    append_and_refresh(s, bars, 350, 360);
    std::vector<size_t> history = span_of(0, 100 + c.hi);
    for (size_t i = 350; i < 360; ++i) history.push_back(i);
    expect_batch("ema:10", values_of(*s.column("ema:10").value()), bars, history, at);
  }
}

// A cut far from a long frame's end walks there once, from the nearest state
// it has (row 0 for a line whose first read keeps no states along the rows:
// the triple exponential average over a close missing in its first windows,
// Williams %R over an average): the frame's own record keeps the states the
// walk went through, a copy of the frame taken before it sees none of them,
// and later cuts of either go on from their own rows (bars appended to them
// give the batch).
TEST(SliceHistory, ACutKeepsItsWalkInTheFramesOwnRecordAlone) {
  const Bars clean = test::random_bars(5200, 0, 83);
  Bars holed = clean;
  holed[3][10] = NAN;
  const struct {
    const char* text;
    const Bars& bars;
  } cases[] = {{"ema:10", clean},
               {"rsi:14", clean},
               {"macd.signal", clean},
               {"macdext:12,5,26,1", clean},
               {"trix:10", holed},
               {"close - willr:14@(ema:5)", holed}};
  for (const auto& [text, bars] : cases) {
    const std::string key = canonical(text);
    DataFrame p = cached(bars, 5000, text);
    const DataFrame c = p.clone();
    const auto* was = c.computed().find(key)->history.get();
    const size_t had = was ? was->marks.size() : 0;
    std::vector<DataFrame> cuts;
    cuts.push_back(exec_resume::cut_rows(p, 3500, 3600));
    const auto* h = p.computed().find(key)->history.get();
    ASSERT_NE(h, nullptr) << text;
    const bool at_cut = std::any_of(h->marks.begin(), h->marks.end(), [](const auto& m) { return m.row == 3500; });
    EXPECT_TRUE(at_cut) << text << ": the walk to the cut left no mark there";
    EXPECT_TRUE(std::is_sorted(h->marks.begin(), h->marks.end(),
                               [](const auto& x, const auto& y) { return x.row < y.row; }))
        << text;
    const auto* after = c.computed().find(key)->history.get();
    EXPECT_EQ(after ? after->marks.size() : 0, had) << text << ": the cut wrote its copy's history";
    cuts.push_back(exec_resume::cut_rows(p, 3400, 3450));
    cuts.push_back(exec_resume::cut_rows(c, 3400, 3450));
    const size_t ends[] = {3600, 3450, 3450};
    for (size_t j = 0; j < cuts.size(); ++j) {
      append_and_refresh(cuts[j], bars, 5100, 5110);
      std::vector<size_t> history = span_of(0, ends[j]);
      for (size_t i = 5100; i < 5110; ++i) history.push_back(i);
      expect_batch(text, values_of(*cuts[j].column(key).value()), bars, history,
                   std::string(text) + ", cut " + std::to_string(j));
    }
  }
}

// A first cut forms the state of a directive of lines kept by their last
// rows (window lines over operands read row by row, crosses over such
// lines, the triangular and Hull averages, whose second average's first row
// with a value is found from row 0, Williams %R, whose tracked extremes a
// window near the end fixes) without a walk, and of lines whose first
// read kept their states along the rows from the nearest of them: bit for
// bit the state a walk from row 0 leaves, here with the operands' first
// present row past the first stretch the search reads.
TEST(SliceHistory, AFormedStateIsTheWalksState) {
  Bars bars = test::random_bars(5000, 2, 89);
  for (size_t i = 0; i < 300; ++i) bars[3][i] = NAN;
  for (size_t i = 700; i < 705; ++i) bars[1][i] = NAN;
  // Close present from row 300 with a NaN right after, which moves the
  // second average's first row, both infinities in one window, a NaN later
  // and a stretch whose sums overflow; high with a NaN every seventh row up
  // to 420, which holds it off past the first rows (the cut walks there);
  // open as the bars hold it.
  Bars faulted = bars;
  faulted[3][301] = NAN;
  faulted[3][600] = INFINITY;
  faulted[3][606] = -INFINITY;
  faulted[3][900] = NAN;
  for (size_t i = 1000; i < 1006; ++i) faulted[3][i] = 1.5e308;
  for (size_t i = 0; i < 420; i += 7) faulted[1][i] = NAN;
  // High NaN-led, low missing every third row (windows that start on a
  // missing row), a flat high (tied extremes), lows of zero of both signs,
  // infinities of either sign, and a run of missing highs longer than the
  // windows: Williams %R's tracked extremes.
  Bars ranged = bars;
  for (size_t i = 0; i < 40; ++i) ranged[1][i] = NAN;
  for (size_t i = 500; i < 560; i += 3) ranged[2][i] = NAN;
  for (size_t i = 800; i < 900; ++i) ranged[1][i] = 200.0;
  for (size_t i = 1000; i < 1040; ++i) ranged[2][i] = i % 2 ? -0.0 : 0.0;
  ranged[1][1100] = ranged[1][1102] = INFINITY;
  ranged[1][1120] = -INFINITY;
  ranged[2][1150] = -INFINITY;
  ranged[2][1160] = INFINITY;
  for (size_t i = 1200; i < 1240; ++i) ranged[1][i] = NAN;
  // Close missing in the first windows of the variable-period average (its
  // periods seeded on different rows), and in a chain's seed (lost).
  Bars holed = test::random_bars(5000, 0, 89);
  holed[3][10] = NAN;
  holed[3][40] = NAN;
  auto bits = [](const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) {
             return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
           });
  };
  const struct {
    const Bars& bars;
    size_t rows;
    std::vector<const char*> texts;
    std::vector<size_t> at;
    size_t along_from = 0;
  } cases[] = {
      {bars,
       1200,
       {"hhv:3@(close - open)", "median:4@(close - open)", "repeat:3@(close > open)", "hhv:10@(high - low) + tr",
        "llv:7@(close - 200) >< ma:3", "close >< ma:20", "ma:5 // ma:20,1", "(mom:5 \\ 0) >< (close > ma:20@open)",
        "close > ma:20", "((close // ma:3) >< (open > ma:5)) // (tr > 1)", "correl:21@close,high"},
       {0, 1, 255, 256, 299, 300, 301, 302, 320, 703, 1199}},
      {faulted,
       1200,
       {"trima:1", "trima:2", "trima:3", "trima:4", "trima:5", "trima:30", "trima:31", "trima:30@open", "hma:1",
        "hma:2", "hma:3", "hma:4", "hma:9", "hma:20", "hma:21", "hma:20@open", "trima:30@high", "trima:4@high",
        "hma:20@high", "hma:4@high"},
       {0, 1, 299, 300, 301, 302, 303, 320, 331, 345, 361, 600, 603, 606, 640, 700, 900, 1003, 1060, 1199}},
      // Periods as the open gives them, clamped; the simple, weighted and
      // triangular types formed from the last rows, the exponential walked.
      {faulted,
       1200,
       {"mavp:80,120@close,open", "mavp:80,120,2@close,open", "mavp:80,120,5@close,open", "mavp:2,30,5@close,high",
        "mavp:1,3@close,open", "mavp:99,101,5@close,open", "mavp:80,120,1@close,open", "mavp:2,30@close,high > 100"},
       {0, 1, 299, 300, 301, 302, 303, 320, 331, 345, 361, 420, 600, 603, 606, 640, 700, 900, 1003, 1060, 1199}},
      {ranged,
       1500,
       {"willr:1", "willr:2", "willr:3", "willr:14", "willr:30", "willr:14 > -50"},
       {0, 1, 20, 40, 41, 45, 60, 510, 530, 561, 600, 810, 850, 899, 905, 930, 1010, 1039, 1045, 1101, 1103,
        1121, 1140, 1152, 1161, 1220, 1245, 1300, 1499}},
      // Long enough for the first read to keep its lines' states along the rows.
      {bars,
       5000,
       {"ema:10 > ma:20", "ema:12 >< ema:26", "close - ema:20", "(ema:12 > ema:26) & (rsi:14 < 70)",
        "macd.signal // 0", "sar > close", "ema:10@(high - low) > 1", "(rsi:14 \\ 30) >< (obv > ad)",
        "ema:10@open - ema:5"},
       {0, 1, 300, 511, 512, 513, 1023, 1024, 1030, 2047, 3001, 4700, 4999}},
      // mavp over the exponential types, each period's lanes from the row
      // it is seeded or lost on.
      {holed,
       5000,
       {"mavp:2,30,1@close,open", "mavp:2,30,3@close,((close - open) * 30 + 15)",
        "mavp:2,30,4@close,((close - open) * 30 + 15)", "mavp:2,30,8@close,((close - open) * 30)"},
       {0, 1, 10, 11, 40, 41, 180, 300, 511, 1030, 2047, 3001, 4700, 4999},
       2047},
      // Lines over operands read row by row: their states along the rows,
      // gone on from over the operands evaluated again.
      {faulted,
       5000,
       {"ema:10@(close * 2)", "rsi:14@(high + low)", "kdj.k@(high * 2),low,close", "ht_trendline@(close * 2)",
        "maxindex:30@(close - open)", "ema:10@(close * 2) > ma:20"},
       {0, 1, 300, 301, 511, 512, 513, 605, 1003, 1023, 1024, 1030, 2047, 3001, 4700, 4999},
       2047},
      // Lines over other lines, and lines a cut forms from their last rows
      // over operands, whose states the first read forms every 4,096 rows.
      {faulted,
       5000,
       {"ema:10@(ma:5)", "rsi:14@(ema:5)", "ema:10@(rsi:14@(ma:5))", "ema:10@(close - ma:5)", "hhv:10@(atr:14)",
        "ma:20@(ema:5)", "ma:20@(close * 2)", "trima:30@(close * 2)", "willr:14@(high * 2),low,close",
        "correl:30@close,(ema:5)", "correl:30@close,(close > open)", "beta:5@(high * 2),close",
        "correl:200@(high - low),close", "mavp:1,22,2@close,(ma:5)"},
       {0, 1, 300, 301, 513, 605, 1003, 1030, 2047, 3001, 4700, 4999},
       4700},
      // Lines over crosses, each cross formed a row early, its operands
      // kept on the row before; row-by-row lines over operands; a pair's
      // lines in an expression or over an operand.
      {faulted,
       5000,
       {"ema:5@(close >< ma:3)", "mom:5@(close >< ma:3)", "hhv:10@(close >< ma:3)", "ema:5@(close >< 100)",
        "sum:5@((close >< ma:3) >< (open >< 100))", "(ema:5@(close >< ma:3)) >< ma:4",
        "rsi:14@(close >< open) - ema:3@(high >< low)", "ht_sine@(close >< ma:5)", "mom:20@(ema:20)",
        "roc:10@(close > open)", "psy@(ema:5)", "close - ht_sine * 2", "ht_phasor@(ema:20)",
        "mama.fama@(close > open)", "supertrend >< ma:5"},
       {0, 1, 300, 301, 302, 513, 605, 1003, 1030, 2047, 3001, 4700, 4999},
       2047},
  };
  for (const auto& c : cases)
    for (const char* text : c.texts) {
      const std::string key = canonical(text);
      const DataFrame p = cached(c.bars, c.rows, text);
      const auto plan = exec_resume::recent_plan(key);
      ASSERT_TRUE(plan.has_value()) << text;
      const std::shared_ptr<const exec_resume::Plan> held = **plan;
      for (const size_t at : c.at) {
        const std::string where = std::string(text) + " at " + std::to_string(at);
        const auto found = exec_resume::state_before(p, *p.computed().find(key), held.get(), at, false);
        ASSERT_TRUE(found.state.has_value()) << where;
        // Past the first states kept along the rows, formed from the
        // nearest: a walk from row 0 would leave a mark every kMarkEvery rows.
        if (c.along_from != 0 && at >= c.along_from) {
          EXPECT_TRUE(std::all_of(found.marks.begin(), found.marks.end(), [&](const auto& m) { return m.row == at; }))
              << where << ": the state was walked to";
        }
        exec_resume::Evaluation walked;
        ASSERT_TRUE(exec_resume::evaluate_to(p, *held, nullptr, 0, 0, at, false, walked).has_value()) << where;
        ASSERT_EQ(found.state->nodes.size(), walked.state.nodes.size()) << where;
        for (size_t i = 0; i < walked.state.nodes.size(); ++i) {
          EXPECT_TRUE(bits(found.state->nodes[i].carry, walked.state.nodes[i].carry)) << where << ", node " << i;
          EXPECT_TRUE(bits(found.state->nodes[i].tail, walked.state.nodes[i].tail)) << where << ", node " << i;
        }
      }
    }
}

// The first cut of a long frame starts its slice from the state before its
// first row, its carry bit for bit the one a walk from row 0 leaves there,
// and takes the states the first read kept along the rows inside the cut, in
// order, moved to the slice's rows, each its parent's bit for bit: a run of
// them in a long cut, none past the cut's ends.
TEST(SliceHistory, AFirstCutStartsFromTheWalksStateAndTakesTheTrailInside) {
  const Bars bars = test::random_bars(5000, 0, 97);
  auto bits = [](const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) {
             return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
           });
  };
  const struct { size_t lo, hi; } cuts[] = {{3000, 5000}, {3001, 4000}, {2900, 2950}, {4744, 4999}};
  for (const char* text : {"sar", "kdj.k", "macd", "rsi:14", "ema:10", "atr:14", "cci:14", "maxindex:5", "var:20"})
    for (const auto& c : cuts) {
      const std::string key = canonical(text);
      const std::string where = std::string(text) + " [" + std::to_string(c.lo) + ", " + std::to_string(c.hi) + ")";
      DataFrame p = cached(bars, 5000, text);
      const auto* rec = p.computed().find(key);
      ASSERT_NE(rec, nullptr) << where;
      // The parent's trail as the first read left it (the cut adds marks alone).
      const auto parent = rec->history;
      const DataFrame s = exec_resume::cut_rows(p, c.lo, c.hi);
      const auto* got = s.computed().find(key);
      ASSERT_NE(got, nullptr) << where;
      ASSERT_NE(got->history, nullptr) << where;
      ASSERT_NE(got->history->base, nullptr) << where;
      const auto& base = *got->history->base;
      const auto plan = exec_resume::recent_plan(key);
      ASSERT_TRUE(plan.has_value()) << where;
      exec_resume::Evaluation walked;
      ASSERT_TRUE(exec_resume::evaluate_to(p, ***plan, nullptr, 0, 0, c.lo, false, walked).has_value()) << where;
      ASSERT_EQ(base.nodes.size(), walked.state.nodes.size()) << where;
      for (size_t i = 0; i < base.nodes.size(); ++i)
        EXPECT_TRUE(bits(base.nodes[i].carry, walked.state.nodes[i].carry)) << where << ", node " << i;
      // The trail inside the cut.
      const auto& t = got->history->trail;
      size_t inside = 0;
      if (parent)
        for (size_t k = 0; k < parent->trail.size(); ++k)
          inside += parent->trail.row(k) >= c.lo && parent->trail.row(k) <= c.hi;
      EXPECT_LE(t.size(), inside) << where;
      if (c.hi - c.lo >= 1000 && inside > 4) {
        EXPECT_GE(t.size(), inside - 4) << where;
      }
      for (size_t k = 0; k < t.size(); ++k) {
        const size_t j = parent->trail.last_at(t.row(k) + c.lo);
        ASSERT_LT(j, parent->trail.size()) << where;
        EXPECT_EQ(parent->trail.row(j), t.row(k) + c.lo) << where;
        const auto a = t.carry(k), b = parent->trail.carry(j);
        EXPECT_TRUE(bits({a.begin(), a.end()}, {b.begin(), b.end()})) << where << ", trail " << k;
      }
    }
}

// A cut of the triangular and Hull lines, or of Williams %R, forms its
// state from the last rows where they fix it, and walks there (leaving a
// mark every kMarkEvery rows) where they do not: the second average's first
// value held off far past the first present row by a NaN every few rows,
// or the high flat over every window willr's search reads.
TEST(SliceHistory, ACutFormedFromTheLastRowsWalksOnlyWhereTheyDoNotFixTheState) {
  Bars near = test::random_bars(3000, 0, 91);
  for (size_t i = 0; i < 50; ++i) near[3][i] = NAN;
  Bars far = near;
  for (size_t i = 50; i < 1500; i += 7) far[3][i] = NAN;
  const Bars clean = test::random_bars(3000, 0, 93);
  Bars flat = clean;
  for (size_t i = 1000; i < 2600; ++i) flat[1][i] = 200.0;
  const std::vector<const char*> averages{"trima:30", "trima:31", "hma:20", "hma:9"};
  const std::vector<const char*> willr{"willr:3", "willr:14", "willr:30"};
  const struct {
    const Bars& bars;
    const std::vector<const char*>& texts;
    bool walks;
  } frames[] = {{near, averages, false}, {far, averages, true}, {clean, willr, false}, {flat, willr, true}};
  for (const auto& f : frames)
    for (const char* text : f.texts) {
      const std::string key = canonical(text);
      const DataFrame p = cached(f.bars, 3000, text);
      const auto plan = exec_resume::recent_plan(key);
      ASSERT_TRUE(plan.has_value()) << text;
      const std::shared_ptr<const exec_resume::Plan> held = **plan;
      const auto found = exec_resume::state_before(p, *p.computed().find(key), held.get(), 2500, false);
      ASSERT_TRUE(found.state.has_value()) << text;
      EXPECT_EQ(!found.marks.empty(), f.walks) << text << (f.walks ? " formed" : " walked");
    }
}

// Where such a line's state is not formed from the last rows of the whole
// frame (the high flat to its end, close missing every few rows), its first
// read keeps late marks as a walked line's does, so a cut near the end goes
// on from one instead of walking from row 0; where it is, it keeps none.
TEST(SliceHistory, ALineFormedFromItsLastRowsKeepsLateMarksWhereTheFramesAreNot) {
  constexpr size_t kRows = 40000;
  const Bars clean = test::random_bars(kRows + 5, 0, 95);
  Bars flat = clean, holed = clean;
  for (size_t i = kRows / 2; i < kRows + 5; ++i) flat[1][i] = 200.0;
  for (size_t i = 0; i < kRows + 5; i += 7) holed[3][i] = NAN;
  const struct {
    const Bars& bars;
    const char* text;
    bool marks;
  } cases[] = {
      {clean, "willr:14", false}, {flat, "willr:14", true},  {clean, "trima:30", false},
      {holed, "trima:30", true},  {clean, "hma:20", false},  {holed, "hma:20", true},
  };
  for (const auto& c : cases) {
    const std::string key = canonical(c.text);
    const DataFrame p = cached(c.bars, kRows, c.text);
    SCOPED_TRACE(c.marks ? "frame not formed from its last rows" : "clean frame");
    const core::ComputedMeta& rec = *p.computed().find(key);
    const bool kept = rec.history && !rec.history->marks.empty();
    EXPECT_EQ(kept, c.marks) << c.text;
    const uint64_t late = kept ? rec.history->marks.front().row : kRows;
    const auto plan = exec_resume::recent_plan(key);
    ASSERT_TRUE(plan.has_value()) << c.text;
    const std::shared_ptr<const exec_resume::Plan> held = **plan;
    const auto found = exec_resume::state_before(p, rec, held.get(), kRows - 100, false);
    ASSERT_TRUE(found.state.has_value()) << c.text;
    // Formed, or walked from the late mark (the marks such a walk leaves
    // stand after it), not from row 0.
    for (const auto& m : found.marks) EXPECT_GT(m.row, late) << c.text << ": a walk from row 0";
    // And bars appended to such a cut go on from the parent's rows.
    DataFrame s = exec_resume::cut_rows(p, kRows - 100, kRows - 50);
    append_and_refresh(s, c.bars, kRows, kRows + 5);
    std::vector<size_t> history = span_of(0, kRows - 50);
    for (size_t r = kRows; r < kRows + 5; ++r) history.push_back(r);
    expect_batch(key, values_of(*s.column(key).value()), c.bars, history, c.text);
  }
}

// A slice's record takes its state at its end when first refreshed; forming
// it evaluates an operand's own text, a look-up that may drop the plans
// the table holds, the record's among them: the refresh holds its plan
// across it (the sanitizer build sees a use after free otherwise). The
// table is filled one text further each time, so one of them drops there.
TEST(SliceHistory, AStateFoundAtRefreshKeepsItsPlanWhileOtherTextsAreLookedUp) {
  const Bars bars = test::random_bars(400, 0, 97);
  const std::string key = canonical("hhv:10@(high - low)");
  const DataFrame parent = cached(bars, 300, key);
  for (size_t fill = 0; fill < 70; ++fill) {
    DataFrame s = exec_resume::cut_rows(parent, 0, 120);
    ASSERT_FALSE(s.computed().find(key)->state.has_value());
    for (size_t k = 0; k <= fill; ++k)
      ASSERT_TRUE(exec_resume::recent_plan("ma:" + std::to_string(2 + (fill * 71 + k) % 5000)).has_value());
    append_and_refresh(s, bars, 300, 301);
    std::vector<size_t> history = span_of(0, 120);
    history.push_back(300);
    expect_batch(key, values_of(*s.column(key).value()), bars, history, "fill " + std::to_string(fill));
  }
}

}  // namespace
}  // namespace tarvo::directive::testing
