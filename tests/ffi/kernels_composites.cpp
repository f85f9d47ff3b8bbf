// Composite kernels of both groups exported for comparison with pandas. One
// signature for all: the bars (open, high, low, close, volume) of length len,
// four integer arguments, two float arguments, and an output of len values.
#include <algorithm>
#include <span>
#include <string_view>

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/transform/transform.hpp"
#include "compute/indicators/trend/trend.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/indicators/volume/flow.hpp"
#include "ffi.hpp"

namespace {

using namespace tarvo::indicators;
using S = std::span<const double>;

// Puts kernels with different parameter lists behind one C signature, so a test can pick one by
// name. The export wraps the five caller arrays in Bars, run matches the name and forwards just
// the series and numbers that kernel takes, and the export copies the result back. Bars holds
// views, so the arrays must stay alive until the call returns.
struct Bars {
  S o, h, l, c, v;
};

// Names are compared in turn and the first match returns. Arguments a kernel does not take are
// ignored: kst gets the close alone, whatever a0 to f1 hold, while crsi uses a0, a1 and a2.
std::vector<double> run(std::string_view name, const Bars& b, size_t a0, size_t a1, size_t a2, size_t a3, double f0,
                        double f1) {
  // a3 has two readings. pivot_points, cdp, mike and ichimoku take this narrowed line number,
  // while keltner and vortex test a3 as a flag, so 2 means true there.
  const auto line = static_cast<unsigned>(a3);
  if (name == "efi") return volume::efi(b.c, b.v, a0);
  if (name == "mass_index") return volatility::mass_index(b.h, b.l, a0);
  if (name == "nvi") return volume::volume_index(b.c, b.v, true);
  if (name == "pvi") return volume::volume_index(b.c, b.v, false);
  if (name == "pvt") return volume::pvt(b.c, b.v);
  if (name == "tsi") return momentum::tsi(b.c, a0, a1);
  if (name == "cmf") return volume::cmf(b.h, b.l, b.c, b.v, a0);
  if (name == "dpo") return oscillators::dpo(b.c, a0);
  if (name == "emv") return volume::emv(b.h, b.l, b.v, a0);
  if (name == "kst") return momentum::kst(b.c);
  if (name == "psy") return momentum::psy(b.c, a0);
  if (name == "chop") return volatility::chop(b.h, b.l, b.c, a0);
  if (name == "crsi") return oscillators::crsi(b.c, a0, a1, a2);
  // keltner and kcw take close before high and low. All three have the same type, so the compiler
  // would not catch a swap.
  if (name == "keltner") return bands::keltner_band(b.c, b.h, b.l, a0, a1, f0, a3 != 0);
  if (name == "kcw") return bands::kcw(b.c, b.h, b.l, a0, a1, f0);
  if (name == "pivot_points") return transform::pivot_points(b.h, b.l, b.c, line);
  if (name == "cdp") return transform::cdp(b.h, b.l, b.c, line);
  if (name == "mike") return transform::mike(b.h, b.l, b.c, a0, line);
  if (name == "ttm_squeeze_on") return bands::ttm_squeeze_on(b.h, b.l, b.c, a0, f0, f1);
  if (name == "coppock") return momentum::coppock(b.c, a0, a1, a2);
  if (name == "vr") return volume::vr(b.c, b.v, a0);
  if (name == "wvad") return volume::wvad(b.o, b.h, b.l, b.c, b.v, a0);
  if (name == "brar_ar") return momentum::brar_ar(b.o, b.h, b.l, a0);
  if (name == "brar_br") return momentum::brar_br(b.h, b.l, b.c, a0);
  if (name == "vortex") return trend::vortex(b.h, b.l, b.c, a0, a3 != 0);
  if (name == "dkx") return trend::dkx(b.o, b.h, b.l, b.c);
  if (name == "dkx_ma") return trend::dkx_ma(b.o, b.h, b.l, b.c, a0);
  if (name == "ichimoku") return trend::ichimoku(b.h, b.l, b.c, a0, a1, a2, line);
  return {};
}

}  // namespace

// Returns 0 for an unknown kernel name.
TARVO_FFI int tarvo_ffi_group(const char* name, const double* o, const double* h, const double* l, const double* c,
                              const double* v, size_t len, size_t a0, size_t a1, size_t a2, size_t a3, double f0,
                              double f1, double* out) {
  // The braces fill Bars by position, so this order must match the field order o, h, l, c, v.
  const Bars b{{o, len}, {h, len}, {l, len}, {c, len}, {v, len}};
  const auto r = run(name, b, a0, a1, a2, a3, f0, f1);
  // An unmatched name gives an empty vector: with len 100 the sizes are 0 and 100, and out stays
  // untouched. The check also keeps the copy within len values.
  if (r.size() != len) return 0;
  std::copy(r.begin(), r.end(), out);
  return 1;
}
