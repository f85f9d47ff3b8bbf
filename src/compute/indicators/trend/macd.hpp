#pragma once
// Moving average convergence/divergence: the line (fast EMA - slow EMA), its
// signal line (an EMA of the line) and the histogram (line - signal).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::trend {

using kernels::ResumeResult;
using kernels::ResumeState;

// Starts at the later of the two seeds; each EMA advances from its own seed.
std::vector<double> macd_line(std::span<const double> values, std::size_t fast, std::size_t slow);
std::vector<double> macd(std::span<const double> values, std::size_t fast, std::size_t slow);
std::vector<double> macd_signal(std::span<const double> values, std::size_t fast, std::size_t slow,
                                std::size_t signal);
std::vector<double> macd_histogram(std::span<const double> values, std::size_t fast, std::size_t slow,
                                   std::size_t signal);

// (fast EMA, slow EMA) after the last bar, each run alone.
std::optional<std::pair<double, double>> macd_emas_final(std::span<const double> values, std::size_t fast,
                                                         std::size_t slow);

// State of the line: [fast EMA, slow EMA].
std::optional<ResumeState> macd_final_state(std::span<const double> values, std::size_t fast, std::size_t slow);
ResumeResult macd_resume(std::span<const double> values, std::size_t fast, std::size_t slow, std::size_t start,
                         const ResumeState& state);

// State of the signal and the histogram: [fast EMA, slow EMA, signal EMA].
std::optional<ResumeState> macd_signal_final_state(std::span<const double> values, std::size_t fast,
                                                   std::size_t slow, std::size_t signal);
// Outputs the histogram when histogram is true, the signal line otherwise.
ResumeResult macd_signal_resume(std::span<const double> values, std::size_t fast, std::size_t slow,
                                std::size_t signal, bool histogram, std::size_t start, const ResumeState& state);

// MACD over averages of free type codes (ma::by_type): fast - slow, the
// signal average of that line, and the line less its signal.
std::vector<double> macdext(std::span<const double> values, std::size_t fast, std::uint64_t fast_type,
                            std::size_t slow, std::uint64_t slow_type);
std::vector<double> macdext_signal(std::span<const double> values, std::size_t fast, std::uint64_t fast_type,
                                   std::size_t slow, std::uint64_t slow_type, std::size_t signal,
                                   std::uint64_t signal_type);
std::vector<double> macdext_histogram(std::span<const double> values, std::size_t fast, std::uint64_t fast_type,
                                      std::size_t slow, std::uint64_t slow_type, std::size_t signal,
                                      std::uint64_t signal_type);
// The main line's state is the fast average's typed state, then the slow
// one's (ma::typed_final_state); the signal and histogram lines add the
// signal average's, over the main line. No resume reads a row before start.
std::optional<ResumeState> macdext_final_state(std::span<const double> values, std::size_t fast,
                                               std::uint64_t fast_type, std::size_t slow, std::uint64_t slow_type);
ResumeResult macdext_resume(std::span<const double> values, std::size_t fast, std::uint64_t fast_type,
                            std::size_t slow, std::uint64_t slow_type, std::size_t start, const ResumeState& state,
                            std::size_t origin);
std::optional<ResumeState> macdext_signal_final_state(std::span<const double> values, std::size_t fast,
                                                      std::uint64_t fast_type, std::size_t slow,
                                                      std::uint64_t slow_type, std::size_t signal,
                                                      std::uint64_t signal_type);
// The signal line, or the histogram when `histogram` is set.
ResumeResult macdext_signal_resume(std::span<const double> values, std::size_t fast, std::uint64_t fast_type,
                                   std::size_t slow, std::uint64_t slow_type, std::size_t signal,
                                   std::uint64_t signal_type, bool histogram, std::size_t start,
                                   const ResumeState& state, std::size_t origin);

// The MACD over typed averages, and its signal line or histogram, each with
// the state its final-state form gives.
kernels::BatchState macdext_run(std::span<const double> values, std::size_t fast, std::uint64_t fast_type,
                                std::size_t slow, std::uint64_t slow_type);
kernels::BatchState macdext_signal_run(std::span<const double> values, std::size_t fast, std::uint64_t fast_type,
                                       std::size_t slow, std::uint64_t slow_type, std::size_t signal,
                                       std::uint64_t signal_type, bool histogram);

// Different of moving averages: SMA(a) - SMA(b), and its SMA over c bars.
std::vector<double> dma(std::span<const double> values, std::size_t a, std::size_t b);
std::vector<double> dma_ama(std::span<const double> values, std::size_t a, std::size_t b, std::size_t c);

// The line, and the signal line or the histogram, each with the state its
// final-state form gives, from one pass.
std::pair<std::vector<double>, std::optional<ResumeState>> macd_line_run(std::span<const double> values,
                                                                         std::size_t fast, std::size_t slow);
std::pair<std::vector<double>, std::optional<ResumeState>> macd_signal_run(std::span<const double> values,
                                                                           std::size_t fast, std::size_t slow,
                                                                           std::size_t signal, bool histogram);

// The three MACD lines in one pass over values[from..] (taken as a series of
// its own; the rows before `from` stay NaN), and the states macd_final_state
// and macd_signal_final_state give over the same rows.
struct MacdLines {
  std::vector<double> line, signal, histogram;
  std::optional<ResumeState> line_state, signal_state;
};
MacdLines macd_all(std::span<const double> values, std::size_t from, std::size_t fast, std::size_t slow,
                   std::size_t signal);
// The signal and histogram lines and the signal state, as macd_all gives them,
// from the MACD line's values (line[from..] as macd_all forms it) and the
// line's state [fast EMA, slow EMA]; none for a signal period of 0.
std::optional<MacdLines> macd_signal_of(std::span<const double> line, std::size_t from, std::size_t signal,
                                        std::span<const double> line_state);

}  // namespace tarvo::indicators::trend
