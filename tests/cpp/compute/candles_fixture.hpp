#pragma once
// Bars for the candle recogniser tests: a streak of identical background bars
// followed by the bars a case is about, and a call through the table.
#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "compute/indicators/candles/patterns.hpp"

namespace tarvo::indicators::candles::test {

struct Bar {
  double o, h, l, c;
};

// The background bar: body 4, both shadows 3, range 10. Over background bars
// alone the thresholds are exact: long body 4, doji and very short shadow 1,
// short shadow 3, near 2, far 6, equal 0.5.
inline constexpr Bar kBase{100, 107, 97, 104};

struct Ohlc {
  std::vector<double> o, h, l, c;
  size_t size() const { return c.size(); }
  void push(const Bar& b) {
    o.push_back(b.o);
    h.push_back(b.h);
    l.push_back(b.l);
    c.push_back(b.c);
  }
  double& at(size_t bar, char field) {
    switch (field) {
      case 'o': return o[bar];
      case 'h': return h[bar];
      case 'l': return l[bar];
      default: return c[bar];
    }
  }
};

// `lead` background bars, then `tail`.
inline Ohlc with_background(size_t lead, const std::vector<Bar>& tail) {
  Ohlc s;
  for (size_t k = 0; k < lead; ++k) s.push(kBase);
  for (const auto& b : tail) s.push(b);
  return s;
}

// The pattern's row; fails the test when the name is not in the table.
inline CandlePattern row(const std::string& name) {
  auto p = candle_pattern(name);
  EXPECT_TRUE(p) << name;
  return p ? *p : CandlePattern{Plain{cdl_doji}, 10};
}

// A pattern's line through its table row; a NaN penetration takes the default.
inline std::vector<double> recognise(const std::string& name, const Ohlc& s,
                               double pen = std::numeric_limits<double>::quiet_NaN()) {
  const CandlePattern p = row(name);
  if (auto* f = std::get_if<Plain>(&p.func)) return f->fn(s.o, s.h, s.l, s.c);
  const auto& w = std::get<WithPenetration>(p.func);
  return w.fn(s.o, s.h, s.l, s.c, std::isnan(pen) ? w.default_penetration : pen);
}

}  // namespace tarvo::indicators::candles::test
