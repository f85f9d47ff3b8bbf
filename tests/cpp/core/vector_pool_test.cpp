/*
 * Tests the process-wide pool that keeps the storage of large freed Buffers and lends it to later
 * reserved_vector calls. Storage goes round in a loop: reserved_vector supplies a vector, a Buffer
 * takes it over, and the pool receives it when the last holder lets go. Tests follow a block
 * through this loop by comparing data pointers and reading pool_usage. A background reaper empties
 * the pool once it is idle, so pool counts are read soon after the release they check.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/buffer.hpp"
#include "core/vector_pool.hpp"

namespace tarvo::core {
namespace {

// Rows of a float64 column that the pool keeps (its smallest kept size).
constexpr size_t kRows = kPoolMinBytes / sizeof(double);

// The insert stays within the reserved capacity, so it does not reallocate, and the Buffer ends up
// owning the very block reserved_vector supplied. The pointer comparisons in the tests depend on
// that.
template <class T>
Buffer<T> filled(size_t n, T value) {
  std::vector<T> v = reserved_vector<T>(n);
  v.insert(v.end(), n, value);
  return Buffer<T>(std::move(v));
}

// Waits until the pool holds nothing and its reaper thread has ended, for at
// most `limit`.
bool drained_within(std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // Both conditions matter: the pool may already be empty while the reaper thread is still
  // finishing.
  while (pool_usage().vectors != 0 || pool_usage().reaper) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The pool outlives each test, so it is emptied on both sides; otherwise blocks left by one test
// would change the counts and pointers seen by the next.
class VectorPool : public ::testing::Test {
 protected:
  void SetUp() override { pool_release(); }
  void TearDown() override { pool_release(); }
};

TEST_F(VectorPool, FreedLargeBufferLendsItsPagesToTheNextFreshVector) {
  const double* pages = nullptr;
  {
    Buffer<double> b = filled<double>(kRows, 1.5);
    // Kept for its address alone; the storage behind it is given up when the scope ends.
    pages = b.data();
  }
  EXPECT_EQ(pool_usage().vectors, 1u);
  EXPECT_EQ(pool_usage().bytes, kRows * sizeof(double));
  std::vector<double> v = reserved_vector<double>(kRows);
  EXPECT_EQ(v.data(), pages);
  EXPECT_TRUE(v.empty()) << "a reused vector comes back empty";
  EXPECT_GE(v.capacity(), kRows);
  EXPECT_EQ(pool_usage().vectors, 0u);
}

struct TakeCase {
  const char* name;
  size_t want_bytes;  // of the request, in the requested type
  bool int64;         // request int64 instead of double
  bool reused;
};

class VectorPoolTake : public VectorPool, public ::testing::WithParamInterface<TakeCase> {};

TEST_P(VectorPoolTake, TakesOnlyTheSameTypeAtAboutTheSameSize) {
  const TakeCase& c = GetParam();
  const size_t have = 2 * kRows;  // 32 MiB of doubles
  const void* pages = nullptr;
  {
    Buffer<double> b = filled<double>(have, 0.0);
    pages = b.data();
  }
  // The temporary vector is gone before the checks run, so just its address is compared. A plain
  // vector does not hand its storage back to the pool, which is why a reuse leaves a count of 0.
  const void* got = c.int64 ? static_cast<const void*>(reserved_vector<int64_t>(c.want_bytes / 8).data())
                            : static_cast<const void*>(reserved_vector<double>(c.want_bytes / 8).data());
  EXPECT_EQ(got == pages, c.reused) << c.name;
  EXPECT_EQ(pool_usage().vectors, c.reused ? 0u : 1u) << c.name;
}

// With 32 MiB pooled, a request for 28.8 MiB is close enough to take the block, while 16 MiB would
// waste half of it. One row more does not fit at all.
INSTANTIATE_TEST_SUITE_P(
    Requests, VectorPoolTake,
    ::testing::Values(TakeCase{"same size", 2 * kPoolMinBytes, false, true},
                      TakeCase{"a tenth smaller", 2 * kPoolMinBytes - kPoolMinBytes / 5, false, true},
                      TakeCase{"half the size", kPoolMinBytes, false, false},
                      TakeCase{"one row more", 2 * kPoolMinBytes + 8, false, false},
                      TakeCase{"other type, same bytes", 2 * kPoolMinBytes, true, false}),
    [](const auto& info) {
      // Test names may not contain spaces or commas, so a tenth smaller becomes a_tenth_smaller.
      std::string s = info.param.name;
      for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

TEST_F(VectorPool, StorageStaysOutWhileAnyHolderKeepsIt) {
  Buffer<double> a = filled<double>(kRows, 2.0);
  Buffer<double> clone = a;
  // Three holders now share one block: a, clone and handle. The block can reach the pool once the
  // last of them is gone.
  auto handle = a.owner();
  const double* pages = a.data();
  a.make_mut()[0] = 7.0;  // shared: copies first
  EXPECT_NE(a.data(), pages);
  EXPECT_EQ(clone[0], 2.0) << "the clone never sees the write";
  clone = Buffer<double>();
  EXPECT_EQ(pool_usage().vectors, 0u) << "the exported handle still holds the pages";
  Buffer<double> other = filled<double>(kRows, 3.0);
  EXPECT_NE(other.data(), pages);
  EXPECT_EQ(pages[1], 2.0) << "the handle keeps the pages unchanged";
  handle.reset();
  // Exactly one, because a and other still hold blocks of their own.
  EXPECT_EQ(pool_usage().vectors, 1u);
  EXPECT_EQ(reserved_vector<double>(kRows).data(), pages);
}

TEST_F(VectorPool, KeepsNeitherSmallNorHugeVectors) {
  { Buffer<double> small = filled<double>(kRows - 1, 0.0); }
  { Buffer<uint8_t> huge = filled<uint8_t>(kPoolBytes + 1, 0); }
  EXPECT_EQ(pool_usage().vectors, 0u);
}

TEST_F(VectorPool, BoundedByCountAndBytesFreeingTheOldestFirst) {
  // All alive at once, so that none reuses another, then let go in order.
  std::vector<Buffer<double>> held;
  // Three more than the pool has slots for, so the first three released must be pushed out by
  // later ones.
  for (size_t i = 0; i < kPoolSlots + 3; ++i) held.push_back(filled<double>(kRows, static_cast<double>(i)));
  std::vector<const double*> order;
  for (auto& b : held) {
    order.push_back(b.data());
    b = Buffer<double>();
  }
  EXPECT_EQ(pool_usage().vectors, kPoolSlots);
  EXPECT_LE(pool_usage().bytes, kPoolBytes);
  // The newest ones stayed: the first three went back to the system.
  std::vector<double> v = reserved_vector<double>(kRows);
  // Which of the kept blocks is lent first is left open; it just must not be one of the three
  // oldest.
  const auto newest = std::vector<const double*>(order.begin() + 3, order.end());
  EXPECT_NE(std::find(newest.begin(), newest.end(), v.data()), newest.end());

  pool_release();
  // The division rounds down, so three blocks fit under the cap and a fourth forces one out.
  const size_t big = kPoolBytes / 3 / sizeof(double);  // three fill the byte cap
  for (int i = 0; i < 4; ++i) held.push_back(filled<double>(big, 1.0));
  // The empty Buffers left from the first half own no storage, so they add nothing to the count.
  held.clear();
  EXPECT_EQ(pool_usage().vectors, 3u);
  EXPECT_LE(pool_usage().bytes, kPoolBytes);
}

TEST_F(VectorPool, GivesEverythingBackOnceIdleAndLeavesNoThread) {
  { Buffer<double> b = filled<double>(kRows, 0.0); }
  ASSERT_EQ(pool_usage().vectors, 1u);
  EXPECT_TRUE(pool_usage().reaper);
  EXPECT_TRUE(drained_within(std::chrono::seconds(30)));
  // Kept again after the reaper ended: a new one starts.
  { Buffer<double> b = filled<double>(kRows, 0.0); }
  EXPECT_TRUE(pool_usage().reaper);
  EXPECT_TRUE(drained_within(std::chrono::seconds(30)));
}

TEST_F(VectorPool, ThreadsShareThePoolWithoutMixingValues) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  std::vector<int> bad(kThreads, 0);
  std::vector<std::thread> pool_users;
  for (int t = 0; t < kThreads; ++t)
    pool_users.emplace_back([t, &bad] {
      for (int r = 0; r < kRounds; ++r) {
        // Sizes of 16, 17 and 18 MiB are near enough for threads to receive each other's freed
        // blocks.
        const size_t n = kRows + static_cast<size_t>((t + r) % 3) * (kRows / 16);
        const double tag = t * 1000.0 + r;
        Buffer<double> a = filled<double>(n, tag);
        Buffer<double> b = filled<double>(n, -tag);
        // Each thread writes its own element of bad, so no lock is needed, and a sample of rows
        // keeps the rounds quick.
        for (size_t i = 0; i < n; i += 4099)
          if (a[i] != tag || b[i] != -tag) ++bad[t];
      }
    });
  for (auto& th : pool_users) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
  EXPECT_LE(pool_usage().vectors, kPoolSlots);
  EXPECT_LE(pool_usage().bytes, kPoolBytes);
}

TEST_F(VectorPool, ForkedChildUsesAndDrainsItsOwnPool) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer runtime does not run a thread started in a forked child of
  // a threaded process, so the child's reaper would never drain.
  GTEST_SKIP() << "no threads in a forked child under the address sanitizer";
#endif
  { Buffer<double> b = filled<double>(kRows, 4.0); }
  // fork copies the memory but just the calling thread, so the child inherits the pool's state
  // without the reaper that served it.
  const pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    // The child has no reaper thread: one must start for it to drain.
    { Buffer<double> b = filled<double>(kRows, 5.0); }
    { Buffer<double> c = filled<double>(2 * kRows, 6.0); }
    // _exit skips the test framework's teardown and exit handlers copied from the parent. The exit
    // code is how the child reports its result.
    _exit(pool_usage().vectors >= 1 && drained_within(std::chrono::seconds(30)) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit status has a meaning only if the child ended normally rather than by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  { Buffer<double> b = filled<double>(kRows, 7.0); }
  EXPECT_GE(pool_usage().vectors, 1u);
}

}  // namespace
}  // namespace tarvo::core
