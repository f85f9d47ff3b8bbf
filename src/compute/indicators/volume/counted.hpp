#pragma once
// Whether a stretch of values is all finite: a walk over values that are
// all finite may leave out its counts of the values that are not, since
// with none to count it does the same arithmetic.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvo::indicators::volume {

// The exponent bits of each value short of all ones, tested a whole block
// at a time so the test runs several values to an instruction.
inline bool all_finite(std::span<const double> x) {
  constexpr std::size_t kBlock = 256;
  constexpr std::uint64_t kExp = 0x7ff0000000000000ULL;
  auto block = [](const double* v, std::size_t m) {
    std::uint64_t bad = 0;
    for (std::size_t j = 0; j < m; ++j)
      bad |= static_cast<std::uint64_t>((std::bit_cast<std::uint64_t>(v[j]) & kExp) == kExp);
    return bad == 0;
  };
  std::size_t i = 0;
  for (; i + kBlock <= x.size(); i += kBlock)
    if (!block(x.data() + i, kBlock)) return false;
  return block(x.data() + i, x.size() - i);
}

}  // namespace tarvo::indicators::volume
