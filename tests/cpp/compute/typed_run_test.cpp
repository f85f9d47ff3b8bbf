// The typed average's line and state from one pass are its batch and final
// state, bit for bit, for every type: the types whose kernels step their own
// state beside the line take that pass, the others both forms.
#include <gtest/gtest.h>

#include <string>

#include "compute/indicators/ma/typed.hpp"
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
            const auto [line, state] = indicators::ma::typed_run(b[k], n, type);
            EXPECT_TRUE(same_line(line, indicators::ma::by_type(b[k], n, type))) << where << ": the line";
            EXPECT_TRUE(same_state(state, indicators::ma::typed_final_state(b[k], n, type))) << where << ": the state";
          }
        }
}

}  // namespace
}  // namespace tarvo::test
