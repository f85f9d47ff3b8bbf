#include "core/vector_pool.hpp"

#include <pthread.h>

#include <array>
#include <mutex>
#include <thread>

namespace tarvo::core {
namespace {

using Clock = std::chrono::steady_clock;

struct Slot {
  const pool_detail::Kind* kind = nullptr;
  void* vec = nullptr;
  std::size_t bytes = 0;
};

using Slots = std::array<Slot, kPoolSlots>;

// Oldest first. A reaper thread frees everything once the pool has gone
// unused for kPoolIdle; it is started when a vector is kept and none runs,
// and ends when the pool is empty, so that an idle process has no thread of
// ours (a forked child has none but the one that forked).
struct Pool {
  std::mutex mu;
  Slots slots{};
  std::size_t count = 0;
  std::size_t bytes = 0;
  Clock::time_point last_use{};
  bool reaper = false;
  bool fork_hooks = false;
};

// Never destroyed: buffers may still come back while the process exits.
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

void destroy_all(const Slots& doomed, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) doomed[i].kind->destroy(doomed[i].vec);
}

// Moves every slot into `out` (under the lock); returns how many.
std::size_t drain(Pool& p, Slots& out) {
  const std::size_t n = p.count;
  for (std::size_t i = 0; i < n; ++i) out[i] = p.slots[i];
  p.count = 0;
  p.bytes = 0;
  return n;
}

void reap() {
  Pool& p = pool();
  std::unique_lock lock(p.mu);
  for (;;) {
    if (p.count == 0) {
      p.reaper = false;
      return;
    }
    const Clock::time_point due = p.last_use + kPoolIdle;
    if (Clock::now() < due) {
      lock.unlock();
      std::this_thread::sleep_until(due);
      lock.lock();
      continue;
    }
    Slots doomed;
    const std::size_t n = drain(p, doomed);
    lock.unlock();
    destroy_all(doomed, n);
    lock.lock();
  }
}

// A fork while the reaper held the lock would leave it held for good in the
// child: hold the lock across the fork, and tell the child it has no reaper.
void fork_prepare() { pool().mu.lock(); }
void fork_parent() { pool().mu.unlock(); }
void fork_child() {
  Pool& p = pool();
  p.reaper = false;
  p.mu.unlock();
}

// Under the lock: whether a reaper runs (starting one if needed). Without
// one nothing may be kept, or it would never be given back.
bool ensure_reaper(Pool& p) {
  if (p.reaper) return true;
  if (!p.fork_hooks) {
    if (pthread_atfork(fork_prepare, fork_parent, fork_child) != 0) return false;
    p.fork_hooks = true;
  }
  try {
    std::thread(reap).detach();
  } catch (...) {
    return false;
  }
  p.reaper = true;
  return true;
}

// Close enough in size that the taker does not hold much it never uses.
bool fits(std::size_t have, std::size_t want) { return have >= want && have - want <= want / 4; }

}  // namespace

namespace pool_detail {

void* take(const Kind* kind, std::size_t bytes) noexcept {
  Pool& p = pool();
  std::lock_guard lock(p.mu);
  std::size_t best = p.count;
  for (std::size_t i = 0; i < p.count; ++i)
    if (p.slots[i].kind == kind && fits(p.slots[i].bytes, bytes) &&
        (best == p.count || p.slots[i].bytes < p.slots[best].bytes))
      best = i;
  if (best == p.count) return nullptr;
  void* v = p.slots[best].vec;
  p.bytes -= p.slots[best].bytes;
  for (std::size_t i = best + 1; i < p.count; ++i) p.slots[i - 1] = p.slots[i];
  --p.count;
  p.last_use = Clock::now();
  return v;
}

void give(const Kind* kind, void* vec, std::size_t bytes) noexcept {
  Pool& p = pool();
  Slots doomed;
  std::size_t n = 0;
  {
    std::lock_guard lock(p.mu);
    if (!keeps(bytes) || !ensure_reaper(p)) {
      n = 0;
      doomed[n++] = {kind, vec, bytes};
    } else {
      // Make room by freeing the oldest.
      std::size_t drop = 0;
      std::size_t left = p.bytes;
      while (drop < p.count && (p.count - drop == kPoolSlots || left + bytes > kPoolBytes)) left -= p.slots[drop++].bytes;
      for (std::size_t i = 0; i < drop; ++i) doomed[n++] = p.slots[i];
      for (std::size_t i = drop; i < p.count; ++i) p.slots[i - drop] = p.slots[i];
      p.count -= drop;
      p.slots[p.count++] = {kind, vec, bytes};
      p.bytes = left + bytes;
      p.last_use = Clock::now();
    }
  }
  destroy_all(doomed, n);
}

}  // namespace pool_detail

PoolUsage pool_usage() {
  Pool& p = pool();
  std::lock_guard lock(p.mu);
  return {p.count, p.bytes, p.reaper};
}

void pool_release() {
  Pool& p = pool();
  Slots doomed;
  std::size_t n = 0;
  {
    std::lock_guard lock(p.mu);
    n = drain(p, doomed);
  }
  destroy_all(doomed, n);
}

}  // namespace tarvo::core
