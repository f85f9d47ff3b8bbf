// The first read of one line of a multi-line command computes that line
// alone (for two lines of one engine, both, keeping the other aside); a
// second line read while the first stands over every row computes
// the remaining lines in the same sweep, and the frame keeps them aside until
// read. A sibling
// taken from there must be the column and record its own first read would
// give (so later refreshes go the same way), and any change to the frame in
// between must drop them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "resume_fixture.hpp"

namespace tarvo::directive::testing {
namespace {

// As the frame layer reads a directive for the first time: a kept sibling,
// else a materialised column whose siblings the frame keeps. True when the
// read was served by a kept sibling.
bool first_read(DataFrame& f, const std::string& text) {
  const auto tree = tree_of(text);
  const std::string name = stringify::stringify(*tree);
  auto adopted = f.adopt_sibling(name);
  EXPECT_TRUE(adopted.has_value()) << text;
  if (adopted && *adopted) return true;
  auto made = exec_resume::materialize(f, name, lookback::lookback(*tree).value(), false);
  EXPECT_TRUE(made.has_value()) << text << ": " << (made ? "" : made.error().text);
  if (!made) return false;
  EXPECT_TRUE(f.add_first_read(name, std::move(made->column), std::move(made->record), std::move(made->siblings)));
  return false;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) {
           return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y) || (std::isnan(x) && std::isnan(y));
         });
}

bool same_record(const core::ComputedMeta& a, const core::ComputedMeta& b) {
  if (a.directive != b.directive || a.lookback != b.lookback || a.rows != b.rows || a.origin != b.origin ||
      a.state.has_value() != b.state.has_value())
    return false;
  if (!a.state) return true;
  if (a.state->held != b.state->held || a.state->nodes.size() != b.state->nodes.size()) return false;
  for (size_t i = 0; i < a.state->nodes.size(); ++i)
    if (!same_bits(a.state->nodes[i].carry, b.state->nodes[i].carry) ||
        !same_bits(a.state->nodes[i].tail, b.state->nodes[i].tail))
      return false;
  return true;
}

// The lines of a command read one after another; a line marked with '*'
// must come from what an earlier read kept (the second line read takes the
// combined sweep; a line that shares nothing with the others, as a simple
// average beside a deviation, is read alone).
const std::vector<std::vector<std::string>> kReads = {
    {"macd", "macd.signal", "*macd.histogram"},
    {"donchian:12", "donchian.lower:12", "*donchian.upper:12"},
    {"donchian.lower:12", "donchian:12", "*donchian.upper:12"},
    // Lines cheaper one by one than their combined sweep are never kept.
    {"pivot_points", "pivot_points.r1", "pivot_points.s1"},
    {"keltner.lower:14,7,1.5", "keltner:14", "keltner.upper:14,7,1.5"},
    {"kdj.k", "kdj.d", "*kdj.j"},
    {"KDJ.j:5,2,4", "kdj.d:5,2,4", "*kdj.k:5,2"},
    {"boll.upper:15,1.5", "boll:15", "boll.lower:15,1.5"},
    {"boll.upper:15,1.5", "boll.lower:15,1.5", "*boll:15"},
    {"boll", "boll.lower", "*boll.upper:20,2"},
    {"boll:15", "boll.upper:15,1.5", "*boll.lower:15,1.5"},
    {"macdfix", "macdfix.signal", "*macdfix.histogram"},
    {"macdfix", "macdfix.histogram:5", "*macdfix.signal:5"},
    {"accbands:9", "accbands.lower:9", "*accbands.upper:9"},
    // A line read with fewer arguments than the first is not its sibling.
    {"macdext.signal:8,1,21,0,5,2", "macdext:8,1,21", "macdext.histogram:8,1,21,0,5,2"},
    {"macdext.signal:8,1,21,0,5,2", "macdext.histogram:8,1,21,0,5,2", "*macdext:8,1,21"},
    // A line read while another stands current takes what it shares from
    // it; the lines neither is keep aside as from a combined sweep.
    {"macd", "macd.histogram", "*macd.signal"},
    {"kdj.d", "kdj.j", "*kdj.k"},
    {"ichimoku.tenkan", "ichimoku.kijun", "*ichimoku.senkou_a", "*ichimoku.senkou_b", "*ichimoku.chikou"},
    {"ichimoku.senkou_b", "ichimoku.tenkan", "*ichimoku.senkou_a", "*ichimoku.kijun", "*ichimoku.chikou"},
    {"stochrsi.k", "stochrsi.d"},
    {"stoch_momentum", "stoch_momentum.signal"},
    {"relative_vigor", "relative_vigor.signal"},
    {"dma:5,20", "dma.ama:5,20,7"},
    {"dkx", "dkx.ma:7"},
    // Two lines of one engine: the first read keeps the other from its pass.
    {"mama.fama", "*mama"},
    {"mama:0.3,0.1", "*mama.fama:0.3,0.1"},
    {"ht_phasor.quadrature", "*ht_phasor"},
    {"ht_phasor", "*ht_phasor.quadrature"},
    {"ht_sine", "*ht_sine.leadsine"},
    {"ht_sine.leadsine", "*ht_sine"},
    {"supertrend", "*supertrend.direction"},
    {"supertrend.direction:7,2.5", "*supertrend:7,2.5"},
    // A line of another argument set is not the pair's other line.
    {"mama:0.3,0.1", "mama.fama", "*mama", "*mama.fama:0.3,0.1"},
    // Other first reads between them keep what was kept.
    {"kdj.k", "boll.upper", "rsi:14", "kdj.d", "ma:5", "boll.lower", "*kdj.j", "*boll"},
};

const Storage kStorages[] = {Storage::F64, Storage::Mixed, Storage::F32};

TEST(SiblingMemo, AKeptSiblingIsTheColumnAndRecordOfItsOwnFirstRead) {
  for (const auto& reads : kReads)
    for (const Storage storage : kStorages)
      for (const int variant : {0, 1}) {
        const Bars b = test::random_bars(260, variant, 5 + variant);
        const size_t rows = 240;
        DataFrame f = frame_of(b, 0, rows, storage);
        for (const std::string& read : reads) {
          const bool kept = read[0] == '*';
          const std::string text = kept ? read.substr(1) : read;
          const std::string at = text + " storage " + std::to_string(static_cast<int>(storage)) + " variant " +
                                 std::to_string(variant);
          EXPECT_EQ(first_read(f, text), kept) << at << ": served from what was kept";
          // The same line evaluated alone over a frame of its own.
          const auto tree = tree_of(text);
          const std::string name = stringify::stringify(*tree);
          const DataFrame alone = frame_of(b, 0, rows, storage);
          exec_resume::Evaluation evaluated;
          ASSERT_TRUE(exec_resume::evaluate(alone, *exec_resume::plan_of(name).value(), nullptr, 0, 0, false, evaluated));
          const core::ComputedMeta want{name, std::move(evaluated.state), lookback::lookback(*tree).value(), rows, 0};
          EXPECT_TRUE(same_bits(values_of(*f.column(name).value()), values_of(*evaluated.rows))) << at;
          EXPECT_TRUE(same_record(*f.computed_record(name), want)) << at << ": the record differs";
        }
        EXPECT_TRUE(f.sibling_names().empty()) << reads[0] << ": every kept line was read";
        // Later bars refresh every line as they refresh each line cached alone.
        append_and_refresh(f, b, rows, rows + 3, storage);
        append_and_refresh(f, b, rows + 3, 260, storage);
        for (const auto& read : reads) {
          const std::string text = read[0] == '*' ? read.substr(1) : read;
          DataFrame alone = cached(b, rows, text, storage);
          append_and_refresh(alone, b, rows, rows + 3, storage);
          append_and_refresh(alone, b, rows + 3, 260, storage);
          const std::string name = stringify::stringify(*tree_of(text));
          EXPECT_TRUE(same_bits(values_of(*f.column(name).value()), values_of(*alone.column(name).value())))
              << text << ": refreshed after being kept aside";
          EXPECT_TRUE(same_record(*f.computed_record(name), *alone.computed_record(name))) << text;
        }
      }
}

// A long first read of one line of a pair keeps its states along the rows,
// and so does the other line it keeps aside: a later cut of the frame goes
// on from them for either line. Each is the state a first read over the
// rows before it leaves; the two lines share them. A frame whose columns
// are not float64 keeps none, as a line read alone over them keeps none.
TEST(SiblingMemo, APairsLongFirstReadKeepsBothLinesStatesAlongTheRows) {
  const char* texts[] = {"supertrend", "supertrend.direction:7,2.5", "mama", "mama.fama:0.3,0.1", "ht_sine",
                         "ht_sine.leadsine", "ht_phasor", "ht_phasor.quadrature"};
  for (const int variant : {0, 1})
    for (const Storage storage : {Storage::F64, Storage::F32}) {
      const Bars b = test::random_bars(3000, variant, 11 + variant);
      const DataFrame f = frame_of(b, 0, 3000, storage);
      for (const char* text : texts) {
        const std::string at = std::string(text) + " variant " + std::to_string(variant) + " storage " +
                               std::to_string(static_cast<int>(storage));
        const auto tree = tree_of(text);
        const std::string name = stringify::stringify(*tree);
        auto made = exec_resume::materialize(f, name, lookback::lookback(*tree).value(), false);
        ASSERT_TRUE(made.has_value()) << at;
        ASSERT_EQ(made->siblings.lines.size(), 1u) << at;
        const auto& own = made->record.history;
        const auto& other = made->siblings.lines[0].record.history;
        if (storage != Storage::F64) {
          EXPECT_TRUE(!own || own->trail.empty()) << at;
          EXPECT_TRUE(!other || other->trail.empty()) << at;
          continue;
        }
        ASSERT_TRUE(own && other) << at;
        ASSERT_GE(own->trail.size(), 3u) << at;
        ASSERT_EQ(own->trail.size(), other->trail.size()) << at;
        for (size_t k = 0; k < own->trail.size(); ++k) {
          const uint64_t row = own->trail.row(k);
          EXPECT_EQ(other->trail.row(k), row) << at;
          const auto a = own->trail.carry(k), o = other->trail.carry(k);
          EXPECT_TRUE(same_bits({a.begin(), a.end()}, {o.begin(), o.end()})) << at << " row " << row;
          const DataFrame head = frame_of(b, 0, row, storage);
          exec_resume::Evaluation evaluated;
          ASSERT_TRUE(exec_resume::evaluate(head, *exec_resume::plan_of(name).value(), nullptr, 0, 0, false, evaluated));
          ASSERT_EQ(evaluated.state.nodes.size(), 1u) << at << " row " << row;
          EXPECT_TRUE(same_bits({a.begin(), a.end()}, evaluated.state.nodes[0].carry)) << at << " row " << row;
        }
      }
    }
}

// A long first read of a line while another line of its command stands
// current keeps its states along the rows too, formed from those the
// current line kept where it is formed from that line (further apart where
// forming one costs more): a later cut of the frame goes on from them
// instead of walking from row 0. Each is the state a first read over the
// rows before it leaves.
TEST(SiblingMemo, ALineReadBesideACurrentOneKeepsItsStatesAlongTheRows) {
  const std::pair<const char*, const char*> reads[] = {
      {"kdj.k", "kdj.d"},       {"kdj.d", "kdj.k"},           {"kdj.k", "kdj.j"},
      {"macd", "macd.signal"},  {"macd.signal", "macd"},      {"macd", "macd.histogram"},
      {"macdfix", "macdfix.signal"}, {"macdext", "macdext.signal"}, {"macdext.signal", "macdext"},
      {"stoch.k", "stoch.d"},   {"stoch.d", "stoch.k"},       {"stochf.k", "stochf.d"},
      {"stochrsi.k", "stochrsi.d"}, {"stochrsi.d", "stochrsi.k"}, {"dma", "dma.ama"},
      {"dma.ama", "dma"},       {"stoch_momentum", "stoch_momentum.signal"}};
  constexpr size_t kRows = 5 * kernels::kFormedApart;
  for (const int variant : {0, 1}) {
    const Bars b = test::random_bars(kRows, variant, 21 + variant);
    for (const auto& [first, then] : reads) {
      const std::string at = std::string(then) + " beside " + first + " variant " + std::to_string(variant);
      DataFrame f = frame_of(b, 0, kRows);
      first_read(f, first);
      first_read(f, then);
      const std::string name = stringify::stringify(*tree_of(then));
      const core::ComputedMeta* rec = f.computed().find(name);
      ASSERT_NE(rec, nullptr) << at;
      ASSERT_TRUE(rec->history) << at;
      const auto& trail = rec->history->trail;
      ASSERT_GE(trail.size(), 4u) << at;
      // Every tenth state and the last two are checked (the rest are the
      // same rule at other rows).
      for (size_t k = 0; k < trail.size(); ++k) {
        if (k % 10 != 0 && k + 2 < trail.size()) continue;
        const uint64_t row = trail.row(k);
        const auto carry = trail.carry(k);
        exec_resume::Evaluation evaluated;
        ASSERT_TRUE(exec_resume::evaluate(frame_of(b, 0, row), *exec_resume::plan_of(name).value(), nullptr, 0, 0,
                                          false, evaluated));
        ASSERT_EQ(evaluated.state.nodes.size(), 1u) << at << " row " << row;
        EXPECT_TRUE(same_bits({carry.begin(), carry.end()}, evaluated.state.nodes[0].carry)) << at << " row " << row;
      }
    }
  }
}

// Every change to the frame between the first read and a sibling's drops
// what was kept: the sibling is then computed afresh over the changed frame.
struct Change {
  std::string name;
  void (*apply)(DataFrame& f, const Bars& b);
};

const Change kChanges[] = {
    {"a column written", [](DataFrame& f, const Bars&) {
       std::vector<double> c = values_of(*f.column("close").value());
       c[c.size() / 2] += 1.0;
       ASSERT_TRUE(f.set_column("close", Column::f64(std::move(c))));
     }},
    {"cells written", [](DataFrame& f, const Bars&) {
       ASSERT_TRUE(f.assign_positions(*f.column_pos("close"), std::vector<size_t>{3}, Column::f64({1.0})));
     }},
    {"a row appended", [](DataFrame& f, const Bars& b) { ASSERT_TRUE(f.append(frame_of(b, 100, 101))); }},
    {"a row appended in place", [](DataFrame& f, const Bars&) {
       std::vector<core::RowCell> cells(f.width(), core::RowCell{1.0});
       ASSERT_TRUE(f.append_row(cells, core::Index::range(1).slice(0, 1)));
     }},
    {"an alias set", [](DataFrame& f, const Bars&) { f.set_alias("c", "close"); }},
    {"the sweep's record dropped", [](DataFrame& f, const Bars&) { f.erase_computed(f.computed().begin()->key); }},
    {"another column's write", [](DataFrame& f, const Bars&) {
       ASSERT_TRUE(f.set_column("open", Column::f64(values_of(*f.column("open").value()))));
     }},
    {"a row reopened", [](DataFrame& f, const Bars&) { f.reopen_computed_row(f.height() - 1); }},
    {"a record set", [](DataFrame& f, const Bars&) { f.set_computed("other", core::ComputedMeta{"other", std::nullopt, 0, 0, 0}); }},
};

TEST(SiblingMemo, AnyChangeToTheFrameDropsWhatWasKept) {
  const Bars b = test::random_bars(101, 0, 9);
  for (const Change& change : kChanges) {
    DataFrame f = frame_of(b, 0, 100);
    first_read(f, "kdj.k");
    EXPECT_TRUE(f.sibling_names().empty()) << change.name << ": a first read keeps no unseen line";
    first_read(f, "kdj.d");
    ASSERT_EQ(f.sibling_names(), (std::vector<std::string>{"kdj.j"})) << change.name;
    change.apply(f, b);
    EXPECT_TRUE(f.sibling_names().empty()) << change.name;
    EXPECT_FALSE(f.adopt_sibling("kdj.j").value()) << change.name;
  }
}

TEST(SiblingMemo, CopiesDoNotShareWhatWasKept) {
  const Bars b = test::random_bars(100, 0, 9);
  DataFrame f = frame_of(b, 0, 100);
  first_read(f, "boll.upper");
  first_read(f, "boll.lower");
  const auto kept = f.sibling_names();
  ASSERT_EQ(kept.size(), 1u);
  DataFrame copy = f;
  EXPECT_TRUE(copy.sibling_names().empty());
  EXPECT_TRUE(f.clone().sibling_names().empty());
  EXPECT_TRUE(f.slice(0, 100).sibling_names().empty());
  DataFrame assigned = frame_of(b, 0, 100);
  first_read(assigned, "kdj.k");
  first_read(assigned, "kdj.d");
  assigned = f;
  EXPECT_TRUE(assigned.sibling_names().empty()) << "an assigned copy drops its own and takes none";
  EXPECT_EQ(f.sibling_names(), kept);
  // A sibling read on the copy is computed afresh and leaves the source's.
  EXPECT_FALSE(first_read(copy, "boll"));
  EXPECT_EQ(f.sibling_names(), kept);
  DataFrame moved = std::move(f);
  EXPECT_EQ(moved.sibling_names(), kept);
}

// Replacing a column is a write, also through a first read's method: what
// was kept is dropped.
TEST(SiblingMemo, AFirstReadThatReplacesAColumnDropsWhatWasKept) {
  const Bars b = test::random_bars(100, 0, 9);
  DataFrame f = frame_of(b, 0, 100);
  first_read(f, "kdj.k");
  first_read(f, "kdj.d");
  ASSERT_FALSE(f.sibling_names().empty());
  ASSERT_TRUE(f.add_first_read("open", Column::f64(std::vector<double>(100, 1.0)),
                               core::ComputedMeta{"open", std::nullopt, 0, 100, 0}, {}));
  EXPECT_TRUE(f.sibling_names().empty());
}

// A first read the frame refuses (a column of another length) changes
// nothing, and so keeps what was kept.
TEST(SiblingMemo, ARefusedFirstReadKeepsWhatWasKept) {
  const Bars b = test::random_bars(100, 0, 9);
  DataFrame f = frame_of(b, 0, 100);
  first_read(f, "kdj.k");
  first_read(f, "kdj.d");
  const auto kept = f.sibling_names();
  ASSERT_FALSE(kept.empty());
  EXPECT_FALSE(f.add_first_read("ma:3", Column::f64(std::vector<double>(99, 1.0)),
                                core::ComputedMeta{"ma:3", std::nullopt, 2, 99, 0}, {}));
  EXPECT_FALSE(f.column_pos("ma:3").has_value());
  EXPECT_EQ(f.sibling_names(), kept);
}

// A sibling whose name is already a column (read before, or a column of
// that name) is not kept: its own read finds the column.
TEST(SiblingMemo, ASiblingThatIsAlreadyAColumnIsNotKept) {
  const Bars b = test::random_bars(100, 0, 9);
  DataFrame f = frame_of(b, 0, 100);
  ASSERT_TRUE(f.set_column("kdj.d", Column::f64(std::vector<double>(100, 1.0))));
  first_read(f, "kdj.k");
  first_read(f, "kdj.j");
  EXPECT_TRUE(f.sibling_names().empty());
}

// Over a long frame a first read adds its own column and keeps aside at
// most the other line of a pair of one engine: a command of three lines or
// more keeps none of the lines its sweep gave beside the one read.
TEST(SiblingMemo, AFirstReadKeepsAtMostThePairsOtherLine) {
  const size_t rows = 10'000'000;
  std::vector<double> high(rows), low(rows), close(rows);
  double x = 100.0;
  for (size_t i = 0; i < rows; ++i) {
    x += std::sin(static_cast<double>(i) * 0.37) + 0.01 * std::cos(static_cast<double>(i) * 0.011);
    close[i] = x;
    high[i] = x + 0.5 + 0.25 * std::sin(static_cast<double>(i));
    low[i] = x - 0.5 - 0.25 * std::cos(static_cast<double>(i));
  }
  const DataFrame f = DataFrame::create({"high", "low", "close"}, {Column::f64(std::move(high)),
                                                                    Column::f64(std::move(low)),
                                                                    Column::f64(std::move(close))})
                          .value();
  const std::vector<std::pair<std::string, std::vector<std::string>>> reads = {
      {"pivot_points", {}},
      {"ichimoku.tenkan", {}},
      {"macd", {}},
      {"macd.signal", {}},
      {"boll.upper", {}},
      {"mama", {"mama.fama"}},
      {"ht_phasor.quadrature", {"ht_phasor"}},
      {"ht_sine", {"ht_sine.leadsine"}},
      {"supertrend.direction", {"supertrend"}},
  };
  for (const auto& [text, kept] : reads) {
    DataFrame g = f;
    EXPECT_FALSE(first_read(g, text)) << text;
    EXPECT_EQ(g.width(), f.width() + 1) << text;
    EXPECT_EQ(g.sibling_names(), kept) << text;
  }
}

}  // namespace
}  // namespace tarvo::directive::testing
