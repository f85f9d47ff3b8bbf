// The combined sweeps of this list: each computes every line of its command
// from one pass over their shared core (as few passes as it needs), with the
// states the lines' final-state forms give, bit for bit as each line's own
// entry points over the inputs' present tail (table.cpp: the rows from the
// first at which every input is present, the rows before it missing, the
// state's last slot that row). Where the lines' present tails begin at
// different rows a sweep gives nothing: each line is then read alone.
#include "compute/indicators/families.hpp"
#include "compute/indicators/sweeps.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/bands/walks.hpp"
#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/ma/typed_along.hpp"
#include "compute/indicators/trend/macd.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::families {

// The inputs of entry e among the default columns; false when one is absent.
bool inputs_of(const Indicator& e, const DefaultColumns& cols, std::array<Series, 5>& out) {
  for (std::size_t k = 0; k < e.inputs.size(); ++k) {
    if (e.inputs[k] > Input::Volume || !cols.has(e.inputs[k])) return false;
    out[k] = cols.of(e.inputs[k]);
  }
  return true;
}

// Line `e` as a sibling of c: c's argument of the same parameter name, else
// the default; none when a parameter has neither.
std::optional<std::vector<Arg>> sibling_args(const Call& c, const Indicator& e) {
  std::vector<Arg> out;
  out.reserve(e.params.size());
  for (std::size_t k = 0; k < e.params.size(); ++k) {
    bool found = false;
    for (std::size_t j = 0; j < c.entry.params.size() && j < c.args.size(); ++j)
      if (c.entry.params[j].name == e.params[k].name && c.entry.params[j].kind == e.params[k].kind) {
        out.push_back(c.args[j]);
        found = true;
        break;
      }
    if (found) continue;
    if (e.params[k].required) return std::nullopt;
    out.push_back(e.params[k].kind == ParamKind::Real ? Arg{e.params[k].f}
                  : e.params[k].kind == ParamKind::Int || e.params[k].kind == ParamKind::TimeFrame
                      ? Arg{e.params[k].i}
                      : Arg{e.params[k].u});
  }
  return out;
}

// The state slot the table adds: the first present row.
std::optional<ResumeState> with_slot(std::optional<ResumeState> st, std::size_t p) {
  if (st) st->push_back(static_cast<double>(p));
  return st;
}

// A line over the present tail from row p, padded in front as its batch
// gives it.
Line padded_line(const Indicator& e, std::vector<double> tail, std::size_t p) {
  return p == 0 ? Line{std::move(tail)} : pad_to_present(e, Line{std::move(tail)}, p);
}

const Indicator& entry(std::string_view command, std::string_view line) { return *find_indicator(command, line); }

// The lines of a command whose present tails all begin at one row: that
// row, or none (no present row, an input absent, or tails that differ).
std::optional<std::size_t> shared_present(std::string_view command, const DefaultColumns& cols) {
  std::optional<std::size_t> p;
  for (const Indicator& e : indicator_table()) {
    if (e.command != command) continue;
    std::array<Series, 5> in{};
    if (!inputs_of(e, cols, in)) return std::nullopt;
    const std::span<const Series> used(in.data(), e.inputs.size());
    const std::size_t q = present_row(used);
    std::size_t len = used.empty() ? 0 : used[0].size();
    for (const Series& x : used) len = std::min(len, x.size());
    if (q >= len || (p && *p != q)) return std::nullopt;
    p = q;
  }
  return p;
}

// The current line of entry e among `current`, or null.
const CurrentLine* current_of(std::span<const CurrentLine> current, const Indicator& e) {
  for (const CurrentLine& l : current)
    if (l.entry == &e) return &l;
  return nullptr;
}

// A current line's state without its present-row slot, when it has `floats`
// floats before a slot that is row p, and its values span `rows` rows.
std::optional<std::span<const double>> current_state(const CurrentLine& l, std::size_t floats, std::size_t p,
                                                     std::size_t rows) {
  if (!l.state || l.state->size() != floats + 1 || l.state->back() != static_cast<double>(p) ||
      l.values.size() != rows || p >= rows)
    return std::nullopt;
  return std::span<const double>(*l.state).first(floats);
}

// Those of `lines` that `current` does not hold.
std::vector<LineRun> not_current(std::vector<LineRun> lines, std::span<const CurrentLine> current) {
  std::erase_if(lines, [&](const LineRun& r) { return current_of(current, *r.entry) != nullptr; });
  return lines;
}

// MACD: the line (fast, slow) and its signal and histogram (fast, slow,
// signal) from one pass over the close.
std::vector<LineRun> macd_family(const Call& c, const DefaultColumns& cols, std::string_view command) {
  const Indicator &main = entry(command, ""), &hist = entry(command, "histogram"), &sig = entry(command, "signal");
  const bool fixed = command == "macdfix";
  auto line_args = sibling_args(c, main), signal_args = sibling_args(c, sig);
  const auto p = shared_present(command, cols);
  if (!line_args || !signal_args || !p) return {};
  const Call sc{sig, {}, *signal_args};
  const std::size_t fast = fixed ? 12 : sc.n(0), slow = fixed ? 26 : sc.n(1), signal = sc.n(fixed ? 0 : 2);
  auto all = trend::macd_all(cols.of(Input::Close), *p, fast, slow, signal);
  std::vector<LineRun> out;
  out.push_back({&main, std::move(*line_args), std::move(all.line), with_slot(std::move(all.line_state), *p)});
  out.push_back({&hist, *signal_args, std::move(all.histogram), with_slot(all.signal_state, *p)});
  out.push_back({&sig, std::move(*signal_args), std::move(all.signal), with_slot(std::move(all.signal_state), *p)});
  return out;
}

std::vector<LineRun> macd_sweep(const Call& c, const DefaultColumns& cols) { return macd_family(c, cols, "macd"); }
std::vector<LineRun> macdfix_sweep(const Call& c, const DefaultColumns& cols) {
  return macd_family(c, cols, "macdfix");
}

// A new line of len floats, NaN before row `from`: the rows from there on are
// all written by the caller's pass. Zeroed pages are cleared by the system
// far faster than a float-by-float NaN fill.
std::vector<double> line_from(std::size_t len, std::size_t from) {
  std::vector<double> v = kernels::zero_vector(len);
  std::fill_n(v.begin(), std::min(from, len), kernels::kNaN);
  return v;
}

// The states a first read asked a sweep for, shared by a line it gives
// (LineRun::along), where they were handed out.
std::shared_ptr<const kernels::StatesAlong> shared_states(const kernels::StatesAlong* along) {
  if (!along || along->empty()) return nullptr;
  return std::make_shared<const kernels::StatesAlong>(*along);
}

// One line by `run` (its own pass), with the states it handed out along the
// rows where a first read asked for them.
template <class Run>
std::vector<LineRun> alone_with_states(const Call& c, Run&& run) {
  const kernels::StatesAlong* asked = kernels::AskStates::asked();
  auto out = run(c);
  if (out.size() == 1 && out[0].state) out[0].along = shared_states(asked);
  return out;
}

// The states a line formed from a current one keeps where that line kept
// its own (kernels::offer_from_kept over the rows from the present row p),
// moved to the frame's rows, shared by the lines given with them.
template <class Form>
std::shared_ptr<const kernels::StatesAlong> formed_states(kernels::StatesAlong& along, const kernels::KeptAlong& kept,
                                                          std::size_t p, std::size_t len, Form&& form, bool formed) {
  along.counted_from(p);
  kernels::offer_from_kept(&along, kept, p, len, form, formed);
  along.moved(p, static_cast<double>(p));
  return shared_states(&along);
}

// The signal and histogram over the MACD line's values (line[from..] as
// macd_all forms it) and the line's state, as macd_all gives them, over
// lines that are written once: the pass is bound by the signal average's
// chain, beside which a NaN fill of both lines first costs a third as much
// again. None for a signal period of 0 or a line state the line walk could
// not hold. With `seen`, the signal average before each row of `at`
// (ascending) besides, one entry each.
TARVO_CLONES
std::optional<trend::MacdLines> signal_over(std::span<const double> line, std::size_t from, std::size_t fast,
                                            std::size_t slow, std::size_t signal,
                                            std::span<const double> line_state, std::span<const std::uint64_t> at = {},
                                            std::vector<kernels::SeededEma>* seen = nullptr) {
  kernels::walk::Driven<trend::MacdWalk> d{trend::MacdWalk{{}, fast, slow}};
  if (signal == 0 || !d.fits(line_state.size()) || !d.load(line_state.data())) return std::nullopt;
  const std::size_t n = line.size(), start = std::min(from, n);
  std::optional<trend::MacdLines> out(std::in_place);
  out->signal = line_from(n, start);
  out->histogram = line_from(n, start);
  double *g = out->signal.data(), *h = out->histogram.data();
  // The line is NaN before both averages are seeded, and an unseeded signal
  // average skips a NaN.
  kernels::SeededEma m(signal);
  if (seen) seen->assign(at.size(), m);
  std::size_t next = 0;
  // The average before row i, for the rows of `at` up to it.
  const auto note = [&](std::size_t i) {
    for (; next < at.size() && at[next] <= i; ++next)
      if (at[next] == i) (*seen)[next] = m;
  };
  std::size_t i = start;
  for (; i < n && !m.seeded; ++i) {
    if (seen) note(i);
    const double v = line[i], s = m.push(v);
    g[i] = s;
    h[i] = trend::MacdHistWalk::mix(v, s);
  }
  double s = m.value;
  // Up to each row of `at` without a test (all of them unasked).
  for (std::size_t stop = n; i < n; i = stop) {
    if (seen) {
      m.value = s;
      note(i);
      stop = next < at.size() ? std::min<std::size_t>(n, at[next]) : n;
    }
    for (; i < stop; ++i) {
      const double v = line[i];
      s = kernels::ema_step(s, v, m.alpha);
      g[i] = s;
      h[i] = trend::MacdHistWalk::mix(v, s);
    }
  }
  m.value = s;
  if (seen) note(n);
  // The state: the line walk's, then the signal's, as the signal walk holds them.
  kernels::walk::Driven<trend::MacdSignalWalk> w{trend::MacdSignalWalk{{}, fast, slow, signal}};
  if (w.w.adopt(d.w, m)) out->signal_state = w.state();
  return out;
}

// The signal and histogram while the MACD line is current: the signal
// average over the line's own values, its state the line's averages and the
// signal's. Without the line current, the combined sweep serves.
std::vector<LineRun> macd_rest_of(const Call& c, const DefaultColumns& cols, std::span<const CurrentLine> current,
                                  std::string_view command) {
  const Indicator &main = entry(command, ""), &hist = entry(command, "histogram"), &sig = entry(command, "signal");
  const CurrentLine* line = current_of(current, main);
  // Without the line current, a read asked for its states along the rows
  // takes its own line's pass, which hands them out and costs less than the
  // pass of every line.
  if (!line && kernels::AskStates::asked()) return alone_with_states(c, macd_alone);
  auto signal_args = sibling_args(c, sig);
  const auto p = shared_present(command, cols);
  if (!line || !signal_args || !p || !cols.has(Input::Close)) return {};
  const auto line_state =
      current_state(*line, kernels::walk::kFloats<trend::MacdWalk>, *p, cols.of(Input::Close).size());
  if (!line_state) return {};
  const Call sc{sig, {}, *signal_args};
  const bool fixed = command == "macdfix";
  const std::size_t fast = fixed ? 12 : sc.n(0), slow = fixed ? 26 : sc.n(1), signal = sc.n(fixed ? 0 : 2);
  // Asked for states along the rows, the signal's are formed where the
  // line kept its own: the line's walk there and the signal average before
  // that row, as the final state is below.
  kernels::StatesAlong* along = line->along.empty() ? nullptr : kernels::asked_states();
  std::vector<kernels::SeededEma> seen;
  const std::span<const std::uint64_t> at = along ? line->along.rows : std::span<const std::uint64_t>{};
  auto r = signal_over(line->values, *p, fast, slow, signal, *line_state, at, along ? &seen : nullptr);
  if (!r) return {};
  std::shared_ptr<const kernels::StatesAlong> states;
  if (along && r->signal_state) {
    kernels::walk::Driven<trend::MacdWalk> d{trend::MacdWalk{{}, fast, slow}};
    kernels::walk::Driven<trend::MacdSignalWalk> w{trend::MacdSignalWalk{{}, fast, slow, signal}};
    const auto form = [&](std::size_t k, std::size_t, std::span<const double> f) -> std::optional<ResumeState> {
      if (!d.fits(f.size()) || !d.load(f.data()) || !w.w.adopt(d.w, seen[k])) return {};
      return w.state();
    };
    states = formed_states(*along, line->along, *p, line->values.size() - *p, form, false);
  }
  std::vector<LineRun> out;
  out.push_back({&hist, *signal_args, std::move(r->histogram), with_slot(r->signal_state, *p), states});
  out.push_back(
      {&sig, std::move(*signal_args), std::move(r->signal), with_slot(std::move(r->signal_state), *p), states});
  return not_current(std::move(out), current);
}

// Asked, a line read beside the others hands out its states: the MACD line
// in its own pass, the signal and histogram where the current line kept its
// own.
bool macd_swept_along(const Call& c, std::span<const CurrentLine> current) {
  return beside_kept(c, current, "");
}

std::vector<LineRun> macd_rest(const Call& c, const DefaultColumns& cols, std::span<const CurrentLine> current) {
  return macd_rest_of(c, cols, current, "macd");
}
std::vector<LineRun> macdfix_rest(const Call& c, const DefaultColumns& cols, std::span<const CurrentLine> current) {
  return macd_rest_of(c, cols, current, "macdfix");
}

// One MACD line with its state, the others unwritten (a main line alone
// runs no signal average).
std::vector<LineRun> macd_alone(const Call& c) {
  const bool fixed = c.entry.command == "macdfix";
  const std::size_t fast = fixed ? 12 : c.n(0), slow = fixed ? 26 : c.n(1);
  return kernel_run(c, [&](const Call& t) {
    if (t.entry.line.empty()) return trend::macd_line_run(t.in(0), fast, slow);
    return trend::macd_signal_run(t.in(0), fast, slow, t.n(fixed ? 0 : 2), t.entry.line == "histogram");
  });
}

// Bollinger: the middle line (period) and the bands (period, k) from one
// walk of the window's mean and deviation.
std::vector<LineRun> boll_sweep(const Call& c, const DefaultColumns& cols) {
  const Indicator &mid = entry("boll", ""), &up = entry("boll", "upper"), &low = entry("boll", "lower");
  // The middle line alone is a simple average: cheaper read alone than the
  // deviation's walk it would share.
  if (&c.entry == &mid) return {};
  auto mid_args = sibling_args(c, mid), band_args = sibling_args(c, up);
  const auto p = shared_present("boll", cols);
  if (!mid_args || !band_args || !p) return {};
  const Call bc{up, {}, *band_args};
  const Series close = cols.of(Input::Close), tail = close.subspan(std::min(*p, close.size()));
  auto all = bands::boll_all(close, *p, bc.n(0), bc.f(1));
  // The bands share one state (their window's sums); each state is the walk's
  // end, taken from the last anchor on.
  const auto band_state = with_slot(bands::boll_final_state(tail, bc.n(0)), *p);
  auto mid_state = with_slot(bands::sma_final_state(tail, Call{mid, {}, *mid_args}.n(0)), *p);
  std::vector<LineRun> out;
  out.push_back({&mid, std::move(*mid_args), std::move(all.middle), std::move(mid_state)});
  out.push_back({&low, *band_args, std::move(all.lower), band_state});
  out.push_back({&up, std::move(*band_args), std::move(all.upper), band_state});
  return out;
}

// The bands while the middle line is current: one walk of the window's mean
// and deviation writes the two bands only, as boll_all writes them (the
// middle's second pass over a sum that is not finite touches the middle
// alone). Without the middle current, the combined sweep serves.
std::vector<LineRun> boll_rest(const Call& c, const DefaultColumns& cols, std::span<const CurrentLine> current) {
  const Indicator &mid = entry("boll", ""), &up = entry("boll", "upper"), &low = entry("boll", "lower");
  if (!current_of(current, mid) || current_of(current, up) || current_of(current, low)) return {};
  auto band_args = sibling_args(c, up);
  const auto p = shared_present("boll", cols);
  if (!band_args || !p) return {};
  const Call bc{up, {}, *band_args};
  const std::size_t n = bc.n(0);
  const double k = bc.f(1);
  const Series close = cols.of(Input::Close);
  const std::size_t at = std::min(*p, close.size());
  const Series tail = close.subspan(at);
  // The walk writes every row of the tail from its n-th on.
  const std::size_t first = n == 0 || n > tail.size() ? close.size() : at + n - 1;
  std::vector<double> upper = line_from(close.size(), first), lower = line_from(close.size(), first);
  double *u = upper.data() + at, *d = lower.data() + at;
  kernels::mean_std_each(tail, n, [&](std::size_t i, double mean, double sd) {
    const double w = k * sd;
    u[i] = mean + w;
    d[i] = mean - w;
  });
  const auto band_state = with_slot(bands::boll_final_state(tail, n), *p);
  std::vector<LineRun> out;
  out.push_back({&low, *band_args, std::move(lower), band_state});
  out.push_back({&up, std::move(*band_args), std::move(upper), band_state});
  return out;
}

// Acceleration bands: both bands' averages over the widened high and low
// formed from one ratio per bar. The middle line, a simple average of the
// close, shares nothing with them and is read alone.
std::vector<LineRun> accbands_sweep(const Call& c, const DefaultColumns& cols) {
  const Indicator &mid = entry("accbands", ""), &up = entry("accbands", "upper"), &low = entry("accbands", "lower");
  if (&c.entry == &mid) return {};
  auto args = sibling_args(c, up);
  const auto p = shared_present("accbands", cols);
  if (!args || !p) return {};
  const std::size_t n = Call{up, {}, *args}.n(0);
  const Series high = cols.of(Input::High), low_in = cols.of(Input::Low);
  auto all = bands::accbands_all(high, low_in, *p, n);
  const Series h = high.subspan(std::min(*p, high.size())), l = low_in.subspan(std::min(*p, low_in.size()));
  std::vector<LineRun> out;
  auto low_state = with_slot(bands::accbands_final_state(h, l, n, false), *p);
  auto up_state = with_slot(bands::accbands_final_state(h, l, n, true), *p);
  out.push_back({&low, *args, std::move(all.lower), std::move(low_state)});
  out.push_back({&up, std::move(*args), std::move(all.upper), std::move(up_state)});
  return out;
}

// Donchian: each line by its own batch (the window extremes' own kernels
// outrun one walk that tracks both), leaving out the lines `current` holds.
std::vector<LineRun> donchian_lines(const Call& c, const DefaultColumns& cols, std::span<const CurrentLine> current) {
  auto args = sibling_args(c, entry("donchian", "upper"));
  if (!args) return {};
  std::vector<LineRun> out;
  for (const Indicator* e : {&entry("donchian", ""), &entry("donchian", "lower"), &entry("donchian", "upper")}) {
    if (current_of(current, *e)) continue;
    std::array<Series, 5> in{};
    if (!inputs_of(*e, cols, in)) return {};
    out.push_back({e, *args, e->batch(Call{*e, {in.data(), e->inputs.size()}, *args}), std::nullopt});
  }
  return out;
}
std::vector<LineRun> donchian_sweep(const Call& c, const DefaultColumns& cols) {
  // A band alone is one window extreme: read alone. The middle line reads
  // both, and so gives the bands too.
  if (&c.entry != &entry("donchian", "")) return {};
  return donchian_lines(c, cols, {});
}
// While a line is current, the others: a band read beside the current
// middle gives the other band too.
std::vector<LineRun> donchian_rest(const Call& c, const DefaultColumns& cols, std::span<const CurrentLine> current) {
  return donchian_lines(c, cols, current);
}

// MACD over typed averages: the line once, the signal average of it once,
// the histogram their difference; the states the signal walk's, its parts
// settled by these runs.
std::vector<LineRun> macdext_sweep(const Call& c, const DefaultColumns& cols) {
  const Indicator &main = entry("macdext", ""), &hist = entry("macdext", "histogram"),
                  &sig = entry("macdext", "signal");
  auto line_args = sibling_args(c, main), signal_args = sibling_args(c, sig);
  const auto p = shared_present("macdext", cols);
  if (!line_args || !signal_args || !p) return {};
  const Call a{sig, {}, *signal_args};
  const std::size_t fast = a.n(0), fast_type = a.n(1), slow = a.n(2), slow_type = a.n(3), signal = a.n(4),
                    signal_type = a.n(5);
  const Series x = cols.of(Input::Close).subspan(*p);
  auto w = trend::macdext_signal_walk<false>(x, fast, fast_type, slow, slow_type, signal, signal_type);
  std::vector<double> line = w.line.run();
  std::vector<double> sg = ma::run_part(w.signal, line);
  std::vector<double> h = kernels::zero_vector(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) h[i] = ma::TypedSignalWalk<true>::mix(line[i], sg[i]);
  auto line_state = ma::state_after_run(w.line);
  auto signal_state = ma::state_after_run(std::move(w));
  std::vector<LineRun> out;
  out.push_back({&main, std::move(*line_args), padded_line(main, std::move(line), *p),
                 with_slot(std::move(line_state), *p)});
  out.push_back({&hist, *signal_args, padded_line(hist, std::move(h), *p), with_slot(signal_state, *p)});
  out.push_back({&sig, std::move(*signal_args), padded_line(sig, std::move(sg), *p),
                 with_slot(std::move(signal_state), *p)});
  return out;
}

// The signal and histogram while the line is current: its signal average
// over the line's values from the present row, the state the signal walk's
// with the line's parts loaded from the line's state.
std::vector<LineRun> macdext_rest(const Call& c, const DefaultColumns& cols, std::span<const CurrentLine> current) {
  const Indicator &main = entry("macdext", ""), &hist = entry("macdext", "histogram"),
                  &sig = entry("macdext", "signal");
  const CurrentLine* cur = current_of(current, main);
  // Without the line current, a read asked for its states along the rows
  // takes its own line's pass where that hands them out (as macd_rest_of).
  if (!cur && kernels::AskStates::asked() && macdext_hands_out(c)) return alone_with_states(c, macdext_alone);
  auto signal_args = sibling_args(c, sig);
  const auto p = shared_present("macdext", cols);
  if (!cur || !cur->state || cur->state->empty() || !signal_args || !p || !cols.has(Input::Close)) return {};
  const std::size_t rows = cols.of(Input::Close).size();
  const auto line_state = current_state(*cur, cur->state->size() - 1, *p, rows);
  if (!line_state) return {};
  const Call a{sig, {}, *signal_args};
  const Series line = cur->values.subspan(*p);
  auto w = trend::macdext_signal_walk<false>(cols.of(Input::Close).subspan(*p), a.n(0), a.n(1), a.n(2), a.n(3), a.n(4),
                                             a.n(5));
  if (w.rows() != line.size()) return {};
  std::vector<double> sg = ma::run_part(w.signal, line);
  std::vector<double> h = kernels::zero_vector(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) h[i] = ma::TypedSignalWalk<true>::mix(line[i], sg[i]);
  auto signal_state = ma::signal_state(std::move(w), *line_state);
  // Asked, where every average settles from its last window: the signal's
  // states where the line kept its own, the line's parts loaded from there
  // and the signal's settled over the line before that row.
  std::shared_ptr<const kernels::StatesAlong> states;
  if (signal_state && !cur->along.empty() && ma::typed_states_along({a.n(1), a.n(3), a.n(5)}))
    if (kernels::StatesAlong* along = kernels::asked_states()) {
      const Series close = cols.of(Input::Close).subspan(*p);
      const auto form = [&](std::size_t, std::size_t rows, std::span<const double> st) {
        return trend::macdext_signal_state_at(close, line, rows, st, a.n(0), a.n(1), a.n(2), a.n(3), a.n(4), a.n(5));
      };
      states = formed_states(*along, cur->along, *p, line.size(), form, true);
    }
  std::vector<LineRun> out;
  out.push_back({&hist, *signal_args, padded_line(hist, std::move(h), *p), with_slot(signal_state, *p), states});
  out.push_back({&sig, std::move(*signal_args), padded_line(sig, std::move(sg), *p),
                 with_slot(std::move(signal_state), *p), states});
  return not_current(std::move(out), current);
}

// One line of the MACD over typed averages with its state, the others
// unwritten.
// Asked for its states along the rows, it hands them out where its
// averages are simple or weighted.
std::vector<LineRun> macdext_alone(const Call& c) {
  return kernel_run(c, [](const Call& t) {
    kernels::StatesAlong* along = kernels::asked_states();
    if (t.entry.line.empty()) return trend::macdext_run(t.in(0), t.n(0), t.n(1), t.n(2), t.n(3), along);
    return trend::macdext_signal_run(t.in(0), t.n(0), t.n(1), t.n(2), t.n(3), t.n(4), t.n(5),
                                     t.entry.line == "histogram", along);
  });
}
bool macdext_hands_out(const Call& c) {
  if (c.entry.line.empty()) return ma::typed_states_along({c.n(1), c.n(3)});
  return ma::typed_states_along({c.n(1), c.n(3), c.n(5)});
}
// Alone, its run keeps what its parts' states settle from: exponential
// averages and their cascades hand out theirs too, in any mix with the
// others.
bool macdext_alone_hands_out(const Call& c) {
  if (c.entry.line.empty()) return ma::typed_close_settle_from_runs({c.n(1), c.n(3)});
  return ma::typed_settle_from_runs({c.n(1), c.n(3), c.n(5)});
}
// Beside the others: the line in its own pass, the signal and histogram
// where the current line kept its own; each where its averages settle from
// their last window.
bool macdext_swept_along(const Call& c, std::span<const CurrentLine> current) {
  return macdext_hands_out(c) && beside_kept(c, current, "");
}

// The line read alone by the sweep of `command`, whose main line is the same
// line over the same inputs and arguments; none where that sweep is not
// registered.
std::vector<LineRun> same_as(const Call& c, std::string_view command) {
  const SweepFn sweep = sweep_of(command);
  const Indicator* same = find_indicator(command);
  if (!sweep || !same) return {};
  auto lines = sweep(Call{*same, c.inputs, c.args});
  const auto it = std::find_if(lines.begin(), lines.end(), [&](const LineRun& r) { return r.entry == same; });
  if (it == lines.end()) return {};
  std::vector<LineRun> out(1);
  out[0] = {&c.entry, {c.args.begin(), c.args.end()}, std::move(it->line), std::move(it->state)};
  return out;
}

// The values and final state of the main line of `command` over `in`, whose
// present rows begin at their first: from its sweep where it has one,
// else its batch and final state. The state without its present-row slot.
struct Computed {
  std::vector<double> values;
  std::optional<ResumeState> state;
};
std::optional<Computed> main_line(std::string_view command, std::span<const Series> in, std::vector<Arg> args) {
  const Indicator& e = entry(command, "");
  const Call call{e, in, args};
  Computed out;
  std::optional<ResumeState> state;
  if (const SweepFn sweep = sweep_of(command)) {
    auto lines = sweep(call);
    const auto it = std::find_if(lines.begin(), lines.end(), [&](const LineRun& r) { return r.entry == &e; });
    if (it == lines.end()) return std::nullopt;
    auto* v = std::get_if<std::vector<double>>(&it->line);
    if (!v) return std::nullopt;
    out.values = std::move(*v);
    state = std::move(it->state);
  } else {
    out.values = std::get<std::vector<double>>(e.batch(call));
    state = e.final_state(call);
  }
  if (state && !state->empty()) {
    state->pop_back();
    out.state = std::move(state);
  }
  return out;
}

// Keltner: the EMA of the close (the middle line) and the ATR once, the
// bands the EMA less or plus the multiple of the ATR. The bands' state is
// the EMA's and the ATR's.
// `alone`: c's own band only, the other unwritten.
// Asked for states along the rows, each line it gives carries its own (the
// middle line the EMA's, the bands theirs).
std::vector<LineRun> keltner_lines(const Call& c, const DefaultColumns& cols, bool alone) {
  const Indicator &mid = entry("keltner", ""), &up = entry("keltner", "upper"), &low = entry("keltner", "lower");
  // The middle line alone is the EMA of the close: read alone, in one pass.
  if (&c.entry == &mid) return alone_with_states(c, [](const Call& m) { return same_as(m, "ema"); });
  auto mid_args = sibling_args(c, mid), band_args = sibling_args(c, up);
  const auto p = shared_present("keltner", cols);
  if (!mid_args || !band_args || !p) return {};
  const Call a{up, {}, *band_args};
  const double m = a.f(2);
  const std::array<Series, 3> hlc{cols.of(Input::High).subspan(*p), cols.of(Input::Low).subspan(*p),
                                   cols.of(Input::Close).subspan(*p)};
  // A band read alone asked for its states along the rows: the EMA's and
  // the ATR's runs each hand out theirs on the same schedule, and each band
  // state is formed from the two at a row as its final state is below. Two
  // runs' states and a third formed from them cost the read about twice a
  // line's, so they stand twice as far apart.
  kernels::StatesAlong* along = kernels::asked_states();
  std::optional<kernels::StatesAlong> ema_along, atr_along;
  if (along) {
    along->spread(2);
    along->counted_from(*p);
    ema_along.emplace(*along);
    atr_along.emplace(*along);
  }
  std::optional<Computed> ema, atr;
  {
    const kernels::AskStates ask(ema_along ? &*ema_along : nullptr);
    ema = main_line("ema", {&hlc[2], 1}, {a.args[0]});
  }
  {
    const kernels::AskStates ask(atr_along ? &*atr_along : nullptr);
    atr = main_line("atr", hlc, {a.args[1]});
  }
  if (!ema || !atr || ema->values.size() != atr->values.size()) return {};
  // The bands' state: their walk with its EMA and ATR parts loaded from
  // those lines' states.
  using Band = bands::walks::KeltnerWalkOf<false>;
  kernels::walk::Driven<Band> k{bands::walks::keltner_walk(hlc[2], hlc[0], hlc[1], a.n(0), a.n(1), m, true)};
  auto loaded = [&k](std::span<const double> e, std::span<const double> t) {
    return k.w.e.d.fits(e.size()) && k.w.e.d.load(e.data()) && k.w.a.d.fits(t.size()) && k.w.a.d.load(t.data());
  };
  std::optional<ResumeState> band_state;
  if (ema->state && atr->state && loaded(*ema->state, *atr->state)) band_state = k.state();
  if (along && band_state) {
    // Each kept state ends with the slot its run's rows add.
    auto floats = [](const kernels::StatesAlong& s, std::size_t j) {
      const std::span<const double> f = s.floats(j);
      return f.first(f.empty() ? 0 : f.size() - 1);
    };
    for (std::size_t i = 0, j = 0; i < ema_along->size() && j < atr_along->size();) {
      const std::size_t r = ema_along->row(i), q = atr_along->row(j);
      if (r != q) {
        (r < q ? i : j)++;
        continue;
      }
      along->offer(r, [&](ResumeState& spare) {
        if (!loaded(floats(*ema_along, i), floats(*atr_along, j))) return false;
        k.state_into(spare);
        return true;
      });
      ++i, ++j;
    }
  }
  if (along) along->moved(*p, static_cast<double>(*p));
  if (alone) {
    // The band over the EMA's own values, as the band's batch forms it.
    const double f = &c.entry == &up ? m : -m;
    std::vector<double>& band = ema->values;
    for (std::size_t i = 0; i < band.size(); ++i) band[i] = Band::of(band[i], atr->values[i], f);
    std::vector<LineRun> out;
    out.push_back({&c.entry, std::move(*band_args), padded_line(c.entry, std::move(band), *p),
                   with_slot(std::move(band_state), *p)});
    return out;
  }
  std::vector<double> upper(ema->values.size()), lower(ema->values.size());
  for (std::size_t i = 0; i < upper.size(); ++i) {
    upper[i] = Band::of(ema->values[i], atr->values[i], m);
    lower[i] = Band::of(ema->values[i], atr->values[i], -m);
  }
  std::vector<LineRun> out;
  out.push_back({&mid, std::move(*mid_args), padded_line(mid, std::move(ema->values), *p),
                 with_slot(std::move(ema->state), *p)});
  out.push_back({&low, *band_args, padded_line(low, std::move(lower), *p), with_slot(band_state, *p)});
  out.push_back(
      {&up, std::move(*band_args), padded_line(up, std::move(upper), *p), with_slot(std::move(band_state), *p)});
  if (along) {
    // The EMA's states counted from the present row as the bands' are.
    ema_along->moved(*p, static_cast<double>(*p));
    if (out[0].state) out[0].along = shared_states(&*ema_along);
    const auto bands = out[1].state ? shared_states(along) : nullptr;
    out[1].along = bands;
    out[2].along = bands;
  }
  return out;
}

std::vector<LineRun> keltner_sweep(const Call& c, const DefaultColumns& cols) { return keltner_lines(c, cols, false); }
std::vector<LineRun> keltner_alone_wide(const Call& c, const DefaultColumns& cols) {
  return keltner_lines(c, cols, true);
}

// The positions of a window's highest and lowest close: each line alone, as
// maxindex and minindex give it. Asked for its states along the rows, that
// line's run hands them out, and the line carries them.
std::vector<LineRun> minmaxindex_sweep(const Call& c, const DefaultColumns&) {
  const kernels::StatesAlong* along = kernels::AskStates::asked();
  auto out = same_as(c, c.entry.line == "max" ? "maxindex" : "minindex");
  if (along && !along->empty() && out.size() == 1 && out[0].state)
    out[0].along = std::make_shared<const kernels::StatesAlong>(*along);
  return out;
}

}  // namespace tarvo::indicators::families
