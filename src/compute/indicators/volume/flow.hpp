#pragma once
// Volume flow: the force index, the negative and positive volume indexes and
// the price-volume trend; Chaikin money flow, ease of movement, the volume
// ratio and Williams' variable accumulation/distribution, with their window
// sums as their state.
//
// Outputs have the length of the shortest series of the call; NaN marks a bar
// without a value. Every resume declines when start is beyond the length or
// the state is shorter than its layout.
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::volume {

using kernels::ResumeResult;
using kernels::ResumeState;
using Series = std::span<const double>;

// Raw force (c[i] - c[i-1]) v[i], NaN at bar 0, and its seeded EMA
// (EfiWalk; state: [EMA of the raw force, last close]).
std::vector<double> efi_raw(Series close, Series volume);
std::vector<double> efi(Series close, Series volume, std::size_t n);

// From 1000, compounding the close's change on bars whose volume fell
// (negative) or rose (VolumeIndexWalk).
std::vector<double> volume_index(Series close, Series volume, bool negative);

// From 0, adding the volume times the close's relative change (PvtWalk).
std::vector<double> pvt(Series close, Series volume);
kernels::BatchState pvt_run(Series close, Series volume);

// The window lines below are walks of window sums (walks.hpp): each sum in
// the state as [finite sum, NaN count, +inf count, -inf count] (the values
// that are not finite counted apart, so a window recovers once they have
// left it), then the steps since the sums were last taken afresh (once per
// n steps after the first value). Their final-state and resume forms are
// the walk driver's.

// Window sum of money-flow volume over the window sum of volume (CmfWalk).
// A flat bar (high = low) gives NaN for the windows that hold it, and the
// sums recover once it has left.
std::vector<double> cmf(Series high, Series low, Series close, Series volume, std::size_t n);
// Simple average of the midpoint move over the box ratio (volume / 1e8 /
// range) (emv_walk).
std::vector<double> emv(Series high, Series low, Series volume, std::size_t n);
// Volume on rising bars (plus half the flat volume) over volume on falling
// bars (plus half the flat volume), in percent, over n bars (vr_walk).
std::vector<double> vr(Series close, Series volume, std::size_t n);
// Window sum of volume times (close - open) / (high - low) (wvad_walk).
std::vector<double> wvad(Series open, Series high, Series low, Series close, Series volume, std::size_t n);

}  // namespace tarvo::indicators::volume
