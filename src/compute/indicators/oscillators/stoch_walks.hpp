#pragma once
// The smoothed stochastic lines as walks (kernels/walk.hpp): a %K stage
// feeding typed averages (ma::TypedAverage), slow %K then %D. %K is formed
// from the rows (the window range of high and low against the close, or of
// the RSI), so no frame holds it and the averages' rings over it travel in
// the state. A state is the states of the parts one after the other: the
// first part's fixed floats (a type code, or the RSI's averages) are the
// walk's fields; the rest, each later average's type code among them, are
// its run-time floats. So %D's state is %K's line state followed by its own
// average's, as the combined runs join them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "compute/indicators/ma/typed_walk.hpp"
#include "compute/indicators/oscillators/walks.hpp"
#include "compute/kernels/saturating.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::oscillators {

// Fast %K row by row: the window extremes pass over NaN, the later of equal
// values kept, as the batch's rolling extremes take them; NaN before the
// window of n rows is full or while it holds no high. Rows are stepped in
// order, each with its position in the series.
struct FastKSteps {
  std::span<const double> high, low, close;
  std::size_t n;
  kernels::WindowExtreme<true> hh{};
  kernels::WindowExtreme<false> ll{};

  void reset() {
    hh = {};
    ll = {};
  }
  double at(std::size_t b, std::size_t pos) {
    if (n == 0 || pos + 1 < n) return kernels::kNaN;
    hh.advance(high, b + 1 - n, b);
    ll.advance(low, b + 1 - n, b);
    return std::isnan(hh.value) ? kernels::kNaN : fast_k(close[b], ll.value, hh.value);
  }
};

// A part's run-time floats as a walk made of parts writes them: at o, by
// floats(part, o), which gives the slot after them (null where the part
// has none, and the walk's writer so none). own_floats: the part's own.
inline constexpr auto own_floats = [](const auto& part, double* o) {
  part.save_more(o);
  return o + part.more();
};
// A typed average after the first part of a walk: its type code, then its
// run-time floats, all among the walk's run-time floats.
inline std::size_t later_floats(const ma::TypedAverage& a) { return kernels::sat::add(1, a.more()); }
template <class Floats>
double* later_into(const ma::TypedAverage& a, double* o, Floats&& floats) {
  const_cast<ma::TypedAverage&>(a).fields().save(o);
  return floats(a, o + 1);
}
inline bool load_later(ma::TypedAverage& a, const double* in) { return a.fields().load(in) && a.load_more(in + 1); }

// Slow %K (and fast %D, the same average of fast %K): one typed average of
// fast %K over fastk rows. A resume reads the fastk - 1 rows before start
// for the windows. State: the average's type code, its state and kept %K
// values.
struct StochKWalk {
  FastKSteps k;
  ma::TypedAverage a;
  std::size_t origin = 0;

  StochKWalk(std::span<const double> high, std::span<const double> low, std::span<const double> close,
             std::size_t fastk, std::size_t n, std::uint64_t matype)
      : k{high, low, close, fastk}, a(n, matype) {}
  // The run-time floats of such a walk, without making one.
  static std::size_t floats(std::size_t n, std::uint64_t matype) { return ma::TypedAverage::floats(n, matype); }

  std::size_t rows() const { return kernels::shortest({k.high, k.low, k.close}); }
  std::size_t first() const { return k.n == 0 ? kNever : ma::first_of({&a}); }
  std::size_t reach() const { return k.n ? k.n - 1 : 0; }
  void place(std::size_t row0, std::size_t start) {
    origin = row0;
    a.place(row0 + start);
  }
  void fresh(std::size_t b) {
    a.reset();
    a.place(origin);
    k.reset();
    for (std::size_t j = 0; j <= b; ++j) a.step(k.at(j, origin + j));
  }
  void slide(std::size_t b) { a.step(k.at(b, origin + b)); }
  double value() const { return a.value(); }
  // The batch line: the part's column over fast %K's, %K by its batch kernel.
  std::vector<double> batch() const;
  // The state after every row, %K by its batch kernel.
  void settle();
  auto fields() { return a.fields(); }
  std::size_t more() const { return a.more(); }
  void save_more(double* o) const { a.save_more(o); }
  bool load_more(const double* in) { return a.load_more(in); }
};

// Slow %D: the typed average of slow %K. A resume reads the fastk - 1 rows
// before start. State: slow %K's (StochKWalk's), then the %D average's type
// code, state and kept slow %K values.
struct StochDWalk {
  FastKSteps k;
  ma::TypedAverage slow, d;
  std::size_t origin = 0;

  StochDWalk(std::span<const double> high, std::span<const double> low, std::span<const double> close,
             std::size_t fastk, std::size_t slowk, std::uint64_t slowk_type, std::size_t slowd,
             std::uint64_t slowd_type)
      : k{high, low, close, fastk}, slow(slowk, slowk_type), d(slowd, slowd_type) {}
  static std::size_t floats(std::size_t slowk, std::uint64_t slowk_type, std::size_t slowd,
                            std::uint64_t slowd_type) {
    return kernels::sat::add(ma::TypedAverage::floats(slowk, slowk_type), 1,
                             ma::TypedAverage::floats(slowd, slowd_type));
  }

  std::size_t rows() const { return kernels::shortest({k.high, k.low, k.close}); }
  std::size_t first() const { return k.n == 0 ? kNever : ma::first_of({&slow, &d}); }
  std::size_t reach() const { return k.n ? k.n - 1 : 0; }
  void place(std::size_t row0, std::size_t start) {
    origin = row0;
    slow.place(row0 + start);
    d.place(row0 + start);
  }
  void fresh(std::size_t b) {
    slow.reset();
    slow.place(origin);
    d.reset();
    d.place(origin);
    k.reset();
    for (std::size_t j = 0; j <= b; ++j) step(j);
  }
  void slide(std::size_t b) { step(b); }
  double value() const { return d.value(); }
  // The batch line: the %D part's column over the slow part's over fast
  // %K's, %K by its batch kernel.
  std::vector<double> batch() const;
  void settle();
  auto fields() { return slow.fields(); }
  std::size_t more() const { return kernels::sat::add(slow.more(), later_floats(d)); }
  // The run-time floats at o, each part's by floats(part, o) (its own, or
  // as the states along the rows write them from the parts' lines).
  template <class Floats>
  double* more_into(double* o, Floats&& floats) const {
    o = floats(slow, o);
    return o ? later_into(d, o, floats) : nullptr;
  }
  void save_more(double* o) const { more_into(o, own_floats); }
  bool load_more(const double* in) { return slow.load_more(in) && load_later(d, in + slow.more()); }

 private:
  void step(std::size_t b) {
    slow.step(k.at(b, origin + b));
    d.step(slow.value());
  }
};

// %D of the stochastic RSI: the typed average of its %K (StochRsiWalk,
// keeping the last fastk - 1 RSI values), NaN before %K shows. A resume
// reads the row before start. State: %K's (the RSI's average gain and
// loss, the kept RSI values), then the average's type code, state and kept
// %K values.
struct StochRsiDWalk {
  StochRsiWalk k;
  ma::TypedAverage a;
  std::size_t origin = 0;

  StochRsiDWalk(std::span<const double> values, std::size_t rsi_n, std::size_t fastk, std::size_t fastd,
                std::uint64_t fastd_type)
      : k{{values, rsi_n}, fastk, stochrsi_tail(fastk, false, 0)}, a(fastd, fastd_type) {}
  static std::size_t floats(std::size_t fastk, std::size_t fastd, std::uint64_t fastd_type) {
    return kernels::sat::add(stochrsi_tail(fastk, false, 0), 1, ma::TypedAverage::floats(fastd, fastd_type));
  }

  std::size_t rows() const { return k.rows(); }
  std::size_t first() const {
    const std::size_t f = k.first();
    return f == kNever ? kNever : std::max(f, ma::first_of({&a}));
  }
  std::size_t reach() const { return 1; }
  std::size_t earliest() const { return 1; }
  std::size_t first_start() const { return k.first_start(); }
  void place(std::size_t row0, std::size_t start) {
    origin = row0;
    a.place(row0 + start);
  }
  // Rows before %K's first step feed NaN; its steps from there on are its
  // own walk's.
  void fresh(std::size_t b) {
    a.reset();
    a.place(origin);
    const std::size_t f = k.first(), shows = k.shows();
    for (std::size_t j = 0; j <= b; ++j) {
      if (j < f) {
        a.step(kernels::kNaN);
        continue;
      }
      if (j == f) k.fresh(f);
      else k.slide(j);
      a.step(j < shows ? kernels::kNaN : k.value());
    }
  }
  // Past the first step %K shows (its first step is at most one row before).
  void slide(std::size_t b) {
    k.slide(b);
    a.step(k.value());
  }
  double value() const { return a.value(); }
  // The batch line: the part's column over %K's, %K by its batch kernel.
  std::vector<double> batch() const;
  void settle();
  auto fields() { return k.fields(); }
  std::size_t more() const { return kernels::sat::add(k.more(), later_floats(a)); }
  // The run-time floats at o, each part's by floats(part, o) (%K's, then
  // the average's), as StochDWalk::more_into.
  template <class Floats>
  double* more_into(double* o, Floats&& floats) const {
    o = floats(k, o);
    return o ? later_into(a, o, floats) : nullptr;
  }
  void save_more(double* o) const { more_into(o, own_floats); }
  bool load_more(const double* in) { return k.load_more(in) && load_later(a, in + k.more()); }
};

}  // namespace tarvo::indicators::oscillators
