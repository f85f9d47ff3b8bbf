#pragma once
// The arguments the indicator benchmarks call a table entry with: its
// defaults, and 14 for a required period.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "compute/indicators/table.hpp"

namespace tarvo::bench {

inline std::vector<indicators::Arg> bench_args(const indicators::Indicator& e) {
  using indicators::ParamKind;
  std::vector<indicators::Arg> a;
  for (const auto& p : e.params) {
    switch (p.kind) {
      case ParamKind::Count: a.emplace_back(p.required ? std::max<std::uint64_t>(p.umin, 14) : p.u); break;
      case ParamKind::MaType: a.emplace_back(p.u); break;
      case ParamKind::Int:
      case ParamKind::TimeFrame: a.emplace_back(p.i); break;
      case ParamKind::Real: a.emplace_back(p.f); break;
    }
  }
  return a;
}

}  // namespace tarvo::bench
