#include "compute/indicators/families.hpp"
#include "compute/indicators/line_runs.hpp"

namespace tarvo::indicators {

FamilyFn family_of(std::string_view command) {
  for (const auto list : {families(), more_families(), smoothing_runs(), signal_runs(), cycle_runs(), trend_runs(),
                           candle_runs()})
    for (const FamilyRow& row : list)
      if (row.command == command) return row.alone ? row.alone : row.run;
  return nullptr;
}

}  // namespace tarvo::indicators
