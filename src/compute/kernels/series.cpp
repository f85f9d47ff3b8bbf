#include "compute/kernels/series.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cstdint>
#include <cstring>

#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"
#include "core/vector_pool.hpp"

namespace tarvo::kernels {

namespace {
thread_local std::size_t t_slack = 0;
}  // namespace

OutputSlack::OutputSlack(std::size_t rows) : was_(t_slack) { t_slack = rows; }
OutputSlack::~OutputSlack() { t_slack = was_; }
std::size_t OutputSlack::rows() { return t_slack; }

void reserve_output(std::vector<double>& v, std::size_t rows) {
  const std::size_t len = rows + t_slack;
  // A large output takes over a freed column's vector when one fits: its
  // pages are already in place, where new ones are cleared on first write.
  if (v.empty() && v.capacity() < len && core::pool_detail::keeps(len * sizeof(double))) {
    v = core::reserved_vector<double>(len);
    return;
  }
  v.reserve(len);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
  const std::size_t bytes = len * sizeof(double);
  if (bytes < 2 * kHuge) return;
  // The whole huge pages inside the buffer; advice only, so a refusal is
  // harmless.
  const auto first = (reinterpret_cast<std::uintptr_t>(v.data()) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(v.data()) + bytes) & ~(kHuge - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

TARVO_CLONES
std::vector<double> rolling_sum(std::span<const double> values, std::size_t n) {
  std::vector<double> out = nan_vector(values.size());
  double* o = out.data();
  const double nd = static_cast<double>(n);
  sma_each(
      values.size(), n, [values](std::size_t i) { return values[i]; },
      [o, nd](std::size_t i, double m) { o[i] = m * nd; });
  return out;
}

TARVO_CLONES
std::vector<double> shift_forward(std::span<const double> values, std::size_t n) {
  return per_bar(values.size(), n, [&](std::size_t j) { return values[j - n]; });
}

namespace {

using V4 = double __attribute__((vector_size(32)));

// o[i] = a[i] - b[i], with Percent divided by b[i] and times 100: each four
// rows read whole before they are written, so o may be a or b.
template <bool Percent>
void mixed_rows(const double* a, const double* b, double* o, std::size_t n) {
  std::size_t i = 0;
  for (; n - i >= 4; i += 4) {
    V4 u, v;
    std::memcpy(&u, a + i, sizeof u);
    std::memcpy(&v, b + i, sizeof v);
    u = u - v;
    if constexpr (Percent) u = u / v * 100.0;
    std::memcpy(o + i, &u, sizeof u);
  }
  for (; i < n; ++i) {
    double d = a[i] - b[i];
    if constexpr (Percent) d = d / b[i] * 100.0;
    o[i] = d;
  }
}

}  // namespace

[[gnu::noinline]] TARVO_CLONES void difference(const double* a, const double* b, double* o, std::size_t n) {
  mixed_rows<false>(a, b, o, n);
}
[[gnu::noinline]] TARVO_CLONES void percent_difference(const double* a, const double* b, double* o,
                                                       std::size_t n) {
  mixed_rows<true>(a, b, o, n);
}

}  // namespace tarvo::kernels
