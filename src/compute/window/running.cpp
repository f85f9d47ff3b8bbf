// Window kernels that keep running totals: sum, mean, extremes, distinct
// counts and window edges. Each row costs amortised constant time.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "compute/kernels/window_sum.hpp"
#include "compute/window/detail.hpp"
#include "compute/window/window.hpp"

namespace tarvo::window {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
template <bool kMean>
std::vector<double> running_total(Values values, size_t window, size_t min_periods) {
  const size_t n = values.size();
  const size_t need = detail::need(min_periods);
  std::vector<double> out(n, kNaN);
  if (detail::empty_window(window)) return out;
  // Infinities are counted apart from the finite sum: added into it, one
  // would leave inf - inf = NaN behind once it leaves the window.
  kernels::WindowSum t;
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    if (detail::has_leaver(i, window) && !std::isnan(values[i - window])) {
      t.remove(values[i - window]);
      --count;
    }
    if (!std::isnan(values[i])) {
      t.add(values[i]);
      ++count;
    }
    // mean(1) is the window total with the infinities put back.
    if (count >= need) out[i] = t.mean(kMean ? static_cast<double>(count) : 1.0);
  }
  return out;
}

// Open-addressing map from a value's bit pattern to its occurrences, sized
// once for the largest window; deletion shifts the probe run back, so no
// tombstones build up.
class OccurrenceTable {
 public:
  explicit OccurrenceTable(size_t max_keys) {
    size_t cap = 8;
    while (cap < 2 * max_keys + 2) cap <<= 1;
    keys_.assign(cap, 0);
    counts_.assign(cap, 0);
    mask_ = cap - 1;
  }
  size_t size() const { return size_; }

  void add(uint64_t key) {
    size_t s = slot(key);
    while (counts_[s] != 0 && keys_[s] != key) s = (s + 1) & mask_;
    if (counts_[s] == 0) {
      keys_[s] = key;
      ++size_;
    }
    ++counts_[s];
  }

  void remove(uint64_t key) {
    size_t s = slot(key);
    while (counts_[s] != 0 && keys_[s] != key) s = (s + 1) & mask_;
    if (counts_[s] == 0) return;  // not present: nothing to undo
    if (--counts_[s] != 0) return;
    --size_;
    // Backward-shift deletion: pull later entries of the run into the hole
    // when their home slot does not lie cyclically in (hole, j].
    size_t hole = s;
    for (size_t j = (s + 1) & mask_; counts_[j] != 0; j = (j + 1) & mask_) {
      const size_t home = slot(keys_[j]);
      const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
      if (stays) continue;
      keys_[hole] = keys_[j];
      counts_[hole] = counts_[j];
      counts_[j] = 0;
      hole = j;
    }
  }

 private:
  size_t slot(uint64_t key) const {
    // splitmix64 finaliser: spreads the high bits of float patterns.
    key ^= key >> 30;
    key *= 0xbf58476d1ce4e5b9ULL;
    key ^= key >> 27;
    key *= 0x94d049bb133111ebULL;
    key ^= key >> 31;
    return static_cast<size_t>(key) & mask_;
  }

  std::vector<uint64_t> keys_;
  std::vector<size_t> counts_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

}  // namespace

std::vector<double> sum(Values values, size_t window, size_t min_periods) {
  return running_total<false>(values, window, min_periods);
}

std::vector<double> mean(Values values, size_t window, size_t min_periods) {
  return running_total<true>(values, window, min_periods);
}

std::vector<double> extremum(Values values, size_t window, size_t min_periods, bool minimum) {
  const size_t n = values.size();
  const size_t need = detail::need(min_periods);
  std::vector<double> out(n, kNaN);
  if (n == 0 || detail::empty_window(window)) return out;
  // Ring of row positions whose values are monotonic from front to back; it
  // never holds more positions than the window has rows.
  const size_t cap = detail::span_of(n, window);
  std::vector<size_t> ring(cap);
  size_t head = 0, len = 0, present = 0;
  const bool expanding = window == kExpanding;
  for (size_t i = 0; i < n; ++i) {
    if (detail::has_leaver(i, window) && !std::isnan(values[i - window])) --present;
    // Measured from the front so a window near the largest size cannot wrap.
    if (len > 0 && !expanding && i - ring[head] >= window) {
      head = head + 1 == cap ? 0 : head + 1;
      --len;
    }
    const double v = values[i];
    if (!std::isnan(v)) {
      while (len > 0) {
        const size_t back_slot = (head + len - 1) % cap;
        const double b = values[ring[back_slot]];
        if (minimum ? !(v <= b) : !(v >= b)) break;
        --len;
      }
      ring[(head + len) % cap] = i;
      ++len;
      ++present;
    }
    if (present >= need && len > 0) out[i] = values[ring[head]];
  }
  return out;
}

std::vector<double> nunique(Values values, size_t window, size_t min_periods) {
  const size_t n = values.size();
  const size_t need = detail::need(min_periods);
  std::vector<double> out(n, kNaN);
  if (n == 0 || detail::empty_window(window)) return out;
  OccurrenceTable table(detail::span_of(n, window));
  size_t present = 0;
  for (size_t i = 0; i < n; ++i) {
    if (detail::has_leaver(i, window)) {
      const double o = values[i - window];
      if (!std::isnan(o)) {
        table.remove(std::bit_cast<uint64_t>(o));
        --present;
      }
    }
    const double v = values[i];
    if (!std::isnan(v)) {
      table.add(std::bit_cast<uint64_t>(v));
      ++present;
    }
    if (present >= need) out[i] = static_cast<double>(table.size());
  }
  return out;
}

// The count of valid rows is kept running and the first valid row of the
// window is found by a cursor that only moves forward, so a row costs
// amortised constant time; the positions are those of a fresh count.
std::vector<std::optional<size_t>> edge_positions(std::span<const bool> valid, size_t window,
                                                  size_t min_periods, bool last) {
  const size_t n = valid.size();
  const size_t need = detail::need(min_periods);
  std::vector<std::optional<size_t>> out(n);
  if (detail::empty_window(window)) return out;
  size_t count = 0;
  size_t first = 0;                      // cursor: no valid row in [window start, first)
  std::optional<size_t> latest;          // last valid row seen so far
  for (size_t i = 0; i < n; ++i) {
    const size_t start = detail::has_leaver(i, window) ? i + 1 - window : 0;
    if (detail::has_leaver(i, window) && valid[i - window]) --count;
    if (valid[i]) {
      ++count;
      latest = i;
    }
    if (count < need) continue;
    if (last) {
      out[i] = latest;
    } else {
      if (first < start) first = start;
      while (!valid[first]) ++first;  // count > 0, so a valid row lies in [first, i]
      out[i] = first;
    }
  }
  return out;
}

}  // namespace tarvo::window
