// Force index in its three forms; the negative and positive volume indexes
// and the price-volume trend as their walks give them.
#include <cmath>

#include "compute/indicators/volume/flow.hpp"
#include "compute/indicators/volume/walks.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::volume {
namespace {

using kernels::shortest;

}  // namespace

TARVO_CLONES
std::vector<double> efi_raw(Series close, Series volume) {
  const std::size_t len = shortest({close, volume});
  std::vector<double> out = kernels::nan_vector(len);
  for (std::size_t i = 1; i < len; ++i) out[i] = (close[i] - close[i - 1]) * volume[i];
  return out;
}

// The EMA of the raw force (EfiWalk).
TARVO_CLONES
std::vector<double> efi(Series close, Series volume, std::size_t n) {
  return kernels::walk::batch(EfiWalk{close, volume, n});
}

TARVO_CLONES
std::vector<double> volume_index(Series close, Series volume, bool negative) {
  return kernels::walk::batch(VolumeIndexWalk{close, volume, negative});
}

TARVO_CLONES
std::vector<double> pvt(Series close, Series volume) { return kernels::walk::batch(PvtWalk{close, volume}); }

TARVO_CLONES
kernels::BatchState pvt_run(Series close, Series volume) { return kernels::walk::run(PvtWalk{close, volume}); }

}  // namespace tarvo::indicators::volume
