#pragma once
// Momentum and rate of change, balance of power, Williams %R, CCI, the
// intraday momentum and money flow indexes, Aroon, TRIX, the ultimate
// oscillator, the fractional change, the true strength index, Know Sure Thing,
// Coppock, and the sentiment measures (psychological line, AR/BR, relative
// vigor). Each line whose value depends on bars before its window, or that
// keeps running window sums, carries a state. CCI, IMI, MFI, the ultimate
// oscillator, bias, Williams %R, Aroon, TSI and TRIX (over tema's walk, its
// state [e1, e2, e3]) are walks (walks.hpp), and AR/BR, KST and the relative
// vigor index walks over simple averages each on its own schedule
// (average_walks.hpp), whose final state and resume the walk driver gives;
// Coppock a walk of a weighted average over its summed rates (walks.hpp);
// the price oscillators apo/ppo are walks of two typed averages
// (ma::TypedPairWalk, ma/typed_walk.hpp), one state serving both.
//
// Series come in the order open, high, low, close, volume; the output has the
// length of the first series, and unequal lengths are worked to the shortest.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "compute/indicators/ma/typed_walk.hpp"
#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::momentum {

using kernels::ResumeResult;
using kernels::ResumeState;

// x[i] - x[i - n], and the ratio forms against the base x[i - n] (0 where the
// base is exactly 0). NaN before bar n; all NaN when n >= length.
std::vector<double> mom(std::span<const double> values, std::size_t n);
std::vector<double> roc(std::span<const double> values, std::size_t n);
std::vector<double> rocp(std::span<const double> values, std::size_t n);
std::vector<double> rocr(std::span<const double> values, std::size_t n);
std::vector<double> rocr100(std::span<const double> values, std::size_t n);

// (c - o) / (h - l); 0 where the range is below 1e-14.
std::vector<double> bop(std::span<const double> open, std::span<const double> high, std::span<const double> low,
                        std::span<const double> close);

std::vector<double> willr(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                          std::size_t n);
// Its walk is WillrWalk (walks.hpp): the tracked extremes of the window
// ending at the last bar (a rescan that starts on a missing bar keeps it
// until it leaves, so the value after a run of missing bars depends on the
// bars before the window), each as its row's position and its value. A
// window that starts on a present bar and holds its extreme once fixes the
// row the tracker stands on, so the final state is walked on from the last
// such window (settle), and a cut forms it with no walk where both sides
// find one near the end (settles_near).
// willr with its final state, from one pass.
kernels::BatchState willr_run(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                              std::size_t n);

// The window lines below recover once a missing or infinite value has left
// their window (it is counted apart from the running sums) and carry their
// sums as a state. Their walks (walks.hpp: CciWalk, ImiWalk, MfiWalk,
// UltoscWalk) give their final state and resume through the walk driver; a
// resume reads rows before its start as far as its reach (given with each).
//
// CCI. State: [typical prices' sum over the newest n - 1 rows, its NaN,
// +inf and -inf counts, steps since its last anchor]; reach n - 1 (the
// mean deviation reads the window).
std::vector<double> cci(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                        std::size_t n);
// State: [up sum, its three counts, down sum, its three counts, steps], both
// over the newest n - 1 rows; reach n - 1.
std::vector<double> imi(std::span<const double> open, std::span<const double> close, std::size_t n);
// State: [positive flow sum, its three counts, negative flow sum, its three
// counts, steps], both over the newest n - 1 flows; reach n.
std::vector<double> mfi(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                        std::span<const double> volume, std::size_t n);

// Over the n + 1 bars ending at each bar: 100 at a fresh extreme, 0 when it
// is n bars back.
std::vector<double> aroon_up(std::span<const double> high, std::size_t n);
std::vector<double> aroon_down(std::span<const double> low, std::size_t n);
std::vector<double> aroonosc(std::span<const double> high, std::span<const double> low, std::size_t n);
// Their walks are AroonWalk and AroonOscWalk (walks.hpp), tracking the
// extremes as willr's does. The lines with their final states, from one walk.
kernels::BatchState aroon_up_run(std::span<const double> high, std::size_t n);
kernels::BatchState aroon_down_run(std::span<const double> low, std::size_t n);
kernels::BatchState aroonosc_run(std::span<const double> high, std::span<const double> low, std::size_t n);
// aroonosc_run handing its states along the rows to `along`.
kernels::BatchState aroonosc_run_along(std::span<const double> high, std::span<const double> low, std::size_t n,
                                       kernels::StatesAlong* along);

// One-bar percent change of the third stage of an EMA cascade.
std::vector<double> trix(std::span<const double> values, std::size_t n);
// trix with its walk's state (tema's three stages), from one pass.
kernels::BatchState trix_run(std::span<const double> values, std::size_t n, kernels::StatesAlong* along = nullptr);

// Weights 4, 2 and 1 for the windows p1, p2 and p3, in the order given. A
// NaN buying pressure or range is counted apart in each window sum: the
// output is NaN while any window holds one and recovers once it has left.
// Its walk is UltoscWalk. State: [the three pressure sums, the three range sums, their six counts
// of values that are not finite, steps], each window but its next row;
// reach max(p1, p2, p3).
std::vector<double> ultosc(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                           std::size_t p1, std::size_t p2, std::size_t p3);

// x[i] / x[i - n + 1] - 1 where |base| > 1e-10, NaN otherwise.
std::vector<double> change(std::span<const double> values, std::size_t n);

// 100 times the doubly smoothed momentum over the doubly smoothed absolute
// momentum. Its walk is TsiWalk (walks.hpp). State: [M1, M2, A1, A2, last
// value].
std::vector<double> tsi(std::span<const double> values, std::size_t r, std::size_t s);
// tsi with its final state, from one pass; where a first read asks
// (kernels::asked_states), the states along its rows besides.
kernels::BatchState tsi_run(std::span<const double> values, std::size_t r, std::size_t s);
// Know Sure Thing: weighted sum of four averaged rates of change. Its walk
// is kst_walk (average_walks.hpp); reach 45.
std::vector<double> kst(std::span<const double> values);
// WMA of the sum of two percent rates of change.
std::vector<double> coppock(std::span<const double> values, std::size_t wma_period, std::size_t first_roc,
                            std::size_t second_roc);
// Its walk is coppock_walk (walks.hpp). coppock with its walk's final
// state, its sums formed once.
kernels::BatchState coppock_run(std::span<const double> values, std::size_t wma_period, std::size_t first_roc,
                                std::size_t second_roc);

// Share of rising bars over n bars, in percent.
std::vector<double> psy(std::span<const double> values, std::size_t n);
// Window sums of (high - open) over (open - low), and of the moves above and
// below the previous close, in percent.
std::vector<double> brar_ar(std::span<const double> open, std::span<const double> high, std::span<const double> low,
                            std::size_t n);
std::vector<double> brar_br(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                            std::size_t n);
// Their walks are ar_walk and br_walk (average_walks.hpp).
// Relative vigor: averaged symmetric weightings of close - open over high - low.
std::vector<double> relative_vigor(std::span<const double> open, std::span<const double> high,
                                   std::span<const double> low, std::span<const double> close, std::size_t n);
std::vector<double> relative_vigor_signal(std::span<const double> open, std::span<const double> high,
                                          std::span<const double> low, std::span<const double> close, std::size_t n);
// Their walk is vigor_walk (average_walks.hpp), one state serving both.

// Price oscillators over two averages of one type code (ma::by_type): the
// difference fast - slow, and (fast - slow) / slow * 100 with no guard.
std::vector<double> apo(std::span<const double> values, std::size_t fast, std::size_t slow, std::uint64_t matype);
std::vector<double> ppo(std::span<const double> values, std::size_t fast, std::size_t slow, std::uint64_t matype);
// Their walks (ma/typed_walk.hpp): one state serves both, the two typed
// parts'; the resume reads no row before start.
inline ma::TypedPairWalk<ma::Difference> apo_walk(std::span<const double> values, std::size_t fast, std::size_t slow,
                                                  std::uint64_t matype) {
  return {values, fast, matype, slow, matype};
}
inline ma::TypedPairWalk<ma::PercentDifference> ppo_walk(std::span<const double> values, std::size_t fast,
                                                         std::size_t slow, std::uint64_t matype) {
  return {values, fast, matype, slow, matype};
}
// Either line with its walk's final state, each average one pass.
kernels::BatchState apo_run(std::span<const double> values, std::size_t fast, std::size_t slow, std::uint64_t matype);
kernels::BatchState ppo_run(std::span<const double> values, std::size_t fast, std::size_t slow, std::uint64_t matype);
// (x - SMA(n)) / SMA(n) * 100, x being the one-bar SMA (the value, NaN kept).
std::vector<double> bias(std::span<const double> values, std::size_t n);
// Its walk is BiasWalk (walks.hpp).

// The relative vigor index and its signal from one run, with their state.
struct RelativeVigorLines {
  std::vector<double> index, signal;
  std::optional<ResumeState> state;
};
RelativeVigorLines relative_vigor_lines(std::span<const double> open, std::span<const double> high,
                                        std::span<const double> low, std::span<const double> close, std::size_t n);
// (y[i-3] + ((y[i] + 2 y[i-1]) + 2 y[i-2])) / 6 from bar 3 on: the signal
// of the index y.
std::vector<double> symmetric_weighting(std::span<const double> y);

}  // namespace tarvo::indicators::momentum
