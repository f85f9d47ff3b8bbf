#include "compute/kernels/series.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cstdint>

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

}  // namespace tarvo::kernels
