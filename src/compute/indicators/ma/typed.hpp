#pragma once
// The moving average chosen by a type code: its batch line and its warm-up.
// The average's walk, its state and its resume are ma::TypedAverage and
// ma::TypedWalk (typed_walk.hpp).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::ma {

// 0 SMA, 1 EMA, 2 WMA, 3 DEMA, 4 TEMA, 5 TRIMA, 6 KAMA, 7 MAMA (its default
// limits, cycle::kMamaFastLimit and kMamaSlowLimit; the period is not used),
// 8 T3 (volume factor kTypedT3Factor). The directive binder refuses other
// codes; here they give the SMA.
inline constexpr std::uint64_t kMaTypes = 9;
inline constexpr double kTypedT3Factor = 0.7;

// The types by their codes.
enum class MaType : std::uint8_t { Sma, Ema, Wma, Dema, Tema, Trima, Kama, Mama, T3 };
template <MaType T>
struct Ma {
  static constexpr MaType type = T;
  static constexpr std::size_t code = static_cast<std::size_t>(T);
};

// f(Ma<T>{}) for the type T of code matype, none() for a code beyond the
// types: the one place a code is told apart.
template <class F, class None>
decltype(auto) with_type(std::uint64_t matype, F&& f, None&& none) {
  switch (matype) {
    case 0: return f(Ma<MaType::Sma>{});
    case 1: return f(Ma<MaType::Ema>{});
    case 2: return f(Ma<MaType::Wma>{});
    case 3: return f(Ma<MaType::Dema>{});
    case 4: return f(Ma<MaType::Tema>{});
    case 5: return f(Ma<MaType::Trima>{});
    case 6: return f(Ma<MaType::Kama>{});
    case 7: return f(Ma<MaType::Mama>{});
    case 8: return f(Ma<MaType::T3>{});
    default: return none();
  }
}
// The same, a code beyond the types taken as the SMA.
template <class F>
decltype(auto) with_type(std::uint64_t matype, F&& f) {
  return with_type(matype, f, [&f] { return f(Ma<MaType::Sma>{}); });
}

// The average of type code matype over period n, as long as values.
std::vector<double> by_type(std::span<const double> values, std::size_t n, std::uint64_t matype);

// Its warm-up rows: n - 1 (0 for n 0) scaled by the stages, n for KAMA, 32 for
// MAMA; saturates instead of wrapping.
std::uint64_t type_lookback(std::uint64_t n, std::uint64_t matype);

}  // namespace tarvo::indicators::ma
