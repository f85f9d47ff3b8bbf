#pragma once
// Large value vectors kept for reuse after their column is freed.
//
// A fresh column of ten million rows spends most of its time in the kernel
// zeroing the pages it faults in. Column buffers hand their large vectors
// back here when the last holder lets go, and a fresh result of about the
// same size and type takes one over with its pages already in place:
//   std::vector<double> out = reserved_vector<double>(n);   // empty, room for n
//   ... out.insert(out.end(), block, block + k) ...
//   Buffer<double> b(std::move(out));   // handed back here when b's last holder goes
//
// Only our own buffers use it; the process allocator is left alone. Bounded:
// at most kPoolSlots vectors and kPoolBytes bytes, the oldest freed first
// when a new one would pass either; everything is given back to the system
// once the pool has gone unused for kPoolIdle, by a thread that runs only
// while the pool holds something. Safe to use from any thread.
#include <chrono>
#include <cstddef>
#include <vector>

#include "core/pages.hpp"

namespace tarvo::core {

inline constexpr std::size_t kPoolSlots = 8;
inline constexpr std::size_t kPoolBytes = std::size_t{256} << 20;
// Smaller blocks come from the process heap, which already reuses them.
inline constexpr std::size_t kPoolMinBytes = std::size_t{16} << 20;
inline constexpr std::chrono::milliseconds kPoolIdle{1000};

namespace pool_detail {

// One per value type: how to free a cached std::vector<T>, and the key a
// taker matches on.
struct Kind {
  void (*destroy)(void* vec);
};
template <class T>
inline constexpr Kind kind_of{[](void* v) { delete static_cast<std::vector<T>*>(v); }};

// Whether a vector of this many bytes of capacity would be kept.
constexpr bool keeps(std::size_t bytes) { return bytes >= kPoolMinBytes && bytes <= kPoolBytes; }

// A cached heap vector of `kind` with room for at least `bytes` and not much
// more, now the caller's; nullptr when none fits.
void* take(const Kind* kind, std::size_t bytes) noexcept;
// Takes ownership of a heap vector of `kind`: kept, or destroyed at once.
void give(const Kind* kind, void* vec, std::size_t bytes) noexcept;

}  // namespace pool_detail

// An empty vector with room for n values: a cached one of the same type when
// one fits, else a new reservation advised onto huge pages.
template <class T>
std::vector<T> reserved_vector(std::size_t n) {
  std::vector<T> out;
  if (pool_detail::keeps(n * sizeof(T)))
    if (void* v = pool_detail::take(&pool_detail::kind_of<T>, n * sizeof(T))) {
      auto* cached = static_cast<std::vector<T>*>(v);
      out.swap(*cached);
      delete cached;
      out.clear();
      return out;
    }
  out.reserve(n);
  advise_huge_pages(out.data(), n * sizeof(T));
  return out;
}

// Frees a heap vector, or keeps it for reuse when it is large.
template <class T>
void recycle_vector(std::vector<T>* v) noexcept {
  const std::size_t bytes = v->capacity() * sizeof(T);
  if (!pool_detail::keeps(bytes)) {
    delete v;
    return;
  }
  pool_detail::give(&pool_detail::kind_of<T>, v, bytes);
}

// What the pool holds now, for tests.
struct PoolUsage {
  std::size_t vectors;
  std::size_t bytes;
  bool reaper;  // the thread that empties an idle pool is running
};
PoolUsage pool_usage();
// Gives every cached vector back at once.
void pool_release();

}  // namespace tarvo::core
