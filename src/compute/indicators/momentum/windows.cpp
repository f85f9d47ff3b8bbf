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

// The intraday momentum index: the up and down bodies' sums over the
// window, formed in order at the first output and in four lanes at each
// anchor; the row leaving next is taken out after each output.
struct ImiWalk {
  std::size_t n;
  RunningSum u{}, d{};
  std::size_t steps = 0;
  static constexpr std::size_t kFloats = 9;

  template <bool Emit, class Up, class Down>
  double push(std::size_t t, Up&& up, Down&& down) {
    u.enter(up(t));
    d.enter(down(t));
    if (t + 1 < n) return kNaN;
    if (t >= n && ++steps == n) {
      steps = 0;
      u.sum = finite_lanes(t + 1 - n, t + 1, up);
      d.sum = finite_lanes(t + 1 - n, t + 1, down);
    }
    double out = kNaN;
    if constexpr (Emit) {
      const double a = u.total(), b = d.total();
      out = (a / (a + b)) * 100.0;
    }
    u.leave(up(t + 1 - n));
    d.leave(down(t + 1 - n));
    return out;
  }

  template <class Up, class Down>
  static ImiWalk end(std::size_t len, std::size_t n, Up&& up, Down&& down) {
    ImiWalk s{n};
    if (len < n) {
      for (std::size_t t = 0; t < len; ++t) s.push<false>(t, up, down);
      return s;
    }
    const std::size_t a = last_anchor(n - 1, len - 1, n);
    count_apart(s.u, a + 1 - n, a + 1, up);
    count_apart(s.d, a + 1 - n, a + 1, down);
    s.u.sum = a == n - 1 ? finite_total(0, n, up) : finite_lanes(a + 1 - n, a + 1, up);
    s.d.sum = a == n - 1 ? finite_total(0, n, down) : finite_lanes(a + 1 - n, a + 1, down);
    s.u.leave(up(a + 1 - n));
    s.d.leave(down(a + 1 - n));
    for (std::size_t t = a + 1; t < len; ++t) s.push<false>(t, up, down);
    return s;
  }

  void save(double* o) const { d.save(u.save(o))[0] = static_cast<double>(steps); }
  bool load(const ResumeState& st) {
    const auto s = steps_of(st[8], n);
    if (!s || !u.load(st.data(), n) || !d.load(st.data() + 4, n)) return false;
    steps = *s;
    return true;
  }
};

// The money flow index: the positive and negative flows' sums over the n
// rows ending at each row (row 0 has no flow), formed in order at the first
// output and in four lanes at each anchor.
struct MfiWalk {
  std::size_t n;
  RunningSum p{}, q{};
  std::size_t steps = 0;
  static constexpr std::size_t kFloats = 9;

  template <bool Emit, class Up, class Down>
  double push(std::size_t t, Up&& up, Down&& down) {
    if (t >= 1) {
      p.enter(up(t));
      q.enter(down(t));
    }
    if (t < n) return kNaN;
    if (t > n && ++steps == n) {
      steps = 0;
      p.sum = finite_lanes(t + 1 - n, t + 1, up);
      q.sum = finite_lanes(t + 1 - n, t + 1, down);
    }
    double out = kNaN;
    if constexpr (Emit) {
      const double a = p.total(), total = a + q.total();
      out = total < 1.0 ? 0.0 : (a * 100.0) / total;
    }
    p.leave(up(t + 1 - n));
    q.leave(down(t + 1 - n));
    return out;
  }

  template <class Up, class Down>
  static MfiWalk end(std::size_t len, std::size_t n, Up&& up, Down&& down) {
    MfiWalk s{n};
    if (len <= n) {
      for (std::size_t t = 0; t < len; ++t) s.push<false>(t, up, down);
      return s;
    }
    const std::size_t a = last_anchor(n, len - 1, n);
    count_apart(s.p, a + 1 - n, a + 1, up);
    count_apart(s.q, a + 1 - n, a + 1, down);
    s.p.sum = a == n ? finite_total(1, n + 1, up) : finite_lanes(a + 1 - n, a + 1, up);
    s.q.sum = a == n ? finite_total(1, n + 1, down) : finite_lanes(a + 1 - n, a + 1, down);
    s.p.leave(up(a + 1 - n));
    s.q.leave(down(a + 1 - n));
    for (std::size_t t = a + 1; t < len; ++t) s.push<false>(t, up, down);
    return s;
  }

  void save(double* o) const { q.save(p.save(o))[0] = static_cast<double>(steps); }
  bool load(const ResumeState& st) {
    const auto s = steps_of(st[8], n);
    if (!s || !p.load(st.data(), n) || !q.load(st.data() + 4, n)) return false;
    steps = *s;
    return true;
  }
};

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

// The up and down bodies of the intraday momentum index; a NaN bar fails
// c > o and lands on the down side as NaN.
// Chosen by masks (kernels::pick): the walk's test for a finite value then
// cannot split the path on a coin toss.
double body_up(double o, double c) { return kernels::pick(c > o, c - o, 0.0); }
double body_down(double o, double c) { return kernels::pick(c > o, 0.0, o - c); }

// A money flow of row t >= 1 when the typical price rose (Up) or fell
// against the row before, else 0.
template <bool Up, class Tp>
double flow(Tp&& tp, Series v, std::size_t t, std::size_t at) {
  const double cur = tp(t), prev = tp(t - 1), f = cur * v[at];
  if constexpr (Up) return kernels::pick(cur > prev, f, 0.0);
  else return kernels::pick(cur < prev, f, 0.0);
}

// The batches' walks, for inputs with a value that is not finite: apart
// from the loops that run where every value is, so those keep their
// registers.
[[gnu::noinline]] std::vector<double> imi_walked(Series open, Series close, std::size_t n) {
  std::vector<double> out(open.size());
  auto up = [&](std::size_t k) { return body_up(open[k], close[k]); };
  auto down = [&](std::size_t k) { return body_down(open[k], close[k]); };
  ImiWalk w{n};
  for (std::size_t t = 0; t < out.size(); ++t) out[t] = w.push<true>(t, up, down);
  return out;
}

[[gnu::noinline]] std::vector<double> mfi_walked(Series high, Series low, Series close, Series volume,
                                                 std::size_t n) {
  std::vector<double> out(high.size());
  auto tp = [&](std::size_t k) { return typical(high[k], low[k], close[k]); };
  auto up = [&](std::size_t t) { return flow<true>(tp, volume, t, t); };
  auto down = [&](std::size_t t) { return flow<false>(tp, volume, t, t); };
  MfiWalk w{n};
  for (std::size_t t = 0; t < out.size(); ++t) out[t] = w.push<true>(t, up, down);
  return out;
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
  const std::size_t len = std::min(open.size(), close.size());
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0 || n > len) return sized_to(open.size(), std::move(out));
  // The walk's sums without its counts, the window's bodies in a ring (the
  // slot of row j at j % n). A body that is not finite leaves a sum so up
  // to the next anchor: then the walk, which counts those apart.
  auto up = [&](std::size_t i) { return close[i] > open[i] ? close[i] - open[i] : 0.0; };
  auto down = [&](std::size_t i) { return close[i] > open[i] ? 0.0 : open[i] - close[i]; };
  double u = 0.0, d = 0.0;
  bool finite = true;
  std::vector<double> ups(n), downs(n);
  std::size_t slot = 0;
  auto running = [&](std::size_t i) {
    const double a = up(i), b = down(i);
    u -= ups[slot];
    d -= downs[slot];
    u += a;
    d += b;
    ups[slot] = a;
    downs[slot] = b;
    slot = slot + 1 == n ? 0 : slot + 1;
  };
  auto window = [&] {
    u = kernels::lanes_total(0, n, [&](std::size_t k) { return ups[k]; });
    d = kernels::lanes_total(0, n, [&](std::size_t k) { return downs[k]; });
  };
  auto put = [&](std::size_t i) { out[i] = (u / (u + d)) * 100.0; };
  for (std::size_t i = 0; i < n; ++i) {
    ups[i] = up(i);
    downs[i] = down(i);
    u += ups[i];
    d += downs[i];
  }
  put(n - 1);
  kernels::reanchored_walk(
      n - 1, len, n, running,
      [&](std::size_t) {
        finite = finite & std::isfinite(u) & std::isfinite(d);
        window();
      },
      put);
  if (finite & std::isfinite(u) & std::isfinite(d)) return sized_to(open.size(), std::move(out));
  return sized_to(open.size(), imi_walked(open.first(len), close.first(len), n));
}

TARVO_CLONES
std::optional<ResumeState> imi_final_state(Series open, Series close, std::size_t n) {
  if (n == 0) return std::nullopt;
  const std::size_t len = std::min(open.size(), close.size());
  return saved(ImiWalk::end(
      len, n, [&](std::size_t k) { return body_up(open[k], close[k]); },
      [&](std::size_t k) { return body_down(open[k], close[k]); }));
}

TARVO_CLONES
ResumeResult imi_resume(Series open, Series close, std::size_t n, std::size_t start, const ResumeState& state,
                        std::size_t origin) {
  const std::size_t len = std::min(open.size(), close.size());
  if (n == 0 || start > len || state.size() < ImiWalk::kFloats || !has_rows(start, origin, n - 1)) return std::nullopt;
  ImiWalk w{n};
  if (!w.load(state)) return std::nullopt;
  auto up = [&](std::size_t t) { return body_up(open[t - origin], close[t - origin]); };
  auto down = [&](std::size_t t) { return body_down(open[t - origin], close[t - origin]); };
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) out[i - start] = w.push<true>(origin + i, up, down);
  return resumed(std::move(out), saved(w));
}

TARVO_CLONES
std::vector<double> mfi(Series high, Series low, Series close, Series volume, std::size_t n) {
  const std::size_t len = std::min({high.size(), low.size(), close.size(), volume.size()});
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0 || len <= n) return sized_to(high.size(), std::move(out));
  // The walk's sums without its counts, the window's flows in rings (the
  // slot of row i at (i - 1) % n). A flow that is not finite leaves a sum so
  // up to the next anchor: then the walk, which counts those apart. One
  // plain loop: the sums stay in registers.
  std::vector<double> pos(n, 0.0), neg(n, 0.0);
  double p = 0.0, q = 0.0;
  double prev = typical(high[0], low[0], close[0]);
  std::size_t slot = 0;
  bool finite = true;
  auto ring_total = [n](const std::vector<double>& ring) {
    return kernels::lanes_total(0, n, [&ring](std::size_t k) { return ring[k]; });
  };
  std::size_t to_anchor = n;
  for (std::size_t i = 1; i < len; ++i) {
    const double tp = typical(high[i], low[i], close[i]);
    const double flow = tp * volume[i];
    const double up = tp > prev ? flow : 0.0, dn = tp < prev ? flow : 0.0;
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
    const double total = p + q;
    out[i] = total < 1.0 ? 0.0 : (p * 100.0) / total;
  }
  if (finite & std::isfinite(p) & std::isfinite(q)) return sized_to(high.size(), std::move(out));
  return sized_to(high.size(), mfi_walked(high.first(len), low.first(len), close.first(len), volume.first(len), n));
}

TARVO_CLONES
std::optional<ResumeState> mfi_final_state(Series high, Series low, Series close, Series volume, std::size_t n) {
  if (n == 0) return std::nullopt;
  const std::size_t len = std::min({high.size(), low.size(), close.size(), volume.size()});
  auto tp = [&](std::size_t k) { return typical(high[k], low[k], close[k]); };
  return saved(MfiWalk::end(
      len, n, [&](std::size_t t) { return flow<true>(tp, volume, t, t); },
      [&](std::size_t t) { return flow<false>(tp, volume, t, t); }));
}

TARVO_CLONES
ResumeResult mfi_resume(Series high, Series low, Series close, Series volume, std::size_t n, std::size_t start,
                        const ResumeState& state, std::size_t origin) {
  const std::size_t len = std::min({high.size(), low.size(), close.size(), volume.size()});
  if (n == 0 || start > len || state.size() < MfiWalk::kFloats || !has_rows(start, origin, n)) return std::nullopt;
  MfiWalk w{n};
  if (!w.load(state)) return std::nullopt;
  auto tp = [&](std::size_t t) { return typical(high[t - origin], low[t - origin], close[t - origin]); };
  auto up = [&](std::size_t t) { return flow<true>(tp, volume, t, t - origin); };
  auto down = [&](std::size_t t) { return flow<false>(tp, volume, t, t - origin); };
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) out[i - start] = w.push<true>(origin + i, up, down);
  return resumed(std::move(out), saved(w));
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
