// The batches of the momentum family's window lines that carry running sums:
// CCI, the intraday momentum index, the money flow index and the ultimate
// oscillator. Their walks (walks.hpp) give the final state and resume; CCI
// and IMI's batches are the driver's pass over the same walk, MFI's and the
// ultimate oscillator's loops of their own over the walk's terms, steps and
// value (rings of the window's terms, formed once a row), so the forms agree
// bit for bit.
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
    const auto [up, dn] = Terms::flows(tp, prev, volume[i]);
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

// The ultimate oscillator keeps a loop of its own, the terms of the longest
// window in rings: the driver's walk forms each term four times over, or
// reads them from row-long copies, at some 5 % more than this loop. The
// loop takes the walk's steps in its order (each row's terms enter, the
// value, the leaving terms out; all three windows' sums afresh once per m
// steps, newest row first) with the walk's terms, counting and value.
TARVO_CLONES
std::vector<double> ultosc(Series high, Series low, Series close, std::size_t p1, std::size_t p2, std::size_t p3) {
  using W = UltoscWalk;
  const W w{{high, low, close}, {p1, p2, p3}};
  const UltoscTerms& t = w.t;
  const std::size_t len = t.rows(), m = w.m;
  std::vector<double> out = kernels::nan_vector(len);
  if (p1 == 0 || p2 == 0 || p3 == 0 || m >= len) return sized_to(high.size(), std::move(out));
  const auto& p = w.p;
  std::vector<double> bp_ring(m), tr_ring(m);
  std::array<double, 3> b{}, r{};
  std::array<std::size_t, 3> b_bad{}, r_bad{};
  // Ring slots by position modulo m, advanced instead of divided: the slot
  // of bar i and, per window, the slot of the bar that leaves it next.
  auto next = [m](std::size_t slot) { return slot + 1 == m ? 0 : slot + 1; };
  std::size_t slot = 1 % m;
  std::size_t leaving[3] = {(m + 1 - p[0]) % m, (m + 1 - p[1]) % m, (m + 1 - p[2]) % m};
  std::size_t to_anchor = m;
  const auto by_length = w.by_length();
  auto afresh = [&](std::size_t newest) {
    double bs = 0.0, rs = 0.0;
    std::size_t done = 0;
    for (int k : by_length) {
      bs += finite_back_total(bp_ring, newest, done, p[k]);
      rs += finite_back_total(tr_ring, newest, done, p[k]);
      b[k] = bs;
      r[k] = rs;
      done = p[k];
    }
  };
  for (std::size_t i = 1; i < len; ++i, slot = next(slot)) {
    const double bp = t.bp(i), tr = t.tr(i);
    bp_ring[slot] = bp;
    tr_ring[slot] = tr;
    if (i < m) {
      for (int k = 0; k < 3; ++k)
        if (i > m - p[k]) {
          W::add(bp, b[k], b_bad[k]);
          W::add(tr, r[k], r_bad[k]);
        }
      continue;
    }
    bool whole = true;
    for (int k = 0; k < 3; ++k) {
      W::add(bp, b[k], b_bad[k]);
      W::add(tr, r[k], r_bad[k]);
      whole = whole && b_bad[k] == 0 && r_bad[k] == 0;
    }
    if (i > m && --to_anchor == 0) {
      to_anchor = m;
      afresh(slot);
    }
    out[i] = W::put(b, r, whole);
    for (int k = 0; k < 3; ++k) {
      W::remove(bp_ring[leaving[k]], b[k], b_bad[k]);
      W::remove(tr_ring[leaving[k]], r[k], r_bad[k]);
      leaving[k] = next(leaving[k]);
    }
  }
  return sized_to(high.size(), std::move(out));
}

}  // namespace tarvo::indicators::momentum
