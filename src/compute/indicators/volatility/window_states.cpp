// The state and resume of the choppiness index: the window walks of its
// batch (bands/walks.hpp) after the last bar.
#include <cmath>

#include "compute/indicators/bands/walks.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::volatility {
namespace {

using bands::walks::Extreme;
using kernels::SmaWalk;
using kernels::kNaN;
using kernels::shortest;
using Series = std::span<const double>;
using bands::walks::Rows;
using bands::walks::TrueRanges;
using bands::walks::slots;
using kernels::reaches;

// The choppiness index's walks: the true range's simple average and the
// window's highest high and lowest low.
struct ChopWalks {
  SmaWalk tr;
  Extreme<true> hh;
  Extreme<false> ll;
  static constexpr std::size_t kFloats = SmaWalk::kFloats + 2 * Extreme<true>::kFloats;
  void save(double* o) const {
    tr.save(o);
    hh.save(o + SmaWalk::kFloats);
    ll.save(o + SmaWalk::kFloats + 2);
  }
  bool load(const double* in, std::size_t rows) {
    return tr.load(in, rows) && hh.load(in + SmaWalk::kFloats, rows) && ll.load(in + SmaWalk::kFloats + 2, rows);
  }
};

}  // namespace

TARVO_CLONES
std::optional<ResumeState> chop_final_state(Series high, Series low, Series close, std::size_t n) {
  if (n == 0) return std::nullopt;
  const std::size_t len = shortest({high, low, close});
  ChopWalks w{SmaWalk{n}, {}, {}};
  const Rows h{high, 0}, l{low, 0}, c{close, 0};
  w.tr = SmaWalk::end(len, n, TrueRanges{h, l, c});
  if (len > 0) {
    w.hh.advance(bands::walks::window_from(len - 1, n), len - 1, h);
    w.ll.advance(bands::walks::window_from(len - 1, n), len - 1, l);
  }
  ResumeState st = slots(ChopWalks::kFloats);
  w.save(st.data());
  return st;
}

TARVO_CLONES
ResumeResult chop_resume(Series high, Series low, Series close, std::size_t n, std::size_t start,
                         std::size_t origin, const ResumeState& state) {
  const std::size_t len = shortest({high, low, close});
  if (n == 0 || start > len || state.size() < ChopWalks::kFloats || !reaches(start, origin, n + 1))
    return std::nullopt;
  ChopWalks w{SmaWalk{n}, {}, {}};
  if (!w.load(state.data(), origin + start)) return std::nullopt;
  const Rows h{high, origin}, l{low, origin}, c{close, origin};
  const TrueRanges tr{h, l, c};
  const double nd = static_cast<double>(n), scale = std::log10(nd);
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    const std::size_t g = origin + i, from = bands::walks::window_from(g, n);
    w.tr.push(g, tr);
    w.hh.advance(from, g, h);
    w.ll.advance(from, g, l);
    const double hh = g + 1 >= n ? w.hh.value : kNaN, ll = g + 1 >= n ? w.ll.value : kNaN;
    out[i - start] = (std::log10((w.tr.mean(g) * nd) / (hh - ll)) * 100.0) / scale;
  }
  ResumeState st = slots(ChopWalks::kFloats);
  w.save(st.data());
  return kernels::Resumed{std::move(out), std::move(st)};
}

}  // namespace tarvo::indicators::volatility
