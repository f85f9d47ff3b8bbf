#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/ma/typed_walk.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "compute/indicators/cycle/mama.hpp"
#include "compute/indicators/ma/cascade.hpp"
#include "compute/indicators/ma/kama.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::ma {
namespace {

using kernels::ResumeResult;
using kernels::ResumeState;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// (n - 1) * k without wrapping, n - 1 taken as 0 for n 0.
std::uint64_t scaled(std::uint64_t n, std::uint64_t k) {
  const std::uint64_t m = n == 0 ? 0 : n - 1;
  return m > kMax / k ? kMax : m * k;
}

constexpr std::size_t kSmaFloats = kernels::SmaWalk::kFloats;
constexpr std::size_t kMamaKept = 33;  // the engine's warm-up after a trim, one row more

std::size_t own_floats(std::size_t n, std::uint64_t matype) {
  switch (matype) {
    case 1: return 1;
    case 2: return WmaWalk::kFloats;
    case 5: return TrimaWalk::kFixed + n / 2 + 2;
    case 3: return 2;
    case 4: return 3;
    case 6: return kKamaFloats;
    case 7: return cycle::kMamaFloats;
    case 8: return 6;
    default: return kSmaFloats;
  }
}

// The inputs a type keeps for its next rows.
std::size_t kept_inputs(std::size_t n, std::uint64_t matype) {
  switch (matype) {
    case 1:
    case 3:
    case 4:
    case 8: return 0;
    case 5: return n - n / 2;
    case 6: return n == std::numeric_limits<std::size_t>::max() ? n : n + 1;
    case 7: return kMamaKept;
    default: return n;
  }
}

// The type's own state after the last value; nothing before its first value.
std::optional<ResumeState> own_final(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  switch (matype) {
    case 1: return ema_final_state(values, n);
    case 2: return kernels::walk_state(wma_walk_end(values, n), WmaWalk::kFloats);
    case 5: return trima_final_state(values, n);
    case 3: return walk::final_state(dema_walk(values, n));
    case 4: return tema_final_state(values, n);
    case 6: return kama_final_state(values, n);
    case 7: return cycle::mama_state(values, 0.5, 0.05);
    case 8: return walk::final_state(t3_walk(values, n, 0.7));
    default: return kernels::walk_state(kernels::sma_walk_end(values, n), kSmaFloats);
  }
}

// A run continued over the kept inputs `in` (row `base` first) from row
// `row` on, with the outputs and the run's next slots.
template <class Run>
ResumeResult run_resume(Run run, std::span<const double> head, std::span<const double> in, std::size_t base,
                        std::size_t row, std::size_t floats) {
  if (head.size() != floats || !run.load(head.data(), row)) return std::nullopt;
  std::vector<double> out(in.size() - (row - base));
  for (std::size_t j = 0; j < out.size(); ++j) out[j] = run.push(row + j, [&](std::size_t k) { return in[k - base]; });
  ResumeState st(floats);
  run.save(st.data());
  return kernels::Resumed{std::move(out), std::move(st)};
}

}  // namespace

std::size_t typed_state_floats(std::size_t n, std::uint64_t matype) {
  const std::size_t own = 1 + own_floats(n, matype), kept = kept_inputs(n, matype);
  return kept > std::numeric_limits<std::size_t>::max() - own ? std::numeric_limits<std::size_t>::max()
                                                               : own + kept;
}

TARVO_CLONES
std::optional<ResumeState> typed_final_state(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  const std::size_t kept = kept_inputs(n, matype);
  if (n == 0 || values.size() < kept) return std::nullopt;
  const auto own = own_final(values, n, matype);
  if (!own || own->size() != own_floats(n, matype)) return std::nullopt;
  ResumeState st{static_cast<double>(matype)};
  st.insert(st.end(), own->begin(), own->end());
  st.insert(st.end(), values.end() - static_cast<std::ptrdiff_t>(kept), values.end());
  return st;
}

TARVO_CLONES
kernels::BatchState typed_run(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  // Where the type's kernel gives its own state beside its line in one pass,
  // the typed state wraps that one; elsewhere the line, then the state.
  const std::size_t kept = kept_inputs(n, matype);
  std::optional<kernels::BatchState> own;
  if (n != 0 && values.size() >= kept) {
    switch (matype) {
      case 1: {
        auto v = by_type(values, n, matype);
        std::optional<ResumeState> last;
        if (kernels::seed_of(values, n)) last = ResumeState{v.back()};
        own = kernels::BatchState{std::move(v), std::move(last)};
        break;
      }
      case 3: own = dema_run(values, n); break;
      case 4: own = tema_run(values, n); break;
      case 5: own = trima_run(values, n); break;
      case 6: own = kama_run(values, n); break;
      case 8: own = t3_run(values, n, 0.7); break;
      default: break;
    }
  }
  if (!own) return {by_type(values, n, matype), typed_final_state(values, n, matype)};
  std::optional<ResumeState> st;
  if (own->second && own->second->size() == own_floats(n, matype)) {
    st = ResumeState{static_cast<double>(matype)};
    st->insert(st->end(), own->second->begin(), own->second->end());
    st->insert(st->end(), values.end() - static_cast<std::ptrdiff_t>(kept), values.end());
  }
  return {std::move(own->first), std::move(st)};
}

namespace {

// The type's own resume over `in`, whose rows from `at` on are new and whose
// row `at` is row `row` of the input: the outputs and the type's own state.
ResumeResult own_resume(std::span<const double> in, std::size_t at, std::size_t n, std::uint64_t matype,
                        const ResumeState& head, std::size_t row) {
  // Row k of the input is in[k - (row - at)], the difference taken modulo
  // 2^64: `in` may begin before the input does (mavp's shorter periods start
  // later than the rows it keeps), and only mama reads that row count itself.
  if (at > row && matype == 7) return std::nullopt;
  switch (matype) {
    case 1: return ema_resume(in, n, at, head);
    case 3: return walk::resume(dema_walk(in, n), at, 0, head);
    case 4: return walk::resume(tema_walk(in, n), at, 0, head);
    case 6: return kama_resume(in, n, at, head);
    case 7: return cycle::mama_resume(in, false, at, head, 0.5, 0.05, row - at);
    case 8: return walk::resume(t3_walk(in, n, 0.7), at, 0, head);
    case 2: return run_resume(WmaWalk{n}, head, in, row - at, row, WmaWalk::kFloats);
    case 5: {
      TrimaWalk run{n};
      const std::size_t floats = run.floats();
      return run_resume(std::move(run), head, in, row - at, row, floats);
    }
    default: return run_resume(kernels::SmaWalk{n}, head, in, row - at, row, kSmaFloats);
  }
}

// A window type continued straight from its state (the type, the walk's
// slots, the kept inputs, row row - kept first) over the new inputs `fresh`
// (row `row` first): the walk run_resume takes over the same rows, read
// where they are instead of gathered first, and the next state built in
// place with room for the slot the table adds.
template <class Run>
ResumeResult window_resume(Run run, std::size_t floats, std::span<const double> fresh, std::uint64_t matype,
                           std::span<const double> state, std::size_t kept, std::size_t row) {
  const std::size_t own = 1 + floats;
  if (state.size() != own + kept || !run.load(state.data() + 1, row)) return std::nullopt;
  const std::span<const double> held = state.subspan(own);
  const std::size_t base = row - kept;
  auto at = [&](std::size_t k) {
    const std::size_t i = k - base;
    return i < kept ? held[i] : fresh[i - kept];
  };
  std::vector<double> out(fresh.size());
  for (std::size_t j = 0; j < out.size(); ++j) out[j] = run.push(row + j, at);
  ResumeState next;
  next.reserve(own + kept + 1);
  next.push_back(static_cast<double>(matype));
  next.resize(own);
  run.save(next.data() + 1);
  // The last `kept` of the held inputs and the new ones.
  const std::size_t new_kept = std::min(kept, fresh.size());
  next.insert(next.end(), held.end() - static_cast<std::ptrdiff_t>(kept - new_kept), held.end());
  next.insert(next.end(), fresh.end() - static_cast<std::ptrdiff_t>(new_kept), fresh.end());
  return kernels::Resumed{std::move(out), std::move(next)};
}

}  // namespace

TARVO_CLONES
ResumeResult typed_resume(std::span<const double> fresh, std::size_t n, std::uint64_t matype,
                          std::span<const double> state, std::size_t row) {
  const std::size_t own = 1 + own_floats(n, matype), kept = kept_inputs(n, matype);
  if (n == 0 || state.size() != typed_state_floats(n, matype) || row < kept ||
      state[0] != static_cast<double>(matype))
    return std::nullopt;
  switch (matype) {
    case 1:
    case 3:
    case 4:
    case 6:
    case 7:
    case 8: break;
    case 2: return window_resume(WmaWalk{n}, WmaWalk::kFloats, fresh, matype, state, kept, row);
    case 5: {
      TrimaWalk run{n};
      const std::size_t floats = run.floats();
      return window_resume(std::move(run), floats, fresh, matype, state, kept, row);
    }
    default: return window_resume(kernels::SmaWalk{n}, kSmaFloats, fresh, matype, state, kept, row);
  }
  // The kept inputs, then the new ones, and the type's own slots: buffers
  // kept per thread, since a live bar resumes one row at a time.
  thread_local std::vector<double> in;
  thread_local ResumeState head;
  in.assign(state.begin() + static_cast<std::ptrdiff_t>(own), state.end());
  in.insert(in.end(), fresh.begin(), fresh.end());
  head.assign(state.begin() + 1, state.begin() + static_cast<std::ptrdiff_t>(own));
  auto r = own_resume(in, kept, n, matype, head, row);
  if (!r) return std::nullopt;
  // The type, its slots, the kept inputs, and room for the slot the table
  // adds: one allocation.
  ResumeState next;
  next.reserve(1 + r->second.size() + kept + 1);
  next.push_back(static_cast<double>(matype));
  next.insert(next.end(), r->second.begin(), r->second.end());
  next.insert(next.end(), in.end() - static_cast<std::ptrdiff_t>(kept), in.end());
  r->second = std::move(next);
  return r;
}

ResumeResult typed_resume(std::span<const double> values, std::size_t n, std::uint64_t matype, std::size_t start,
                          std::span<const double> state, std::size_t origin) {
  if (start > values.size()) return std::nullopt;
  return typed_resume(values.subspan(start), n, matype, state, origin + start);
}

std::optional<ResumeState> joined_states(std::initializer_list<std::optional<ResumeState>> parts) {
  ResumeState out;
  for (const auto& p : parts) {
    if (!p) return std::nullopt;
    out.insert(out.end(), p->begin(), p->end());
  }
  return out;
}

TARVO_CLONES
std::vector<double> by_type(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  switch (matype) {
    case 1: return kernels::sma_seeded(values, n, kernels::StepRule::ema(2.0 / (static_cast<double>(n) + 1.0)));
    case 2: return wma(values, n);
    case 3: return dema(values, n);
    case 4: return tema(values, n);
    case 5: return trima(values, n);
    case 6: return kama(values, n);
    case 7: return cycle::mama_line(values, false, 0.5, 0.05);
    case 8: return t3(values, n, 0.7);
    default: return kernels::sma(values, n);
  }
}

std::uint64_t type_lookback(std::uint64_t n, std::uint64_t matype) {
  switch (matype) {
    case 3: return scaled(n, 2);
    case 4: return scaled(n, 3);
    case 6: return n;
    case 7: return 32;
    case 8: return scaled(n, 6);
    default: return scaled(n, 1);
  }
}

TARVO_CLONES
std::optional<ResumeState> typed_final_state_recent(std::span<const double> values, std::size_t n,
                                                    std::uint64_t matype) {
  return typed_final_state(values, n, matype);
}

namespace {

// The line with the type's own state from its one-pass run, where it has one.
std::optional<kernels::BatchState> own_run(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  switch (matype) {
    case 1: {
      auto v = by_type(values, n, matype);
      std::optional<ResumeState> last;
      if (kernels::seed_of(values, n)) last = ResumeState{v.back()};
      return kernels::BatchState{std::move(v), std::move(last)};
    }
    case 3: return dema_run(values, n);
    case 4: return tema_run(values, n);
    case 5: return trima_run(values, n);
    case 6: return kama_run(values, n);
    case 7: {
      auto r = cycle::mama_run(values, 0.5, 0.05);
      return kernels::BatchState{std::move(r.mama), std::move(r.state)};
    }
    case 8: return t3_run(values, n, 0.7);
    default: return std::nullopt;
  }
}

}  // namespace

void settle(TypedAverage& a, std::span<const double> x) {
  if (a.period() != 0 && x.size() >= a.kept())
    if (const auto own = own_final(x, a.period(), a.type()); own && a.adopt(x, *own)) return;
  a.reset();
  for (const double v : x) a.step(v);
}

TARVO_CLONES
std::optional<ResumeState> typed_walk_state(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  return settled_state(TypedWalk(values, n, matype));
}

std::vector<double> run_part(TypedAverage& a, std::span<const double> x) {
  const std::size_t n = a.period();
  const std::uint64_t t = a.type();
  auto own = n != 0 && x.size() >= a.kept() ? own_run(x, n, t) : std::nullopt;
  std::vector<double> line = own ? std::move(own->first) : by_type(x, n, t);
  if (!own || !own->second || !a.adopt(x, *own->second)) settle(a, x);
  return line;
}

TARVO_CLONES
kernels::BatchState typed_walk_run(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  TypedWalk w(values, n, matype);
  std::vector<double> line = run_part(w.a, values);
  if (values.size() <= w.first()) return {std::move(line), std::nullopt};
  return {std::move(line), kernels::walk::Driven<TypedWalk>{std::move(w)}.state()};
}

}  // namespace tarvo::indicators::ma
