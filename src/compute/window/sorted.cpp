// Window kernels over the present values of each window in ascending order,
// equal values in row order: 0.0 and -0.0 are equal but differ in bits, and
// ordering them by row makes every result a function of the window alone,
// whichever rows came before it. Each row removes the leaving value (the
// first of its equals, the oldest) and inserts the entering one after its
// equals. Short windows keep the values in one sorted buffer (one
// binary search and one block move per row); long windows keep counts in an
// order-statistic tree over the input's distinct values, which reads the
// same values at the same positions in logarithmic time. Quantiles of all
// but the shortest windows walk two sorted linked lists instead, one per
// block of window-many rows, at a cost per row that grows with neither the
// window nor the input. The mode keeps occurrence counts per distinct value
// under a max-tree, at a cost that does not grow with the window.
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
// Quantiles of windows this long take the block lists (their memory, some 60
// bytes per row of the window, bounds them above).
constexpr size_t kBlocksFrom = 20;
constexpr size_t kBlocksUpTo = size_t{1} << 20;

// The signs of the window's zeros in row order: they enter at the back and
// leave from the front, as the rows do.
class ZeroSigns {
 public:
  void push(bool negative) { s_.push_back(negative ? 1 : 0); }
  void pop() {
    if (head_ == s_.size()) return;
    if (++head_ == s_.size()) {
      s_.clear();
      head_ = 0;
    } else if (head_ >= 64 && 2 * head_ >= s_.size()) {
      s_.erase(s_.begin(), s_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }
  bool empty() const { return head_ == s_.size(); }
  // The zero at offset r of the run, counted from the oldest.
  double at(size_t r) const { return s_[head_ + r] ? -0.0 : 0.0; }

 private:
  std::vector<unsigned char> s_;
  size_t head_ = 0;
};

class SortedBuffer {
 public:
  SortedBuffer(Values, size_t capacity) : s_(capacity) {}

  void begin_row(size_t) {}

  void insert(double v, size_t) {
    const size_t pos = static_cast<size_t>(std::upper_bound(s_.data(), s_.data() + c_, v) - s_.data());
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
// in bits are only 0.0 and -0.0; their signs in row order give the run of
// zeros as the buffer holds it.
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

  void begin_row(size_t) {}
  void insert(double v, size_t row) {
    if (key_[row] == zero_) signs_.push(std::signbit(v));
    update(key_[row], 1);
  }
  void remove(double, size_t row) {
    if (key_[row] == zero_) signs_.pop();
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
    return signs_.at(r);  // r is now the offset within the run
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
  ZeroSigns signs_;
  size_t leaves_ = 1;
  size_t zero_ = kNone;
};

// Value at fractional position p of the ordered window; an exact position or
// equal neighbours give the value itself (an infinite value stays infinite
// instead of becoming inf - inf).
template <class W>
double quantile_of(W& w, double q, SortedQuery::Interp rule) {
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
    w.begin_row(i);
    if (detail::has_leaver(i, window) && !std::isnan(values[i - window])) w.remove(values[i - window], i - window);
    const double v = values[i];
    if (!std::isnan(v)) w.insert(v, i);
    if (w.size() < need) continue;
    if constexpr (requires(const W& c) { c.mode(); }) {
      switch (qy.kind) {
        case SortedQuery::Kind::Quantile: out[i] = quantile_of(w, qy.q, qy.interp); break;
        case SortedQuery::Kind::Rank: out[i] = rank_of(w, v, i, qy); break;
        case SortedQuery::Kind::Mode: out[i] = w.mode(); break;
      }
    } else {
      out[i] = quantile_of(w, qy.q, qy.interp);  // the block lists read quantiles only
    }
  }
  return out;
}

// Order-preserving unsigned key of a present value; 0.0 and -0.0 share one.
uint64_t order_key(double v) {
  const uint64_t bits = v == 0.0 ? 0 : std::bit_cast<uint64_t>(v);
  return bits >> 63 ? ~bits : bits | (uint64_t{1} << 63);
}

// Sorts keys ascending and rows with them, stably: an LSD radix sort, linear
// in the input (a stable insertion sort for a few dozen keys). One read of
// the keys counts every digit; a digit that every key shares costs no pass.
struct SortScratch {
  std::vector<uint64_t> keys;
  std::vector<uint32_t> rows, hist;
};
void sort_by_key(std::vector<uint64_t>& keys, std::vector<uint32_t>& rows, SortScratch& scratch) {
  auto& keys2 = scratch.keys;
  auto& rows2 = scratch.rows;
  const size_t m = keys.size();
  if (m < 2) return;
  if (m <= 64) {  // a few dozen keys: moves cost less than counting digits
    for (size_t j = 1; j < m; ++j) {
      const uint64_t k = keys[j];
      const uint32_t r = rows[j];
      size_t at = j;
      for (; at > 0 && keys[at - 1] > k; --at) {
        keys[at] = keys[at - 1];
        rows[at] = rows[at - 1];
      }
      keys[at] = k;
      rows[at] = r;
    }
    return;
  }
  keys2.resize(m);
  rows2.resize(m);
  // Short inputs take narrower digits: a digit's buckets are summed on
  // every pass.
  const int bits = m < 4096 ? 8 : 11;
  const int digits = (64 + bits - 1) / bits;
  const size_t buckets = size_t{1} << bits;
  std::vector<uint32_t>& hist = scratch.hist;
  hist.assign(static_cast<size_t>(digits) * buckets, 0);
  for (uint64_t k : keys)
    for (int d = 0; d < digits; ++d) ++hist[static_cast<size_t>(d) * buckets + ((k >> (d * bits)) & (buckets - 1))];
  for (int d = 0; d < digits; ++d) {
    uint32_t* h = hist.data() + static_cast<size_t>(d) * buckets;
    const int shift = d * bits;
    if (h[(keys[0] >> shift) & (buckets - 1)] == m) continue;  // one digit throughout
    uint32_t at = 0;
    for (size_t b = 0; b < buckets; ++b) at += std::exchange(h[b], at);
    for (size_t j = 0; j < m; ++j) {
      const uint32_t dst = h[(keys[j] >> shift) & (buckets - 1)]++;
      keys2[dst] = keys[j];
      rows2[dst] = rows[j];
    }
    keys.swap(keys2);
    rows.swap(rows2);
  }
}

// The present values of the window in two sorted doubly linked lists, one
// per block of window-many rows: the previous block, whose list only loses
// values, and the current one. The current block's list is built whole,
// sorted, then emptied from its last row back, so that putting its rows back
// in row order only restores each one's links (removals undone in reverse).
// Ranks over the two blocks' merged order compare values across the lists.
// A cursor holds, in each list, the first value at or after one point of
// that order, and the count of values before the point; a quantile's
// position moves a step or two per row, and the cursor with it. Equal values
// rank in row order (the sort is stable and the earlier block ranks first),
// so the node at a position holds that value's own bits.
class BlockLists {
 public:
  BlockLists(Values values, size_t block) : v_(values), block_(block) {
    const size_t lists = values.size() > block ? 2 : 1;
    ends_ = static_cast<uint32_t>(lists * block);
    next_.resize(ends_ + 4);
    prev_.resize(ends_ + 4);
    rank_.resize(ends_ + 4);
    for (uint32_t p = 0; p < 2; ++p) {
      next_[head(p)] = tail(p);
      prev_[tail(p)] = head(p);
      rank_[head(p)] = 0;
      rank_[tail(p)] = kEnd;
    }
  }

  void begin_row(size_t i) {
    if (i == next_start_) start_block(i);
  }
  // Only rows of the previous block leave.
  void remove(double, size_t row) {
    const uint32_t x = slot(row);
    if (x == a_) a_ = next_[x];
    else if (rank_[x] < rank_[cur()]) --before_;
    next_[prev_[x]] = next_[x];
    prev_[next_[x]] = prev_[x];
    --count_;
  }
  // Rows of the current block enter in row order.
  void insert(double, size_t row) {
    const uint32_t x = slot(row);
    next_[prev_[x]] = x;
    prev_[next_[x]] = x;
    if (rank_[x] < rank_[cur()]) ++before_;
    else if (rank_[x] < rank_[b_]) b_ = x;
    ++count_;
  }

  size_t size() const { return count_; }
  double at(size_t r) {
    for (; before_ < r; ++before_) {
      if (rank_[a_] < rank_[b_]) a_ = next_[a_];
      else b_ = next_[b_];
    }
    for (; before_ > r; --before_) {
      const uint32_t pa = prev_[a_], pb = prev_[b_];
      if (rank_[pa] > rank_[pb]) a_ = pa;
      else b_ = pb;
    }
    return v_[row_of(cur())];
  }

 private:
  static constexpr uint32_t kEnd = std::numeric_limits<uint32_t>::max();

  uint32_t head(uint32_t p) const { return ends_ + 2 * p; }
  uint32_t tail(uint32_t p) const { return ends_ + 2 * p + 1; }
  uint32_t cur() const { return rank_[a_] < rank_[b_] ? a_ : b_; }
  // Node of a row of the current or the previous block, and back.
  uint32_t slot(size_t row) const {
    return row >= base_ ? static_cast<uint32_t>(par_ * block_ + (row - base_))
                        : static_cast<uint32_t>((par_ ^ 1) * block_ + (row + block_ - base_));
  }
  size_t row_of(uint32_t x) const {
    const size_t own = par_ * block_;
    return x >= own && x < own + block_ ? base_ + (x - own) : base_ - block_ + (x - (par_ ^ 1) * block_);
  }
  void unlink(uint32_t x) {
    next_[prev_[x]] = next_[x];
    prev_[next_[x]] = prev_[x];
  }

  // The current block's list becomes the previous one (whole: all its rows
  // are back) and the block from row i the current one.
  void start_block(size_t i) {
    par_ = i == 0 ? 0 : par_ ^ 1;
    base_ = i;
    next_start_ = i + block_;
    const size_t end = std::min(v_.size(), next_start_);
    auto& keys = keys_[par_];
    auto& nodes = nodes_[par_];
    keys.clear();
    nodes.clear();
    for (size_t r = i; r < end; ++r)
      if (!std::isnan(v_[r])) {
        keys.push_back(order_key(v_[r]));
        nodes.push_back(slot(r));
      }
    sort_by_key(keys, nodes, scratch_);
    uint32_t last = head(par_);
    for (uint32_t x : nodes) {
      next_[last] = x;
      prev_[x] = last;
      last = x;
    }
    next_[last] = tail(par_);
    prev_[tail(par_)] = last;
    const auto& old_keys = keys_[par_ ^ 1];
    const auto& old_nodes = nodes_[par_ ^ 1];
    uint32_t rank = 1;
    size_t p = 0, q = 0;
    while (p < old_keys.size() && q < keys.size()) {
      if (old_keys[p] <= keys[q]) rank_[old_nodes[p++]] = rank++;
      else rank_[nodes[q++]] = rank++;
    }
    for (; p < old_keys.size(); ++p) rank_[old_nodes[p]] = rank++;
    for (; q < keys.size(); ++q) rank_[nodes[q]] = rank++;
    for (size_t r = end; r-- > i;)
      if (!std::isnan(v_[r])) unlink(slot(r));
    a_ = next_[head(par_ ^ 1)];
    b_ = tail(par_);
    before_ = 0;
  }

  Values v_;
  size_t block_;
  uint32_t ends_ = 0;  // first sentinel node
  std::vector<uint32_t> next_, prev_, rank_;
  std::vector<uint64_t> keys_[2];  // sorted keys of each block (by parity)
  std::vector<uint32_t> nodes_[2];
  SortScratch scratch_;
  size_t base_ = 0, next_start_ = 0;
  uint32_t par_ = 0;               // parity of the current block
  uint32_t a_ = 0, b_ = 0;         // cursor: in the previous and the current list
  size_t before_ = 0;              // present values before the cursor
  size_t count_ = 0;
};

// Ascending dense ranks of the present values, equal values (0.0 and -0.0
// among them) sharing one rank, from a radix sort of order-preserving keys:
// linear in the input and independent of any window.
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
  std::vector<uint64_t> keys;
  std::vector<uint32_t> rows;
  SortScratch scratch;
  keys.reserve(n);
  rows.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (std::isnan(values[i])) continue;
    keys.push_back(order_key(values[i]));
    rows.push_back(static_cast<uint32_t>(i));
  }
  sort_by_key(keys, rows, scratch);
  const size_t m = keys.size();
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
  const bool blocks = query.kind == SortedQuery::Kind::Quantile && span <= kBlocksUpTo &&
                     (path == SortedPath::Blocks || (path == SortedPath::Auto && span >= kBlocksFrom));
  if (blocks) return run(values, window, min_periods, query, BlockLists(values, span));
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
  // The mode is the first of its run in the sorted buffer, whose zeros are
  // in row order: the oldest zero's sign gives that value's bits.
  ZeroSigns signs;
  size_t present = 0;
  for (size_t i = 0; i < n; ++i) {
    if (has_leaver(i, window) && r.key[i - window] != Ranks::kNone) {
      const uint32_t k = r.key[i - window];
      if (k == r.zero) signs.pop();
      counts.lower(k);
      --present;
    }
    if (r.key[i] != Ranks::kNone) {
      const uint32_t k = r.key[i];
      if (k == r.zero) signs.push(std::signbit(values[i]));
      counts.raise(k);
      ++present;
    }
    if (present < need) continue;
    const uint32_t k = counts.winner();
    out[i] = k != r.zero ? r.distinct[k] : signs.at(0);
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
