// Result vectors of the window kernels.
#include <sys/mman.h>

#include <cstdint>

#include "compute/window/detail.hpp"

namespace tarvo::window::detail {

std::vector<double> output(size_t n) {
  std::vector<double> out;
  out.reserve(n);
  constexpr size_t kWorthIt = size_t{4} << 20;
  const size_t bytes = n * sizeof(double);
  if (bytes >= kWorthIt) {
    // Advice only: a refusal changes nothing but the speed. The range covers
    // the whole pages of the block (a flag on the mapping, no content change).
    constexpr uintptr_t kPage = 4096;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(out.data()) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(out.data()) + bytes + kPage - 1) & ~(kPage - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  }
  return out;
}

}  // namespace tarvo::window::detail
