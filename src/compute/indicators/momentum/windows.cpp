// The window lines of the momentum family that carry running sums: CCI, the
// intraday momentum index, the money flow index and the ultimate
// oscillator. Each has a walk over the rows that counts the values that are
// not finite apart from its sums; the resume continues it and the final
// state runs it from the last anchor, where the sums are the window's
// afresh. The batch runs the same arithmetic in a plain loop while every
// value is finite and the walk otherwise (ultosc's loop counts them
// itself), so the three forms agree bit for bit.
#include <algorithm>
#include <array>
#include <cmath>

#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/momentum/walks.hpp"
#include "compute/indicators/momentum/window_state.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::momentum {
namespace {

using namespace windows;
using Series = std::span<const double>;

// The output sized to the first series, NaN past the common length.
std::vector<double> sized_to(std::size_t first, std::vector<double> out) {
  out.resize(first, kNaN);
  return out;
}

template <class Walk>
ResumeState saved(const Walk& w) {
  ResumeState st(Walk::kFloats);
  st.reserve(Walk::kFloats + 1);
  w.save(st.data());
  return st;
}

// The ultimate oscillator: three pairs of sums (buying pressure, true range)
// over the p1, p2 and p3 rows ending at each row, each with one count of the
// values that are not finite; all three recomputed once per m = max(p1, p2,
// p3) steps after the first output, newest row first, in one pass back over
// the longest window.
struct UltoscWalk {
  std::size_t p[3];
  std::size_t m = std::max({p[0], p[1], p[2]});
  double b[3] = {0.0, 0.0, 0.0}, r[3] = {0.0, 0.0, 0.0};
  std::size_t b_bad[3] = {0, 0, 0}, r_bad[3] = {0, 0, 0};
  std::size_t steps = 0;
  static constexpr std::size_t kFloats = 13;

  static void add(double v, double& sum, std::size_t& bad) {
    if (std::isfinite(v)) sum += v;
    else ++bad;
  }
  static void remove(double v, double& sum, std::size_t& bad) {
    if (std::isfinite(v)) sum -= v;
    else --bad;
  }

  // The windows from the shortest: each is the newest part of a longer one.
  std::array<int, 3> by_length() const {
    std::array<int, 3> k = {0, 1, 2};
    std::sort(k.begin(), k.end(), [this](int x, int y) { return p[x] < p[y]; });
    return k;
  }

  template <class Bp, class Tr>
  void reanchor(std::size_t t, Bp&& bp, Tr&& tr) {
    double bs = 0.0, rs = 0.0;
    std::size_t done = 0;
    for (int k : by_length()) {
      bs += finite_lanes(done, p[k], [&](std::size_t j) { return bp(t - j); });
      rs += finite_lanes(done, p[k], [&](std::size_t j) { return tr(t - j); });
      b[k] = bs;
      r[k] = rs;
      done = p[k];
    }
  }

  template <bool Emit, class Bp, class Tr>
  double push(std::size_t t, Bp&& bp, Tr&& tr) {
    if (t == 0) return kNaN;
    const double bv = bp(t), rv = tr(t);
    for (int k = 0; k < 3; ++k)
      if (t > m - p[k]) {
        add(bv, b[k], b_bad[k]);
        add(rv, r[k], r_bad[k]);
      }
    if (t < m) return kNaN;
    if (t > m && ++steps == m) {
      steps = 0;
      reanchor(t, bp, tr);
    }
    double out = kNaN;
    if constexpr (Emit) {
      bool whole = true;
      for (int k = 0; k < 3; ++k) whole = whole && b_bad[k] == 0 && r_bad[k] == 0;
      if (whole) {
        double acc = 0.0;
        if (std::fabs(r[0]) >= 1e-14) acc = (b[0] / r[0]) * 4.0 + acc;
        if (std::fabs(r[1]) >= 1e-14) acc = 2.0 * (b[1] / r[1]) + acc;
        if (std::fabs(r[2]) >= 1e-14) acc = b[2] / r[2] + acc;
        out = (acc / 7.0) * 100.0;
      }
    }
    for (int k = 0; k < 3; ++k) {
      remove(bp(t + 1 - p[k]), b[k], b_bad[k]);
      remove(tr(t + 1 - p[k]), r[k], r_bad[k]);
    }
    return out;
  }

  template <class Bp, class Tr>
  static UltoscWalk end(std::size_t len, const std::size_t (&p)[3], Bp&& bp, Tr&& tr) {
    UltoscWalk s{{p[0], p[1], p[2]}};
    if (len <= s.m) {
      for (std::size_t t = 0; t < len; ++t) s.push<false>(t, bp, tr);
      return s;
    }
    const std::size_t a = last_anchor(s.m, len - 1, s.m);
    if (a == s.m) {
      for (int k = 0; k < 3; ++k) {
        s.b[k] = finite_total(a + 1 - p[k], a + 1, bp);
        s.r[k] = finite_total(a + 1 - p[k], a + 1, tr);
      }
    } else {
      s.reanchor(a, bp, tr);
    }
    for (int k = 0; k < 3; ++k)
      for (std::size_t j = a + 1 - p[k]; j <= a; ++j) {
        if (!std::isfinite(bp(j))) ++s.b_bad[k];
        if (!std::isfinite(tr(j))) ++s.r_bad[k];
      }
    for (int k = 0; k < 3; ++k) {
      remove(bp(a + 1 - p[k]), s.b[k], s.b_bad[k]);
      remove(tr(a + 1 - p[k]), s.r[k], s.r_bad[k]);
    }
    for (std::size_t t = a + 1; t < len; ++t) s.push<false>(t, bp, tr);
    return s;
  }

  void save(double* o) const {
    for (int k = 0; k < 3; ++k) {
      o[k] = b[k];
      o[3 + k] = r[k];
      o[6 + k] = static_cast<double>(b_bad[k]);
      o[9 + k] = static_cast<double>(r_bad[k]);
    }
    o[12] = static_cast<double>(steps);
  }
  bool load(const ResumeState& st) {
    const auto s = steps_of(st[12], m);
    if (!s) return false;
    for (int k = 0; k < 3; ++k) {
      const auto bb = kernels::count_slot(st[6 + k], p[k]), rb = kernels::count_slot(st[9 + k], p[k]);
      if (!bb || !rb) return false;
      b[k] = st[k];
      r[k] = st[3 + k];
      b_bad[k] = *bb;
      r_bad[k] = *rb;
    }
    steps = *s;
    return true;
  }
};

// The finite values of the ring's slots newest - j for j in [from, to),
// wrapping; out of line, so the running loop that re-anchors with it stays
// small.
[[gnu::noinline]] double finite_back_total(const std::vector<double>& ring, std::size_t newest, std::size_t from,
                                           std::size_t to) {
  const std::size_t m = ring.size();
  return kernels::lanes_total(from, to, [&](std::size_t j) {
    const std::size_t s = newest >= j ? newest - j : newest + m - j;
    return std::isfinite(ring[s]) ? ring[s] : 0.0;
  });
}

// Buying pressure and true range of row t >= 1 of the rows h, l, c.
double pressure(Series l, Series c, std::size_t t) { return c[t] - kernels::min_num(l[t], c[t - 1]); }
double range(Series h, Series l, Series c, std::size_t t) {
  const double pc = c[t - 1];
  return kernels::max_num(kernels::max_num(h[t] - l[t], std::fabs(pc - h[t])), std::fabs(pc - l[t]));
}

}  // namespace

TARVO_CLONES
std::vector<double> cci(Series high, Series low, Series close, std::size_t n) {
  const std::size_t len = std::min({high.size(), low.size(), close.size()});
  if (n == 0 || n > len) return kernels::nan_vector(high.size());
  // Each typical price is read n times over: formed once.
  std::vector<double> tp(len);
  for (std::size_t i = 0; i < len; ++i) tp[i] = typical(high[i], low[i], close[i]);
  const TypicalAt at{tp.data(), len};
  return walk::batch_while_clean(CciWalkOf<TypicalAt, false>{at, n}, CciWalkOf<TypicalAt>{at, n}, high.size());
}

TARVO_CLONES
std::vector<double> imi(Series open, Series close, std::size_t n) {
  const ImiTerms t{open, close};
  return walk::batch_while_clean(ImiWalkOf<false>{t, n}, ImiWalk{t, n}, open.size());
}

// The money flow index keeps a loop of its own while every flow is finite:
// the driver's walk forms each typical price four times over, or from a
// row-long copy, at more than twice this loop's cost. The loop takes the
// walk's steps (the sums lose the leaving flow, then take the entering one;
// taken afresh in four lanes once per n steps) with its flows and value from
// the walk's terms; a flow that is not finite leaves a sum so up to the next
// anchor, and then the walk with its counts gives the line.
TARVO_CLONES
std::vector<double> mfi(Series high, Series low, Series close, Series volume, std::size_t n) {
  using Terms = MfiTermsOf<TypicalOf>;
  const Terms t{{high, low, close}, volume};
  const std::size_t len = t.rows();
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0 || len <= n) return sized_to(high.size(), std::move(out));
  // The window's flows in rings, the slot of row i at (i - 1) % n. One plain
  // loop: the sums stay in registers.
  std::vector<double> pos(n, 0.0), neg(n, 0.0);
  double p = 0.0, q = 0.0;
  double prev = t.tp(0);
  std::size_t slot = 0;
  bool finite = true;
  auto ring_total = [n](const std::vector<double>& ring) {
    return kernels::lanes_total(0, n, [&ring](std::size_t k) { return ring[k]; });
  };
  std::size_t to_anchor = n;
  for (std::size_t i = 1; i < len; ++i) {
    const double tp = t.tp(i);
    const double up = Terms::up_of(tp, prev, volume[i]), dn = Terms::down_of(tp, prev, volume[i]);
    prev = tp;
    p = (p - pos[slot]) + up;
    q = (q - neg[slot]) + dn;
    pos[slot] = up;
    neg[slot] = dn;
    slot = slot + 1 == n ? 0 : slot + 1;
    if (i < n) continue;
    if (i > n && --to_anchor == 0) {
      to_anchor = n;
      finite = finite & std::isfinite(p) & std::isfinite(q);
      p = ring_total(pos);
      q = ring_total(neg);
    }
    out[i] = Terms::put(p, q);
  }
  if (finite & std::isfinite(p) & std::isfinite(q)) return sized_to(high.size(), std::move(out));
  return sized_to(high.size(), walk::batch(MfiWalk{t, n}));
}

TARVO_CLONES
std::vector<double> ultosc(Series high, Series low, Series close, std::size_t p1, std::size_t p2, std::size_t p3) {
  const std::size_t len = std::min({high.size(), low.size(), close.size()});
  std::vector<double> out = kernels::nan_vector(len);
  const std::size_t m = std::max({p1, p2, p3});
  if (p1 == 0 || p2 == 0 || p3 == 0 || m >= len) return sized_to(high.size(), std::move(out));
  const std::size_t p[3] = {p1, p2, p3};
  std::vector<double> bp_ring(m), tr_ring(m);
  // Each of the six window sums holds its finite values and counts the
  // others apart, so a term recovers once a NaN has left its window.
  double b[3] = {0.0, 0.0, 0.0}, t[3] = {0.0, 0.0, 0.0};
  std::size_t b_bad[3] = {0, 0, 0}, t_bad[3] = {0, 0, 0};
  auto add = [](double v, double& sum, std::size_t& bad) {
    if (std::isfinite(v)) sum += v;
    else ++bad;
  };
  auto remove = [](double v, double& sum, std::size_t& bad) {
    if (std::isfinite(v)) sum -= v;
    else --bad;
  };
  // Ring slots by position modulo m, advanced instead of divided: the slot
  // of bar i and, per window, the slot of the bar that leaves it next.
  auto next = [m](std::size_t slot) { return slot + 1 == m ? 0 : slot + 1; };
  std::size_t slot = 1 % m;
  std::size_t leaving[3] = {(m + 1 - p[0]) % m, (m + 1 - p[1]) % m, (m + 1 - p[2]) % m};
  // Every window's finite sums are recomputed from its ring values, oldest
  // first, once per m steps after the first value (the longest window's
  // length, so the three cost one pass).
  std::size_t to_anchor = m;
  // The windows end at the same bar: each shorter one is the newest part of
  // a longer, so one pass back from the newest bar gives all three.
  int by_length[3] = {0, 1, 2};
  std::sort(by_length, by_length + 3, [&p](int x, int y) { return p[x] < p[y]; });
  auto reanchor = [&](std::size_t newest) {
    double bs = 0.0, ts = 0.0;
    std::size_t done = 0;
    for (int k : by_length) {
      bs += finite_back_total(bp_ring, newest, done, p[k]);
      ts += finite_back_total(tr_ring, newest, done, p[k]);
      b[k] = bs;
      t[k] = ts;
      done = p[k];
    }
  };
  for (std::size_t i = 1; i < len; ++i, slot = next(slot)) {
    const double pc = close[i - 1];
    const double bp = close[i] - kernels::min_num(low[i], pc);
    const double tr =
        kernels::max_num(kernels::max_num(high[i] - low[i], std::fabs(pc - high[i])), std::fabs(pc - low[i]));
    bp_ring[slot] = bp;
    tr_ring[slot] = tr;
    if (i < m) {
      for (int k = 0; k < 3; ++k)
        if (i > m - p[k]) {
          add(bp, b[k], b_bad[k]);
          add(tr, t[k], t_bad[k]);
        }
      continue;
    }
    bool whole = true;
    for (int k = 0; k < 3; ++k) {
      add(bp, b[k], b_bad[k]);
      add(tr, t[k], t_bad[k]);
      whole = whole && b_bad[k] == 0 && t_bad[k] == 0;
    }
    if (i > m && --to_anchor == 0) {
      to_anchor = m;
      reanchor(slot);
    }
    if (whole) {
      double acc = 0.0;
      if (std::fabs(t[0]) >= 1e-14) acc = (b[0] / t[0]) * 4.0 + acc;
      if (std::fabs(t[1]) >= 1e-14) acc = 2.0 * (b[1] / t[1]) + acc;
      if (std::fabs(t[2]) >= 1e-14) acc = b[2] / t[2] + acc;
      out[i] = (acc / 7.0) * 100.0;
    }
    for (int k = 0; k < 3; ++k) {
      remove(bp_ring[leaving[k]], b[k], b_bad[k]);
      remove(tr_ring[leaving[k]], t[k], t_bad[k]);
      leaving[k] = next(leaving[k]);
    }
  }
  return sized_to(high.size(), std::move(out));
}

TARVO_CLONES
std::optional<ResumeState> ultosc_final_state(Series high, Series low, Series close, std::size_t p1, std::size_t p2,
                                              std::size_t p3) {
  if (p1 == 0 || p2 == 0 || p3 == 0) return std::nullopt;
  const std::size_t len = std::min({high.size(), low.size(), close.size()});
  const std::size_t p[3] = {p1, p2, p3};
  return saved(UltoscWalk::end(
      len, p, [&](std::size_t t) { return pressure(low, close, t); },
      [&](std::size_t t) { return range(high, low, close, t); }));
}

TARVO_CLONES
ResumeResult ultosc_resume(Series high, Series low, Series close, std::size_t p1, std::size_t p2, std::size_t p3,
                           std::size_t start, const ResumeState& state, std::size_t origin) {
  const std::size_t len = std::min({high.size(), low.size(), close.size()});
  const std::size_t m = std::max({p1, p2, p3});
  if (p1 == 0 || p2 == 0 || p3 == 0 || start > len || state.size() < UltoscWalk::kFloats ||
      !has_rows(start, origin, m))
    return std::nullopt;
  UltoscWalk w{{p1, p2, p3}};
  if (!w.load(state)) return std::nullopt;
  // Row t of the tail is row t - origin of the handed rows.
  const Series h = high, l = low, c = close;
  auto bp = [&](std::size_t t) { return c[t - origin] - kernels::min_num(l[t - origin], c[t - origin - 1]); };
  auto tr = [&](std::size_t t) {
    const std::size_t j = t - origin;
    const double pc = c[j - 1];
    return kernels::max_num(kernels::max_num(h[j] - l[j], std::fabs(pc - h[j])), std::fabs(pc - l[j]));
  };
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) out[i - start] = w.push<true>(origin + i, bp, tr);
  return resumed(std::move(out), saved(w));
}

}  // namespace tarvo::indicators::momentum
