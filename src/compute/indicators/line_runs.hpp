#pragma once
// Runs of single lines kept beside the folders' lists in families.hpp.
#include <span>
#include <vector>

#include "compute/indicators/families.hpp"

namespace tarvo::indicators {

// The candle patterns (candles/runs.cpp).
std::span<const FamilyRow> candle_runs();

// Runs of one line of a multi-line command alone (alone_runs.cpp), for the
// `alone` of its row: own_forms is the entry's batch and final state, for the
// lines whose final state reads only the last rows.
std::vector<LineRun> own_forms(const Call& c);
std::vector<LineRun> ttm_squeeze_alone(const Call& c);
std::vector<LineRun> kdj_alone(const Call& c);
std::vector<LineRun> supertrend_alone(const Call& c);
std::vector<LineRun> stochf_alone(const Call& c);

}  // namespace tarvo::indicators
