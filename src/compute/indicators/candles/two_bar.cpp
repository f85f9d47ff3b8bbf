// Recognisers of the two-bar patterns: bar i judged with bar i-1. A setting
// read at both bars keeps one running total at bar i, started at bar i-1 of
// the first evaluated bar, and remembers the mean it had one bar earlier.
#include "compute/indicators/candles/bars.hpp"
#include "compute/indicators/candles/patterns.hpp"

namespace tarvo::indicators::candles {
namespace {

constexpr size_t kLookback = 11;
constexpr size_t kEngulfing = 2;
constexpr size_t kMatchingLow = 6;

// Ten-bar body and range means at bars i-1 and i.
struct Averages {
  Trail<1> body, hl;
  explicit Averages(const Bars& b)
      : body(b, CandleRange::Body, 10, kLookback - 1, kLookback),
        hl(b, CandleRange::HighLow, 10, kLookback - 1, kLookback) {}
  double long_body(size_t k) const { return body.threshold(k, LONG_BODY); }
  double doji(size_t k) const { return hl.threshold(k, DOJI_BODY); }
  double very_short(size_t k) const { return hl.threshold(k, VERY_SHORT_SHADOW); }
  void step() {
    body.step();
    hl.step();
  }
  bool ready() const { return body.ready() && hl.ready(); }
  void quick_step() {
    body.quick_step();
    hl.quick_step();
  }
  bool clean() const { return body.clean() && hl.clean(); }
  struct Mark {
    Trail<1>::Mark body, hl;
  };
  Mark mark() { return {body.mark(), hl.mark()}; }
  void restore(const Mark& m) {
    body.restore(m.body);
    hl.restore(m.hl);
  }
  void jump(size_t m) {
    body.jump(m);
    hl.jump(m);
  }
  void save(Slots& s, size_t n) const {
    body.save(s, n);
    hl.save(s, n);
  }
  void load(Session& s, size_t shift) {
    body.load(s, shift);
    hl.load(s, shift);
  }
};

// The equal distance at bar i-1 of a pattern of lookback `lookback`: five
// bars summed afresh before its first reference bar.
Total equal_prev(const Bars& b, size_t lookback) { return Total(b, EQUAL_DISTANCE, lookback - 1); }

// A two-bar test on the averages of bars i-1 and i, on bars of kind B.
template <class B = Bars, class Test>
std::vector<double> two_bar(Prices open, Prices high, Prices low, Prices close, Test test) {
  const B b{open, high, low, close};
  Averages a(b);
  return scan(b, kLookback, [&](size_t i) { return test(b, a, i); }, a);
}

// A two-bar test that also reads the equal distance at bar i-1.
template <class Test>
std::vector<double> two_bar_eq(Prices open, Prices high, Prices low, Prices close, Test test) {
  const Bars b{open, high, low, close};
  Averages a(b);
  Total eq = equal_prev(b, kLookback);
  return scan(b, kLookback, [&](size_t i) { return test(b, a, eq.threshold(EQUAL_DISTANCE), i); }, a, eq);
}

// The strength of a second body inside the first where `bodies` holds: 100
// strictly inside, 80 level with an end, 0 outside; signed against the
// colour of bar i-1. Formed without branches, as are the tests below: on
// random bars each would mispredict.
template <class B>
double harami_value(const B& b, size_t i, bool bodies) {
  const bool strict = (b.bottom(i) > b.bottom(i - 1)) & (b.top(i) < b.top(i - 1));
  const bool level = (b.bottom(i) >= b.bottom(i - 1)) & (b.top(i) <= b.top(i - 1));  // strict implies it
  return pick(bodies & level, negate_if(b.white(i - 1), 80.0 + pick(strict, 20.0)));
}

// Two long bars of opposite colour without shadows, with a gap between them.
bool kicking_shape(const Bars& b, const Averages& a, size_t i) {
  const size_t p = i - 1;
  const bool wp = b.white(p);
  // Bar i-1 without shadows first, which few bars pass.
  if (!((b.upper(p) < a.very_short(1)) & (b.lower(p) < a.very_short(1)))) return false;
  return (b.white(i) != wp) & (b.body(p) > a.long_body(1)) & (b.body(i) > a.long_body(0)) & (b.upper(i) < a.very_short(0)) &
         (b.lower(i) < a.very_short(0)) & ((!wp & (b.l[i] > b.h[p])) | (wp & (b.h[i] < b.l[p])));
}

}  // namespace

TARVO_CLONES
std::vector<double> cdl_engulfing(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  const auto& o = b.o;
  const auto& c = b.c;
  return scan(b, kEngulfing, [&](size_t i) {
    const size_t p = i - 1;
    // Formed without branches, which random bars would mispredict; the two
    // shapes exclude each other by colour.
    const bool level = (o[i] == c[p]) | (c[i] == o[p]);
    const bool up = b.white(i) & b.black(p) & (((o[i] < c[p]) & (c[i] >= o[p])) | ((o[i] <= c[p]) & (c[i] > o[p])));
    const bool down =
        b.black(i) & b.white(p) & (((o[i] >= c[p]) & (c[i] < o[p])) | ((o[i] > c[p]) & (c[i] <= o[p])));
    return pick(up | down, negate_if(down, 100.0 - pick(level, 20.0)));
  });
}

TARVO_CLONES
std::vector<double> cdl_darkcloudcover(Prices open, Prices high, Prices low, Prices close, double penetration) {
  const Bars b{open, high, low, close};
  Total body_prev(b, LONG_BODY, kLookback - 1);
  const auto& o = b.o;
  const auto& c = b.c;
  return scan(
      b, kLookback,
      [&](size_t i) {
        const size_t p = i - 1;
        const bool hit = (c[p] >= o[p]) & (b.body(p) > body_prev.threshold(LONG_BODY)) & (c[i] < o[i]) &
                         (c[i] > o[p]) & (o[i] > b.h[p]) & (c[i] < c[p] - penetration * b.body(p));
        return pick(hit, -100.0);
      },
      body_prev);
}

TARVO_CLONES
std::vector<double> cdl_piercing(Prices open, Prices high, Prices low, Prices close) {
  return two_bar(open, high, low, close, [](const Bars& b, const Averages& a, size_t i) {
    const size_t p = i - 1;
    const auto& o = b.o;
    const auto& c = b.c;
    const bool hit = (c[p] < o[p]) & (b.body(p) > a.long_body(1)) & (c[i] >= o[i]) & (b.body(i) > a.long_body(0)) &
                     (c[i] < o[p]) & (o[i] < b.l[p]) & (c[i] > c[p] + b.body(p) * 0.5);
    return pick(hit, 100.0);
  });
}

TARVO_CLONES
std::vector<double> cdl_harami(Prices open, Prices high, Prices low, Prices close) {
  return two_bar<VBars>(open, high, low, close, [](const VBars& b, const Averages& a, size_t i) {
    return harami_value(b, i, (b.body(i - 1) > a.long_body(1)) & (b.body(i) <= a.long_body(0)));
  });
}

TARVO_CLONES
std::vector<double> cdl_haramicross(Prices open, Prices high, Prices low, Prices close) {
  return two_bar<VBars>(open, high, low, close, [](const VBars& b, const Averages& a, size_t i) {
    return harami_value(b, i, (b.body(i - 1) > a.long_body(1)) & (b.body(i) <= a.doji(0)));
  });
}

TARVO_CLONES
std::vector<double> cdl_dojistar(Prices open, Prices high, Prices low, Prices close) {
  return two_bar(open, high, low, close, [](const Bars& b, const Averages& a, size_t i) {
    const size_t p = i - 1;
    const bool wp = b.white(p);
    const bool gap = (wp & (b.bottom(i) > b.top(p))) | (!wp & (b.top(i) < b.bottom(p)));
    return pick((b.body(p) > a.long_body(1)) & (b.body(i) <= a.doji(0)) & gap, negate_if(wp, 100.0));
  });
}

TARVO_CLONES
std::vector<double> cdl_homingpigeon(Prices open, Prices high, Prices low, Prices close) {
  return two_bar(open, high, low, close, [](const Bars& b, const Averages& a, size_t i) {
    const size_t p = i - 1;
    // Combined without branches, which random bars would mispredict.
    const bool hit = b.black(p) & b.black(i) & (b.body(p) > a.long_body(1)) & (b.body(i) <= a.long_body(0)) &
                     (b.o[i] < b.o[p]) & (b.c[i] > b.c[p]);
    return hit ? 100.0 : 0.0;
  });
}

TARVO_CLONES
std::vector<double> cdl_matchinglow(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  Total eq = equal_prev(b, kMatchingLow);
  return scan(
      b, kMatchingLow,
      [&](size_t i) {
        const bool hit = b.black(i - 1) & b.black(i) & near(b.c[i], b.c[i - 1], eq.threshold(EQUAL_DISTANCE));
        return pick(hit, 100.0);
      },
      eq);
}

TARVO_CLONES
std::vector<double> cdl_inneck(Prices open, Prices high, Prices low, Prices close) {
  return two_bar_eq(open, high, low, close, [](const Bars& b, const Averages& a, double eq, size_t i) {
    const size_t p = i - 1;
    const auto& c = b.c;
    // Combined without branches, which random bars would mispredict.
    const bool hit = (c[p] < b.o[p]) & (b.body(p) > a.long_body(1)) & (c[i] >= b.o[i]) & (b.o[i] < b.l[p]) &
                     (c[p] <= c[i]) & (c[i] <= c[p] + eq);
    return hit ? -100.0 : 0.0;
  });
}

TARVO_CLONES
std::vector<double> cdl_onneck(Prices open, Prices high, Prices low, Prices close) {
  return two_bar_eq(open, high, low, close, [](const Bars& b, const Averages& a, double eq, size_t i) {
    const size_t p = i - 1;
    // Combined without branches, which random bars would mispredict.
    const bool hit = b.black(p) & (b.body(p) > a.long_body(1)) & (b.c[i] >= b.o[i]) & (b.o[i] < b.l[p]) &
                     near(b.c[i], b.l[p], eq);
    return hit ? -100.0 : 0.0;
  });
}

TARVO_CLONES
std::vector<double> cdl_thrusting(Prices open, Prices high, Prices low, Prices close) {
  return two_bar_eq(open, high, low, close, [](const Bars& b, const Averages& a, double eq, size_t i) {
    const size_t p = i - 1;
    const auto& c = b.c;
    // Combined without branches, which random bars would mispredict.
    const bool hit = b.black(p) & (b.body(p) > a.long_body(1)) & (c[i] >= b.o[i]) & (b.o[i] < b.l[p]) &
                     (c[i] > c[p] + eq) & (c[i] <= c[p] + b.body(p) * 0.5);
    return hit ? -100.0 : 0.0;
  });
}

TARVO_CLONES
std::vector<double> cdl_kicking(Prices open, Prices high, Prices low, Prices close) {
  return two_bar(open, high, low, close, [](const Bars& b, const Averages& a, size_t i) {
    return pick(kicking_shape(b, a, i), by_colour(b.white(i)));
  });
}

TARVO_CLONES
std::vector<double> cdl_kickingbylength(Prices open, Prices high, Prices low, Prices close) {
  return two_bar(open, high, low, close, [](const Bars& b, const Averages& a, size_t i) {
    const bool longer = b.body(i) > b.body(i - 1);
    return pick(kicking_shape(b, a, i), by_colour((longer & b.white(i)) | (!longer & b.white(i - 1))));
  });
}

// Its equal distance is summed afresh over bars 5 ... 9 and its ten-bar
// means over bars 1 ... 10, both for the first evaluated bar.
TARVO_CLONES
std::vector<double> cdl_separatinglines(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  Total eq = equal_prev(b, kLookback);
  Total body(b, LONG_BODY, kLookback);
  Total hl(b, VERY_SHORT_SHADOW, kLookback);
  return scan(
      b, kLookback,
      [&](size_t i) {
        const size_t p = i - 1;
        // Formed and combined without branches: random bars would
        // mispredict them.
        const double d = eq.threshold(EQUAL_DISTANCE);
        const bool opens_level = near(b.o[i], b.o[p], d);
        const bool long_body = b.body(i) > body.threshold(LONG_BODY);
        const double vs = hl.threshold(VERY_SHORT_SHADOW);
        const bool black = b.black(i);
        if (!(opens_level & (black == b.white(p)))) return 0.0;  // few bars open level
        const bool hit = long_body & ((black ? b.upper(i) : b.lower(i)) < vs);
        return pick(hit, negate_if(black, 100.0));
      },
      eq, body, hl);
}

TARVO_CLONES
std::vector<double> cdl_counterattack(Prices open, Prices high, Prices low, Prices close) {
  return two_bar_eq(open, high, low, close, [](const Bars& b, const Averages& a, double eq, size_t i) {
    const size_t p = i - 1;
    const bool hit = (b.white(i) != b.white(p)) & (b.body(p) > a.long_body(1)) & (b.body(i) > a.long_body(0)) &
                     near(b.c[i], b.c[p], eq);
    return pick(hit, by_colour(b.white(i)));
  });
}

}  // namespace tarvo::indicators::candles
