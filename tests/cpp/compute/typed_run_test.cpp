// The typed average's line and state from one pass are its batch and its
// walk's final state, bit for bit, for every type: the types whose kernels
// step their own state beside the line take that pass, the others both forms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "compute/indicators/ma/mavp_walk.hpp"
#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/ma/typed_walk.hpp"
#include "compute/kernels/walk.hpp"
#include "run_checks.hpp"

namespace tarvo::test {
namespace {

TEST(TypedRun, IsTheBatchAndTheFinalStateOfEveryType) {
  for (std::uint64_t type = 0; type < indicators::ma::kMaTypes; ++type)
    for (const std::size_t n : {1u, 2u, 3u, 5u, 14u, 30u})
      for (const std::size_t len : {0u, 1u, 4u, 40u, 400u})
        for (const int variant : {0, 1, 2, 3, 4}) {
          // The close of random bars, and the same bars' volumes (large,
          // whole values) as a second shape.
          const Bars b = random_bars(len, variant, 7 + 31 * len + static_cast<std::uint64_t>(variant) + n);
          for (const std::size_t k : {3u, 4u}) {
            const std::string where = detail::cat("type ", type, " n ", n, " len ", len, " variant ", variant,
                                                  " series ", k);
            const auto [line, state] = indicators::ma::typed_walk_run(b[k], n, type);
            const auto last = kernels::walk::final_state(indicators::ma::TypedWalk(b[k], n, type));
            EXPECT_TRUE(same_line(line, indicators::ma::by_type(b[k], n, type))) << where << ": the line";
            EXPECT_TRUE(same_state(state, last)) << where << ": the state";
          }
        }
}

// The variable-period average's run is its batch and final state: periods
// read from the open (missing, below and above the range among them), every
// type, ranges whose periods are all met by some row or not.
TEST(TypedRun, VariablePeriodRunIsTheBatchAndTheFinalStateOfEveryType) {
  struct Range {
    std::size_t lo, hi;
  };
  for (std::uint64_t type = 0; type < indicators::ma::kMaTypes; ++type)
    for (const Range r : {Range{2, 2}, Range{2, 9}, Range{3, 30}, Range{5, 40}})
      for (const std::size_t len : {0u, 10u, 60u, 400u})
        for (const int variant : {0, 1, 2, 3}) {
          const Bars b = random_bars(len, variant, 11 + 17 * len + static_cast<std::uint64_t>(variant) + r.hi);
          // Periods around the range: the open's cents spread over 0..44.
          Series periods(len);
          for (std::size_t i = 0; i < len; ++i)
            periods[i] = std::isnan(b[0][i]) ? b[0][i] : std::fmod(std::fabs(b[0][i]) * 100.0, 45.0) - 0.5;
          const std::string where = detail::cat("type ", type, " range ", r.lo, "..", r.hi, " len ", len, " variant ",
                                                variant);
          const auto [line, state] = indicators::ma::mavp_typed_run(b[3], periods, r.lo, r.hi, type);
          EXPECT_TRUE(same_line(line, indicators::ma::mavp(b[3], periods, r.lo, r.hi, type))) << where << ": the line";
          EXPECT_TRUE(same_state(state, indicators::ma::mavp_final_state(b[3], periods, r.lo, r.hi, type)))
              << where << ": the state";
        }
}

}  // namespace
}  // namespace tarvo::test
