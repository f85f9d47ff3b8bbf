#include "compute/indicators/ma/typed.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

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

// A period value as an integer: truncated towards zero, NaN as 0, values
// beyond the signed range as its bounds; then clamped into [lo, hi].
std::size_t clamp_period(double p, std::size_t lo, std::size_t hi) {
  std::int64_t v = 0;
  if (std::isnan(p)) v = 0;
  else if (p >= 9223372036854775808.0) v = std::numeric_limits<std::int64_t>::max();
  else if (p < -9223372036854775808.0) v = std::numeric_limits<std::int64_t>::min();
  else v = static_cast<std::int64_t>(p);
  if (v < 0 || static_cast<std::uint64_t>(v) < lo) return lo;
  return static_cast<std::uint64_t>(v) > hi ? hi : static_cast<std::size_t>(v);
}

// The simple average bar by bar, as the pass of kernels::sma_walk that
// counts the values that are not finite apart (which gives the batch's
// values whether or not such a value occurs): the window sum re-anchored
// once per n steps counted from the first output.
struct SmaRun {
  std::size_t n;
  kernels::RunningSum w{};
  kernels::Anchor anchor{n};
  double lead = -1.0;  // the first row with a value

  // The average at row i; at(k) is the input at row k, for k from i - n on.
  template <class At>
  double push(std::size_t i, At&& at) {
    const double v = at(i);
    if (lead < 0.0 && !std::isnan(v)) lead = static_cast<double>(i);
    w.add(v);
    if (i >= n) w.remove(at(i - n));
    if (lead >= 0.0 && static_cast<double>(i) > lead + static_cast<double>(n - 1) && anchor.next()) {
      w.sum = 0.0;
      for (std::size_t k = i + 1 - n; k <= i; ++k)
        if (const double x = at(k); std::isfinite(x)) w.sum += x;
    }
    return i + 1 >= n ? w.mean(static_cast<double>(n)) : kernels::kNaN;
  }
  void save(double* o) const {
    o[0] = w.sum;
    o[1] = static_cast<double>(w.nan);
    o[2] = static_cast<double>(w.pinf);
    o[3] = static_cast<double>(w.ninf);
    o[4] = static_cast<double>(anchor.steps);
    o[5] = lead;
  }
  // False for slots no run of n over `row` rows leaves.
  bool load(const double* in, std::size_t row) {
    const double nd = static_cast<double>(n);
    auto count = [nd](double c) { return c >= 0.0 && c <= nd && c == std::floor(c); };
    if (!count(in[1]) || !count(in[2]) || !count(in[3]) || !count(in[4]) || in[4] >= nd) return false;
    if (!(in[5] >= -1.0 && in[5] < static_cast<double>(row)) || in[5] != std::floor(in[5])) return false;
    w.sum = in[0];
    w.nan = static_cast<std::size_t>(in[1]);
    w.pinf = static_cast<std::size_t>(in[2]);
    w.ninf = static_cast<std::size_t>(in[3]);
    anchor.steps = static_cast<std::size_t>(in[4]);
    lead = in[5];
    return true;
  }
};

// The weighted average bar by bar as ma::wma walks it over the values after
// the leading NaN: both sums taken afresh at the first output and once per n
// steps after it unless one is NaN (a NaN that entered stays).
struct WmaRun {
  std::size_t n;
  double sum = 0.0, weighted = 0.0, lead = -1.0;
  static constexpr std::size_t kFloats = 3;

  template <class At>
  double push(std::size_t i, At&& at) {
    if (lead < 0.0 && !std::isnan(at(i))) lead = static_cast<double>(i);
    if (lead < 0.0 || static_cast<double>(i) < lead + static_cast<double>(n - 1)) return kernels::kNaN;
    const std::size_t l = i - static_cast<std::size_t>(lead);
    const double nd = static_cast<double>(n), div = static_cast<double>(n * (n + 1) / 2);
    if (l == n - 1 || ((l - (n - 1)) % n == 0 && !std::isnan(sum) && !std::isnan(weighted))) {
      sum = 0.0;
      weighted = 0.0;
      for (std::size_t k = 0; k < n; ++k) {
        const double v = at(i + 1 - n + k);
        sum += v;
        weighted += static_cast<double>(k + 1) * v;
      }
    } else {
      weighted += at(i) * nd - sum;
      sum += at(i) - at(i - n);
    }
    return weighted / div;
  }
  void save(double* o) const {
    o[0] = sum;
    o[1] = weighted;
    o[2] = lead;
  }
  bool load(const double* in, std::size_t row) {
    if (!(in[2] >= -1.0 && in[2] < static_cast<double>(row)) || in[2] != std::floor(in[2])) return false;
    sum = in[0];
    weighted = in[1];
    lead = in[2];
    return true;
  }
};

constexpr std::size_t kSmaFloats = 6;
constexpr std::size_t kMamaKept = 33;  // the engine's warm-up after a trim, one row more

std::size_t own_floats(std::size_t n, std::uint64_t matype) {
  switch (matype) {
    case 1: return 1;
    case 2: return WmaRun::kFloats;
    case 5: return TrimaWalk::kFixed + n / 2 + 1;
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

// A run over all values, as its slots.
template <class Run>
ResumeState run_final(Run run, std::span<const double> values, std::size_t floats) {
  for (std::size_t i = 0; i < values.size(); ++i) run.push(i, [values](std::size_t k) { return values[k]; });
  ResumeState st(floats);
  run.save(st.data());
  return st;
}

// SmaRun's slots after the last value without a walk over every bar, where
// the average has a first output and every value from the first present one
// on is finite (nothing otherwise; kernels::sma_end), no window count then
// being left.
std::optional<ResumeState> sma_final(std::span<const double> x, std::size_t n) {
  const auto end = kernels::sma_end(x, n);
  if (!end) return std::nullopt;
  return ResumeState{end->sum, 0.0, 0.0, 0.0, static_cast<double>(end->steps),
                     static_cast<double>(kernels::leading_nan(x))};
}

// WmaRun's slots after the last value the same way, where every value from
// the first present one on is finite: the last anchor's window summed afresh
// in order, then the running update after it.
std::optional<ResumeState> wma_final(std::span<const double> x, std::size_t n) {
  const std::size_t len = x.size(), p = kernels::leading_nan(x);
  if (n == 0 || len - p < n || !std::all_of(x.begin() + static_cast<std::ptrdiff_t>(p), x.end(), [](double v) {
        return std::isfinite(v);
      }))
    return std::nullopt;
  const std::size_t first = p + n - 1, anchor = first + (len - 1 - first) / n * n;
  const double nd = static_cast<double>(n);
  double sum = 0.0, weighted = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double v = x[anchor + 1 - n + k];
    sum += v;
    weighted += static_cast<double>(k + 1) * v;
  }
  for (std::size_t i = anchor + 1; i < len; ++i) {
    weighted += x[i] * nd - sum;
    sum += x[i] - x[i - n];
  }
  return ResumeState{sum, weighted, static_cast<double>(p)};
}

// The type's own state after the last value; nothing before its first value.
std::optional<ResumeState> own_final(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  switch (matype) {
    case 1: return ema_final_state(values, n);
    case 2:
      if (auto st = wma_final(values, n)) return st;
      return run_final(WmaRun{n}, values, WmaRun::kFloats);
    case 5: {
      TrimaWalk run{n};
      return run_final(std::move(run), values, run.floats());
    }
    case 3: return dema_final_state(values, n);
    case 4: return tema_final_state(values, n);
    case 6: return kama_final_state(values, n);
    case 7: return cycle::mama_state(values, 0.5, 0.05);
    case 8: return t3_final_state(values, n);
    default:
      if (auto st = sma_final(values, n)) return st;
      return run_final(SmaRun{n}, values, kSmaFloats);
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
  if (matype == 0) {
    auto [out, end] = kernels::sma_run(values, n);
    if (end) {
      // SmaRun's slots after the last bar: every value from the first present
      // one on is finite and the last n are past it, so no window count is
      // left; the kept inputs follow.
      ResumeState st{0.0, end->sum, 0.0, 0.0, 0.0, static_cast<double>(end->steps),
                     static_cast<double>(kernels::leading_nan(values))};
      st.insert(st.end(), values.end() - static_cast<std::ptrdiff_t>(n), values.end());
      return {std::move(out), std::move(st)};
    }
    return {std::move(out), typed_final_state(values, n, matype)};
  }
  return {by_type(values, n, matype), typed_final_state(values, n, matype)};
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
    case 3: return dema_resume(in, n, at, head);
    case 4: return tema_resume(in, n, at, head);
    case 6: return kama_resume(in, n, at, head);
    case 7: return cycle::mama_resume(in, false, at, head, 0.5, 0.05, row - at);
    case 8: return t3_resume(in, n, at, head, 0.7);
    case 2: return run_resume(WmaRun{n}, head, in, row - at, row, WmaRun::kFloats);
    case 5: {
      TrimaWalk run{n};
      const std::size_t floats = run.floats();
      return run_resume(std::move(run), head, in, row - at, row, floats);
    }
    default: return run_resume(SmaRun{n}, head, in, row - at, row, kSmaFloats);
  }
}

}  // namespace

TARVO_CLONES
ResumeResult typed_resume(std::span<const double> fresh, std::size_t n, std::uint64_t matype,
                          std::span<const double> state, std::size_t row) {
  const std::size_t own = 1 + own_floats(n, matype), kept = kept_inputs(n, matype);
  if (n == 0 || state.size() != typed_state_floats(n, matype) || row < kept ||
      state[0] != static_cast<double>(matype))
    return std::nullopt;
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

std::optional<PairResumed> typed_pair_resume(std::span<const double> values, std::size_t n1, std::uint64_t t1,
                                             std::size_t n2, std::uint64_t t2, std::size_t start,
                                             std::span<const double> state, std::size_t origin) {
  const std::size_t s1 = typed_state_floats(n1, t1);
  if (s1 > state.size()) return std::nullopt;
  auto a = typed_resume(values, n1, t1, start, state.first(s1), origin);
  if (!a) return std::nullopt;
  auto b = typed_resume(values, n2, t2, start, state.subspan(s1), origin);
  if (!b) return std::nullopt;
  a->second.insert(a->second.end(), b->second.begin(), b->second.end());
  return PairResumed{std::move(a->first), std::move(b->first), std::move(a->second)};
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
std::vector<double> mavp(std::span<const double> values, std::span<const double> periods, std::size_t min_period,
                         std::size_t max_period, std::uint64_t matype) {
  const std::size_t rows = values.size();
  std::vector<double> out = kernels::nan_vector(rows);
  const std::uint64_t lb = type_lookback(max_period, matype);
  if (lb >= rows || min_period > max_period) return out;
  // Rows from lb on, grouped by their period (a counting sort over the
  // periods): each average is computed once and freed before the next.
  const std::size_t span = max_period - min_period + 1;
  const std::size_t first = static_cast<std::size_t>(lb), count = rows - first;
  std::vector<std::size_t> period_of(count), start(span + 1, 0);
  for (std::size_t i = first; i < rows; ++i) {
    const double p = i < periods.size() ? periods[i] : kernels::kNaN;
    period_of[i - first] = clamp_period(p, min_period, max_period);
    ++start[period_of[i - first] - min_period + 1];
  }
  for (std::size_t k = 1; k <= span; ++k) start[k] += start[k - 1];
  std::vector<std::size_t> order(count), next(start.begin(), start.end() - 1);
  for (std::size_t j = 0; j < count; ++j) order[next[period_of[j] - min_period]++] = first + j;
  for (std::size_t k = 0; k < span; ++k) {
    if (start[k] == start[k + 1]) continue;
    const std::size_t p = min_period + k;
    // Starting at lb - lookback(p) puts the first value of every period on row lb.
    const std::size_t from = first - static_cast<std::size_t>(type_lookback(p, matype));
    const auto avg = by_type(values.subspan(from), p, matype);
    for (std::size_t j = start[k]; j < start[k + 1]; ++j) out[order[j]] = avg[order[j] - from];
  }
  return out;
}

TARVO_CLONES
std::optional<ResumeState> mavp_final_state(std::span<const double> values, std::span<const double> periods,
                                            std::size_t min_period, std::size_t max_period, std::uint64_t matype) {
  (void)periods;
  if (!mavp_has_state(matype) || min_period == 0 || min_period > max_period) return std::nullopt;
  const std::uint64_t lb = type_lookback(max_period, matype);
  const std::size_t kept = kept_inputs(max_period, matype);
  if (lb >= values.size() || values.size() < kept) return std::nullopt;
  ResumeState st{static_cast<double>(matype)};
  for (std::size_t p = min_period; p <= max_period; ++p) {
    const auto from = static_cast<std::size_t>(lb - type_lookback(p, matype));
    const auto own = own_final(values.subspan(from), p, matype);
    if (!own || own->size() != own_floats(p, matype)) return std::nullopt;
    st.insert(st.end(), own->begin(), own->end());
  }
  st.insert(st.end(), values.end() - static_cast<std::ptrdiff_t>(kept), values.end());
  return st;
}

TARVO_CLONES
ResumeResult mavp_resume(std::span<const double> values, std::span<const double> periods, std::size_t min_period,
                         std::size_t max_period, std::uint64_t matype, std::size_t start, const ResumeState& state,
                         std::size_t origin) {
  if (!mavp_has_state(matype) || min_period == 0 || min_period > max_period || start > values.size() ||
      state.size() != mavp_state_floats(min_period, max_period, matype) || state[0] != static_cast<double>(matype))
    return std::nullopt;
  const std::uint64_t lb = type_lookback(max_period, matype);
  const std::size_t kept = kept_inputs(max_period, matype), own = own_floats(max_period, matype);
  const std::size_t row = origin + start, len = values.size();
  if (row < kept || row <= lb) return std::nullopt;
  // The kept inputs, then the new ones, shared by every period.
  std::vector<double> in(state.end() - static_cast<std::ptrdiff_t>(kept), state.end());
  in.insert(in.end(), values.begin() + static_cast<std::ptrdiff_t>(start), values.end());
  std::vector<std::size_t> period_of(len - start);
  for (std::size_t i = start; i < len; ++i)
    period_of[i - start] = clamp_period(i < periods.size() ? periods[i] : kernels::kNaN, min_period, max_period);
  std::vector<double> out(len - start);
  ResumeState next{static_cast<double>(matype)};
  for (std::size_t p = min_period; p <= max_period; ++p) {
    const auto from = static_cast<std::size_t>(lb - type_lookback(p, matype));
    const double* h = state.data() + 1 + (p - min_period) * own;
    auto r = own_resume(in, kept, p, matype, ResumeState(h, h + own), row - from);
    if (!r || r->second.size() != own) return std::nullopt;
    for (std::size_t j = 0; j < out.size(); ++j)
      if (period_of[j] == p) out[j] = r->first[j];
    next.insert(next.end(), r->second.begin(), r->second.end());
  }
  next.insert(next.end(), in.end() - static_cast<std::ptrdiff_t>(kept), in.end());
  return kernels::Resumed{std::move(out), std::move(next)};
}

std::size_t mavp_state_floats(std::size_t min_period, std::size_t max_period, std::uint64_t matype) {
  if (!mavp_has_state(matype) || min_period > max_period) return 0;
  const std::size_t span = max_period - min_period + 1, own = own_floats(max_period, matype);
  const std::size_t kept = kept_inputs(max_period, matype), most = std::numeric_limits<std::size_t>::max();
  if (own != 0 && span > (most - 1 - kept) / own) return most;
  return 1 + span * own + kept;
}

TARVO_CLONES
std::optional<ResumeState> typed_final_state_recent(std::span<const double> values, std::size_t n,
                                                    std::uint64_t matype) {
  const std::size_t len = values.size();
  if ((matype != 0 && matype < kMaTypes) || n == 0 || len < n) return typed_final_state(values, n, matype);
  std::size_t lead = 0;
  while (lead < len && std::isnan(values[lead])) ++lead;
  // SmaRun's first output is at row lead + n - 1; it re-anchors every n rows
  // after it. Before the first re-anchoring the sum reaches back to the lead.
  if (lead == len || len - 1 - lead < 2 * n - 1) return typed_final_state(values, n, matype);
  const std::size_t m = (len - 1) - (lead + n - 1), a = lead + n - 1 + (m / n) * n;
  kernels::RunningSum w;
  for (std::size_t k = a + 1 - n; k <= a; ++k)
    if (std::isfinite(values[k])) w.sum += values[k];
  for (std::size_t i = a + 1; i < len; ++i) {
    if (std::isfinite(values[i])) w.sum += values[i];
    if (std::isfinite(values[i - n])) w.sum -= values[i - n];
  }
  // The counts are those of the last window.
  for (std::size_t k = len - n; k < len; ++k) {
    const double v = values[k];
    if (std::isnan(v)) ++w.nan;
    else if (v == INFINITY) ++w.pinf;
    else if (v == -INFINITY) ++w.ninf;
  }
  ResumeState st{static_cast<double>(matype),
                 w.sum,
                 static_cast<double>(w.nan),
                 static_cast<double>(w.pinf),
                 static_cast<double>(w.ninf),
                 static_cast<double>(m % n),
                 static_cast<double>(lead)};
  st.insert(st.end(), values.end() - static_cast<std::ptrdiff_t>(n), values.end());
  return st;
}

}  // namespace tarvo::indicators::ma
