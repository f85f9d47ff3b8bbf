#include "compute/indicators/families.hpp"

namespace tarvo::indicators {

std::span<const FamilyRow> families() { return {}; }

FamilyFn family_of(std::string_view command) {
  for (const auto list : {families(), more_families()})
    for (const FamilyRow& row : list)
      if (row.command == command) return row.run;
  return nullptr;
}

}  // namespace tarvo::indicators
