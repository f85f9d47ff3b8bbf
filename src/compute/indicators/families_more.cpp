// The combined sweeps of the oscillator, cycle, trend and level commands: each
// forms its shared core once (a fast %K, an RSI, one Hilbert engine, one
// pivot) and every line and state from it, equal bit for bit to what each
// entry's batch and final_state give over the inputs' present tail.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/cycle/cycle.hpp"
#include "compute/indicators/cycle/mama.hpp"
#include "compute/indicators/families.hpp"
#include "compute/indicators/sweeps.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/stoch_walks.hpp"
#include "compute/indicators/oscillators/stochastic.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/indicators/transform/transform.hpp"
#include "compute/indicators/trend/macd.hpp"
#include "compute/indicators/trend/trend.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::families_more {

using Values = std::vector<double>;
using State = std::optional<ResumeState>;

// The argument of parameter p for a line swept with c: c's argument of the
// same name and kind, else p's default; nothing for a required parameter c
// does not have.
std::optional<Arg> argument_for(const Param& p, const Call& c) {
  for (std::size_t k = 0; k < c.entry.params.size(); ++k)
    if (c.entry.params[k].name == p.name && c.entry.params[k].kind == p.kind) return c.args[k];
  if (p.required) return std::nullopt;
  switch (p.kind) {
    case ParamKind::Count:
    case ParamKind::MaType: return Arg{p.u};
    case ParamKind::Int:
    case ParamKind::TimeFrame: return Arg{p.i};
    case ParamKind::Real: return Arg{p.f};
  }
  return std::nullopt;
}

bool same_inputs(const Indicator& a, const Indicator& b) {
  return std::equal(a.inputs.begin(), a.inputs.end(), b.inputs.begin(), b.inputs.end());
}

// The lines of c's command over the inputs' present tail: a sweep fills each
// line (and each State line's state) over the tail, and done() puts them in
// the caller's rows as the table's present-tail rule does. `alone`: c's own
// line only; a sweep may leave out what only the other lines need (wants()).
class Family {
 public:
  explicit Family(const Call& c, bool alone = false, kernels::StatesAlong* along = nullptr)
      : own_(alone ? &c.entry : nullptr) {
    if (!c.entry.accepts(c.args) || c.inputs.empty() || c.inputs.size() > tail_.size()) return;
    const std::size_t len = c.inputs[0].size();
    for (const Series& s : c.inputs)
      if (s.size() != len) return;  // a frame's columns are as long as each other
    p_ = len;
    len_ = len;
    for (std::size_t i = 0; i < len && p_ == len; ++i) {
      bool all = true;
      for (const Series& s : c.inputs) all = all && !std::isnan(s[i]);
      if (all) p_ = i;
    }
    // Without a present row every line is missing: nothing to share.
    if (p_ == len) return;
    for (std::size_t k = 0; k < c.inputs.size(); ++k) tail_[k] = c.inputs[k].subspan(p_);
    count_ = c.inputs.size();
    for (const Indicator& e : indicator_table()) {
      if (e.command != c.entry.command) continue;
      if (!same_inputs(e, c.entry) || e.positions || e.flags || lines_ == members_.size()) return;
      Member& m = members_[lines_++];
      m.entry = &e;
      for (const Param& p : e.params) {
        auto a = argument_for(p, c);
        if (!a) return;
        m.args.push_back(*a);
      }
      if (!e.accepts(m.args)) return;
    }
    ok_ = lines_ > 1;
    if (ok_) ask(along);
  }

  // States asked along the rows (none: null), which count from the present
  // row, as the tail's do.
  void ask(kernels::StatesAlong* along) {
    if (!along) return;
    along->counted_from(p_);
    along_ = along;
    other_.emplace(*along);
  }

  bool ok() const { return ok_; }
  bool wants(std::string_view line) const { return (!own_ || own_->line == line) && !member(line).current; }

  // Marks the lines `current` holds: a sweep need not write them, and done()
  // leaves them out. False when one is not a line of this sweep with the same
  // arguments, over the same rows and present row.
  bool take_current(std::span<const CurrentLine> current) {
    for (const CurrentLine& l : current) {
      Member* m = nullptr;
      for (std::size_t k = 0; k < lines_; ++k)
        if (members_[k].entry == l.entry) m = &members_[k];
      if (!m || !std::equal(l.args.begin(), l.args.end(), m->args.begin(), m->args.end()) ||
          l.values.size() != len_)
        return false;
      if (l.state && (l.state->empty() || l.state->back() != static_cast<double>(p_))) return false;
      m->current = &l;
    }
    return true;
  }
  // A current line's values over the tail, or none.
  std::optional<Series> current(std::string_view line) const {
    const Member& m = member(line);
    if (!m.current) return std::nullopt;
    return m.current->values.subspan(p_);
  }
  // A current line's state without its present-row slot; none where its
  // record keeps none.
  State current_state(std::string_view line) const {
    const Member& m = member(line);
    if (!m.current || !m.current->state) return std::nullopt;
    return ResumeState(m.current->state->begin(), m.current->state->end() - 1);
  }
  // A current line's states along its rows, as its record keeps them.
  const kernels::KeptAlong& current_along(std::string_view line) const {
    static const kernels::KeptAlong none;
    const Member& m = member(line);
    return m.current ? m.current->along : none;
  }
  // The frame's row the tail starts at.
  std::size_t present() const { return p_; }
  Series in(std::size_t k) const { return tail_[k]; }
  // A line's call over the tail, with its own arguments.
  Call at(std::string_view line) const {
    const Member& m = member(line);
    return Call{*m.entry, std::span<const Series>(tail_.data(), count_), m.args};
  }
  // The states asked along the rows of the tail, or null: a sweep that
  // hands them out for its lines' one state offers them there and puts
  // those lines with `along`.
  kernels::StatesAlong* along() const { return along_; }
  // The same asked on the same rows, for lines whose state another layout
  // holds than the lines put with along() (null unasked).
  kernels::StatesAlong* other_along() { return other_ ? &*other_ : nullptr; }
  void put(std::string_view line, Values v, State st = std::nullopt, bool along = false) {
    put_with(line, std::move(v), std::move(st), along ? along_ : nullptr);
  }
  // A line put with the states `along` (along() or other_along()) holds.
  void put_with(std::string_view line, Values v, State st, const kernels::StatesAlong* along) {
    Member& m = member(line);
    m.values = std::move(v);
    m.state = std::move(st);
    m.filled = true;
    m.along = along;
  }

  std::vector<LineRun> done() {
    std::vector<LineRun> out;
    const double slot = static_cast<double>(p_);
    // The states along the rows moved to the caller's rows, slotted, and
    // shared by the lines put with them.
    const auto shared = [&](kernels::StatesAlong* a) -> std::shared_ptr<const kernels::StatesAlong> {
      if (!a || a->empty()) return nullptr;
      a->moved(p_, slot);
      return std::make_shared<const kernels::StatesAlong>(*a);
    };
    const auto along = shared(along_), other = shared(other_along());
    for (std::size_t k = 0; k < lines_; ++k) {
      Member& m = members_[k];
      if ((own_ && m.entry != own_) || m.current) continue;
      if (!m.filled) return {};
      m.values.insert(m.values.begin(), p_, std::numeric_limits<double>::quiet_NaN());
      LineRun r{m.entry, std::move(m.args), Line{std::move(m.values)}, std::nullopt};
      if (m.entry->resume == Resume::Rows) r.state = ResumeState{slot};
      if (m.entry->resume == Resume::State && m.state) {
        r.state = std::move(m.state);
        r.state->push_back(slot);
        if (m.along && m.along == along_) r.along = along;
        else if (m.along) r.along = other;
      }
      out.push_back(std::move(r));
    }
    return out;
  }

 private:
  struct Member {
    const Indicator* entry = nullptr;
    std::vector<Arg> args;
    Values values;
    State state;
    bool filled = false;
    const kernels::StatesAlong* along = nullptr;
    const CurrentLine* current = nullptr;
  };
  Member& member(std::string_view line) {
    return const_cast<Member&>(std::as_const(*this).member(line));
  }
  const Member& member(std::string_view line) const {
    for (std::size_t k = 0; k < lines_; ++k)
      if (members_[k].entry->line == line) return members_[k];
    return members_[0];  // every sweep names lines of its own command
  }

  const Indicator* own_;
  std::array<Series, 5> tail_{};
  std::size_t count_ = 0, p_ = 0, len_ = 0, lines_ = 0;
  std::array<Member, 8> members_{};
  kernels::StatesAlong* along_ = nullptr;
  std::optional<kernels::StatesAlong> other_;
  bool ok_ = false;
};

std::vector<LineRun> filled(const Call& c, Fill fill, bool alone) {
  // A first read over the frame's own columns asks the combined sweep of a
  // pair for its lines' states along the rows (and filled_rest, the line
  // read beside the other current); a line of a longer directive or over an
  // operand asks the line's own.
  Family f(c, alone, kernels::asked_states());
  if (!f.ok() || !fill(f)) return {};
  return f.done();
}

std::vector<LineRun> filled_rest(const Call& c, std::span<const CurrentLine> current, Fill fill) {
  Family f(c, false);
  if (!f.ok() || !f.take_current(current)) return {};
  // The request is taken once the current lines serve: where they do not,
  // the combined sweep the caller takes then answers it.
  f.ask(kernels::asked_states());
  if (!fill(f)) return {};
  return f.done();
}

// Stochastics: fast %K once, each average over the line before it.

bool stoch(Family& f) {
  const Call k = f.at("k"), d = f.at("d");
  const std::size_t fastk = k.n(0), slowk = k.n(1), slowd = d.n(3);
  const std::uint64_t kt = k.n(2), dt = d.n(4);
  // %D alone at its default arguments: one pass, as its batch takes it.
  if (!f.wants("k") && fastk == 5 && slowk == 3 && kt == 0 && slowd == 3 && dt == 0)
    if (auto r = oscillators::stoch_d_default_run(f.in(0), f.in(1), f.in(2), f.along())) {
      f.put("d", std::move(r->first), std::move(r->second), true);
      return true;
    }
  const Values fk = oscillators::stoch_fastk(f.in(0), f.in(1), f.in(2), fastk);
  // Asked, each line's states along the rows, as its own run forms them.
  kernels::StatesAlong* k_along = f.wants("k") ? f.other_along() : nullptr;
  if (!f.wants("d")) {
    auto [sk, ks] = oscillators::stoch_k_run(fk, fastk, slowk, kt, k_along);
    f.put_with("k", std::move(sk), std::move(ks), k_along);
    return true;
  }
  auto [slow, sd] = oscillators::stoch_slow_lines(f.along(), k_along, f.in(0), f.in(1), f.in(2), fastk, slowk, kt,
                                                  slowd, dt, fk);
  f.put("d", std::move(sd.first), std::move(sd.second), true);
  f.put_with("k", std::move(slow.first), std::move(slow.second), k_along);
  return true;
}

// %D over the current slow %K, its state %K's and its average's; without
// %K current, %K as the combined sweep forms it.
bool stoch_rest(Family& f) {
  const auto k = f.current("k");
  if (!k) return stoch(f);
  const Call d = f.at("d");
  const State ks = f.current_state("k");
  if (d.n(0) == 0 || !ks) return false;
  // Asked, its states where %K kept its own.
  auto [sd, ds] = oscillators::stoch_d_over_kept(f.along(), f.in(0), f.in(1), f.in(2), d.n(0), d.n(1), d.n(2), d.n(3),
                                                 d.n(4), *k, ks, f.current_along("k"), f.present());
  f.put("d", std::move(sd), std::move(ds), true);
  return true;
}

bool stochf(Family& f) {
  const Call d = f.at("d");
  const std::size_t fastk = d.n(0);
  Values fk = oscillators::stoch_fastk(f.in(0), f.in(1), f.in(2), fastk);
  // Asked, %D's states along the rows, as its own run forms them.
  auto [fd, ds] = oscillators::stoch_k_run(fk, fastk, d.n(1), d.n(2), f.wants("d") ? f.along() : nullptr);
  f.put("k", std::move(fk));
  f.put("d", std::move(fd), std::move(ds), true);
  return true;
}

// The fast %D over the current %K, which is the fast %K itself.
bool stochf_rest(Family& f) {
  const Call d = f.at("d");
  const std::size_t fastk = d.n(0);
  const auto k = f.current("k");
  if (!k) {
    f.put("k", oscillators::stoch_fastk(f.in(0), f.in(1), f.in(2), fastk));
    return true;
  }
  // Asked, its states along the rows from the current fast %K's values, as
  // far apart as formed ones.
  kernels::StatesAlong* along = f.along();
  if (along) along->apart(along->formed_apart());
  auto [fd, ds] = oscillators::stoch_k_run(*k, fastk, d.n(1), d.n(2), along);
  f.put("d", std::move(fd), std::move(ds), true);
  return true;
}

bool stochrsi(Family& f) {
  const Call d = f.at("d");
  // Asked for one line, its run hands out its states along the rows.
  auto r = oscillators::stochrsi_lines(f.in(0), d.n(0), d.n(1), d.n(2), d.n(3), f.wants("k"), f.wants("d"), f.along());
  if (r.has_d) f.put("d", std::move(r.d), std::move(r.d_state), true);
  if (r.has_k) f.put("k", std::move(r.k), std::move(r.k_state), true);
  return true;
}

// %D over the current %K, its state %K's (the RSI's walk and %K's window)
// and its average's; without %K current, %K as the combined sweep forms it.
bool stochrsi_rest(Family& f) {
  const auto k = f.current("k");
  if (!k) return stochrsi(f);
  const Call d = f.at("d");
  const State ks = f.current_state("k");
  if (!ks) return false;
  // Asked, its states where %K kept its own.
  auto [dv, ds] = oscillators::stochrsi_d_over_kept(f.along(), f.in(0), d.n(0), d.n(1), d.n(2), d.n(3), *k, ks,
                                                    f.current_along("k"), f.present());
  f.put("d", std::move(dv), std::move(ds), true);
  return true;
}

bool kdj(Family& f) {
  const Call d = f.at("d");
  auto r = oscillators::kdj_sweep(f.in(0), f.in(1), f.in(2), d.n(0), d.n(1), d.n(2), d.f(3));
  // Asked, K's states along the rows apart from D's and J's (kdj_rest).
  oscillators::kdj_states_along(r.k, r.d, f.other_along(), f.along());
  f.put_with("k", std::move(r.k), std::move(r.k_state), f.other_along());
  f.put_with("d", std::move(r.d), r.kd_state, f.along());
  f.put_with("j", std::move(r.j), std::move(r.kd_state), f.along());
  return true;
}

// D from the current K (or K formed again), J from K and D; the states the
// last K and D.
bool kdj_rest(Family& f) {
  const Call d = f.at("d");
  const std::size_t n = d.n(0), m1 = d.n(1), m2 = d.n(2);
  const double init = d.f(3);
  Values own_k;
  auto k = f.current("k");
  if (!k) {
    own_k = oscillators::kdj_k(f.in(0), f.in(1), f.in(2), n, m1, init);
    k = Series(own_k);
  }
  const auto cur_d = f.current("d");
  auto r = oscillators::kdj_from_k(*k, m2, init, cur_d ? *cur_d : Series{}, f.wants("j"));
  // Asked, each line's states along the rows are K and D there: [K] for
  // K's, [K, D] for D's and J's.
  kernels::StatesAlong* k_along = f.wants("k") ? f.other_along() : nullptr;
  kernels::StatesAlong* kd_along = f.wants("d") || f.wants("j") ? f.along() : nullptr;
  oscillators::kdj_states_along(*k, cur_d ? *cur_d : Series(r.d), k_along, kd_along);
  if (f.wants("k")) f.put_with("k", std::move(own_k), std::move(r.k_state), k_along);
  if (f.wants("d")) f.put_with("d", std::move(r.d), r.kd_state, kd_along);
  if (f.wants("j")) f.put_with("j", std::move(r.j), std::move(r.kd_state), kd_along);
  return true;
}

bool stoch_momentum(Family& f) {
  const Call c = f.at("");
  auto r = oscillators::stoch_momentum_sweep(f.in(0), f.in(1), f.in(2), c.n(0), c.n(1), c.n(2));
  f.put("", std::move(r.smi), r.state);
  f.put("signal", std::move(r.signal), std::move(r.state));
  return true;
}

// The line read alone: the signal's stage is still fed, for the state.
// Asked (the index read beside the current signal), its pass hands out that
// state along the rows.
bool stoch_momentum_alone(Family& f) {
  const Call c = f.at("");
  const bool signal = f.wants("signal");
  auto [v, st] = oscillators::stoch_momentum_line_along(f.in(0), f.in(1), f.in(2), c.n(0), c.n(1), c.n(2), signal,
                                                        f.along());
  f.put(signal ? "signal" : "", std::move(v), std::move(st), true);
  return true;
}

// The signal over the current index: the signal stage fed the index's
// values, as the combined sweep feeds it where its window extremes span every
// bar, else the average the signal line's batch takes. Its state is the
// index's (one state serves both lines), and so are its states along the
// rows.
bool stoch_momentum_rest(Family& f) {
  const auto v = f.current("");
  if (!v) return stoch_momentum_alone(f);
  const Call c = f.at("");
  const std::size_t n = c.n(0), smooth = c.n(1), signal = c.n(2);
  State st = f.current_state("");
  if (n == 0 || smooth == 0 || signal == 0 || !st) return false;
  const Series high = f.in(0), low = f.in(1);
  bool whole = n <= std::min(high.size(), low.size());
  for (std::size_t i = 0; whole && i < high.size() && i < low.size(); ++i)
    whole = !std::isnan(high[i]) && !std::isnan(low[i]);
  Values sg;
  if (whole) {
    sg = kernels::zero_vector(v->size());
    kernels::SeededEma g(signal);
    std::size_t i = 0;
    for (; i < v->size() && !g.seeded; ++i) {
      g.push((*v)[i]);
      sg[i] = g.value;
    }
    // Seeded, the stage steps as push steps it, in a register.
    double x = g.value;
    for (; i < v->size(); ++i) sg[i] = x = kernels::ema_step(x, (*v)[i], g.alpha);
  } else {
    sg = ma::ema(*v, signal);
  }
  // Asked, its states along the rows are the index's where it kept them.
  const auto same = [](std::size_t, std::size_t, std::span<const double> kept) {
    return std::optional(ResumeState(kept.begin(), kept.end()));
  };
  kernels::offer_from_kept(f.along(), f.current_along(""), f.present(), v->size(), same);
  f.put("signal", std::move(sg), std::move(st), true);
  return true;
}

// Two lines of one engine that share one state, neither derivable from the
// other: the line not current from the engine alone, its state the current
// line's. Asked, the engine's pass hands out that state along the rows.
bool shared_state_rest(Family& f, std::string_view first, std::string_view second,
                       std::vector<double> (*line)(Family& f, bool second)) {
  const bool want_second = f.wants(second);
  State st = f.current_state(want_second ? first : second);
  if (!st) return false;
  f.put(want_second ? second : first, line(f, want_second), std::move(st), true);
  return true;
}

bool mama_rest(Family& f) {
  return shared_state_rest(f, "", "fama", [](Family& g, bool fama) {
    const Call c = g.at("");
    if (kernels::StatesAlong* along = g.along()) return cycle::mama_line_along(g.in(0), fama, c.f(0), c.f(1), along);
    return cycle::mama_line(g.in(0), fama, c.f(0), c.f(1));
  });
}

bool ht_phasor_rest(Family& f) {
  return shared_state_rest(f, "", "quadrature", [](Family& g, bool quadrature) {
    if (kernels::StatesAlong* along = g.along()) return cycle::ht_phasor_line_along(g.in(0), quadrature, along);
    return cycle::ht_phasor_line(g.in(0), quadrature);
  });
}

bool supertrend_rest(Family& f) {
  return shared_state_rest(f, "", "direction", [](Family& g, bool direction) {
    const Call c = g.at("");
    if (kernels::StatesAlong* along = g.along())
      return trend::supertrend_line_run(g.in(0), g.in(1), g.in(2), c.n(0), c.f(1), direction, along).first;
    return trend::supertrend(g.in(0), g.in(1), g.in(2), c.n(0), c.f(1), direction);
  });
}

// Cycles: one Hilbert engine.

// Asked, each engine's sweep hands out its one state along the rows, which
// both lines share.
bool mama(Family& f) {
  const Call c = f.at("");
  auto r = cycle::mama_sweep(f.in(0), c.f(0), c.f(1), f.along());
  f.put("", std::move(r.mama), r.state, true);
  f.put("fama", std::move(r.fama), std::move(r.state), true);
  return true;
}

bool ht_sine(Family& f) {
  auto r = cycle::ht_sine_sweep(f.in(0), f.along());
  f.put("", std::move(r.first), r.state, true);
  f.put("leadsine", std::move(r.second), std::move(r.state), true);
  return true;
}

// One sine per bar: the line read alone costs less than both. Asked (the
// line read beside the other current), its pass hands out its state along
// the rows.
bool ht_sine_alone(Family& f) {
  const bool lead = f.wants("leadsine");
  auto [v, st] = cycle::ht_sine_line_run(f.in(0), lead, f.along());
  f.put(lead ? "leadsine" : "", std::move(v), std::move(st), true);
  return true;
}

bool ht_phasor(Family& f) {
  auto r = cycle::ht_phasor_sweep(f.in(0), f.along());
  f.put("", std::move(r.first), r.state, true);
  f.put("quadrature", std::move(r.second), std::move(r.state), true);
  return true;
}

// Trend lines.


bool supertrend(Family& f) {
  const Call c = f.at("");
  auto r = trend::supertrend_sweep(f.in(0), f.in(1), f.in(2), c.n(0), c.f(1), f.along());
  f.put("", std::move(r.line), r.state, true);
  f.put("direction", std::move(r.direction), std::move(r.state), true);
  return true;
}

// The difference of two simple averages and its own average: the walks of
// the MACD over simple averages they equal, their parts settled by the runs.
bool dma(Family& f) {
  const Call a = f.at("ama");
  // Asked for the line alone: its own run, which hands out its states along
  // the rows.
  if (f.along() && !f.wants("ama")) {
    auto [line, ls] = trend::macdext_run(f.in(0), a.n(0), 0, a.n(1), 0, f.along());
    f.put("", std::move(line), std::move(ls), true);
    return true;
  }
  auto w = trend::macdext_signal_walk<false>(f.in(0), a.n(0), 0, a.n(1), 0, a.n(2), 0);
  Values line = w.line.run();
  State ls = ma::state_after_run(w.line);
  if (f.wants("ama")) {
    Values ama = ma::run_part(w.signal, line);
    f.put("ama", std::move(ama), ma::state_after_run(std::move(w)));
  }
  f.put("", std::move(line), std::move(ls));
  return true;
}

// The average over the current line, its state the signal walk's with the
// line's parts loaded from the line's state; without the line current, the
// line alone.
bool dma_rest(Family& f) {
  const auto line = f.current("");
  if (!line) return dma(f);
  const Call a = f.at("ama");
  State ls = f.current_state("");
  if (!ls) return false;
  auto w = trend::macdext_signal_walk<false>(f.in(0), a.n(0), 0, a.n(1), 0, a.n(2), 0);
  if (w.rows() != line->size()) return false;
  Values ama = ma::run_part(w.signal, *line);
  State as = ma::signal_state(std::move(w), *ls);
  // Asked, its states where the line kept its own: the line's parts loaded
  // from there, the average settled over the line before that row (simple
  // averages, from their last window).
  if (as) {
    const auto form = [&](std::size_t, std::size_t rows, std::span<const double> st) {
      return trend::macdext_signal_state_at(f.in(0), *line, rows, st, a.n(0), 0, a.n(1), 0, a.n(2), 0);
    };
    kernels::offer_from_kept(f.along(), f.current_along(""), f.present(), line->size(), form, true);
  }
  f.put("ama", std::move(ama), std::move(as), true);
  return true;
}

// The line and its average, with their states, from one walk.
bool dkx(Family& f) {
  auto r = trend::dkx_sweep(f.in(0), f.in(1), f.in(2), f.in(3), f.at("ma").n(0));
  f.put("", std::move(r.line), std::move(r.line_state));
  f.put("ma", std::move(r.ma), std::move(r.ma_state));
  return true;
}

// The average over the current line, after the line's walk its state
// holds; without the line current, both from one walk.
bool dkx_rest(Family& f) {
  const auto line = f.current("");
  if (!line) return dkx(f);
  const State ls = f.current_state("");
  if (!ls) return false;
  auto r = trend::dkx_ma_of(*line, f.at("ma").n(0), *ls);
  if (r.ma.empty()) return false;
  f.put("ma", std::move(r.ma), std::move(r.ma_state));
  return true;
}

// Both movements over one walk of the true-range sum, each line with its
// own state.
bool vortex(Family& f) {
  auto r = trend::vortex_sweep(f.in(0), f.in(1), f.in(2), f.at("plus").n(0));
  f.put("plus", std::move(r.plus), std::move(r.plus_state));
  f.put("minus", std::move(r.minus), std::move(r.minus_state));
  return true;
}

// The midpoints of the three windows, each formed once; the lines not
// current only, senkou_a from the current tenkan and kijun where they are.
bool ichimoku(Family& f) {
  const Call c = f.at("tenkan");
  const std::size_t len = f.in(0).size(), kijun = c.n(1);
  auto mid = [&](std::size_t n) {
    auto [hh, ll] = statistic::extremes(f.in(0), f.in(1), len, n);
    for (std::size_t i = 0; i < len; ++i) hh[i] = (hh[i] + ll[i]) * 0.5;
    return std::move(hh);
  };
  const bool a_wanted = f.wants("senkou_a");
  Values own_tenkan, own_base;
  auto tenkan = f.current("tenkan"), base = f.current("kijun");
  if (!tenkan && (a_wanted || f.wants("tenkan"))) {
    own_tenkan = mid(c.n(0));
    tenkan = Series(own_tenkan);
  }
  if (!base && (a_wanted || f.wants("kijun"))) {
    own_base = mid(kijun);
    base = Series(own_base);
  }
  if (a_wanted) {
    Values a = kernels::zero_vector(len);
    for (std::size_t i = 0; i < len; ++i) a[i] = ((*tenkan)[i] + (*base)[i]) * 0.5;
    f.put("senkou_a", kernels::shift_forward(a, kijun));
  }
  if (f.wants("senkou_b")) f.put("senkou_b", kernels::shift_forward(mid(c.n(2)), kijun));
  if (f.wants("chikou")) f.put("chikou", Values(f.in(2).begin(), f.in(2).end()));
  if (f.wants("tenkan")) f.put("tenkan", std::move(own_tenkan));
  if (f.wants("kijun")) f.put("kijun", std::move(own_base));
  return true;
}

// One state serves both lines.
bool relative_vigor(Family& f) {
  auto r = momentum::relative_vigor_lines(f.in(0), f.in(1), f.in(2), f.in(3), f.at("").n(0));
  f.put("", std::move(r.index), r.state);
  f.put("signal", std::move(r.signal), std::move(r.state));
  return true;
}

// The signal over the current index, its state the index's; without the
// index current, both as the combined sweep forms them.
bool relative_vigor_rest(Family& f) {
  const auto index = f.current("");
  if (!index) return relative_vigor(f);
  State st = f.current_state("");
  if (!st) return false;
  f.put("signal", momentum::symmetric_weighting(*index), std::move(st));
  return true;
}

// The squeeze's two lines share only the simple average of the close, a
// small part of either: each is its own kernel, with its state.
bool ttm_squeeze(Family& f) {
  const Call on = f.at("on");
  auto [momentum, momentum_state] = bands::ttm_squeeze_momentum_run(f.in(0), f.in(1), f.in(2), on.n(0));
  f.put("", std::move(momentum), std::move(momentum_state));
  f.put("on", bands::ttm_squeeze_on(f.in(0), f.in(1), f.in(2), on.n(0), on.f(1), on.f(2)),
        bands::ttm_squeeze_on_final_state(f.in(0), f.in(1), f.in(2), on.n(0)));
  return true;
}

// Levels: every line from one reading of the bar (or the window) they
// stand on, by the kernels' line codes.
constexpr std::array<std::string_view, 7> kPivotLines{"", "r1", "s1", "r2", "s2", "r3", "s3"};
constexpr std::array<std::string_view, 5> kCdpLines{"", "ah", "nh", "nl", "al"};
constexpr std::array<std::string_view, 6> kMikeLines{"weakr", "midr", "strongr", "weaks", "mids", "strongs"};

template <std::size_t N>
void put_levels(Family& f, const std::array<std::string_view, N>& names, std::array<Values, N> lines) {
  for (std::size_t k = 0; k < N; ++k) f.put(names[k], std::move(lines[k]));
}

bool pivot_points(Family& f) {
  put_levels(f, kPivotLines, transform::pivot_levels(f.in(0), f.in(1), f.in(2)));
  return true;
}

bool cdp(Family& f) {
  put_levels(f, kCdpLines, transform::cdp_levels(f.in(0), f.in(1), f.in(2)));
  return true;
}

bool mike(Family& f) {
  put_levels(f, kMikeLines, transform::mike_levels(f.in(0), f.in(1), f.in(2), f.at("midr").n(0)));
  return true;
}

}  // namespace tarvo::indicators::families_more
