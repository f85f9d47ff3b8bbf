// Window kernels over the present values of each window in ascending order.
// Each row removes the leaving value and inserts the entering one at its
// lower-bound slot. Short windows keep the values in one sorted buffer (one
// binary search and one block move per row); long windows keep counts in an
// order-statistic tree over the input's distinct values, which reads the
// same values at the same positions in logarithmic time. The mode keeps
// occurrence counts per distinct value under a max-tree instead, at a cost
// that does not grow with the window.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "compute/window/detail.hpp"
#include "compute/window/window.hpp"

namespace tarvo::window {
namespace {

using detail::SortedQuery;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Windows at least this long take the tree.
constexpr size_t kTreeFrom = 4096;

class SortedBuffer {
 public:
  SortedBuffer(Values, size_t capacity) : s_(capacity) {}

  void insert(double v, size_t) {
    const size_t pos = lower(v);
    std::memmove(s_.data() + pos + 1, s_.data() + pos, (c_ - pos) * sizeof(double));
    s_[pos] = v;
    ++c_;
  }
  void remove(double v, size_t) {
    const size_t pos = lower(v);
    if (pos == c_ || !(s_[pos] == v)) return;  // cannot happen for a value inserted before
    std::memmove(s_.data() + pos, s_.data() + pos + 1, (c_ - pos - 1) * sizeof(double));
    --c_;
  }

  size_t size() const { return c_; }
  double at(size_t r) const { return s_[r]; }
  size_t less(double v, size_t) const { return lower(v); }
  size_t not_greater(double v, size_t) const {
    return std::upper_bound(s_.data(), s_.data() + c_, v) - s_.data();
  }
  // First value of the longest run of equal values; ties keep the smaller.
  double mode() const {
    double best = s_[0];
    size_t best_len = 0;
    for (size_t k = 0; k < c_;) {
      size_t e = k + 1;
      while (e < c_ && s_[e] == s_[k]) ++e;
      if (e - k > best_len) {
        best_len = e - k;
        best = s_[k];
      }
      k = e;
    }
    return best;
  }

 private:
  size_t lower(double v) const { return std::lower_bound(s_.data(), s_.data() + c_, v) - s_.data(); }

  std::vector<double> s_;
  size_t c_ = 0;
};

// Counts per distinct value in a segment tree (sums for positions, and for
// the mode the largest count with its leftmost key). Equal values that differ
// in bits are only 0.0 and -0.0; the buffer keeps those in last-in-first-out
// order at the front of their run, so a stack of their signs reproduces it.
class OrderTree {
 public:
  OrderTree(Values values, bool with_mode) {
    distinct_.reserve(values.size());
    for (double v : values)
      if (!std::isnan(v)) distinct_.push_back(v);
    std::sort(distinct_.begin(), distinct_.end());
    distinct_.erase(std::unique(distinct_.begin(), distinct_.end()), distinct_.end());
    key_.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i)
      if (!std::isnan(values[i]))
        key_[i] = static_cast<uint32_t>(std::lower_bound(distinct_.begin(), distinct_.end(), values[i]) -
                                        distinct_.begin());
    const auto z = std::lower_bound(distinct_.begin(), distinct_.end(), 0.0);
    zero_ = z != distinct_.end() && *z == 0.0 ? static_cast<size_t>(z - distinct_.begin()) : kNone;
    leaves_ = 1;
    while (leaves_ < distinct_.size()) leaves_ <<= 1;
    sum_.assign(2 * leaves_, 0);
    if (with_mode) {
      top_.assign(2 * leaves_, 0);
      arg_.assign(2 * leaves_, 0);
      for (size_t k = 0; k < leaves_; ++k) arg_[leaves_ + k] = static_cast<uint32_t>(k);
      for (size_t p = leaves_ - 1; p >= 1; --p) arg_[p] = arg_[2 * p];
    }
  }

  void insert(double v, size_t row) {
    if (key_[row] == zero_) signs_.push_back(std::signbit(v));
    update(key_[row], 1);
  }
  void remove(double, size_t row) {
    if (key_[row] == zero_ && !signs_.empty()) signs_.pop_back();
    update(key_[row], -1);
  }

  size_t size() const { return sum_[1]; }
  double at(size_t r) const {
    size_t node = 1;
    while (node < leaves_) {
      node *= 2;
      if (r >= sum_[node]) r -= sum_[node++];
    }
    const size_t k = node - leaves_;
    if (k != zero_) return distinct_[k];
    return signs_[signs_.size() - 1 - r] ? -0.0 : 0.0;  // r is now the offset within the run
  }
  size_t less(double, size_t row) const { return prefix(key_[row]); }
  size_t not_greater(double, size_t row) const { return prefix(key_[row] + 1); }
  double mode() const { return at(prefix(arg_[1])); }

 private:
  static constexpr size_t kNone = std::numeric_limits<size_t>::max();

  void update(size_t k, int delta) {
    size_t p = leaves_ + k;
    sum_[p] = static_cast<uint32_t>(sum_[p] + delta);
    const bool with_mode = !top_.empty();
    if (with_mode) top_[p] = sum_[p];
    for (p /= 2; p >= 1; p /= 2) {
      sum_[p] = sum_[2 * p] + sum_[2 * p + 1];
      if (!with_mode) continue;
      const size_t from = top_[2 * p] >= top_[2 * p + 1] ? 2 * p : 2 * p + 1;  // leftmost of equal counts
      top_[p] = top_[from];
      arg_[p] = arg_[from];
    }
  }

  // Present values whose key is below k.
  size_t prefix(size_t k) const {
    size_t res = 0;
    for (size_t l = leaves_, r = leaves_ + k; l < r; l /= 2, r /= 2) {
      if (l & 1) res += sum_[l++];
      if (r & 1) res += sum_[--r];
    }
    return res;
  }

  std::vector<double> distinct_;
  std::vector<uint32_t> key_;
  std::vector<uint32_t> sum_, top_, arg_;
  std::vector<bool> signs_;
  size_t leaves_ = 1;
  size_t zero_ = kNone;
};

// Value at fractional position p of the ordered window; an exact position or
// equal neighbours give the value itself (an infinite value stays infinite
// instead of becoming inf - inf).
template <class W>
double quantile_of(const W& w, double q, SortedQuery::Interp rule) {
  using I = SortedQuery::Interp;
  const double p = q * static_cast<double>(w.size() - 1);
  const double lo = std::floor(p);
  const size_t l = static_cast<size_t>(lo);
  const size_t h = static_cast<size_t>(std::ceil(p));
  const double f = p - lo;
  const double a = w.at(l);
  const double b = h == l ? a : w.at(h);
  switch (rule) {
    case I::Lower: return a;
    case I::Higher: return b;
    case I::Nearest: return (f > 0.5 || (f == 0.5 && l % 2 == 1)) ? b : a;  // halfway goes to the even one
    case I::Midpoint: return a == b ? a : (a + b) * 0.5;
    case I::Linear: break;
  }
  if (f == 0.0 || a == b) return a;
  return a + f * (b - a);
}

template <class W>
double rank_of(const W& w, double v, size_t row, const SortedQuery& qy) {
  using M = SortedQuery::Method;
  if (std::isnan(v)) return kNaN;
  const double c = static_cast<double>(w.size());
  const double below = static_cast<double>(w.less(v, row));
  const double upto = static_cast<double>(w.not_greater(v, row));
  double r;
  switch (qy.method) {
    case M::Min: r = qy.ascending ? below + 1.0 : c - upto + 1.0; break;
    case M::Max: r = qy.ascending ? upto : c - below; break;
    default: r = qy.ascending ? ((below + 1.0) + upto) * 0.5 : ((c - upto + 1.0) + (c - below)) * 0.5; break;
  }
  return qy.pct ? r / c : r;
}

template <class W>
std::vector<double> run(Values values, size_t window, size_t min_periods, const SortedQuery& qy, W w) {
  const size_t n = values.size();
  const size_t need = detail::need(min_periods);
  std::vector<double> out = detail::filled(n, kNaN);
  for (size_t i = 0; i < n; ++i) {
    if (detail::has_leaver(i, window) && !std::isnan(values[i - window])) w.remove(values[i - window], i - window);
    const double v = values[i];
    if (!std::isnan(v)) w.insert(v, i);
    if (w.size() < need) continue;
    switch (qy.kind) {
      case SortedQuery::Kind::Quantile: out[i] = quantile_of(w, qy.q, qy.interp); break;
      case SortedQuery::Kind::Rank: out[i] = rank_of(w, v, i, qy); break;
      case SortedQuery::Kind::Mode: out[i] = w.mode(); break;
    }
  }
  return out;
}

// Ascending dense ranks of the present values, equal values (0.0 and -0.0
// among them) sharing one rank, from an LSD radix sort of order-preserving
// keys: linear in the input and independent of any window.
struct Ranks {
  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  std::vector<double> distinct;  // value of each rank
  std::vector<uint32_t> key;     // rank of each row, kNone for NaN
  uint32_t zero = kNone;         // rank of 0.0, if present
};

Ranks rank_values(Values values) {
  const size_t n = values.size();
  Ranks r;
  r.key.assign(n, Ranks::kNone);
  std::vector<uint64_t> keys, keys2;
  std::vector<uint32_t> rows, rows2;
  keys.reserve(n);
  rows.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const double v = values[i];
    if (std::isnan(v)) continue;
    const uint64_t bits = v == 0.0 ? 0 : std::bit_cast<uint64_t>(v);
    keys.push_back(bits >> 63 ? ~bits : bits | (uint64_t{1} << 63));
    rows.push_back(static_cast<uint32_t>(i));
  }
  const size_t m = keys.size();
  keys2.resize(m);
  rows2.resize(m);
  constexpr int kBits = 11;
  constexpr size_t kBuckets = size_t{1} << kBits;
  std::vector<size_t> hist(kBuckets);
  for (int shift = 0; shift < 64; shift += kBits) {
    std::fill(hist.begin(), hist.end(), 0);
    for (uint64_t k : keys) ++hist[(k >> shift) & (kBuckets - 1)];
    if (m == 0 || hist[(keys[0] >> shift) & (kBuckets - 1)] == m) continue;  // one digit throughout
    size_t at = 0;
    for (auto& h : hist) at += std::exchange(h, at);
    for (size_t j = 0; j < m; ++j) {
      const size_t dst = hist[(keys[j] >> shift) & (kBuckets - 1)]++;
      keys2[dst] = keys[j];
      rows2[dst] = rows[j];
    }
    keys.swap(keys2);
    rows.swap(rows2);
  }
  for (size_t j = 0; j < m; ++j) {
    if (j == 0 || keys[j] != keys[j - 1]) {
      const double v = values[rows[j]];
      if (v == 0.0) r.zero = static_cast<uint32_t>(r.distinct.size());
      r.distinct.push_back(v == 0.0 ? 0.0 : v);
    }
    r.key[rows[j]] = static_cast<uint32_t>(r.distinct.size() - 1);
  }
  return r;
}

// Occurrences per rank under a max-tree. Each node holds the count of the
// rank that wins its subtree in the high half and the complement of that rank
// in the low half, so the larger word is the higher count and, of equal
// counts, the lower rank. A change climbs only while the nodes it passes change.
class ModeCounts {
 public:
  explicit ModeCounts(size_t ranks) {
    leaves_ = 1;
    while (leaves_ < ranks) leaves_ <<= 1;
    node_.assign(2 * leaves_, 0);
    for (size_t k = 0; k < leaves_; ++k) node_[leaves_ + k] = kLow - k;
    for (size_t p = leaves_; p-- > 1;) node_[p] = std::max(node_[2 * p], node_[2 * p + 1]);
  }
  void raise(uint32_t k) { change(k, kOne); }
  void lower(uint32_t k) { change(k, 0 - kOne); }
  uint32_t winner() const { return static_cast<uint32_t>(kLow - (node_[1] & kLow)); }

 private:
  static constexpr uint64_t kOne = uint64_t{1} << 32;
  static constexpr uint64_t kLow = kOne - 1;

  void change(uint32_t k, uint64_t delta) {
    size_t p = leaves_ + k;
    node_[p] += delta;
    for (p >>= 1; p >= 1; p >>= 1) {
      const uint64_t best = std::max(node_[2 * p], node_[2 * p + 1]);
      if (best == node_[p]) break;
      node_[p] = best;
    }
  }

  size_t leaves_ = 1;
  std::vector<uint64_t> node_;
};

}  // namespace

namespace detail {

std::vector<double> sorted_window(Values values, size_t window, size_t min_periods, const SortedQuery& query,
                                  SortedPath path) {
  const size_t n = values.size();
  if (n == 0 || empty_window(window)) return std::vector<double>(n, kNaN);
  const size_t span = span_of(n, window);
  // Keys and counts are 32-bit: longer inputs keep the buffer.
  const bool fits = n < std::numeric_limits<uint32_t>::max();
  const bool tree = fits && (path == SortedPath::Tree || (path == SortedPath::Auto && span >= kTreeFrom));
  if (tree) return run(values, window, min_periods, query, OrderTree(values, query.kind == SortedQuery::Kind::Mode));
  return run(values, window, min_periods, query, SortedBuffer(values, span));
}

std::vector<double> mode_by_counts(Values values, size_t window, size_t min_periods) {
  const size_t n = values.size();
  const size_t need = detail::need(min_periods);
  if (n == 0 || empty_window(window)) return std::vector<double>(n, kNaN);
  // Ranks are 32-bit: longer inputs scan the sorted buffer.
  if (n >= std::numeric_limits<uint32_t>::max()) {
    SortedQuery qy;
    qy.kind = SortedQuery::Kind::Mode;
    return sorted_window(values, window, min_periods, qy, SortedPath::Buffer);
  }
  std::vector<double> out = detail::filled(n, kNaN);
  const Ranks r = rank_values(values);
  ModeCounts counts(r.distinct.size());
  // The sorted buffer keeps 0.0 and -0.0 at the front of their run in
  // last-in-first-out order, and its mode is the first of the run: a stack
  // of signs gives that value's bits.
  std::vector<bool> signs;
  size_t present = 0;
  for (size_t i = 0; i < n; ++i) {
    if (has_leaver(i, window) && r.key[i - window] != Ranks::kNone) {
      const uint32_t k = r.key[i - window];
      if (k == r.zero && !signs.empty()) signs.pop_back();
      counts.lower(k);
      --present;
    }
    if (r.key[i] != Ranks::kNone) {
      const uint32_t k = r.key[i];
      if (k == r.zero) signs.push_back(std::signbit(values[i]));
      counts.raise(k);
      ++present;
    }
    if (present < need) continue;
    const uint32_t k = counts.winner();
    out[i] = k != r.zero ? r.distinct[k] : signs.back() ? -0.0 : 0.0;
  }
  return out;
}

}  // namespace detail

std::vector<double> median(Values values, size_t window, size_t min_periods) {
  return detail::sorted_window(values, window, min_periods, SortedQuery{}, detail::SortedPath::Auto);
}

std::vector<double> quantile(Values values, size_t window, size_t min_periods, double q,
                             Interpolation interpolation) {
  if (!(q >= 0.0 && q <= 1.0)) return std::vector<double>(values.size(), kNaN);
  SortedQuery qy;
  qy.q = q;
  qy.interp = interpolation;
  return detail::sorted_window(values, window, min_periods, qy, detail::SortedPath::Auto);
}

std::vector<double> rank(Values values, size_t window, size_t min_periods, RankMethod method, bool ascending,
                         bool pct) {
  SortedQuery qy;
  qy.kind = SortedQuery::Kind::Rank;
  qy.method = method;
  qy.ascending = ascending;
  qy.pct = pct;
  return detail::sorted_window(values, window, min_periods, qy, detail::SortedPath::Auto);
}

std::vector<double> mode(Values values, size_t window, size_t min_periods) {
  return detail::mode_by_counts(values, window, min_periods);
}

}  // namespace tarvo::window
