/*
 * Orders row positions with least-significant-digit radix passes over transformed copies of their
 * keys. Inputs under 256 positions take a stable comparison sort on the same transformed key, so
 * both paths agree. Otherwise one scan fills every pass's histogram, and each pass scatters keys
 * and positions together into spare arrays, then swaps them in.
 */
#include "core/radix_order.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace tarvo::core::order {
namespace {

constexpr int kDigitBits = 11;
constexpr size_t kBuckets = size_t{1} << kDigitBits;
// Rounds up: 64 bits in 11-bit digits take 6 passes, the last covering 9 bits.
constexpr int kPasses = (64 + kDigitBits - 1) / kDigitBits;

size_t digit(uint64_t key, int pass) { return static_cast<size_t>(key >> (pass * kDigitBits)) & (kBuckets - 1); }

// Short runs sort faster by comparison.
constexpr size_t kRadixFrom = 256;

}  // namespace

void stable_by_i64(std::span<const int64_t> keys, std::span<size_t> positions, bool ascending) {
  const size_t n = positions.size();
  // Sign-flipped keys order as unsigned; descending inverts them, so a
  // stable ascending pass keeps equal keys in their given order.
  const auto unsigned_key = [&](size_t p) {
    const uint64_t k = static_cast<uint64_t>(keys[p]) ^ (uint64_t{1} << 63);
    return ascending ? k : ~k;
  };
  if (n < kRadixFrom) {
    std::stable_sort(positions.begin(), positions.end(),
                     [&](size_t a, size_t b) { return unsigned_key(a) < unsigned_key(b); });
    return;
  }
  std::vector<uint64_t> key(n), key_out(n);
  std::vector<size_t> pos(positions.begin(), positions.end()), pos_out(n);
  std::vector<std::array<size_t, kBuckets>> count(kPasses);
  for (auto& c : count) c.fill(0);
  for (size_t i = 0; i < n; ++i) {
    key[i] = unsigned_key(pos[i]);
    // Counting up front works because a pass reorders keys without changing how many share a
    // digit.
    for (int p = 0; p < kPasses; ++p) ++count[p][digit(key[i], p)];
  }
  for (int p = 0; p < kPasses; ++p) {
    auto& c = count[p];
    if (std::any_of(c.begin(), c.end(), [n](size_t x) { return x == n; })) continue;  // one digit for all
    size_t sum = 0;
    // Turns counts into first output slots: 3, 0, 2 become 0, 3, 3.
    for (auto& x : c) sum += std::exchange(x, sum);
    for (size_t i = 0; i < n; ++i) {
      const size_t at = c[digit(key[i], p)]++;
      key_out[at] = key[i];
      pos_out[at] = pos[i];
    }
    key.swap(key_out);
    pos.swap(pos_out);
  }
  std::copy(pos.begin(), pos.end(), positions.begin());
}

}  // namespace tarvo::core::order
