// Momentum, oscillator and stochastic kernels exported for comparison with
// pandas and NumPy. One signature for all: the bars (open, high, low, close,
// volume) of length len, three integer arguments, one float argument, and an
// output of len values.
#include <algorithm>
#include <span>
#include <string_view>

#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/stochastic.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "ffi.hpp"

namespace {

using namespace tarvo::indicators;
using S = std::span<const double>;

// Lets a test call a momentum, oscillator or window kernel by its name through a single C
// function. Bars bundles views of the five price and volume arrays, run turns the name into a
// kernel call, and the export accepts the result only when it has one value per bar. Nothing is
// kept between calls, so the order of calls does not matter.
struct Bars {
  S o, h, l, c, v;
};

// Each branch decides what a0, a1, a2 and f mean for its kernel. ultosc takes all three integers,
// rsi just a0, and bop none. A new kernel needs a branch here, with its arguments in the order
// that kernel declares.
std::vector<double> run(std::string_view name, const Bars& b, size_t a0, size_t a1, size_t a2, double f) {
  if (name == "mom") return momentum::mom(b.c, a0);
  if (name == "roc") return momentum::roc(b.c, a0);
  if (name == "rocp") return momentum::rocp(b.c, a0);
  if (name == "rocr100") return momentum::rocr100(b.c, a0);
  if (name == "bop") return momentum::bop(b.o, b.h, b.l, b.c);
  if (name == "willr") return momentum::willr(b.h, b.l, b.c, a0);
  if (name == "cci") return momentum::cci(b.h, b.l, b.c, a0);
  if (name == "imi") return momentum::imi(b.o, b.c, a0);
  if (name == "mfi") return momentum::mfi(b.h, b.l, b.c, b.v, a0);
  if (name == "aroon_up") return momentum::aroon_up(b.h, a0);
  if (name == "aroon_down") return momentum::aroon_down(b.l, a0);
  if (name == "aroonosc") return momentum::aroonosc(b.h, b.l, a0);
  if (name == "trix") return momentum::trix(b.c, a0);
  if (name == "ultosc") return momentum::ultosc(b.h, b.l, b.c, a0, a1, a2);
  if (name == "rsi") return oscillators::rsi(b.c, a0);
  if (name == "cmo") return oscillators::cmo(b.c, a0);
  if (name == "cog") return oscillators::cog(b.c, a0);
  // hhv runs over the closes here, not the highs.
  if (name == "hhv") return statistic::hhv(b.c, a0);
  if (name == "rci") return oscillators::rci(b.c, a0);
  // Both pivot names share one kernel, so the series and the flag must change together: highs with
  // true, lows with false.
  if (name == "pivot_high") return statistic::pivot(b.h, a0, a1, true);
  if (name == "pivot_low") return statistic::pivot(b.l, a0, a1, false);
  if (name == "midprice") return statistic::midprice(b.h, b.l, a0);
  if (name == "midpoint") return statistic::midpoint(b.c, a0);
  if (name == "rsv") return oscillators::rsv(b.h, b.l, b.c, a0);
  // f is used by the three kdj names alone. kdj_k stops at a1, while kdj_d and kdj_j also take a2.
  if (name == "kdj_k") return oscillators::kdj_k(b.h, b.l, b.c, a0, a1, f);
  if (name == "kdj_d") return oscillators::kdj_d(b.h, b.l, b.c, a0, a1, a2, f);
  if (name == "kdj_j") return oscillators::kdj_j(b.h, b.l, b.c, a0, a1, a2, f);
  if (name == "stoch_fastk") return oscillators::stoch_fastk(b.h, b.l, b.c, a0);
  if (name == "stochrsi_fastk") return oscillators::stochrsi_fastk(b.c, a0, a1);
  return {};
}

}  // namespace

// Returns 0 for an unknown kernel name.
TARVO_FFI int tarvo_ffi_k9(const char* name, const double* o, const double* h, const double* l, const double* c,
                           const double* v, size_t len, size_t a0, size_t a1, size_t a2, double f, double* out) {
  const Bars b{{o, len}, {h, len}, {l, len}, {c, len}, {v, len}};
  const auto r = run(name, b, a0, a1, a2, f);
  // The empty vector from an unmatched name fails this test when len is above 0, so 0 is returned
  // before out is written. A result of another length is refused the same way.
  if (r.size() != len) return 0;
  std::copy(r.begin(), r.end(), out);
  return 1;
}
