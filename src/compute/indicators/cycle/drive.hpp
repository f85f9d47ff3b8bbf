#pragma once
// The three forms of a Hilbert indicator from one per-bar tracker.
//
// A tracker carries what an indicator adds to the engine:
//   static constexpr std::size_t kExtra;          floats it appends to the engine state
//   void prime(const double* p);                  after the engine primed bars 0 to 11
//   double bar(const double* p, std::size_t i, const HtRow& row);  every bar from 12 on
//   void push_state(ResumeState&) const;
//   bool load(const ResumeState&, std::size_t cursor);  false for a damaged state
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "compute/indicators/cycle/engine.hpp"
#include "compute/kernels/resume.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::cycle::detail {

using kernels::ResumeResult;
using kernels::ResumeState;

// Outputs from bar first_out on, NaN before and throughout when the series
// does not reach it.
// Into o, which holds p.size() values and is NaN already.
template <class T>
void batch_into(std::span<const double> p, T t, std::size_t first_out, double* o) {
  if (p.size() <= first_out || p.size() <= kFirstBar) return;
  HtCoreState e;
  e.prime(p.data());
  t.prime(p.data());
  for (std::size_t i = kFirstBar; i < p.size(); ++i) {
    const double v = t.bar(p.data(), i, e.step(p.data(), i));
    if (i >= first_out) o[i] = v;
  }
}

template <class T>
std::vector<double> batch(std::span<const double> p, T t, std::size_t first_out) {
  std::vector<double> out = kernels::nan_vector(p.size());
  batch_into(p, std::move(t), first_out, out.data());
  return out;
}

template <class T>
std::optional<ResumeState> final_state(std::span<const double> p, T t) {
  if (p.size() <= kFirstBar) return std::nullopt;
  HtCoreState e;
  e.prime(p.data());
  t.prime(p.data());
  for (std::size_t i = kFirstBar; i < p.size(); ++i) t.bar(p.data(), i, e.step(p.data(), i));
  ResumeState s;
  s.reserve(kCoreFloats + T::kExtra);
  e.serialize(s);
  t.push_state(s);
  return s;
}

// Row i of p is bar i + origin of the series the state was taken over (the
// rows before p were trimmed). Declines for start < min_start (never below
// 13), start beyond the length, a short state or one whose indexes are out
// of range.
template <class T>
ResumeResult resume(std::span<const double> p, std::size_t start, const ResumeState& state, T t,
                    std::size_t min_start, std::size_t first_out, std::size_t origin = 0) {
  constexpr std::size_t layout = kCoreFloats + T::kExtra;
  if (start < min_start || !kernels::resume_fits(start, p.size(), state, layout) ||
      origin > std::numeric_limits<std::size_t>::max() - p.size())
    return std::nullopt;
  auto e = ht_core_resume_setup(state, start);
  if (!e || !t.load(state, kCoreFloats)) return std::nullopt;
  std::vector<double> out(p.size() - start);
  for (std::size_t i = start; i < p.size(); ++i) {
    const std::size_t bar = i + origin;
    // The engine alternates on the bar's parity and reads the price three
    // bars back: it is handed the rows from i - j, j of the bar's parity.
    const std::size_t j = 4 + (bar & 1U);
    const double v = t.bar(p.data(), i, e->step(p.data() + (i - j), j));
    out[i - start] = bar >= first_out ? v : kernels::kNaN;
  }
  ResumeState s;
  s.reserve(layout);
  e->serialize(s);
  t.push_state(s);
  return kernels::Resumed{std::move(out), std::move(s)};
}

// Trackers without state of their own share these.
struct Stateless {
  static constexpr std::size_t kExtra = 0;
  void prime(const double*) {}
  void push_state(ResumeState&) const {}
  bool load(const ResumeState&, std::size_t) { return true; }
};

// batch_into and final_state in one pass: emit(i, v) for every bar from
// first_out on (none when the series does not reach it), then the state as
// final_state gives it. The tracker is the caller's, so emit may read it.
template <class T, class Emit>
std::optional<ResumeState> batch_with_state(std::span<const double> p, T& t, std::size_t first_out, Emit&& emit) {
  if (p.size() <= kFirstBar) return std::nullopt;
  HtCoreState e;
  e.prime(p.data());
  t.prime(p.data());
  const bool outputs = p.size() > first_out;
  for (std::size_t i = kFirstBar; i < p.size(); ++i) {
    const double v = t.bar(p.data(), i, e.step(p.data(), i));
    if (outputs && i >= first_out) emit(i, v);
  }
  ResumeState s;
  s.reserve(kCoreFloats + T::kExtra + 1);  // and the slot the table adds
  e.serialize(s);
  t.push_state(s);
  return s;
}

// A line's batch and its final state from one pass of the engine.
template <class T>
std::pair<std::vector<double>, std::optional<ResumeState>> run(std::span<const double> p, T t,
                                                               std::size_t first_out) {
  std::vector<double> out = kernels::nan_vector(p.size());
  double* o = out.data();
  auto state = batch_with_state(p, t, first_out, [o](std::size_t i, double v) { o[i] = v; });
  return {std::move(out), std::move(state)};
}

}  // namespace tarvo::indicators::cycle::detail
