#pragma once
// The indicator table: one entry for every line of every indicator the
// directive language names ("macd" and "macd.signal" are two entries, and so
// is each candle pattern under "style"), in the style of the candle pattern
// table. An entry names its indicator's input series with their default
// columns, the parameters with their kinds, defaults and bounds, the
// lookback and the batch line; a resumable line's entry either names its
// walk (WALK or LINE in table.cpp: the walk driver gives its final state,
// resume and state size) or lists its hand-written final-state and resume
// forms with the state size and what a resume needs.
// Every entry point takes one argument order: the inputs in the entry's order
// and the arguments by parameter position (a `Call`); where a kernel's own
// order differs, the entry adapts it.
//
// An evaluator goes: bound command -> find_indicator(command, line) -> one
// series per input (the written operand, or the column default_column(input)
// when none is written; an Operand input must be written, a Flags input is
// read as truth values 0.0 / 1.0) -> one Arg per parameter (a TimeFrame text
// as its count of minutes) -> batch(call), a float or a bool line. After a
// full computation a resumable entry captures final_state(call); after new
// rows resume(call, {start, state, origin}) gives the rows from start on and
// the next state (or nothing, and the caller recomputes).
//
// Every form computes over the inputs' present tail: the rows from the first
// at which every input is present, as the line over those rows alone would,
// with the rows before it missing (false in a bool line). A batch under a
// ContinuedSeries (below) is the exception: it takes its rows as they are.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "compute/indicators/candles/candles.hpp"
#include "compute/kernels/resume.hpp"
#include "compute/kernels/saturating.hpp"

namespace tarvo::indicators {

using kernels::ResumeResult;
using kernels::ResumeState;
using Series = std::span<const double>;

// A short list held in place, so that table entries are constants.
template <class T, std::size_t N>
struct FixedList {
  std::array<T, N> items{};
  std::uint8_t count = 0;

  constexpr FixedList() = default;
  constexpr FixedList(std::initializer_list<T> l) {
    for (const T& x : l) items[count++] = x;
  }
  constexpr std::size_t size() const { return count; }
  constexpr bool empty() const { return count == 0; }
  constexpr const T& operator[](std::size_t k) const { return items[k]; }
  constexpr const T* begin() const { return items.data(); }
  constexpr const T* end() const { return items.data() + count; }
};

// Where an input comes from when the directive writes no operand for it.
enum class Input : std::uint8_t {
  Open, High, Low, Close, Volume,
  Operand,  // no default: the operand must be written
  Flags,    // no default, read as truth values (0.0 or 1.0 per bar)
};
// "open", "high", "low", "close", "volume"; empty for the other two.
std::string_view default_column(Input input);

enum class ParamKind : std::uint8_t {
  Count,      // an unsigned integer, mostly a period
  Int,        // a signed integer
  Real,       // a finite float
  MaType,     // a moving-average type code 0..8 (ma::by_type)
  TimeFrame,  // a time-frame text such as "1d", handed to the entry as minutes
};

// The rule a written argument must satisfy.
enum class Bound : std::uint8_t {
  AtLeast,        // Count >= umin
  Within,         // umin <= Count or MaType <= umax
  OneOf,          // Int in one_of
  IntAtLeast,     // Int >= imin
  Finite,         // any finite Real
  FiniteAtLeast,  // Real >= fmin
  FiniteAbove,    // Real > fmin
  RealWithin,     // fmin <= Real <= fmax
  AnyText,        // any TimeFrame text; the evaluator reads it
};

struct Param {
  std::string_view name{};
  ParamKind kind = ParamKind::Count;
  Bound bound = Bound::AtLeast;
  bool required = false;
  // The default, in the field of the kind: u for Count and MaType, i for Int,
  // f for Real; a TimeFrame has its text and, in i, its minutes.
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;
  std::string_view text{};
  // The bound's limits.
  std::uint64_t umin = 0, umax = 0;
  std::int64_t imin = 0;
  double fmin = 0.0, fmax = 0.0;
  FixedList<std::int64_t, 2> one_of{};
};

// One argument as an entry reads it: Count and MaType as uint64, Int and
// TimeFrame (minutes) as int64, Real as double.
using Arg = std::variant<std::uint64_t, std::int64_t, double>;

struct Indicator;

// The inputs and arguments of one call, in the entry's order.
struct Call {
  const Indicator& entry;
  std::span<const Series> inputs;
  std::span<const Arg> args;

  Series in(std::size_t k) const { return inputs[k]; }
  std::size_t n(std::size_t k) const;
  std::int64_t i(std::size_t k) const;
  double f(std::size_t k) const;
};

// A computed line: floats, or one byte per bar (0 or 1) for a bool line.
using Line = std::variant<std::vector<double>, std::vector<std::uint8_t>>;

// Where a resume starts: the first new row, the stored state, and the rows
// dropped from the front of the series since positions were first counted
// (the window-position lines, mama and the present-tail rule read it).
struct ResumeAt {
  std::size_t start;
  const ResumeState& state;
  std::size_t origin = 0;
  // A buffer whose storage the new state may be written to (a live bar's
  // resume, whose state replaces the one it goes on from): it may be the
  // state itself, which a kernel then reads in full before it writes.
  ResumeState* spare = nullptr;
};

using BatchFn = Line (*)(const Call&);
using FinalStateFn = std::optional<ResumeState> (*)(const Call&);
using ResumeFn = ResumeResult (*)(const Call&, const ResumeAt&);

enum class Resume : std::uint8_t {
  None,   // recomputed over a lookback slice after new rows
  Rows,   // each new row from the inputs alone; the state is the first present row
  State,  // continued from the state its final-state form captures
};

// The floats of a state: a fixed part, then a part that grows with the
// arguments (adxr, mass_index, stochrsi). What each holds is its walk's
// fields() (or, for a line without a walk, its kernel's state).
struct StateLayout {
  std::size_t floats = 0;
  std::size_t (*more)(const Call&) = nullptr;
};

// The smallest start a resume accepts (it declines below), and how many rows
// before start it reads.
struct ResumeNeeds {
  std::size_t first_start = 0;
  std::size_t reach = 0;
};

// Rows of warm-up, from the bound arguments: a fixed count, or a formula over
// the Count arguments at the positions `reads` names (bit k for #k). The
// formula works in 128 bits; lookback() saturates at the largest uint64.
// A walked line states neither where its walk's first value row is its
// lookback: it is read from the walk (Indicator::first_value), and `reads`
// names every Count and MaType parameter.
using Wide = unsigned __int128;
struct Lookback {
  bool stated = false;  // a count or a formula; else the walk's
  std::uint64_t rows = 0;
  std::uint8_t reads = 0;
  Wide (*formula)(const Wide* a) = nullptr;
};

// Two Count parameters whose values must not decrease (mavp's periods).
struct Ordered {
  std::int8_t low = -1, high = -1;
};

struct Indicator {
  std::string_view command{};  // lower case
  std::string_view line{};     // the canonical sub-command; empty for the main line
  FixedList<Input, 5> inputs{};
  FixedList<Param, 8> params{};
  Lookback lookback{};
  BatchFn batch = nullptr;
  bool flags = false;  // the line is bool
  Resume resume = Resume::None;
  FinalStateFn final_state = nullptr;  // Rows and State
  ResumeFn resume_from = nullptr;      // Rows and State
  StateLayout state{};
  bool positions = false;  // the values are row positions, counted from the caller's first row
  ResumeNeeds (*needs)(const Call&) = nullptr;  // none: {0, 0}
  // Whether its final state over any rows is taken from their last rows
  // alone (a window's), for c's arguments: the state after a row then costs
  // no walk over the rows before. Asked with rows, whether it is over those
  // (a walk that also searches them from the first may find it far). None:
  // never.
  bool (*recent_state)(const Call& c) = nullptr;
  // Its steps alternate on the bar's parity, counted from the first bar it
  // saw (the Hilbert engine's): it resumes only from a row of even position.
  bool alternates = false;
  // The row of the first value of its walk made over c's arguments and no
  // rows (set by WALK).
  std::uint64_t (*first_value)(const Call&) = nullptr;
  Ordered ordered{};
  const candles::PatternRow* pattern = nullptr;  // the candle pattern of a style line

  // The row's lookback for the Count arguments a (the positions `reads`
  // names; the others are not read). A lookback read from the walk makes it
  // over no rows with the other parameters at their defaults.
  std::uint64_t lookback_rows(std::span<const std::uint64_t> a) const;
  // True when args hold one value of the right kind for every parameter.
  bool accepts(std::span<const Arg> args) const;
  // The defaults as arguments; nothing when a parameter is required.
  std::optional<std::vector<Arg>> default_args() const;
  // The layout, then one slot the table adds to every state: the row at
  // which the inputs' present tail begins (-1 while none is present).
  std::size_t state_size(const Call& c) const {
    if (resume == Resume::Rows) return 1;
    if (resume != Resume::State) return 0;
    return kernels::sat::add(state.floats, state.more ? state.more(c) : 0, 1);
  }
  ResumeNeeds resume_needs(const Call& c) const { return needs ? needs(c) : ResumeNeeds{}; }
};

// While one is alive on this thread, the batch lines take their inputs as a
// series continued from rows before them and skip no leading missing row:
// the live engine hands a window line the last rows of a series whose
// present rows began earlier, where a missing value is an interior one.
class ContinuedSeries {
 public:
  ContinuedSeries();
  ~ContinuedSeries();
  ContinuedSeries(const ContinuedSeries&) = delete;
  ContinuedSeries& operator=(const ContinuedSeries&) = delete;

 private:
  bool was_;
};

// The row at which the inputs' present tail begins (their shortest length
// when no row has every input), and a line over that tail padded in front as
// the batch lines give it (row positions moved to the caller's numbering).
std::size_t present_row(std::span<const Series> in);
Line pad_to_present(const Indicator& e, Line tail, std::size_t p);

// Every entry, in the directive's order: the command rows (style's bullish
// and bearish lines among them), then style's 61 patterns.
std::span<const Indicator> indicator_table();

// The directive's commands, in the order of their first entries above.
std::span<const std::string_view> command_names();

// The entry of a command's line (empty for the main line), or null.
const Indicator* find_indicator(std::string_view command, std::string_view line = {});

}  // namespace tarvo::indicators
