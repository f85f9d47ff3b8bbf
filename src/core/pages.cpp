/*
 * Asks the kernel to back large buffers with huge pages and, on request, to fault them in for
 * writing; madvise results are ignored, so these remain hints.
 */
#include "core/pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace tarvo::core {

void advise_huge_pages(const void* data, std::size_t bytes, bool populate) {
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::size_t kWorthIt = std::size_t{4} << 20;
  if (!data || bytes < kWorthIt) return;
  // Widened to whole pages because madvise requires a page-aligned start: address 5000 becomes
  // 4096.
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data) & ~(kPage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes + kPage - 1) & ~(kPage - 1);
  void* const at = reinterpret_cast<void*>(begin);
#ifdef MADV_HUGEPAGE
  madvise(at, end - begin, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  if (populate) madvise(at, end - begin, MADV_POPULATE_WRITE);
#else
  (void)populate;
  (void)at;
#endif
}

}  // namespace tarvo::core
