#pragma once
// Momentum and rate of change, balance of power, Williams %R, CCI, the
// intraday momentum and money flow indexes, Aroon, TRIX and the ultimate
// oscillator. Only trix carries state: the [e1, e2, e3] of tema_final_state.
//
// Series come in the order open, high, low, close, volume; the output has the
// length of the first series, and unequal lengths are worked to the shortest.
#include <cstddef>
#include <span>
#include <vector>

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
std::vector<double> cci(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                        std::size_t n);
std::vector<double> imi(std::span<const double> open, std::span<const double> close, std::size_t n);
std::vector<double> mfi(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                        std::span<const double> volume, std::size_t n);

// Over the n + 1 bars ending at each bar: 100 at a fresh extreme, 0 when it
// is n bars back.
std::vector<double> aroon_up(std::span<const double> high, std::size_t n);
std::vector<double> aroon_down(std::span<const double> low, std::size_t n);
std::vector<double> aroonosc(std::span<const double> high, std::span<const double> low, std::size_t n);

// One-bar percent change of the third stage of an EMA cascade.
std::vector<double> trix(std::span<const double> values, std::size_t n);
ResumeResult trix_resume(std::span<const double> values, std::size_t n, std::size_t start, const ResumeState& state);

// Weights 4, 2 and 1 for the windows p1, p2 and p3, in the order given.
std::vector<double> ultosc(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                           std::size_t p1, std::size_t p2, std::size_t p3);

}  // namespace tarvo::indicators::momentum
