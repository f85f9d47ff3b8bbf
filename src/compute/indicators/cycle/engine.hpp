#pragma once
// The Hilbert-transform engine shared by the cycle indicators and MAMA: a
// 4-3-2-1 smoothing of the price, four Hilbert filters working on odd and even
// bars apart, and a homodyne discriminator measuring the dominant cycle.
//
// Bars 0 to 11 only prime the smoothing sums; the engine steps from bar 12 on.
// The parity of a bar is that of its absolute position in the series, so a
// resumed engine must be stepped with the same positions as the batch.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "compute/kernels/resume.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::cycle {

using kernels::ResumeState;

inline constexpr std::size_t kFirstBar = 12;     // first bar the engine steps
inline constexpr std::size_t kCoreFloats = 54;   // serialised engine
inline constexpr std::size_t kPhaseFloats = 52;  // serialised DcPhase
inline constexpr std::size_t kRing = 50;         // DcPhase ring and largest period

inline constexpr double kRadToDeg = 57.29577951308232;
inline constexpr double kDegToRad = 0.017453292519943295;

// One Hilbert filter: per parity (0 odd, 1 even) a ring of the last three
// scaled inputs, the previous term and the previous input, saved in that
// order.
struct HilbertVar {
  std::array<std::array<double, 3>, 2> ring{};
  std::array<double, 2> term{};
  std::array<double, 2> input{};

  // a*(0.0962 x[i] - 0.0962 x[i-6] - 0.5769 x[i-4] + 0.5769 x[i-2]), in that order.
  double step(double x, unsigned parity, std::size_t slot, double a) {
    const double t = 0.0962 * x;
    const double q = 0.5769 * input[parity];
    const double r = a * (((t - ring[parity][slot]) - term[parity]) + q);
    ring[parity][slot] = t;
    term[parity] = q;
    input[parity] = x;
    return r;
  }

  auto fields() {
    namespace walk = kernels::walk;
    return walk::fields(walk::reals(ring[0]), walk::reals(ring[1]), walk::reals(term), walk::reals(input));
  }
};

// An engine row: smooth period, smoothed price, in-phase I1, quadrature Q1.
struct HtRow {
  double smooth_period = 0.0;
  double smooth_price = 0.0;
  double i1 = 0.0;
  double q1 = 0.0;
};

struct HtCoreState {
  double sum = 0.0;      // S: the last four prices
  double rest = 0.0;     // R: weighted sum less S
  double leaving = 0.0;  // L: the price leaving S at the next bar
  std::size_t ring = 0;  // M: 0, 1 or 2
  HilbertVar detrender, q1, ji, jq;
  double period = 0.0;
  double smooth_period = 0.0;
  double i2 = 0.0, q2 = 0.0;
  double re = 0.0, im = 0.0;
  double i1_odd = 0.0, i1_even = 0.0;  // I1 held for the next odd / even bar
  double d_even = 0.0, d_odd = 0.0;    // D of the last even / odd bar

  // Primes the sums over bars 0 to 11; p holds at least 12 prices.
  void prime(const double* p);
  // One engine step at bar i >= 12; reads p[i] and p[i - 3].
  HtRow step(const double* p, std::size_t i) { return step(p[i], p[i - 3], (i & 1U) != 0); }
  // The step at a bar of price x, x3 the price three bars before, odd its
  // parity.
  HtRow step(double x, double x3, bool odd);
  // The 54 floats, in the order they are listed here.
  auto fields() {
    namespace walk = kernels::walk;
    return walk::fields(walk::real(sum), walk::real(rest), walk::real(leaving), walk::count(ring, 2),
                        detrender.fields(), q1.fields(), ji.fields(), jq.fields(), walk::real(period),
                        walk::real(smooth_period), walk::real(i2), walk::real(q2), walk::real(re), walk::real(im),
                        walk::real(i1_odd), walk::real(i1_even), walk::real(d_even), walk::real(d_odd));
  }
  ResumeState serialize() const;
};
static_assert(decltype(std::declval<HtCoreState&>().fields())::kFloats == kCoreFloats);

// The engine loaded from a state; nothing when start <= 12, the state is
// short or its ring index is not 0, 1 or 2.
std::optional<HtCoreState> ht_core_resume_setup(const ResumeState& state, std::size_t start);

// One row per bar; rows 0 to 11 (and every row of a series of 12 bars or
// fewer) are zero.
std::vector<HtRow> ht_core(std::span<const double> values);
// The engine's state after the last bar is period_walk's (cycle/walks.hpp):
// nothing for fewer than 13 bars.

// Row n holds (sin, cos) of k*(2*pi/n) for k < n and zeros after; built on first use.
using DftTwiddle = std::array<std::array<std::pair<double, double>, kRing>, kRing + 1>;
const DftTwiddle& DFT_TWIDDLE();

// Rounds a smooth period to a window length: floor(s + 0.5), 0 for NaN or
// negative values, at most 50 (only a damaged state could ask for more).
std::size_t period_count(double smooth_period);

// Dominant-cycle phase: a discrete Fourier sum over the last n smoothed prices.
struct DcPhase {
  std::array<double, kRing> ring{};
  std::size_t index = 0;
  double previous = 0.0;

  double push(double smooth_price, double smooth_period);
  // Previous phase, the index, then the 50 slots.
  auto fields() {
    namespace walk = kernels::walk;
    return walk::fields(walk::real(previous), walk::count(index, kRing - 1), walk::reals(ring));
  }
};
static_assert(decltype(std::declval<DcPhase&>().fields())::kFloats == kPhaseFloats);

}  // namespace tarvo::indicators::cycle
