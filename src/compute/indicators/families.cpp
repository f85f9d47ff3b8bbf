// The combined runs of this list: each computes every line of its command in
// one pass of a shared kernel, with the states the lines' final-state forms
// give, bit for bit as each line's own entry points over the inputs' present
// tail (table.cpp: the rows from the first at which every input is present,
// the rows before it missing, the state's last slot that row).
#include "compute/indicators/families.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/trend/macd.hpp"

namespace tarvo::indicators {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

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

// A line through its entry's own batch and final state.
LineRun alone(const Indicator& e, std::vector<Arg> args, std::span<const Series> in) {
  LineRun r{&e, std::move(args), {}, std::nullopt};
  const Call call{e, in.first(e.inputs.size()), r.args};
  r.line = e.batch(call);
  if (e.final_state) r.state = e.final_state(call);
  return r;
}

// Every line of a command, each through its own entry: the runs of this list
// fall back to it where the inputs have no present row (or a line reads
// inputs the others do not have present from the same row).
std::vector<LineRun> each_alone(const Call& c, const DefaultColumns& cols) {
  std::vector<LineRun> out;
  for (const Indicator& e : indicator_table()) {
    if (e.command != c.entry.command) continue;
    std::array<Series, 5> in{};
    if (&e == &c.entry) {
      out.push_back(alone(e, {c.args.begin(), c.args.end()}, c.inputs));
      continue;
    }
    auto args = sibling_args(c, e);
    if (!args || !inputs_of(e, cols, in)) continue;
    out.push_back(alone(e, std::move(*args), {in.data(), e.inputs.size()}));
  }
  return out;
}

// The state slot the table adds: the first present row.
std::optional<ResumeState> with_slot(std::optional<ResumeState> st, std::size_t p) {
  if (st) st->push_back(static_cast<double>(p));
  return st;
}

const Indicator& entry(std::string_view command, std::string_view line) { return *find_indicator(command, line); }

// MACD: the line (fast, slow) and its signal and histogram (fast, slow,
// signal) from one pass over the close.
std::vector<LineRun> macd_family(const Call& c, const DefaultColumns& cols, std::string_view command) {
  const Indicator &main = entry(command, ""), &hist = entry(command, "histogram"), &sig = entry(command, "signal");
  const bool fixed = command == "macdfix";
  auto line_args = sibling_args(c, main), signal_args = sibling_args(c, sig);
  if (!line_args || !signal_args || !cols.has(Input::Close)) return each_alone(c, cols);
  const Series x = cols.of(Input::Close);
  const std::size_t p = present_row({&x, 1});
  if (p == x.size()) return each_alone(c, cols);
  const Call sc{sig, {&x, 1}, *signal_args};
  const std::size_t fast = fixed ? 12 : sc.n(0), slow = fixed ? 26 : sc.n(1), signal = sc.n(fixed ? 0 : 2);
  auto all = trend::macd_all(x, p, fast, slow, signal);
  std::vector<LineRun> out;
  out.push_back({&main, std::move(*line_args), std::move(all.line), with_slot(std::move(all.line_state), p)});
  out.push_back({&hist, *signal_args, std::move(all.histogram), with_slot(all.signal_state, p)});
  out.push_back({&sig, std::move(*signal_args), std::move(all.signal), with_slot(std::move(all.signal_state), p)});
  return out;
}

std::vector<LineRun> macd_run(const Call& c, const DefaultColumns& cols) { return macd_family(c, cols, "macd"); }
std::vector<LineRun> macdfix_run(const Call& c, const DefaultColumns& cols) {
  return macd_family(c, cols, "macdfix");
}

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

// Bollinger: the middle line (period) and the bands (period, k) from one
// walk of the window's mean and deviation.
std::vector<LineRun> boll_run(const Call& c, const DefaultColumns& cols) {
  const Indicator &mid = entry("boll", ""), &up = entry("boll", "upper"), &low = entry("boll", "lower");
  auto mid_args = sibling_args(c, mid), band_args = sibling_args(c, up);
  const auto p = shared_present("boll", cols);
  if (!mid_args || !band_args || !p) return each_alone(c, cols);
  const Call bc{up, {}, *band_args};
  auto all = bands::boll_all(cols.of(Input::Close), *p, bc.n(0), bc.f(1));
  std::vector<LineRun> out;
  out.push_back({&mid, std::move(*mid_args), std::move(all.middle), std::nullopt});
  out.push_back({&low, *band_args, std::move(all.lower), std::nullopt});
  out.push_back({&up, std::move(*band_args), std::move(all.upper), std::nullopt});
  return out;
}

// The lines of a window's highest and lowest value: the three Donchian
// lines over high and low, minmax's two over the close.
std::vector<LineRun> extremes_run(const Call& c, const DefaultColumns& cols, std::string_view command,
                                  Input high, Input low) {
  const bool channel = command == "donchian";
  const Indicator *mid = channel ? &entry(command, "") : nullptr;
  const Indicator &up = entry(command, channel ? "upper" : "max"), &down = entry(command, channel ? "lower" : "min");
  auto args = sibling_args(c, up);
  const auto p = shared_present(command, cols);
  if (!args || !p) return each_alone(c, cols);
  auto all = bands::donchian_all(cols.of(high), cols.of(low), *p, Call{up, {}, *args}.n(0));
  if (!all) return each_alone(c, cols);
  std::vector<LineRun> out;
  if (mid) out.push_back({mid, *args, std::move(all->middle), std::nullopt});
  out.push_back({&down, *args, std::move(all->lower), std::nullopt});
  out.push_back({&up, std::move(*args), std::move(all->upper), std::nullopt});
  return out;
}
std::vector<LineRun> donchian_run(const Call& c, const DefaultColumns& cols) {
  return extremes_run(c, cols, "donchian", Input::High, Input::Low);
}
std::vector<LineRun> minmax_run(const Call& c, const DefaultColumns& cols) {
  return extremes_run(c, cols, "minmax", Input::Close, Input::Close);
}

// A wide run over c's own inputs alone: the lines that read other inputs
// are left out.
template <FamilyWideFn Wide>
std::vector<LineRun> narrow(const Call& c) {
  DefaultColumns cols;
  for (std::size_t k = 0; k < c.entry.inputs.size() && k < c.inputs.size(); ++k)
    if (c.entry.inputs[k] <= Input::Volume) cols.by_input[static_cast<std::size_t>(c.entry.inputs[k])] = c.inputs[k];
  return Wide(c, cols);
}

constexpr FamilyRow kFamilies[] = {
    {.command = "macd", .run = narrow<macd_run>, .wide = macd_run},
    {.command = "macdfix", .run = narrow<macdfix_run>, .wide = macdfix_run},
    {.command = "boll", .run = narrow<boll_run>, .wide = boll_run},
    {.command = "donchian", .run = narrow<donchian_run>, .wide = donchian_run},
    {.command = "minmax", .run = narrow<minmax_run>, .wide = minmax_run},
};

}  // namespace

std::span<const FamilyRow> families() { return kFamilies; }

const FamilyRow* family_row(std::string_view command) {
  for (const auto list : {families(), more_families()})
    for (const FamilyRow& row : list)
      if (row.command == command) return &row;
  return nullptr;
}

}  // namespace tarvo::indicators
