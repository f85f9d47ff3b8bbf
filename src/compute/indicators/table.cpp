#include "compute/indicators/table.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/bands/walks.hpp"
#include "compute/indicators/cycle/cycle.hpp"
#include "compute/indicators/cycle/mama.hpp"
#include "compute/indicators/cycle/walks.hpp"
#include "compute/indicators/ma/cascade.hpp"
#include "compute/indicators/ma/kama.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/ma/mavp_walk.hpp"
#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/ma/typed_walk.hpp"
#include "compute/indicators/ma/walks.hpp"
#include "compute/indicators/ma/window_walks.hpp"
#include "compute/indicators/momentum/average_walks.hpp"
#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/momentum/walks.hpp"
#include "compute/indicators/oscillators/dpo_walk.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/stoch_walks.hpp"
#include "compute/indicators/oscillators/stochastic.hpp"
#include "compute/indicators/oscillators/walks.hpp"
#include "compute/indicators/statistic/counted.hpp"
#include "compute/indicators/statistic/stretches.hpp"
#include "compute/indicators/statistic/statistic.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/indicators/sweeps.hpp"
#include "compute/indicators/transform/transform.hpp"
#include "compute/indicators/trend/directional.hpp"
#include "compute/indicators/trend/macd.hpp"
#include "compute/indicators/trend/sar.hpp"
#include "compute/indicators/trend/trend.hpp"
#include "compute/indicators/trend/walks.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/indicators/volatility/walks.hpp"
#include "compute/indicators/volume/flow.hpp"
#include "compute/indicators/volume/volume.hpp"
#include "compute/indicators/volume/walks.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/walk.hpp"
#include "compute/window/window.hpp"

namespace tarvo::indicators {
namespace {

namespace counted = statistic::counted;

constexpr Input O = Input::Open, H = Input::High, L = Input::Low, C = Input::Close, V = Input::Volume;

// Parameters, by the rule a written value must satisfy.
constexpr Param period(std::string_view name, std::uint64_t min = 1) {
  return {.name = name, .kind = ParamKind::Count, .bound = Bound::AtLeast, .required = true, .umin = min};
}
constexpr Param period(std::string_view name, std::uint64_t def, std::uint64_t min) {
  return {.name = name, .kind = ParamKind::Count, .bound = Bound::AtLeast, .u = def, .umin = min};
}
constexpr Param period_within(std::string_view name, std::uint64_t lo, std::uint64_t hi) {
  return {.name = name, .kind = ParamKind::Count, .bound = Bound::Within, .required = true, .umin = lo, .umax = hi};
}
constexpr Param matype(std::string_view name) {
  return {.name = name, .kind = ParamKind::MaType, .bound = Bound::Within, .umax = ma::kMaTypes - 1};
}
constexpr Param real(std::string_view name, double def) {
  return {.name = name, .kind = ParamKind::Real, .bound = Bound::Finite, .f = def};
}
constexpr Param real_at_least(std::string_view name, double def, double min) {
  return {.name = name, .kind = ParamKind::Real, .bound = Bound::FiniteAtLeast, .f = def, .fmin = min};
}
constexpr Param real_above(std::string_view name, double def, double min) {
  return {.name = name, .kind = ParamKind::Real, .bound = Bound::FiniteAbove, .f = def, .fmin = min};
}
constexpr Param real_within(std::string_view name, double def, double lo, double hi) {
  return {.name = name, .kind = ParamKind::Real, .bound = Bound::RealWithin, .f = def, .fmin = lo, .fmax = hi};
}
constexpr Param integer_at_least(std::string_view name, std::int64_t def, std::int64_t min) {
  return {.name = name, .kind = ParamKind::Int, .bound = Bound::IntAtLeast, .i = def, .imin = min};
}
constexpr Param one_of(std::string_view name, std::int64_t def, FixedList<std::int64_t, 2> values) {
  return {.name = name, .kind = ParamKind::Int, .bound = Bound::OneOf, .i = def, .one_of = values};
}
// The default text with its minutes ("1d" is 1440).
constexpr Param time_frame(std::string_view name, std::string_view def, std::int64_t minutes) {
  return {.name = name, .kind = ParamKind::TimeFrame, .bound = Bound::AnyText, .i = minutes, .text = def};
}

// Lookbacks: a fixed count, or a formula over the arguments it reads.
constexpr Wide dec(Wide v) { return v == 0 ? 0 : v - 1; }
Wide ma_lb(Wide n, Wide type) {
  return ma::type_lookback(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(type));
}
constexpr Lookback fixed(std::uint64_t rows) { return {.stated = true, .rows = rows}; }
#define LOOKBACK(mask, ...) \
  Lookback{.stated = true, .reads = (mask), .formula = [](const Wide* a) -> Wide { return __VA_ARGS__; }}
constexpr std::uint8_t A0 = 1, A1 = 2, A2 = 4, A3 = 8, A4 = 16, A5 = 32;
constexpr Lookback kPeriodLess1 = LOOKBACK(A0, dec(a[0]));
constexpr Lookback kPeriod = LOOKBACK(A0, a[0]);

// Every line is computed over its inputs' present tail: the rows from the
// first at which every input is present, as if the series began there, with
// the rows before it missing. An indicator of an indicator then starts at
// its operand's first value instead of carrying the operand's warm-up NaN
// into its running state. Finding the row is one scan that stops at the
// first present row, so a series without leading gaps costs nothing more.

// The length every input has.
std::size_t shortest(std::span<const Series> in) {
  if (in.empty()) return 0;
  std::size_t len = in[0].size();
  for (const Series& s : in) len = std::min(len, s.size());
  return len;
}

// The first row from `from` on at which every input is present, or the
// shortest length when there is none.
std::size_t first_present(std::span<const Series> in, std::size_t from = 0) {
  const std::size_t len = shortest(in);
  for (std::size_t i = from; i < len; ++i) {
    bool all = true;
    for (const Series& s : in) all = all && !std::isnan(s[i]);
    if (all) return i;
  }
  return len;
}

// The inputs from a row on, held in place (an entry has at most five).
struct Tail {
  std::array<Series, 5> part{};
  std::size_t count = 0;

  Tail(std::span<const Series> in, std::size_t from) : count(std::min(in.size(), part.size())) {
    for (std::size_t k = 0; k < count; ++k) part[k] = in[k].subspan(std::min(from, in[k].size()));
  }
  Call call(const Call& c) const { return Call{c.entry, std::span<const Series>(part.data(), count), c.args}; }
};

// Values that are row positions count from the caller's first row: the
// tail's positions move by `shift`.
void shift_positions(const Indicator& e, std::vector<double>& v, std::size_t shift) {
  if (!e.positions || shift == 0) return;
  for (double& x : v) x += static_cast<double>(shift);
}

// A line over the tail from row p in the caller's rows: p missing rows in
// front (false for a bool line, as in its warm-up).
Line padded(const Indicator& e, Line tail, std::size_t p) {
  if (auto* v = std::get_if<std::vector<double>>(&tail)) {
    shift_positions(e, *v, p);
    v->insert(v->begin(), p, std::numeric_limits<double>::quiet_NaN());
  } else {
    auto& b = std::get<std::vector<std::uint8_t>>(tail);
    b.insert(b.begin(), p, std::uint8_t{0});
  }
  return tail;
}

// Set while a ContinuedSeries lives: the batch takes its rows as they are,
// a leading missing row being an interior one of a longer series.
thread_local bool t_continued = false;

Line batch_on_tail(const Call& c, BatchFn batch) {
  if (t_continued) return batch(c);
  const std::size_t p = first_present(c.inputs);
  if (p == 0) return batch(c);
  return padded(c.entry, batch(Tail(c.inputs, p).call(c)), p);
}

// A state carries one slot after the kernel's own: the first present row,
// counted like a resume's origin, or kNonePresent while no row is present.
constexpr double kNonePresent = -1.0;

std::optional<ResumeState> final_on_tail(const Call& c, FinalStateFn final_state) {
  const std::size_t len = shortest(c.inputs), p = first_present(c.inputs);
  auto st = p == 0 ? final_state(c) : final_state(Tail(c.inputs, p).call(c));
  if (st) st->push_back(p < len ? static_cast<double>(p) : kNonePresent);
  return st;
}

// The first present row a state holds must be a row that state has seen.
bool seen_row(double slot, const ResumeAt& r) {
  // Within those bounds the slot converts to an integer exactly when whole.
  return slot >= 0.0 && slot <= static_cast<double>(r.origin) + static_cast<double>(r.start) &&
         slot == static_cast<double>(static_cast<std::uint64_t>(slot));
}

// The tail's rows from `start` on by its batch, and its final state with
// its first present row `p`, where `given` (a state of `size` floats) is the
// state its rows before `start` leave; else none.
ResumeResult afresh(const Call& tail, std::size_t start, const ResumeState& given, std::size_t size, std::size_t p) {
  Tail before(tail.inputs, 0);
  for (std::size_t k = 0; k < before.count; ++k) before.part[k] = before.part[k].first(start);
  auto was = tail.entry.final_state(before.call(tail));
  if (!was || was->size() != size || was->back() != 0.0 ||
      !std::equal(was->begin(), was->end() - 1, given.begin(), [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
      }))
    return std::nullopt;
  auto st = tail.entry.final_state(tail);
  if (!st || st->size() != size) return std::nullopt;
  st->back() = static_cast<double>(p);
  Line line = tail.entry.batch(tail);
  auto* out = std::get_if<std::vector<double>>(&line);
  if (!out || start > out->size()) return std::nullopt;
  out->erase(out->begin(), out->begin() + static_cast<std::ptrdiff_t>(start));
  shift_positions(tail.entry, *out, p);
  return kernels::Resumed{std::move(*out), std::move(*st)};
}

// A kernel resumes only from some rows into its series (a Hilbert trend's
// from its 50th): over an operand that starts late, a state short of them
// stands rows past the operand's warm-up. Handed the tail from its first row
// (no row before it present), the state its rows leave goes on by the tail's
// batch: those rows are every row the line has seen. Apart from the resume,
// which a live bar takes.
[[gnu::noinline]] ResumeResult afresh_short(const Call& c, std::size_t skip, std::size_t start,
                                            const ResumeState& given, std::size_t size, std::size_t p) {
  if (start >= c.entry.resume_needs(c).first_start || first_present(c.inputs) != skip) return std::nullopt;
  const Tail tail(c.inputs, skip);
  return afresh(tail.call(c), start, given, size, p);
}

ResumeResult resume_on_tail(const Call& c, const ResumeAt& r, ResumeFn resume) {
  // A layout that grows with the arguments is counted by making its walk,
  // which costs more than a live bar's step: the state is taken at its own
  // length, and the state the walk hands back (of the layout's length, one
  // float short of the slot) confirms it.
  const bool grows = c.entry.state.more != nullptr;
  const std::size_t size = grows ? r.state.size() : c.entry.state_size(c), len = shortest(c.inputs);
  if (size == 0 || r.state.size() < size || r.start > len) return std::nullopt;
  const double slot = r.state[size - 1];
  if (slot == kNonePresent) {
    // No row before start was present: the tail begins at the first present
    // row from start on, and the rows from start are computed afresh.
    if (grows && size != c.entry.state_size(c)) return std::nullopt;
    if (first_present(c.inputs, r.start) == len)
      return kernels::Resumed{kernels::nan_vector(len - r.start), r.state};
    const Tail from_start(c.inputs, r.start);
    const Call rest = from_start.call(c);
    auto st = c.entry.final_state(rest);
    if (!st || st->back() < 0.0) return std::nullopt;
    st->back() += static_cast<double>(r.start) + static_cast<double>(r.origin);
    auto out = std::get<std::vector<double>>(c.entry.batch(rest));
    shift_positions(c.entry, out, r.start + r.origin);
    return kernels::Resumed{std::move(out), std::move(*st)};
  }
  if (!seen_row(slot, r)) return std::nullopt;
  const auto p = static_cast<std::size_t>(slot);
  const std::size_t skip = p > r.origin ? p - r.origin : 0, origin = r.origin > p ? r.origin - p : 0;
  if (skip > r.start) return std::nullopt;
  // Every kernel reads its slots from the front: the state goes as it is,
  // the slot after them unread.
  auto res = resume(Tail(c.inputs, skip).call(c), ResumeAt{r.start - skip, r.state, origin, r.spare});
  if (!res) [[unlikely]]
    return origin == 0 ? afresh_short(c, skip, r.start - skip, r.state, size, p) : std::nullopt;
  if (grows && res->second.size() != size - 1) return std::nullopt;
  shift_positions(c.entry, res->first, p);
  // A kernel may hand back the state it was given, slot and all.
  res->second.resize(size - 1);
  res->second.push_back(slot);
  return res;
}

// A line computed row by row keeps one slot: the first present row, as
// above. An empty state (from a record older than the slot) falls back to
// finding that row in the rows handed.
ResumeResult rows_on_tail(const Call& c, const ResumeAt& r, ResumeFn resume) {
  const std::size_t len = shortest(c.inputs);
  if (r.start > len || r.state.size() > 1) return std::nullopt;
  // q: the handed row the tail begins at (0 when it began before them).
  std::size_t q = 0;
  double slot = kNonePresent;
  if (r.state.empty() || r.state[0] == kNonePresent) {
    // No row before start was present (or it is not known): look from start.
    q = first_present(c.inputs, r.state.empty() ? 0 : r.start);
    if (q < len) slot = static_cast<double>(r.origin) + static_cast<double>(q);
  } else {
    slot = r.state[0];
    if (!seen_row(slot, r)) return std::nullopt;
    const auto p = static_cast<std::size_t>(slot);
    q = p > r.origin ? p - r.origin : 0;
  }
  ResumeResult res;
  if (q >= len) {
    res = kernels::Resumed{kernels::nan_vector(len - r.start), ResumeState{}};
  } else if (q == 0) {
    res = resume(c, ResumeAt{r.start, ResumeState{}, r.origin});
  } else {
    res = resume(Tail(c.inputs, q).call(c), ResumeAt{r.start > q ? r.start - q : 0, ResumeState{}, 0});
    if (res && q > r.start)
      res->first.insert(res->first.begin(), q - r.start, std::numeric_limits<double>::quiet_NaN());
  }
  if (res) res->second.assign(1, slot);
  return res;
}

// The entry points of a line, its inputs and arguments as `c`, a resume's
// start, state and origin as `r`; each over the present tail.
#define BATCH(...) \
  [](const Call& c0) -> Line { return batch_on_tail(c0, [](const Call& c) -> Line { return __VA_ARGS__; }); }
#define FINAL(...) \
  [](const Call& c0) -> std::optional<ResumeState> { \
    return final_on_tail(c0, [](const Call& c) -> std::optional<ResumeState> { return __VA_ARGS__; }); \
  }
#define RESUME(...) \
  [](const Call& c0, const ResumeAt& r0) -> ResumeResult { \
    return resume_on_tail(c0, r0, [](const Call& c, const ResumeAt& r) -> ResumeResult { return __VA_ARGS__; }); \
  }
#define NEEDS(first, reach) []([[maybe_unused]] const Call& c) -> ResumeNeeds { return {(first), (reach)}; }

// A line continued by its walk: WALK(make), `make` the walk over c's inputs
// and arguments. The final state, the resume, the state's layout, the rows a
// resume needs and whether the values are row positions all come from the
// one walk, by the members and markers listed at the top of kernels/walk.hpp.
// What the layout and the needs ask of it is asked of the walk over no rows
// (the evaluator asks before it has any), and so is the lookback: the row of
// its first value (first_value). An entry states its lookback where that row
// is not it: a walk that finds its first value among its rows (a seed, the
// first present value of an average's part) tells nothing over none, and some
// formulas ignore a larger argument (said at the entry).
template <class Make>
using WalkOf = std::invoke_result_t<Make, const Call&>;

// c's arguments over no rows.
Call no_rows(const Call& c) {
  static constexpr std::array<Series, 5> kNoRows{};
  return Call{c.entry, kNoRows, c.args};
}
template <class Make>
ResumeNeeds walk_needs(const Call& c, Make make) {
  const auto w = make(no_rows(c));
  return {kernels::walk::first_start(w), w.reach()};
}
// The walk's run-time floats for c's arguments (asked for the layout, not
// by a live bar's resume).
template <class Make>
std::size_t walk_more(const Call& c) {
  return Make{}(no_rows(c)).more();
}
template <class Make>
constexpr StateLayout walk_layout() {
  using W = WalkOf<Make>;
  constexpr std::size_t floats = kernels::walk::kFloats<W>;
  if constexpr (kernels::walk::MoreFloats<W>) return {.floats = floats, .more = walk_more<Make>};
  else return {.floats = floats};
}
// A window walk that settles by the driver's schedule takes its final state
// from its last rows, where it renews from its window's rows alone (its own
// renew says so by kRenewsFromWindow: some walk every row); one with a settle
// of its own may walk every row, unless it says otherwise for its arguments
// (settles_from_window()).
template <class W>
constexpr bool settles_from_window =
    kernels::walk::Window<W> && !requires(W& w) { w.settle(); } &&
    (!requires(W& w, std::size_t b) { w.renew(b); } || requires { requires W::kRenewsFromWindow; });
template <class W>
bool settles_from_window_of(const W& w) {
  if constexpr (requires { w.settles_from_window(); }) return w.settles_from_window();
  else return settles_from_window<W>;
}
// The same over c's rows where it has any: a walk whose renew also searches
// its rows from the first for a row (settles_near()) says over the present
// tail whether that search ends near it.
template <class Make>
bool recent_over(const Call& c, Make make) {
  if (!settles_from_window_of(make(no_rows(c)))) return false;
  if constexpr (requires(WalkOf<Make>& w) { w.settles_near(); }) {
    if (c.inputs.empty()) return true;
    const std::size_t p = first_present(c.inputs);
    if (p >= shortest(c.inputs)) return true;
    return make(Tail(c.inputs, p).call(c)).settles_near();
  }
  return true;
}
// A Hilbert line's engine steps on the parity of its bar.
template <class W>
constexpr bool kAlternates = false;
template <class T>
constexpr bool kAlternates<cycle::HtWalk<T>> = true;
#define WALK(...) \
  .resume = Resume::State, .final_state = FINAL(kernels::walk::final_state(__VA_ARGS__)), \
  .resume_from = \
      RESUME(kernels::walk::built_resume([&] { return __VA_ARGS__; }, r.start, r.origin, r.state, r.spare)), \
  .state = walk_layout<decltype([](const Call& c) { return __VA_ARGS__; })>(), \
  .positions = kernels::walk::Positions<WalkOf<decltype([](const Call& c) { return __VA_ARGS__; })>>, \
  .needs = [](const Call& c0) -> ResumeNeeds { \
    return walk_needs(c0, [](const Call& c) { return __VA_ARGS__; }); \
  }, \
  .recent_state = [](const Call& c0) { \
    return recent_over(c0, [](const Call& c) { return __VA_ARGS__; }); \
  }, \
  .alternates = kAlternates<WalkOf<decltype([](const Call& c) { return __VA_ARGS__; })>>, \
  .first_value = [](const Call& c0) -> std::uint64_t { \
    return kernels::walk::shows([](const Call& c) { return __VA_ARGS__; }(no_rows(c0))); \
  }
// A walked line whose batch kernel takes the walk's own arguments:
// LINE(kernel, make, arguments...), the arguments written once for both.
#define LINE(kernel, make, ...) .batch = BATCH(kernel(__VA_ARGS__)), WALK(make(__VA_ARGS__))
// A walked line whose walk forms its batch itself (batch()): WALKED(make,
// arguments...).
#define WALKED(make, ...) .batch = BATCH(make(__VA_ARGS__).batch()), WALK(make(__VA_ARGS__))

// The rows that compute each new bar from the inputs alone keep only the
// first present row, whatever the arguments.
std::optional<ResumeState> no_state(const Call& c) {
  return final_on_tail(c, [](const Call&) -> std::optional<ResumeState> { return ResumeState{}; });
}

// Resumes a stateless line by computing it over the rows from `from` on
// (the rows a new bar reads) and keeping those from start on.
template <class F>
ResumeResult rows_from(const Call& c, const ResumeAt& r, std::size_t reach, F batch) {
  std::size_t len = c.in(0).size();
  for (const Series& s : c.inputs) len = std::min(len, s.size());
  if (r.start > len) return std::nullopt;
  const std::size_t from = r.start > reach ? r.start - reach : 0;
  // At most five inputs: held in place, not allocated.
  std::array<Series, 5> part{};
  const std::size_t count = std::min(c.inputs.size(), part.size());
  for (std::size_t k = 0; k < count; ++k) part[k] = c.inputs[k].subspan(from, len - from);
  std::vector<double> out = batch(std::span<const Series>(part.data(), count));
  if (r.start != from) out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(r.start - from));
  return kernels::Resumed{std::move(out), ResumeState{}};
}
#define ROWS(reach, ...) \
  [](const Call& c0, const ResumeAt& r0) -> ResumeResult { \
    return rows_on_tail(c0, r0, [](const Call& c, const ResumeAt& r) -> ResumeResult { \
      return rows_from(c, r, (reach), [&c](std::span<const Series> s) { return __VA_ARGS__; }); \
    }); \
  }

// A fixed layout of a line without a walk.
constexpr StateLayout slots(std::size_t floats) { return {.floats = floats}; }

// n - 1, or 0 for n 0.
constexpr std::size_t below(std::size_t n) { return n ? n - 1 : 0; }

std::vector<std::uint8_t> truth(Series x) {
  std::vector<std::uint8_t> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = x[i] != 0.0;
  return out;
}

// The running moments of windows beyond 64 rows go on from the block before
// the new row's: up to two windows less a row before it.
constexpr std::size_t moment_reach(std::size_t n) {
  if (n <= window::kTwoPassRows) return below(n);
  return kernels::sat::less1(kernels::sat::mul(2, n));
}

// A lookback read from the walk reads every Count and MaType argument.
template <std::size_t N>
constexpr std::array<Indicator, N> walk_lookbacks(std::array<Indicator, N> rows) {
  for (Indicator& e : rows)
    if (!e.lookback.stated)
      for (std::size_t k = 0; k < e.params.size(); ++k)
        if (e.params[k].kind == ParamKind::Count || e.params[k].kind == ParamKind::MaType)
          e.lookback.reads |= static_cast<std::uint8_t>(1u << k);
  return rows;
}

constexpr auto kIndicators = walk_lookbacks(std::to_array<Indicator>({
    // Moving averages.
    {.command = "ma", .inputs = {C}, .params = {period("period"), matype("matype")},
     .lookback = LOOKBACK(A0 | A1, ma_lb(a[0], a[1])),
     WALKED(ma::TypedWalk, c.in(0), c.n(0), c.n(1))},
    {.command = "ema", .inputs = {C}, .params = {period("period")}, .lookback = kPeriodLess1,
     LINE(ma::ema, ma::ema_walk, c.in(0), c.n(0))},
    {.command = "smma", .inputs = {C}, .params = {period("period")}, .lookback = kPeriodLess1,
     LINE(ma::smma, ma::smma_walk, c.in(0), c.n(0))},
    // The lookbacks of apo and ppo read the slow average alone, though a longer
    // fast one shows later.
    {.command = "apo", .inputs = {C},
     .params = {period("fast_period", 12, 1), period("slow_period", 26, 1), matype("matype")},
     .lookback = LOOKBACK(A1 | A2, ma_lb(a[1], a[2])),
     LINE(momentum::apo, momentum::apo_walk, c.in(0), c.n(0), c.n(1), c.n(2))},
    {.command = "ppo", .inputs = {C},
     .params = {period("fast_period", 12, 1), period("slow_period", 26, 1), matype("matype")},
     .lookback = LOOKBACK(A1 | A2, ma_lb(a[1], a[2])),
     LINE(momentum::ppo, momentum::ppo_walk, c.in(0), c.n(0), c.n(1), c.n(2))},
    {.command = "macdext", .inputs = {C},
     .params = {period("fast_period", 12, 1), matype("fast_matype"), period("slow_period", 26, 1),
                matype("slow_matype")},
     .lookback = LOOKBACK(A0 | A1 | A2 | A3, std::max(ma_lb(a[0], a[1]), ma_lb(a[2], a[3]))),
     LINE(trend::macdext, trend::macdext_walk, c.in(0), c.n(0), c.n(1), c.n(2), c.n(3))},
    {.command = "macdext", .line = "histogram", .inputs = {C},
     .params = {period("fast_period", 12, 1), matype("fast_matype"), period("slow_period", 26, 1),
                matype("slow_matype"), period("signal_period", 9, 1), matype("signal_matype")},
     .lookback = LOOKBACK(A0 | A1 | A2 | A3 | A4 | A5,
                          std::max(ma_lb(a[0], a[1]), ma_lb(a[2], a[3])) + ma_lb(a[4], a[5])),
     LINE(trend::macdext_histogram, trend::macdext_signal_walk<true>,
          c.in(0), c.n(0), c.n(1), c.n(2), c.n(3), c.n(4), c.n(5))},
    {.command = "macdext", .line = "signal", .inputs = {C},
     .params = {period("fast_period", 12, 1), matype("fast_matype"), period("slow_period", 26, 1),
                matype("slow_matype"), period("signal_period", 9, 1), matype("signal_matype")},
     .lookback = LOOKBACK(A0 | A1 | A2 | A3 | A4 | A5,
                          std::max(ma_lb(a[0], a[1]), ma_lb(a[2], a[3])) + ma_lb(a[4], a[5])),
     LINE(trend::macdext_signal, trend::macdext_signal_walk<false>,
          c.in(0), c.n(0), c.n(1), c.n(2), c.n(3), c.n(4), c.n(5))},
    // MACD with its periods fixed at 12 and 26.
    {.command = "macdfix", .inputs = {C}, .lookback = fixed(25), LINE(trend::macd, trend::MacdWalk, c.in(0), 12, 26)},
    {.command = "macdfix", .line = "histogram", .inputs = {C}, .params = {period("signal_period", 9, 1)},
     .lookback = LOOKBACK(A0, a[0] + 24), LINE(trend::macd_histogram, trend::MacdHistWalk, c.in(0), 12, 26, c.n(0))},
    {.command = "macdfix", .line = "signal", .inputs = {C}, .params = {period("signal_period", 9, 1)},
     .lookback = LOOKBACK(A0, a[0] + 24), LINE(trend::macd_signal, trend::MacdSignalWalk, c.in(0), 12, 26, c.n(0))},
    {.command = "wma", .inputs = {C}, .params = {period("period")}, LINE(ma::wma, ma::wma_walk, c.in(0), c.n(0))},
    {.command = "dema", .inputs = {C}, .params = {period("period")}, .lookback = LOOKBACK(A0, 2 * dec(a[0])),
     LINE(ma::dema, ma::dema_walk, c.in(0), c.n(0))},
    {.command = "tema", .inputs = {C}, .params = {period("period")}, .lookback = LOOKBACK(A0, 3 * dec(a[0])),
     LINE(ma::tema, ma::tema_walk, c.in(0), c.n(0))},
    {.command = "trima", .inputs = {C}, .params = {period("period")}, .lookback = kPeriodLess1,
     LINE(ma::trima, ma::TrimaLineWalk, c.in(0), c.n(0))},
    // The state does not hold the volume factor: the resume takes it again.
    {.command = "t3", .inputs = {C}, .params = {period("period"), real_within("vfactor", 0.7, 0.0, 1.0)},
     .lookback = LOOKBACK(A0, 6 * dec(a[0])), LINE(ma::t3, ma::t3_walk, c.in(0), c.n(0), c.f(1))},
    {.command = "kama", .inputs = {C}, .params = {period("period")},
     LINE(ma::kama, ma::kama_line_walk, c.in(0), c.n(0))},
    // The state: the average's type code, the state of the average of each
    // period, then the inputs the longest period keeps.
    {.command = "mavp", .inputs = {C, Input::Operand},
     .params = {period_within("min_period", 1, 100000), period_within("max_period", 1, 100000), matype("matype")},
     .lookback = LOOKBACK(A1 | A2, ma_lb(a[1], a[2])),
     .batch = BATCH(ma::mavp(c.in(0), c.in(1), c.n(0), c.n(1), c.n(2))), .resume = Resume::State,
     .final_state = FINAL(ma::mavp_final_state(c.in(0), c.in(1), c.n(0), c.n(1), c.n(2))),
     .resume_from = RESUME(ma::mavp_resume(c.in(0), c.in(1), c.n(0), c.n(1), c.n(2), r.start, r.origin, r.state)),
     .state = {.floats = kernels::walk::kFloats<ma::MavpSma>,
               .more = [](const Call& c) { return ma::mavp_state_more(c.n(0), c.n(1), c.n(2)); }},
     // The simple, weighted and triangular parts settle from their last rows.
     .recent_state = [](const Call& c) { return c.n(2) == 0 || c.n(2) == 2 || c.n(2) == 5; },
     .ordered = {0, 1}},
    // Parabolic stops.
    {.command = "sar", .inputs = {H, L},
     .params = {real_at_least("acceleration", 0.02, 0.0), real_at_least("maximum", 0.2, 0.0)},
     .lookback = fixed(1), LINE(trend::sar, trend::sar_walk, c.in(0), c.in(1), c.f(0), c.f(1))},
    // The resume does not read the start value: the state holds the position.
    {.command = "sarext", .inputs = {H, L},
     .params = {real("start_value", 0.0), real_at_least("offset_on_reverse", 0.0, 0.0),
                real_at_least("accel_init_long", 0.02, 0.0), real_at_least("accel_long", 0.02, 0.0),
                real_at_least("accel_max_long", 0.2, 0.0), real_at_least("accel_init_short", 0.02, 0.0),
                real_at_least("accel_short", 0.02, 0.0), real_at_least("accel_max_short", 0.2, 0.0)},
     .lookback = fixed(1),
     LINE(trend::sarext, trend::sarext_walk,
          c.in(0), c.in(1), c.f(0), c.f(1), c.f(2), c.f(3), c.f(4), c.f(5), c.f(6), c.f(7))},
    // Bands.
    {.command = "accbands", .inputs = {C}, .params = {period("period", 20, 1)}, .lookback = kPeriodLess1,
     LINE(bands::accbands_middle, bands::walks::mean_walk, c.in(0), c.n(0))},
    {.command = "accbands", .line = "lower", .inputs = {H, L}, .params = {period("period", 20, 1)},
     .lookback = kPeriodLess1,
     LINE(bands::accbands_line, bands::walks::accbands_walk, c.in(0), c.in(1), c.n(0), false)},
    {.command = "accbands", .line = "upper", .inputs = {H, L}, .params = {period("period", 20, 1)},
     .lookback = kPeriodLess1,
     LINE(bands::accbands_line, bands::walks::accbands_walk, c.in(0), c.in(1), c.n(0), true)},
    {.command = "macd", .inputs = {C}, .params = {period("fast_period", 12, 1), period("slow_period", 26, 1)},
     .lookback = LOOKBACK(A0 | A1, dec(std::max(a[0], a[1]))),
     LINE(trend::macd, trend::MacdWalk, c.in(0), c.n(0), c.n(1))},
    {.command = "macd", .line = "histogram", .inputs = {C},
     .params = {period("fast_period", 12, 1), period("slow_period", 26, 1), period("signal_period", 9, 1)},
     .lookback = LOOKBACK(A0 | A1 | A2, dec(dec(std::max(a[0], a[1]) + a[2]))),
     LINE(trend::macd_histogram, trend::MacdHistWalk, c.in(0), c.n(0), c.n(1), c.n(2))},
    {.command = "macd", .line = "signal", .inputs = {C},
     .params = {period("fast_period", 12, 1), period("slow_period", 26, 1), period("signal_period", 9, 1)},
     .lookback = LOOKBACK(A0 | A1 | A2, dec(dec(std::max(a[0], a[1]) + a[2]))),
     LINE(trend::macd_signal, trend::MacdSignalWalk, c.in(0), c.n(0), c.n(1), c.n(2))},
    // The main line of boll is the simple average of accbands.
    {.command = "boll", .inputs = {C}, .params = {period("period", 20, 1)}, .lookback = kPeriodLess1,
     LINE(bands::accbands_middle, bands::walks::mean_walk, c.in(0), c.n(0))},
    {.command = "boll", .line = "lower", .inputs = {C}, .params = {period("period", 20, 1), real("k", 2.0)},
     LINE(bands::boll_line, bands::walks::boll_walk, c.in(0), c.n(0), c.f(1), bands::BollRead::lower)},
    {.command = "boll", .line = "upper", .inputs = {C}, .params = {period("period", 20, 1), real("k", 2.0)},
     LINE(bands::boll_line, bands::walks::boll_walk, c.in(0), c.n(0), c.f(1), bands::BollRead::upper)},
    {.command = "bbw", .inputs = {C}, .params = {period("period", 20, 1)},
     LINE(bands::boll_line, bands::walks::boll_walk, c.in(0), c.n(0), 2.0, bands::BollRead::width)},
    // Stochastics and oscillators.
    {.command = "rsv", .inputs = {H, L, C}, .params = {period("period")}, .lookback = kPeriodLess1,
     .batch = BATCH(oscillators::rsv(c.in(0), c.in(1), c.in(2), c.n(0)))},
    // The KDJ lines show from the first bar; their lookback is the 3n rows they
    // take to leave their starting value behind.
    {.command = "kdj", .line = "d", .inputs = {H, L, C},
     .params = {period("n", 9, 1), period("m1", 3, 1), period("m2", 3, 1), real_within("init", 50.0, 0.0, 100.0)},
     .lookback = LOOKBACK(A0, 3 * a[0]),
     LINE(oscillators::kdj_d, oscillators::KdjDWalk, c.in(0), c.in(1), c.in(2), c.n(0), c.n(1), c.n(2), c.f(3))},
    {.command = "kdj", .line = "j", .inputs = {H, L, C},
     .params = {period("n", 9, 1), period("m1", 3, 1), period("m2", 3, 1), real_within("init", 50.0, 0.0, 100.0)},
     .lookback = LOOKBACK(A0, 3 * a[0]),
     LINE(oscillators::kdj_j, oscillators::KdjJWalk, c.in(0), c.in(1), c.in(2), c.n(0), c.n(1), c.n(2), c.f(3))},
    // The K line carries K alone; its D smoothing is the kernel's 3.
    {.command = "kdj", .line = "k", .inputs = {H, L, C},
     .params = {period("n", 9, 1), period("m1", 3, 1), real_within("init", 50.0, 0.0, 100.0)},
     .lookback = LOOKBACK(A0, 3 * a[0]),
     LINE(oscillators::kdj_k, oscillators::kdj_k_walk, c.in(0), c.in(1), c.in(2), c.n(0), c.n(1), c.f(2))},
    {.command = "rsi", .inputs = {C}, .params = {period("period")},
     LINE(oscillators::rsi, oscillators::RsiWalk, c.in(0), c.n(0))},
    // One row past the longest average's first value.
    {.command = "bbi", .inputs = {C},
     .params = {period("p1", 3, 1), period("p2", 6, 1), period("p3", 12, 1), period("p4", 24, 1)},
     .lookback = LOOKBACK(A0 | A1 | A2 | A3, std::max({a[0], a[1], a[2], a[3]})),
     LINE(ma::bbi, ma::BbiWalk, c.in(0), c.n(0), c.n(1), c.n(2), c.n(3))},
    // Composite indicators.
    {.command = "psy", .inputs = {C}, .params = {period("period", 12, 1)}, .lookback = kPeriodLess1,
     .batch = BATCH(momentum::psy(c.in(0), c.n(0))), .resume = Resume::Rows, .final_state = no_state,
     .resume_from = ROWS(c.n(0), momentum::psy(s[0], c.n(0))), .needs = NEEDS(0, c.n(0))},
    {.command = "pvt", .inputs = {C, V}, LINE(volume::pvt, volume::PvtWalk, c.in(0), c.in(1))},
    {.command = "nvi", .inputs = {C, V}, LINE(volume::volume_index, volume::VolumeIndexWalk, c.in(0), c.in(1), true)},
    {.command = "pvi", .inputs = {C, V}, LINE(volume::volume_index, volume::VolumeIndexWalk, c.in(0), c.in(1), false)},
    // Period - 1, though a period below 3 shows later (the shift reaches back).
    {.command = "dpo", .inputs = {C}, .params = {period("period")}, .lookback = kPeriodLess1,
     LINE(oscillators::dpo, oscillators::dpo_walk, c.in(0), c.n(0))},
    {.command = "cmf", .inputs = {H, L, C, V}, .params = {period("period", 20, 1)},
     LINE(volume::cmf, volume::CmfWalk, c.in(0), c.in(1), c.in(2), c.in(3), c.n(0))},
    // The period, though a period of 1 has no value.
    {.command = "chop", .inputs = {H, L, C}, .params = {period("period")}, .lookback = kPeriod,
     LINE(volatility::chop, bands::walks::chop_walk, c.in(0), c.in(1), c.in(2), c.n(0))},
    {.command = "kst", .inputs = {C}, .lookback = fixed(44), LINE(momentum::kst, momentum::kst_walk, c.in(0))},
    {.command = "emv", .inputs = {H, L, V}, .params = {period("period")},
     LINE(volume::emv, volume::emv_walk, c.in(0), c.in(1), c.in(2), c.n(0))},
    {.command = "mass_index", .inputs = {H, L}, .params = {period("period", 25, 1)},
     .lookback = LOOKBACK(A0, a[0] + 15), LINE(volatility::mass_index, volatility::MassWalk, c.in(0), c.in(1), c.n(0))},
    {.command = "efi", .inputs = {C, V}, .params = {period("period", 13, 1)}, .lookback = kPeriod,
     LINE(volume::efi, volume::EfiWalk, c.in(0), c.in(1), c.n(0))},
    {.command = "tsi", .inputs = {C}, .params = {period("long_period", 25, 1), period("short_period", 13, 1)},
     .lookback = LOOKBACK(A0 | A1, dec(a[0] + a[1])), LINE(momentum::tsi, momentum::tsi_walk, c.in(0), c.n(0), c.n(1))},
    // The rank window's, though a longer RSI or streak shows later.
    {.command = "crsi", .inputs = {C},
     .params = {period("rsi_period", 3, 1), period("streak_period", 2, 1), period("rank_period", 100, 1)},
     .lookback = LOOKBACK(A2, a[2] + 1),
     LINE(oscillators::crsi, oscillators::CrsiWalk, c.in(0), c.n(0), c.n(1), c.n(2))},
    {.command = "bias", .inputs = {C}, .params = {period("period", 6, 1)}, .lookback = kPeriodLess1,
     LINE(momentum::bias, momentum::bias_walk, c.in(0), c.n(0))},
    // The long average's, though a longer short one shows later.
    {.command = "dma", .inputs = {C}, .params = {period("short_period", 10, 1), period("long_period", 50, 1)},
     .lookback = LOOKBACK(A1, dec(a[1])),
     LINE(trend::macdext, trend::macdext_walk, c.in(0), c.n(0), 0, c.n(1), 0)},
    {.command = "dma", .line = "ama", .inputs = {C},
     .params = {period("short_period", 10, 1), period("long_period", 50, 1), period("ama_period", 10, 1)},
     .lookback = LOOKBACK(A1 | A2, dec(dec(a[1] + a[2]))),
     LINE(trend::macdext_signal, trend::macdext_signal_walk<false>, c.in(0), c.n(0), 0, c.n(1), 0, c.n(2), 0)},
    {.command = "vortex", .line = "minus", .inputs = {H, L, C}, .params = {period("period", 14, 1)},
     LINE(trend::vortex, trend::vortex_walk, c.in(0), c.in(1), c.in(2), c.n(0), trend::kMinus)},
    {.command = "vortex", .line = "plus", .inputs = {H, L, C}, .params = {period("period", 14, 1)},
     LINE(trend::vortex, trend::vortex_walk, c.in(0), c.in(1), c.in(2), c.n(0), trend::kPlus)},
    {.command = "brar", .line = "ar", .inputs = {O, H, L}, .params = {period("period", 26, 1)},
     .lookback = kPeriodLess1, LINE(momentum::brar_ar, momentum::ar_walk, c.in(0), c.in(1), c.in(2), c.n(0))},
    {.command = "brar", .line = "br", .inputs = {H, L, C}, .params = {period("period", 26, 1)},
     .lookback = kPeriod, LINE(momentum::brar_br, momentum::br_walk, c.in(0), c.in(1), c.in(2), c.n(0))},
    {.command = "vr", .inputs = {C, V}, .params = {period("period", 26, 1)},
     LINE(volume::vr, volume::vr_walk, c.in(0), c.in(1), c.n(0))},
    // The long rate of change's, though a longer short one shows later.
    {.command = "coppock", .inputs = {C},
     .params = {period("wma_period", 10, 1), period("long_roc", 14, 1), period("short_roc", 11, 1)},
     .lookback = LOOKBACK(A0 | A1, dec(a[0] + a[1])),
     LINE(momentum::coppock, momentum::coppock_walk, c.in(0), c.n(0), c.n(1), c.n(2))},
    {.command = "relative_vigor", .inputs = {O, H, L, C}, .params = {period("period", 10, 1)},
     .lookback = LOOKBACK(A0, a[0] + 2),
     LINE(momentum::relative_vigor, momentum::vigor_walk<false>, c.in(0), c.in(1), c.in(2), c.in(3), c.n(0))},
    {.command = "relative_vigor", .line = "signal", .inputs = {O, H, L, C}, .params = {period("period", 10, 1)},
     .lookback = LOOKBACK(A0, a[0] + 5),
     LINE(momentum::relative_vigor_signal, momentum::vigor_walk<true>, c.in(0), c.in(1), c.in(2), c.in(3), c.n(0))},
    {.command = "dkx", .inputs = {O, H, L, C}, LINE(trend::dkx, trend::DkxWalk, c.in(0), c.in(1), c.in(2), c.in(3))},
    {.command = "dkx", .line = "ma", .inputs = {O, H, L, C}, .params = {period("period", 10, 1)},
     LINE(trend::dkx_ma, trend::dkx_ma_walk, c.in(0), c.in(1), c.in(2), c.in(3), c.n(0))},
    {.command = "wvad", .inputs = {O, H, L, C, V}, .params = {period("period", 24, 1)},
     LINE(volume::wvad, volume::wvad_walk, c.in(0), c.in(1), c.in(2), c.in(3), c.in(4), c.n(0))},
    // Levels: the line codes of transform::cdp, mike and pivot_points.
    {.command = "cdp", .inputs = {H, L, C}, .lookback = fixed(1),
     .batch = BATCH(transform::cdp(c.in(0), c.in(1), c.in(2), 0))},
    {.command = "cdp", .line = "ah", .inputs = {H, L, C}, .lookback = fixed(1),
     .batch = BATCH(transform::cdp(c.in(0), c.in(1), c.in(2), 1))},
    {.command = "cdp", .line = "al", .inputs = {H, L, C}, .lookback = fixed(1),
     .batch = BATCH(transform::cdp(c.in(0), c.in(1), c.in(2), 4))},
    {.command = "cdp", .line = "nh", .inputs = {H, L, C}, .lookback = fixed(1),
     .batch = BATCH(transform::cdp(c.in(0), c.in(1), c.in(2), 2))},
    {.command = "cdp", .line = "nl", .inputs = {H, L, C}, .lookback = fixed(1),
     .batch = BATCH(transform::cdp(c.in(0), c.in(1), c.in(2), 3))},
    {.command = "mike", .line = "midr", .inputs = {H, L, C}, .params = {period("period")}, .lookback = kPeriodLess1,
     .batch = BATCH(transform::mike(c.in(0), c.in(1), c.in(2), c.n(0), 1))},
    {.command = "mike", .line = "mids", .inputs = {H, L, C}, .params = {period("period")}, .lookback = kPeriodLess1,
     .batch = BATCH(transform::mike(c.in(0), c.in(1), c.in(2), c.n(0), 4))},
    {.command = "mike", .line = "strongr", .inputs = {H, L, C}, .params = {period("period")},
     .lookback = kPeriodLess1, .batch = BATCH(transform::mike(c.in(0), c.in(1), c.in(2), c.n(0), 2))},
    {.command = "mike", .line = "strongs", .inputs = {H, L, C}, .params = {period("period")},
     .lookback = kPeriodLess1, .batch = BATCH(transform::mike(c.in(0), c.in(1), c.in(2), c.n(0), 5))},
    {.command = "mike", .line = "weakr", .inputs = {H, L, C}, .params = {period("period")}, .lookback = kPeriodLess1,
     .batch = BATCH(transform::mike(c.in(0), c.in(1), c.in(2), c.n(0), 0))},
    {.command = "mike", .line = "weaks", .inputs = {H, L, C}, .params = {period("period")}, .lookback = kPeriodLess1,
     .batch = BATCH(transform::mike(c.in(0), c.in(1), c.in(2), c.n(0), 3))},
    // The main line is the EMA of its one input; the bands read three, and
    // their kernel takes the close first.
    {.command = "keltner", .inputs = {C}, .params = {period("ema_period", 20, 1)}, .lookback = kPeriodLess1,
     LINE(ma::ema, ma::ema_walk, c.in(0), c.n(0))},
    {.command = "keltner", .line = "lower", .inputs = {H, L, C},
     .params = {period("ema_period", 20, 1), period("atr_period", 10, 1), real("multiplier", 2.0)},
     .lookback = LOOKBACK(A0 | A1, std::max(dec(a[0]), a[1])),
     LINE(bands::keltner_band, bands::walks::keltner_walk, c.in(2), c.in(0), c.in(1), c.n(0), c.n(1), c.f(2), false)},
    {.command = "keltner", .line = "upper", .inputs = {H, L, C},
     .params = {period("ema_period", 20, 1), period("atr_period", 10, 1), real("multiplier", 2.0)},
     .lookback = LOOKBACK(A0 | A1, std::max(dec(a[0]), a[1])),
     LINE(bands::keltner_band, bands::walks::keltner_walk, c.in(2), c.in(0), c.in(1), c.n(0), c.n(1), c.f(2), true)},
    // Both lines keep one state, the signal's stage in it: the index's walk
    // takes the signal period, which its batch() does not read.
    {.command = "stoch_momentum", .inputs = {H, L, C},
     .params = {period("period", 10, 1), period("smoothing", 3, 1), period("signal_period", 3, 1)},
     .lookback = LOOKBACK(A0 | A1, dec(a[0]) + 2 * dec(a[1])),
     WALKED(oscillators::SmiWalk, c.in(0), c.in(1), c.in(2), c.n(0), c.n(1), c.n(2))},
    {.command = "stoch_momentum", .line = "signal", .inputs = {H, L, C},
     .params = {period("period", 10, 1), period("smoothing", 3, 1), period("signal_period", 3, 1)},
     .lookback = LOOKBACK(A0 | A1 | A2, dec(a[0]) + 2 * dec(a[1]) + dec(a[2])),
     WALKED(oscillators::SmiSignalWalk, c.in(0), c.in(1), c.in(2), c.n(0), c.n(1), c.n(2))},
    // Twice period - 1, though a period of 1 has no value.
    {.command = "ttm_squeeze", .inputs = {H, L, C},
     .params = {period("period", 20, 1), real("band_multiplier", 2.0), real("channel_multiplier", 1.5)},
     .lookback = LOOKBACK(A0, 2 * dec(a[0])),
     LINE(bands::ttm_squeeze_momentum, bands::walks::momentum_walk, c.in(0), c.in(1), c.in(2), c.n(0))},
    {.command = "ttm_squeeze", .line = "on", .inputs = {H, L, C},
     .params = {period("period", 20, 1), real("band_multiplier", 2.0), real("channel_multiplier", 1.5)},
     .lookback = kPeriod,
     LINE(bands::ttm_squeeze_on, bands::walks::squeeze_on_walk, c.in(0), c.in(1), c.in(2), c.n(0), c.f(1), c.f(2))},
    {.command = "pivot_points", .inputs = {H, L, C}, .lookback = fixed(1),
     .batch = BATCH(transform::pivot_points(c.in(0), c.in(1), c.in(2), 0))},
    {.command = "pivot_points", .line = "r1", .inputs = {H, L, C}, .lookback = fixed(1),
     .batch = BATCH(transform::pivot_points(c.in(0), c.in(1), c.in(2), 1))},
    {.command = "pivot_points", .line = "r2", .inputs = {H, L, C}, .lookback = fixed(1),
     .batch = BATCH(transform::pivot_points(c.in(0), c.in(1), c.in(2), 3))},
    {.command = "pivot_points", .line = "r3", .inputs = {H, L, C}, .lookback = fixed(1),
     .batch = BATCH(transform::pivot_points(c.in(0), c.in(1), c.in(2), 5))},
    {.command = "pivot_points", .line = "s1", .inputs = {H, L, C}, .lookback = fixed(1),
     .batch = BATCH(transform::pivot_points(c.in(0), c.in(1), c.in(2), 2))},
    {.command = "pivot_points", .line = "s2", .inputs = {H, L, C}, .lookback = fixed(1),
     .batch = BATCH(transform::pivot_points(c.in(0), c.in(1), c.in(2), 4))},
    {.command = "pivot_points", .line = "s3", .inputs = {H, L, C}, .lookback = fixed(1),
     .batch = BATCH(transform::pivot_points(c.in(0), c.in(1), c.in(2), 6))},
    {.command = "ichimoku", .line = "chikou", .inputs = {H, L, C},
     .params = {period("tenkan_period", 9, 1), period("kijun_period", 26, 1), period("senkou_b_period", 52, 1)},
     .lookback = fixed(0), .batch = BATCH(trend::ichimoku(c.in(0), c.in(1), c.in(2), c.n(0), c.n(1), c.n(2), 4))},
    {.command = "ichimoku", .line = "kijun", .inputs = {H, L, C},
     .params = {period("tenkan_period", 9, 1), period("kijun_period", 26, 1), period("senkou_b_period", 52, 1)},
     .lookback = LOOKBACK(A1, dec(a[1])),
     .batch = BATCH(trend::ichimoku(c.in(0), c.in(1), c.in(2), c.n(0), c.n(1), c.n(2), 1))},
    {.command = "ichimoku", .line = "senkou_a", .inputs = {H, L, C},
     .params = {period("tenkan_period", 9, 1), period("kijun_period", 26, 1), period("senkou_b_period", 52, 1)},
     .lookback = LOOKBACK(A1, dec(2 * a[1])),
     .batch = BATCH(trend::ichimoku(c.in(0), c.in(1), c.in(2), c.n(0), c.n(1), c.n(2), 2)), .resume = Resume::Rows,
     .final_state = no_state,
     .resume_from = ROWS(c.n(1) + below(std::max(c.n(0), c.n(1))),
                         trend::ichimoku(s[0], s[1], s[2], c.n(0), c.n(1), c.n(2), 2)),
     .needs = NEEDS(0, c.n(1) + below(std::max(c.n(0), c.n(1))))},
    {.command = "ichimoku", .line = "senkou_b", .inputs = {H, L, C},
     .params = {period("tenkan_period", 9, 1), period("kijun_period", 26, 1), period("senkou_b_period", 52, 1)},
     .lookback = LOOKBACK(A1 | A2, dec(a[1] + a[2])),
     .batch = BATCH(trend::ichimoku(c.in(0), c.in(1), c.in(2), c.n(0), c.n(1), c.n(2), 3))},
    {.command = "ichimoku", .line = "tenkan", .inputs = {H, L, C},
     .params = {period("tenkan_period", 9, 1), period("kijun_period", 26, 1), period("senkou_b_period", 52, 1)},
     .lookback = kPeriodLess1,
     .batch = BATCH(trend::ichimoku(c.in(0), c.in(1), c.in(2), c.n(0), c.n(1), c.n(2), 0))},
    {.command = "wad", .inputs = {H, L, C}, LINE(trend::wad, trend::WadWalk, c.in(0), c.in(1), c.in(2))},
    {.command = "asi", .inputs = {O, H, L, C}, .params = {real_above("limit", 3.0, 0.0)},
     LINE(trend::asi, trend::AsiWalk, c.in(0), c.in(1), c.in(2), c.in(3), c.f(0))},
    {.command = "supertrend", .inputs = {H, L, C}, .params = {period("atr_period", 10, 1), real("multiplier", 3.0)},
     .lookback = kPeriod,
     LINE(trend::supertrend, trend::supertrend_walk, c.in(0), c.in(1), c.in(2), c.n(0), c.f(1), trend::kBand)},
    {.command = "supertrend", .line = "direction", .inputs = {H, L, C},
     .params = {period("atr_period", 10, 1), real("multiplier", 3.0)}, .lookback = kPeriod,
     LINE(trend::supertrend, trend::supertrend_walk, c.in(0), c.in(1), c.in(2), c.n(0), c.f(1), trend::kDirection)},
    // Ranges and extremes.
    {.command = "tr", .inputs = {H, L, C}, .lookback = fixed(1),
     .batch = BATCH(volatility::tr(c.in(0), c.in(1), c.in(2))),
     .resume = Resume::Rows, .final_state = no_state,
     .resume_from = ROWS(1, volatility::tr(s[0], s[1], s[2])), .needs = NEEDS(0, 1)},
    {.command = "atr", .inputs = {H, L, C}, .params = {period("period")}, .lookback = kPeriod,
     LINE(volatility::atr, volatility::atr_walk, c.in(0), c.in(1), c.in(2), c.n(0))},
    {.command = "llv", .inputs = {L}, .params = {period("period")}, .lookback = kPeriodLess1,
     .batch = BATCH(kernels::rolling_min(c.in(0), c.n(0)))},
    {.command = "hhv", .inputs = {H}, .params = {period("period")}, .lookback = kPeriodLess1,
     .batch = BATCH(statistic::hhv(c.in(0), c.n(0)))},
    {.command = "donchian", .inputs = {H, L}, .params = {period("period")}, .lookback = kPeriodLess1,
     .batch = BATCH(bands::donchian(c.in(0), c.in(1), c.n(0)))},
    {.command = "donchian", .line = "lower", .inputs = {L}, .params = {period("period")}, .lookback = kPeriodLess1,
     .batch = BATCH(kernels::rolling_min(c.in(0), c.n(0)))},
    {.command = "donchian", .line = "upper", .inputs = {H}, .params = {period("period")}, .lookback = kPeriodLess1,
     .batch = BATCH(statistic::hhv(c.in(0), c.n(0)))},
    {.command = "hv", .inputs = {C},
     .params = {period("period", 2), time_frame("time_frame", "1d", 1440), integer_at_least("days_per_year", 252, 1)},
     .lookback = kPeriod, LINE(volatility::hv, bands::walks::hv_walk, c.in(0), c.n(0), c.i(1), c.i(2))},
    // Boolean lines.
    // A strict stretch over n steps reads the n + 1 values ending at the bar.
    {.command = "increase", .inputs = {C}, .params = {period("period", 1, 1), one_of("direction", 1, {-1, 1})},
     .lookback = kPeriod, .batch = BATCH(statistic::increase(c.in(0), c.n(0), c.i(1))), .flags = true},
    // The bar colour lines of style; its candle patterns follow the
    // table's own entries, from the pattern table.
    {.command = "style", .line = "bullish", .inputs = {O, C}, .lookback = fixed(0),
     .batch = BATCH(candles::style(false, c.in(0), c.in(1))), .flags = true},
    {.command = "style", .line = "bearish", .inputs = {O, C}, .lookback = fixed(0),
     .batch = BATCH(candles::style(true, c.in(0), c.in(1))), .flags = true},
    {.command = "repeat", .inputs = {Input::Flags}, .params = {period("period", 1, 1)}, .lookback = kPeriodLess1,
     .batch = BATCH(statistic::repeat(truth(c.in(0)), c.n(0))), .flags = true},
    // Momentum.
    {.command = "change", .inputs = {C}, .params = {period("period", 2, 2)}, .lookback = kPeriodLess1,
     .batch = BATCH(momentum::change(c.in(0), c.n(0)))},
    {.command = "mom", .inputs = {C}, .params = {period("period")}, .lookback = kPeriod,
     .batch = BATCH(momentum::mom(c.in(0), c.n(0))), .resume = Resume::Rows, .final_state = no_state,
     .resume_from = ROWS(c.n(0), momentum::mom(s[0], c.n(0))), .needs = NEEDS(0, c.n(0))},
    {.command = "roc", .inputs = {C}, .params = {period("period")}, .lookback = kPeriod,
     .batch = BATCH(momentum::roc(c.in(0), c.n(0))), .resume = Resume::Rows, .final_state = no_state,
     .resume_from = ROWS(c.n(0), momentum::roc(s[0], c.n(0))), .needs = NEEDS(0, c.n(0))},
    {.command = "rocp", .inputs = {C}, .params = {period("period")}, .lookback = kPeriod,
     .batch = BATCH(momentum::rocp(c.in(0), c.n(0))), .resume = Resume::Rows, .final_state = no_state,
     .resume_from = ROWS(c.n(0), momentum::rocp(s[0], c.n(0))), .needs = NEEDS(0, c.n(0))},
    {.command = "rocr", .inputs = {C}, .params = {period("period")}, .lookback = kPeriod,
     .batch = BATCH(momentum::rocr(c.in(0), c.n(0))), .resume = Resume::Rows, .final_state = no_state,
     .resume_from = ROWS(c.n(0), momentum::rocr(s[0], c.n(0))), .needs = NEEDS(0, c.n(0))},
    {.command = "rocr100", .inputs = {C}, .params = {period("period")}, .lookback = kPeriod,
     .batch = BATCH(momentum::rocr100(c.in(0), c.n(0))), .resume = Resume::Rows, .final_state = no_state,
     .resume_from = ROWS(c.n(0), momentum::rocr100(s[0], c.n(0))), .needs = NEEDS(0, c.n(0))},
    {.command = "willr", .inputs = {H, L, C}, .params = {period("period")},
     LINE(momentum::willr, momentum::willr_walk, c.in(0), c.in(1), c.in(2), c.n(0))},
    {.command = "cmo", .inputs = {C}, .params = {period("period")}, .lookback = kPeriod,
     LINE(oscillators::cmo, oscillators::CmoWalk, c.in(0), c.n(0))},
    {.command = "cci", .inputs = {H, L, C}, .params = {period("period", 2)},
     LINE(momentum::cci, momentum::cci_walk, c.in(0), c.in(1), c.in(2), c.n(0))},
    // The state is tema's: the three stages.
    {.command = "trix", .inputs = {C}, .params = {period("period")}, .lookback = LOOKBACK(A0, dec(dec(3 * a[0]))),
     LINE(momentum::trix, momentum::trix_walk, c.in(0), c.n(0))},
    {.command = "imi", .inputs = {O, C}, .params = {period("period")},
     LINE(momentum::imi, momentum::imi_walk, c.in(0), c.in(1), c.n(0))},
    {.command = "mfi", .inputs = {H, L, C, V}, .params = {period("period")},
     LINE(momentum::mfi, momentum::mfi_walk, c.in(0), c.in(1), c.in(2), c.in(3), c.n(0))},
    {.command = "ultosc", .inputs = {H, L, C},
     .params = {period("period1", 7, 1), period("period2", 14, 1), period("period3", 28, 1)},
     LINE(momentum::ultosc, momentum::ultosc_walk, c.in(0), c.in(1), c.in(2), c.n(0), c.n(1), c.n(2))},
    {.command = "stoch", .line = "d", .inputs = {H, L, C},
     .params = {period("fastk_period", 5, 1), period("slowk_period", 3, 1), matype("slowk_matype"),
                period("slowd_period", 3, 1), matype("slowd_matype")},
     .lookback = LOOKBACK(A0 | A1 | A2 | A3 | A4, dec(a[0]) + ma_lb(a[1], a[2]) + ma_lb(a[3], a[4])),
     LINE(oscillators::stoch_slow_d, oscillators::StochDWalk,
          c.in(0), c.in(1), c.in(2), c.n(0), c.n(1), c.n(2), c.n(3), c.n(4))},
    {.command = "stoch", .line = "k", .inputs = {H, L, C},
     .params = {period("fastk_period", 5, 1), period("slowk_period", 3, 1), matype("slowk_matype"),
                period("slowd_period", 3, 1), matype("slowd_matype")},
     .lookback = LOOKBACK(A0 | A1 | A2, dec(a[0]) + ma_lb(a[1], a[2])),
     LINE(oscillators::stoch_slow_k, oscillators::StochKWalk, c.in(0), c.in(1), c.in(2), c.n(0), c.n(1), c.n(2))},
    {.command = "stochf", .line = "d", .inputs = {H, L, C},
     .params = {period("fastk_period", 5, 1), period("fastd_period", 3, 1), matype("fastd_matype")},
     .lookback = LOOKBACK(A0 | A1 | A2, dec(a[0]) + ma_lb(a[1], a[2])),
     LINE(oscillators::stochf_d, oscillators::StochKWalk, c.in(0), c.in(1), c.in(2), c.n(0), c.n(1), c.n(2))},
    {.command = "stochf", .line = "k", .inputs = {H, L, C},
     .params = {period("fastk_period", 5, 1), period("fastd_period", 3, 1), matype("fastd_matype")},
     .lookback = kPeriodLess1, .batch = BATCH(oscillators::stoch_fastk(c.in(0), c.in(1), c.in(2), c.n(0)))},
    // The %D line keeps %K's state and its average's (the simple one too, so
    // its running sum goes on as the batch's does).
    {.command = "stochrsi", .line = "d", .inputs = {C},
     .params = {period("rsi_period", 14, 1), period("fastk_period", 5, 1), period("fastd_period", 3, 1),
                matype("fastd_matype")},
     .lookback = LOOKBACK(A0 | A1 | A2 | A3, dec(a[0] + a[1]) + ma_lb(a[2], a[3])),
     LINE(oscillators::stochrsi_d, oscillators::StochRsiDWalk, c.in(0), c.n(0), c.n(1), c.n(2), c.n(3))},
    {.command = "stochrsi", .line = "k", .inputs = {C},
     .params = {period("rsi_period", 14, 1), period("fastk_period", 5, 1), period("fastd_period", 3, 1),
                matype("fastd_matype")},
     LINE(oscillators::stochrsi_fastk, oscillators::stochrsi_k_walk, c.in(0), c.n(0), c.n(1))},
    // Directional movement.
    {.command = "plus_dm", .inputs = {H, L}, .params = {period("period")},
     LINE(trend::plus_dm, trend::plus_dm_walk, c.in(0), c.in(1), c.n(0))},
    {.command = "minus_dm", .inputs = {H, L}, .params = {period("period")},
     LINE(trend::minus_dm, trend::minus_dm_walk, c.in(0), c.in(1), c.n(0))},
    {.command = "plus_di", .inputs = {H, L, C}, .params = {period("period")},
     LINE(trend::plus_di, trend::PlusDiWalk, c.in(0), c.in(1), c.in(2), c.n(0))},
    {.command = "minus_di", .inputs = {H, L, C}, .params = {period("period")},
     LINE(trend::minus_di, trend::MinusDiWalk, c.in(0), c.in(1), c.in(2), c.n(0))},
    {.command = "dx", .inputs = {H, L, C}, .params = {period("period")},
     LINE(trend::dx, trend::DxWalk, c.in(0), c.in(1), c.in(2), c.n(0))},
    {.command = "adx", .inputs = {H, L, C}, .params = {period("period")},
     LINE(trend::adx, trend::AdxWalk, c.in(0), c.in(1), c.in(2), c.n(0))},
    {.command = "adxr", .inputs = {H, L, C}, .params = {period("period")},
     LINE(trend::adxr, trend::adxr_walk, c.in(0), c.in(1), c.in(2), c.n(0))},
    // Aroon reads both series for either line and uses one.
    {.command = "aroon", .line = "down", .inputs = {H, L}, .params = {period("period", 2)},
     LINE(momentum::aroon_down, momentum::AroonWalk<false>, c.in(1), c.n(0))},
    {.command = "aroon", .line = "up", .inputs = {H, L}, .params = {period("period", 2)},
     LINE(momentum::aroon_up, momentum::AroonWalk<true>, c.in(0), c.n(0))},
    {.command = "aroonosc", .inputs = {H, L}, .params = {period("period", 2)},
     LINE(momentum::aroonosc, momentum::aroonosc_walk, c.in(0), c.in(1), c.n(0))},
    // Window sums, extremes and their positions.
    {.command = "sum", .inputs = {C}, .params = {period("period")},
     LINE(statistic::sum, counted::sum_walk, c.in(0), c.n(0))},
    {.command = "maxindex", .inputs = {C}, .params = {period("period")},
     LINE(statistic::maxindex, statistic::MaxIndexWalk, c.in(0), c.n(0))},
    {.command = "minindex", .inputs = {C}, .params = {period("period")},
     LINE(statistic::minindex, statistic::MinIndexWalk, c.in(0), c.n(0))},
    {.command = "minmax", .line = "max", .inputs = {C}, .params = {period("period")}, .lookback = kPeriodLess1,
     .batch = BATCH(statistic::hhv(c.in(0), c.n(0)))},
    {.command = "minmax", .line = "min", .inputs = {C}, .params = {period("period")}, .lookback = kPeriodLess1,
     .batch = BATCH(kernels::rolling_min(c.in(0), c.n(0)))},
    {.command = "minmaxindex", .line = "max", .inputs = {C}, .params = {period("period")},
     LINE(statistic::maxindex, statistic::MaxIndexWalk, c.in(0), c.n(0))},
    {.command = "minmaxindex", .line = "min", .inputs = {C}, .params = {period("period")},
     LINE(statistic::minindex, statistic::MinIndexWalk, c.in(0), c.n(0))},
    {.command = "natr", .inputs = {H, L, C}, .params = {period("period")}, .lookback = kPeriod,
     LINE(volatility::natr, volatility::natr_walk, c.in(0), c.in(1), c.in(2), c.n(0))},
    {.command = "bop", .inputs = {O, H, L, C}, .lookback = fixed(0),
     .batch = BATCH(momentum::bop(c.in(0), c.in(1), c.in(2), c.in(3))), .resume = Resume::Rows,
     .final_state = no_state, .resume_from = ROWS(0, momentum::bop(s[0], s[1], s[2], s[3]))},
    {.command = "midpoint", .inputs = {C}, .params = {period("period")}, .lookback = kPeriodLess1,
     .batch = BATCH(statistic::midpoint(c.in(0), c.n(0)))},
    {.command = "midprice", .inputs = {H, L}, .params = {period("period")}, .lookback = kPeriodLess1,
     .batch = BATCH(statistic::midprice(c.in(0), c.in(1), c.n(0)))},
    // Statistics.
    {.command = "linearreg", .inputs = {C}, .params = {period("period", 2)},
     LINE(statistic::fit_line, counted::fit_walk, c.in(0), c.n(0), statistic::FitRead::At)},
    {.command = "linearreg_slope", .inputs = {C}, .params = {period("period", 2)},
     LINE(statistic::fit_line, counted::fit_walk, c.in(0), c.n(0), statistic::FitRead::Slope)},
    {.command = "linearreg_intercept", .inputs = {C}, .params = {period("period", 2)},
     LINE(statistic::fit_line, counted::fit_walk, c.in(0), c.n(0), statistic::FitRead::Intercept)},
    {.command = "linearreg_angle", .inputs = {C}, .params = {period("period", 2)},
     LINE(statistic::fit_line, counted::fit_walk, c.in(0), c.n(0), statistic::FitRead::Angle)},
    {.command = "tsf", .inputs = {C}, .params = {period("period", 2)},
     LINE(statistic::fit_line, counted::fit_walk, c.in(0), c.n(0), statistic::FitRead::At, true)},
    {.command = "var", .inputs = {C}, .params = {period("period", 2)},
     LINE(statistic::rolling_var, counted::VarWalk, c.in(0), c.n(0))},
    {.command = "stddev", .inputs = {C}, .params = {period("period", 2), real("k", 1.0)},
     LINE(statistic::stddev, counted::dev_walk, c.in(0), c.n(0), c.f(1))},
    {.command = "correl", .inputs = {C, Input::Operand}, .params = {period("period", 2)},
     LINE(statistic::correl, counted::CorrelWalk, c.in(0), c.in(1), c.n(0))},
    {.command = "beta", .inputs = {C, Input::Operand}, .params = {period("period", 2)},
     LINE(statistic::beta, counted::BetaWalk, c.in(0), c.in(1), c.n(0))},
    // The window statistics use the period as the window and as the number
    // of values it must hold, so a window with a missing value gives NaN.
    {.command = "median", .inputs = {C}, .params = {period("period", 2)}, .lookback = kPeriodLess1,
     .batch = BATCH(window::median(c.in(0), c.n(0), c.n(0)))},
    {.command = "quantile", .inputs = {C}, .params = {period("period", 2), real_within("q", 0.5, 0.0, 1.0)},
     .lookback = kPeriodLess1,
     .batch = BATCH(window::quantile(c.in(0), c.n(0), c.n(0), c.f(1), window::Interpolation::Linear))},
    {.command = "rank", .inputs = {C}, .params = {period("period", 2)}, .lookback = kPeriodLess1,
     .batch = BATCH(window::rank(c.in(0), c.n(0), c.n(0), window::RankMethod::Average, true, true))},
    // The moments' state: the exact rows the running walk may still take (0
    // up to 64 rows).
    {.command = "skew", .inputs = {C}, .params = {period("period", 3)}, .lookback = kPeriodLess1,
     .batch = BATCH(window::skew(c.in(0), c.n(0), c.n(0))), .resume = Resume::State,
     .final_state = FINAL(window::skew_final_state(c.in(0), c.n(0))),
     .resume_from = RESUME(window::skew_resume(c.in(0), c.n(0), r.start, r.origin, r.state)),
     .state = slots(1), .needs = NEEDS(1, moment_reach(c.n(0)))},
    {.command = "kurt", .inputs = {C}, .params = {period("period", 4)}, .lookback = kPeriodLess1,
     .batch = BATCH(window::kurt(c.in(0), c.n(0), c.n(0))), .resume = Resume::State,
     .final_state = FINAL(window::kurt_final_state(c.in(0), c.n(0))),
     .resume_from = RESUME(window::kurt_resume(c.in(0), c.n(0), r.start, r.origin, r.state)),
     .state = slots(1), .needs = NEEDS(1, moment_reach(c.n(0)))},
    {.command = "sem", .inputs = {C}, .params = {period("period", 2)}, .lookback = kPeriodLess1,
     .batch = BATCH(window::sem(c.in(0), c.n(0), c.n(0), 1)), .resume = Resume::State,
     .final_state = FINAL(window::sem_final_state(c.in(0), c.n(0), 1)),
     .resume_from = RESUME(window::sem_resume(c.in(0), c.n(0), 1, r.start, r.origin, r.state)),
     .state = slots(1), .needs = NEEDS(1, moment_reach(c.n(0)))},
    // More averages.
    {.command = "vwma", .inputs = {C, V}, .params = {period("period")},
     LINE(ma::vwma, ma::VwmaWalk, c.in(0), c.in(1), c.n(0))},
    {.command = "alma", .inputs = {C},
     .params = {period("period"), real_within("offset", 0.85, 0.0, 1.0), real_above("sigma", 6.0, 0.0)},
     .lookback = kPeriodLess1, .batch = BATCH(ma::alma(c.in(0), c.n(0), c.f(1), c.f(2)))},
    {.command = "hma", .inputs = {C}, .params = {period("period")},
     .lookback = LOOKBACK(A0, dec(a[0]) + dec(static_cast<Wide>(std::round(std::sqrt(static_cast<double>(
                                                   static_cast<std::uint64_t>(a[0]))))))),
     LINE(ma::hma, ma::HmaLineWalk, c.in(0), c.n(0))},
    {.command = "swma", .inputs = {C}, .lookback = fixed(3), .batch = BATCH(ma::swma(c.in(0)))},
    {.command = "cog", .inputs = {C}, .params = {period("period", 2)},
     LINE(oscillators::cog, oscillators::CogWalk, c.in(0), c.n(0))},
    {.command = "dev", .inputs = {C}, .params = {period("period", 2)}, .lookback = kPeriodLess1,
     .batch = BATCH(window::dev(c.in(0), c.n(0), c.n(0)))},
    {.command = "rci", .inputs = {C}, .params = {period("period", 2)}, .lookback = kPeriodLess1,
     .batch = BATCH(oscillators::rci(c.in(0), c.n(0)))},
    {.command = "iii", .inputs = {H, L, C, V}, .lookback = fixed(0),
     .batch = BATCH(volume::iii(c.in(0), c.in(1), c.in(2), c.in(3)))},
    // The longer period less one, though the ATR's shows at its period.
    {.command = "kcw", .inputs = {H, L, C},
     .params = {period("ema_period", 20, 1), period("atr_period", 10, 1), real("multiplier", 2.0)},
     .lookback = LOOKBACK(A0 | A1, dec(std::max(a[0], a[1]))),
     LINE(bands::kcw, bands::walks::kcw_walk, c.in(2), c.in(0), c.in(1), c.n(0), c.n(1), c.f(2))},
    {.command = "mode", .inputs = {C}, .params = {period("period", 2)}, .lookback = kPeriodLess1,
     .batch = BATCH(window::mode(c.in(0), c.n(0), c.n(0)))},
    {.command = "pivothigh", .inputs = {H}, .params = {period("left"), period("right")},
     .lookback = LOOKBACK(A0 | A1, a[0] + a[1]), .batch = BATCH(statistic::pivot(c.in(0), c.n(0), c.n(1), true))},
    {.command = "pivotlow", .inputs = {L}, .params = {period("left"), period("right")},
     .lookback = LOOKBACK(A0 | A1, a[0] + a[1]), .batch = BATCH(statistic::pivot(c.in(0), c.n(0), c.n(1), false))},
    // Volume accumulation.
    {.command = "obv", .inputs = {C, V}, LINE(volume::obv, volume::ObvWalk, c.in(0), c.in(1))},
    {.command = "ad", .inputs = {H, L, C, V}, LINE(volume::ad, volume::AdWalk, c.in(0), c.in(1), c.in(2), c.in(3))},
    {.command = "adosc", .inputs = {H, L, C, V}, .params = {period("fast_period", 3, 1), period("slow_period", 10, 1)},
     LINE(volume::adosc, volume::AdoscWalk, c.in(0), c.in(1), c.in(2), c.in(3), c.n(0), c.n(1))},
    // Price transforms.
    {.command = "avgprice", .inputs = {O, H, L, C}, .lookback = fixed(0),
     .batch = BATCH(transform::avgprice(c.in(0), c.in(1), c.in(2), c.in(3))), .resume = Resume::Rows,
     .final_state = no_state, .resume_from = ROWS(0, transform::avgprice(s[0], s[1], s[2], s[3]))},
    {.command = "medprice", .inputs = {H, L}, .lookback = fixed(0),
     .batch = BATCH(transform::medprice(c.in(0), c.in(1))), .resume = Resume::Rows, .final_state = no_state,
     .resume_from = ROWS(0, transform::medprice(s[0], s[1]))},
    {.command = "typprice", .inputs = {H, L, C}, .lookback = fixed(0),
     .batch = BATCH(transform::typprice(c.in(0), c.in(1), c.in(2))), .resume = Resume::Rows, .final_state = no_state,
     .resume_from = ROWS(0, transform::typprice(s[0], s[1], s[2]))},
    {.command = "wclprice", .inputs = {H, L, C}, .lookback = fixed(0),
     .batch = BATCH(transform::wclprice(c.in(0), c.in(1), c.in(2))), .resume = Resume::Rows, .final_state = no_state,
     .resume_from = ROWS(0, transform::wclprice(s[0], s[1], s[2]))},
    // Hilbert-transform cycle measures: the engine reads three bars back,
    // the trend windows up to fifty. Each line is a walk; a resume starts
    // past the engine's first bar, the trend lines' at bar 50.
    {.command = "ht_dcperiod", .inputs = {C}, LINE(cycle::ht_dcperiod, cycle::period_walk, c.in(0))},
    {.command = "ht_dcphase", .inputs = {C}, LINE(cycle::ht_dcphase, cycle::phase_walk, c.in(0))},
    {.command = "ht_phasor", .inputs = {C}, LINE(cycle::ht_phasor_line, cycle::phasor_walk, c.in(0), false)},
    {.command = "ht_phasor", .line = "quadrature", .inputs = {C},
     LINE(cycle::ht_phasor_line, cycle::phasor_walk, c.in(0), true)},
    {.command = "ht_sine", .inputs = {C}, LINE(cycle::ht_sine_line, cycle::sine_walk, c.in(0), false)},
    {.command = "ht_sine", .line = "leadsine", .inputs = {C},
     LINE(cycle::ht_sine_line, cycle::sine_walk, c.in(0), true)},
    {.command = "ht_trendline", .inputs = {C}, LINE(cycle::ht_trendline, cycle::trendline_walk, c.in(0))},
    {.command = "ht_trendmode", .inputs = {C}, LINE(cycle::ht_trendmode, cycle::trendmode_walk, c.in(0))},
    {.command = "mama", .inputs = {C},
     .params = {real_within("fast_limit", cycle::kMamaFastLimit, 0.01, 0.99),
                real_within("slow_limit", cycle::kMamaSlowLimit, 0.01, 0.99)},
     LINE(cycle::mama_line, cycle::mama_walk, c.in(0), false, c.f(0), c.f(1))},
    {.command = "mama", .line = "fama", .inputs = {C},
     .params = {real_within("fast_limit", cycle::kMamaFastLimit, 0.01, 0.99),
                real_within("slow_limit", cycle::kMamaSlowLimit, 0.01, 0.99)},
     LINE(cycle::mama_line, cycle::mama_walk, c.in(0), true, c.f(0), c.f(1))},
}));
// Every entry states its lookback or reads it from its walk.
static_assert(std::ranges::all_of(kIndicators, [](const Indicator& e) { return e.lookback.stated || e.first_value; }));

// The commands in the order of their first entries: the directive's list.
// Style's candle patterns, added from the pattern table, follow its colour
// lines, so every command has an entry here.
constexpr bool first_of_command(std::size_t i) {
  for (std::size_t j = 0; j < i; ++j)
    if (kIndicators[j].command == kIndicators[i].command) return false;
  return true;
}
constexpr std::size_t count_commands() {
  std::size_t k = 0;
  for (std::size_t i = 0; i < std::size(kIndicators); ++i) k += first_of_command(i);
  return k;
}
constexpr auto kCommands = [] {
  std::array<std::string_view, count_commands()> out{};
  std::size_t k = 0;
  for (std::size_t i = 0; i < std::size(kIndicators); ++i)
    if (first_of_command(i)) out[k++] = kIndicators[i].command;
  return out;
}();

#undef BATCH
#undef FINAL
#undef RESUME
#undef NEEDS
#undef ROWS
#undef LOOKBACK
#undef LINE
#undef WALKED
#undef WALK

// A candle pattern line: the recogniser of the entry's pattern, with its
// penetration argument where it takes one. Its state is the running totals
// of its thresholds (1 once a bar is evaluated; a hikkake's pending sign and
// age; per running total its finite sum, missing, +inf and -inf counts,
// steps since formed afresh, the sum and counts of the bars entered since,
// and the means it remembers); a resume reads the bars of one lookback
// before start.
double penetration(const Call& c) { return c.entry.params.empty() ? 0.0 : c.f(0); }

Line candle_line(const Call& c) {
  return batch_on_tail(c, [](const Call& t) -> Line {
    const auto& p = t.entry.pattern->pattern;
    if (const auto* w = std::get_if<candles::WithPenetration>(&p.func))
      return w->fn(t.in(0), t.in(1), t.in(2), t.in(3), t.f(0));
    return std::get<candles::Plain>(p.func).fn(t.in(0), t.in(1), t.in(2), t.in(3));
  });
}

std::optional<ResumeState> candle_final(const Call& c) {
  return final_on_tail(c, [](const Call& t) -> std::optional<ResumeState> {
    return candles::pattern_state(*t.entry.pattern, t.in(0), t.in(1), t.in(2), t.in(3), penetration(t));
  });
}

ResumeResult candle_resume(const Call& c, const ResumeAt& r) {
  return resume_on_tail(c, r, [](const Call& t, const ResumeAt& at) -> ResumeResult {
    auto res = candles::pattern_resume(*t.entry.pattern, t.in(0), t.in(1), t.in(2), t.in(3), penetration(t),
                                       at.start, at.state, at.origin);
    if (!res) return std::nullopt;
    return kernels::Resumed{std::move(res->values), std::move(res->state)};
  });
}

ResumeNeeds candle_needs(const Call& c) { return {0, c.entry.pattern->pattern.lookback}; }

struct Table {
  std::vector<Indicator> all;
  std::vector<const Indicator*> sorted;  // by (command, line)

  Table() {
    all.assign(std::begin(kIndicators), std::end(kIndicators));
    for (const auto& row : candles::pattern_table()) {
      Indicator e{.command = "style", .line = row.name, .inputs = {O, H, L, C},
                  .lookback = fixed(row.pattern.lookback), .batch = candle_line, .resume = Resume::State,
                  .final_state = candle_final, .resume_from = candle_resume,
                  .state = slots(candles::pattern_state_floats(row)),
                  .needs = candle_needs, .pattern = &row};
      if (const auto* w = std::get_if<candles::WithPenetration>(&row.pattern.func))
        e.params = {real_at_least("penetration", w->default_penetration, 0.0)};
      all.push_back(e);
    }
    for (const auto& e : all) sorted.push_back(&e);
    std::sort(sorted.begin(), sorted.end(), [](const Indicator* a, const Indicator* b) {
      return std::pair(a->command, a->line) < std::pair(b->command, b->line);
    });
  }
};

const Table& table() {
  static const Table t;
  return t;
}

template <class T>
T arg_or_zero(std::span<const Arg> args, std::size_t k) {
  if (k < args.size())
    if (const auto* v = std::get_if<T>(&args[k])) return *v;
  return T{};
}

}  // namespace

std::size_t present_row(std::span<const Series> in) { return first_present(in); }

Line pad_to_present(const Indicator& e, Line tail, std::size_t p) { return padded(e, std::move(tail), p); }

std::string_view default_column(Input input) {
  switch (input) {
    case Input::Open: return "open";
    case Input::High: return "high";
    case Input::Low: return "low";
    case Input::Close: return "close";
    case Input::Volume: return "volume";
    case Input::Operand:
    case Input::Flags: break;
  }
  return {};
}

std::size_t Call::n(std::size_t k) const { return arg_or_zero<std::uint64_t>(args, k); }
std::int64_t Call::i(std::size_t k) const { return arg_or_zero<std::int64_t>(args, k); }
double Call::f(std::size_t k) const { return arg_or_zero<double>(args, k); }

std::uint64_t Indicator::lookback_rows(std::span<const std::uint64_t> a) const {
  if (!lookback.stated) {
    std::array<Arg, std::tuple_size_v<decltype(params.items)>> args;
    for (std::size_t k = 0; k < params.size(); ++k) {
      const Param& p = params[k];
      switch (p.kind) {
        case ParamKind::Count:
        case ParamKind::MaType: args[k] = k < a.size() ? a[k] : std::uint64_t{0}; break;
        case ParamKind::Int:
        case ParamKind::TimeFrame: args[k] = p.i; break;
        case ParamKind::Real: args[k] = p.f; break;
      }
    }
    return first_value(Call{*this, {}, std::span<const Arg>(args.data(), params.size())});
  }
  if (!lookback.formula) return lookback.rows;
  std::array<Wide, 8> w{};
  for (std::size_t k = 0; k < w.size() && k < a.size(); ++k)
    if (lookback.reads & (1u << k)) w[k] = a[k];
  return kernels::sat::narrow(lookback.formula(w.data()));
}

bool Indicator::accepts(std::span<const Arg> args) const {
  if (args.size() != params.size()) return false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    switch (params[k].kind) {
      case ParamKind::Count:
      case ParamKind::MaType:
        if (!std::holds_alternative<std::uint64_t>(args[k])) return false;
        break;
      case ParamKind::Int:
      case ParamKind::TimeFrame:
        if (!std::holds_alternative<std::int64_t>(args[k])) return false;
        break;
      case ParamKind::Real:
        if (!std::holds_alternative<double>(args[k])) return false;
        break;
    }
  }
  return true;
}

std::optional<std::vector<Arg>> Indicator::default_args() const {
  std::vector<Arg> out;
  for (const Param& p : params) {
    if (p.required) return std::nullopt;
    switch (p.kind) {
      case ParamKind::Count:
      case ParamKind::MaType: out.emplace_back(p.u); break;
      case ParamKind::Int:
      case ParamKind::TimeFrame: out.emplace_back(p.i); break;
      case ParamKind::Real: out.emplace_back(p.f); break;
    }
  }
  return out;
}

std::span<const Indicator> indicator_table() { return table().all; }

std::span<const std::string_view> command_names() { return kCommands; }

// A sweep is reached by its command: every row's command is one of the
// table's, and no command has two rows.
namespace {
constexpr bool every_row_under_a_command() {
  for (const auto list : kSweepLists)
    for (const SweepRow& row : list)
      if (std::ranges::find(kCommands, row.command) == kCommands.end()) return false;
  return true;
}
constexpr bool no_command_with_two_rows() {
  for (const std::string_view command : kCommands) {
    std::size_t rows = 0;
    for (const auto list : kSweepLists)
      for (const SweepRow& row : list) rows += row.command == command;
    if (rows > 1) return false;
  }
  return true;
}
static_assert(every_row_under_a_command(), "a row of sweeps under a name that is no command of the table");
static_assert(no_command_with_two_rows(), "a command with two rows of sweeps");
}  // namespace

const Indicator* find_indicator(std::string_view command, std::string_view line) {
  const auto& s = table().sorted;
  const auto key = std::pair(command, line);
  auto it = std::lower_bound(s.begin(), s.end(), key, [](const Indicator* e, const auto& k) {
    return std::pair(e->command, e->line) < k;
  });
  if (it == s.end() || (*it)->command != command || (*it)->line != line) return nullptr;
  return *it;
}

ContinuedSeries::ContinuedSeries() : was_(t_continued) { t_continued = true; }
ContinuedSeries::~ContinuedSeries() { t_continued = was_; }

}  // namespace tarvo::indicators
