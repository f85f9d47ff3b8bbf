// Directives at the depth limit go through every pass (parse, bind, the
// checks, lookback, canonical text, evaluation, and freeing the trees) on a
// thread with a 512 KiB stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "directive/bind.hpp"
#include "batch_engine.hpp"
#include "directive/exec.hpp"
#include "directive/lookback.hpp"
#include "directive/parser.hpp"
#include "directive/stringify.hpp"
#include "exec_fixture.hpp"

namespace tarvo::directive {
namespace {

// Runs f on a new thread whose whole stack is `bytes`.
void on_small_stack(size_t bytes, const std::function<void()>& f) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t t;
  auto body = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, body, const_cast<std::function<void()>*>(&f)), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The deepest directives of each shape the parser accepts.
std::vector<std::string> deepest() {
  return {
      repeat("-", 1000) + "close",
      repeat("~", 999) + "close > 0",
      "close" + repeat("+close", 1000),
      repeat("(", 1000) + "close" + repeat(")", 1000),
      repeat("ema:2@(", 1000) + "close" + repeat(")", 1000),
      repeat("ema:2@(-", 500) + "close" + repeat(")", 500),
      repeat("close-(", 499) + "close-close" + repeat(")", 499),
      "(close" + repeat("+close", 998) + ")*2",
      repeat("~", 998) + "ma:5 + 1",
      repeat("(", 999) + "close" + repeat("*close", 1000) + repeat(")", 999),
      repeat("ma:2@(", 999) + "close-open" + repeat(")", 999),
  };
}

TEST(Deep, EveryPassRunsOnASmallStack) {
  const auto bars = testing::bars(64, 21);
  const auto texts = deepest();
  std::vector<std::string> failures;
  on_small_stack(512 * 1024, [&] {
    for (const auto& text : texts) {
      auto fail = [&](const std::string& what) { failures.push_back(text.substr(0, 40) + "...: " + what); };
      auto cst = parse_cst(text);
      if (!cst) {
        fail(cst.error().text);
        continue;
      }
      if (!check_form(*cst)) fail("check_form");
      const std::string unbound = stringify::stringify(*cst);
      auto tree = parse(text);
      if (!tree) {
        fail(tree.error().text);
        continue;
      }
      if (!check_bare(**tree)) fail("check_bare");
      if (!lookback::lookback(**tree)) fail("lookback");
      const std::string canonical = stringify::stringify(**tree);
      auto again = parse(canonical);
      if (!again) fail("canonical text " + again.error().text);
      else if (stringify::stringify(**again) != canonical) fail("canonical text is not stable");
      if (!parse_cst(unbound)) fail("unbound text does not parse");
      auto column = oracle::execute(bars.frame, **tree);
      if (!column) fail(column.error().text);
    }
  });
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

TEST(Deep, ValuesAtTheLimit) {
  const auto bars = testing::bars(64, 22);
  auto close = oracle::execute(bars.frame, **parse("close")).value();
  // An even run of negations gives the close back; 1001 closes sum to 1001 closes.
  EXPECT_TRUE(oracle::execute(bars.frame, **parse(repeat("-", 1000) + "close"))->equals(close));
  auto sum = oracle::execute(bars.frame, **parse("close" + repeat("+close", 1000))).value();
  auto times = oracle::execute(bars.frame, **parse("close*1001")).value();
  auto s = std::get<core::Column::F64>(sum.data).values.view();
  auto t = std::get<core::Column::F64>(times.data).values.view();
  for (size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(s[i], t[i], 1e-9 * t[i]);
  // A nest of 1000 averages of period 2 has a lookback of 1000 rows.
  EXPECT_EQ(lookback::lookback(**parse(repeat("ma:2@(", 1000) + "close" + repeat(")", 1000))).value(), 1000u);
}

// One more level of any shape is refused, never a crash.
TEST(Deep, OneLevelMoreIsRefused) {
  for (const auto& text : {repeat("-", 1001) + "close", repeat("~", 1000) + "close > 0", "close" + repeat("+close", 1001),
                           repeat("ema:2@(", 1001) + "close" + repeat(")", 1001),
                           "(close" + repeat("+close", 999) + ")*2", repeat("~", 999) + "ma:5 + 1"}) {
    auto r = parse(text);
    ASSERT_FALSE(r) << text.substr(0, 40);
    EXPECT_EQ(r.error().kind, ErrorKind::Syntax);
    EXPECT_TRUE(r.error().text.starts_with("directive nested too deeply")) << r.error().text;
  }
}

}  // namespace
}  // namespace tarvo::directive
