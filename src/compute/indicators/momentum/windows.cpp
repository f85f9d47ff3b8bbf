// The batches of the momentum family's window lines that carry running sums:
// CCI, the intraday momentum index, the money flow index and the ultimate
// oscillator. Their walks (walks.hpp) give the final state and resume; CCI,
// IMI and the ultimate oscillator's batches are the driver's steps of the
// same walk, MFI's a loop of its own over the walk's terms, steps and value
// (a ring of the window's flows, formed once a row), so the forms agree bit
// for bit.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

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

}  // namespace

namespace {

using V4 = double __attribute__((vector_size(32)));
using M4 = long long __attribute__((vector_size(32)));

// CCI's plain walk with the window's sum at the row as its value: the batch
// forms the values from these sums afterwards, several rows at a time.
struct CciSums : CciWalkOf<TypicalAt, false> {
  double value() const { return full.sum; }
};

// Rows [from, to) of CCI from their window sums in o, each overwritten with
// its value: four rows side by side, each lane the walk's value() over its
// own row (the deviations summed in row order), so the bits are the same.
[[gnu::noinline]] TARVO_CLONES void cci_values(const double* tp, double* o, std::size_t from, std::size_t to,
                                               std::size_t n) {
  const double nd = static_cast<double>(n);
  const V4 d4 = {nd, nd, nd, nd}, scale = {0.015, 0.015, 0.015, 0.015};
  constexpr long long kMagnitude = 0x7fffffffffffffff;
  const M4 magnitude = {kMagnitude, kMagnitude, kMagnitude, kMagnitude};
  std::size_t b = from;
  for (; to - b >= 4; b += 4) {
    V4 s, t, mean, d = {};
    std::memcpy(&s, o + b, sizeof s);
    mean = s / d4;
    for (const double *p = tp + (b + 1 - n), *end = tp + (b + 1); p != end; ++p) {
      std::memcpy(&t, p, sizeof t);
      d += (V4)((M4)(t - mean) & magnitude);
    }
    std::memcpy(&t, tp + b, sizeof t);
    const V4 dev = t - mean, q = dev / ((d / d4) * scale);
    // 0 where the deviation or its mean is 0 (all bits clear).
    const M4 v = (M4)q & ~((dev == 0.0) | (d == 0.0));
    std::memcpy(o + b, &v, sizeof v);
  }
  for (; b < to; ++b) {
    const double mean = o[b] / nd;
    double d = 0.0;
    for (std::size_t k = b + 1 - n; k <= b; ++k) d += std::fabs(tp[k] - mean);
    const double dev = tp[b] - mean;
    o[b] = dev == 0.0 || d == 0.0 ? 0.0 : dev / ((d / nd) * 0.015);
  }
}

}  // namespace

TARVO_CLONES
std::vector<double> cci(Series high, Series low, Series close, std::size_t n) {
  const std::size_t len = std::min({high.size(), low.size(), close.size()});
  if (n == 0 || n > len) return kernels::nan_vector(high.size());
  // Each typical price is read n times over: formed once, four at a time.
  std::vector<double> tp(len);
  std::size_t i = 0;
  for (const V4 third = {3.0, 3.0, 3.0, 3.0}; len - i >= 4; i += 4) {
    V4 h, l, c;
    std::memcpy(&h, high.data() + i, sizeof h);
    std::memcpy(&l, low.data() + i, sizeof l);
    std::memcpy(&c, close.data() + i, sizeof c);
    const V4 t = ((h + l) + c) / third;
    std::memcpy(tp.data() + i, &t, sizeof t);
  }
  for (; i < len; ++i) tp[i] = typical(high[i], low[i], close[i]);
  const TypicalAt at{tp.data(), len};
  // The plain walk's window sums, then the values from them; where a value
  // that is not finite entered the sums, the counted walk's values.
  std::vector<double> out = kernels::nan_vector(high.size());
  walk::Driven<CciSums> d{CciSums{{at, n}}};
  bool clean = true;
  walk::walk_rows(std::move(d), len, out.data(), walk::as_is,
                  [&clean](const walk::Driven<CciSums>& e) { clean = e.w.clean(); });
  if (clean) cci_values(tp.data(), out.data(), n - 1, len, n);
  else walk::rewalk(CciWalkOf<TypicalAt>{at, n}, out.data());
  return out;
}

TARVO_CLONES
std::vector<double> imi(Series open, Series close, std::size_t n) {
  const ImiTerms t{open, close};
  return walk::batch_while_clean(ImiWalkOf<false>{t, n}, ImiWalk{t, n}, open.size());
}

namespace {

// The newest rows' terms of a batch, formed once a row into a ring of a
// power of two slots (more than the window's rows, so that a row's terms
// stand while the window still reads them); term k of row j at
// slot[k][j & mask].
template <std::size_t K>
struct TermRing {
  std::array<std::vector<double>, K> slot;
  std::size_t mask;
  explicit TermRing(std::size_t rows) {
    const std::size_t size = std::bit_ceil(rows);
    for (auto& s : slot) s.assign(size, 0.0);
    mask = size - 1;
  }
  double at(std::size_t k, std::size_t j) const { return slot[k][j & mask]; }
  void put(std::size_t j, const std::array<double, K>& t) {
    for (std::size_t k = 0; k < K; ++k) slot[k][j & mask] = t[k];
  }
};

// A ring's pressures and ranges as the ultimate oscillator's walk reads them.
struct PressureAt {
  const TermRing<2>* r;
  std::size_t len;
  double bp(std::size_t i) const { return r->at(0, i); }
  double tr(std::size_t i) const { return r->at(1, i); }
  std::size_t rows() const { return len; }
};

// The driver's steps of walk w over rows 1.. (its first step, then each
// row from the row before, as an inner walk moves), each row's terms put
// into the ring by terms(i) before its step; each value into o.
template <class W, class Terms>
void ring_steps(W w, std::size_t len, double* o, TermRing<2>& ring, Terms&& terms) {
  walk::Inner<W> d{{std::move(w)}};
  const std::size_t first = d.d.w.first();
  for (std::size_t i = 1; i <= first; ++i) ring.put(i, terms(i));
  d.settle(first);
  o[first] = (*d).value();
  for (std::size_t i = first + 1; i < len; ++i) {
    ring.put(i, terms(i));
    d.next(i);
    o[i] = (*d).value();
  }
}

}  // namespace

// The money flow index keeps a loop of its own while every flow is finite:
// the driver's walk forms each typical price four times over, or from a
// row-long copy, at more than twice this loop's cost, and its steps on a
// ring of the flows (as the ultimate oscillator's) cost a quarter more
// instructions. The loop forms each row's flows once into a ring and takes
// the plain walk's own steps over them as values: the leaving row's flows
// out, the entering row's in (the walk's order between its rows), the sums
// afresh from the ring once per window length, the value from the totals.
// A flow that is not finite leaves a sum so up to the next anchor, and then
// the walk with its counts gives the line.
TARVO_CLONES
std::vector<double> mfi(Series high, Series low, Series close, Series volume, std::size_t n) {
  using Terms = MfiTermsOf<TypicalOf>;
  using Plain = MfiWalkOf<TypicalOf, false>;
  const Terms t{{high, low, close}, volume};
  const std::size_t len = t.rows();
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0 || len <= n) return sized_to(high.size(), std::move(out));
  // The window's flows in rings, the slot of row i at (i - 1) % n. One plain
  // loop: the sums stay in registers.
  std::vector<double> pos(n, 0.0), neg(n, 0.0);
  kernels::RunningSum p, q;  // taken plainly (no counts) while finite
  double prev = t.tp(0);
  std::size_t slot = 0;
  bool finite = true;
  std::size_t to_anchor = n;
  for (std::size_t i = 1; i < len; ++i) {
    const double tp = t.tp(i);
    const auto [up, dn] = Terms::flows(tp, prev, volume[i]);
    prev = tp;
    Plain::drop(p, q, pos[slot], neg[slot]);
    Plain::take(p, q, up, dn);
    pos[slot] = up;
    neg[slot] = dn;
    slot = slot + 1 == n ? 0 : slot + 1;
    if (i < n) continue;
    if (i > n && --to_anchor == 0) {
      to_anchor = n;
      finite = finite & Plain::clean(p, q);
      Plain::afresh(p, q, 0, n, [&pos](std::size_t k) { return pos[k]; }, [&neg](std::size_t k) { return neg[k]; });
    }
    out[i] = Plain::value_of(p, q);
  }
  if (finite & Plain::clean(p, q)) return sized_to(high.size(), std::move(out));
  return sized_to(high.size(), walk::batch(MfiWalk{t, n}));
}

// The ultimate oscillator: the driver's steps of its walk, the pressures and
// ranges formed once a row into a ring (the walk reads each row's twice, and
// again at each re-anchoring).
TARVO_CLONES
std::vector<double> ultosc(Series high, Series low, Series close, std::size_t p1, std::size_t p2, std::size_t p3) {
  const UltoscTerms t{high, low, close};
  const std::size_t len = t.rows(), m = std::max({p1, p2, p3});
  std::vector<double> out = kernels::nan_vector(high.size());
  if (p1 == 0 || p2 == 0 || p3 == 0 || m >= len) return out;
  TermRing<2> ring(m + 1);
  ring_steps(UltoscWalkOf<PressureAt>{{&ring, len}, {p1, p2, p3}}, len, out.data(), ring,
             [&t](std::size_t i) { return std::array<double, 2>{t.bp(i), t.tr(i)}; });
  return out;
}

}  // namespace tarvo::indicators::momentum
