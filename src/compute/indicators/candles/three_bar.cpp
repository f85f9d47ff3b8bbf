// Recognisers of the three-bar patterns: bar i judged with bars i-1 and i-2
// (and i-3 for the three black crows). A setting read at several of those
// bars keeps one running total at bar i, started at bar 10 (bar 5 for the
// five-bar totals of the side-by-side white lines), and remembers its means
// at the two bars before; the per-bar recognisers sum every window afresh.
#include <bit>
#include <cstdint>
#include <type_traits>

#include "compute/indicators/candles/bars.hpp"
#include "compute/indicators/candles/patterns.hpp"

namespace tarvo::indicators::candles {
namespace {

constexpr size_t kLookback = 12;
constexpr size_t kShortLookback = 7;  // tasukigap, gapsidesidewhite, sticksandwich
constexpr size_t kOutside = 3;
constexpr size_t kBlackCrows = 13;
constexpr size_t kStart = 10;  // the reference bar the ten-bar totals start at

// Ten-bar means of one quantity at bars i-2, i-1 and i.
Trail<2> trail10(const Bars& b, CandleRange kind) { return Trail<2>(b, kind, 10, kStart, kLookback); }
// Five-bar range means at bars i-2, i-1 and i, started at bar 10.
Trail<2> trail5(const Bars& b) { return Trail<2>(b, CandleRange::HighLow, 5, kStart, kLookback); }

// One trail read under two settings of the same quantity and period (the
// near and far distances): stepped once, its state written once for each
// setting, as two trails would leave it. A state whose two copies differ
// was never left, and is declined.
struct SharedTrail {
  Trail<2> t;
  double at(size_t k) const { return t.at(k); }
  double threshold(size_t k, CandleSetting s) const { return t.threshold(k, s); }
  void step() { t.step(); }
  bool ready() const { return t.ready(); }
  void quick_step() { t.quick_step(); }
  bool clean() const { return t.clean(); }
  using Mark = Trail<2>::Mark;
  Mark mark() { return t.mark(); }
  void restore(const Mark& m) { t.restore(m); }
  void jump(size_t m) { t.jump(m); }
  void save(Slots& w, size_t n) const {
    t.save(w, n);
    t.save(w, n);
  }
  void load(Session& s, size_t shift) {
    const size_t first = s.pos;
    Trail<2> copy = t;
    copy.load(s, shift);
    const size_t len = s.pos - first;
    t.load(s, shift);
    if (!s.ok) return;
    for (size_t k = 0; k < len; ++k)
      if (std::bit_cast<std::uint64_t>(s.in[first + k]) != std::bit_cast<std::uint64_t>(s.in[first + len + k]))
        s.ok = false;
  }
};

// A small star between a long bar i-2 and a long bar i of the other colour
// that closes beyond pen x the first body into it; a doji star is judged
// against the doji threshold, any other against the short body.
template <bool Doji>
std::vector<double> star(Prices open, Prices high, Prices low, Prices close, double pen, bool morning) {
  // Vector tops and bottoms pay off only beside the one total.
  const std::conditional_t<Doji, Bars, VBars> b{open, high, low, close};
  Trail<2> body = trail10(b, CandleRange::Body);
  Trail<2> hl = trail10(b, CandleRange::HighLow);
  const auto test = [&](size_t i) {
    const size_t f = i - 2, s = i - 1;
    const double star_limit = Doji ? hl.threshold(1, DOJI_BODY) : body.threshold(1, SHORT_BODY);
    // Every test formed and combined without branches (each is cheap), which
    // random bars would mispredict.
    const bool bodies = (b.body(f) > body.threshold(2, LONG_BODY)) & (b.body(s) <= star_limit) &
                        (b.body(i) > body.threshold(0, LONG_BODY));
    if (morning) {
      const bool hit = bodies & b.black(f) & (b.top(s) < b.bottom(f)) & (b.c[i] >= b.o[i]) &
                       (b.c[i] > b.c[f] + pen * b.body(f));
      return hit ? 100.0 : 0.0;
    }
    const bool hit = bodies & (b.c[f] >= b.o[f]) & (b.bottom(s) > b.top(f)) & b.black(i) &
                     (b.c[i] < b.c[f] - pen * b.body(f));
    return hit ? -100.0 : 0.0;
  };
  // Only a doji star reads the range total, so only then is it stepped. The
  // other asks a gate first where it can: its star's body gaps away from the
  // first, so the star opens apart from the first close.
  if constexpr (Doji) return scan(b, kLookback, test, body, hl);
  else return gated_scan(b, kLookback, [&](size_t i) { return opens_apart(b, i - 1); }, test, body);
}

}  // namespace

TARVO_CLONES
std::vector<double> cdl_morningstar(Prices open, Prices high, Prices low, Prices close, double penetration) {
  return star<false>(open, high, low, close, penetration, true);
}
TARVO_CLONES
std::vector<double> cdl_eveningstar(Prices open, Prices high, Prices low, Prices close, double penetration) {
  return star<false>(open, high, low, close, penetration, false);
}
TARVO_CLONES
std::vector<double> cdl_morningdojistar(Prices open, Prices high, Prices low, Prices close, double penetration) {
  return star<true>(open, high, low, close, penetration, true);
}
TARVO_CLONES
std::vector<double> cdl_eveningdojistar(Prices open, Prices high, Prices low, Prices close, double penetration) {
  return star<true>(open, high, low, close, penetration, false);
}

TARVO_CLONES
std::vector<double> cdl_abandonedbaby(Prices open, Prices high, Prices low, Prices close, double penetration) {
  const Bars b{open, high, low, close};
  Trail<2> body = trail10(b, CandleRange::Body);
  Trail<2> hl = trail10(b, CandleRange::HighLow);
  return scan(
      b, kLookback,
      [&](size_t i) {
        const size_t f = i - 2, s = i - 1;
        // Formed without branches, which random bars would mispredict.
        const bool bodies = (b.body(f) > body.threshold(2, LONG_BODY)) & (b.body(s) <= hl.threshold(1, DOJI_BODY)) &
                            (b.body(i) > body.threshold(0, LONG_BODY));
        const bool bf = b.black(f);
        const bool up = (b.c[i] >= b.o[i]) & (b.c[i] > b.c[f] + penetration * b.body(f)) & (b.h[s] < b.l[f]) &
                        (b.l[i] > b.h[s]);
        const bool down = b.black(i) & (b.c[i] < b.c[f] - penetration * b.body(f)) & (b.l[s] > b.h[f]) &
                          (b.h[i] < b.l[s]);
        return pick(bodies & ((bf & up) | (!bf & down)), negate_if(!bf, 100.0));
      },
      body, hl);
}

TARVO_CLONES
std::vector<double> cdl_3inside(Prices open, Prices high, Prices low, Prices close) {
  const VBars b{open, high, low, close};
  Trail<2> body = trail10(b, CandleRange::Body);
  return gated_scan(
      b, kLookback, [&](size_t i) { return opens_apart(b, i - 1); },
      [&](size_t i) {
        const size_t f = i - 2, s = i - 1;
        // Every test formed and combined without branches (each is cheap),
        // which random bars would mispredict.
        const bool inside = (b.top(s) < b.top(f)) & (b.bottom(s) > b.bottom(f)) &
                            (b.body(f) > body.threshold(2, LONG_BODY)) & (b.body(s) <= body.threshold(1, SHORT_BODY));
        const bool down = b.black(i) & (b.c[i] < b.o[f]), up = (b.c[i] >= b.o[i]) & (b.c[i] > b.o[f]);
        const bool white = b.white(f);
        const bool hit = inside & ((white & down) | (!white & up));
        return pick(hit, negate_if(white, 100.0));
      },
      body);
}

TARVO_CLONES
std::vector<double> cdl_3outside(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  const auto& o = b.o;
  const auto& c = b.c;
  return scan(b, kOutside, [&](size_t i) {
    const size_t f = i - 2, s = i - 1;
    // Formed without branches, which random bars would mispredict.
    const bool up = b.white(s) & b.black(f) & (o[s] < c[f]) & (c[s] > o[f]) & (c[i] > c[s]);
    const bool down = b.black(s) & b.white(f) & (o[s] > c[f]) & (c[s] < o[f]) & (c[i] < c[s]);
    return pick(up | down, negate_if(down, 100.0));
  });
}

TARVO_CLONES
std::vector<double> cdl_3whitesoldiers(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  Trail<2> body = trail10(b, CandleRange::Body);
  Trail<2> hl = trail10(b, CandleRange::HighLow);
  Trail<2> hl5 = trail5(b);
  const auto& o = b.o;
  const auto& c = b.c;
  return scan(
      b, kLookback,
      [&](size_t i) {
        const size_t f = i - 2, s = i - 1;
        // Three white bars first, which one bar in eight passes; then the
        // rest without branches, which random bars would mispredict.
        if (!((c[f] >= o[f]) & (c[s] >= o[s]) & (c[i] >= o[i]))) return 0.0;
        const bool hit =
            (b.upper(f) < hl.threshold(2, VERY_SHORT_SHADOW)) &
            (b.upper(s) < hl.threshold(1, VERY_SHORT_SHADOW)) & (o[s] > o[f]) & (c[s] > c[f]) &
            (c[i] > c[s]) & (b.upper(i) < hl.threshold(0, VERY_SHORT_SHADOW)) &
            (o[s] <= c[f] + hl5.threshold(2, NEAR_DISTANCE)) & (o[i] > o[s]) &
            (o[i] <= c[s] + hl5.threshold(1, NEAR_DISTANCE)) &
            (b.body(s) > b.body(f) - hl5.threshold(2, FAR_DISTANCE)) & (b.body(i) > body.threshold(0, LONG_BODY)) &
            (b.body(i) > b.body(s) - hl5.threshold(1, FAR_DISTANCE));
        return pick(hit, 100.0);
      },
      body, hl, hl5);
}

// Its averages come from five settings, in this order; every one with a
// window keeps its own running total started over the bars before bar 10.
// The long shadow has none: its threshold is the bar's own body (u > b).
TARVO_CLONES
std::vector<double> cdl_advanceblock(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  static_assert(FAR_DISTANCE.range == NEAR_DISTANCE.range && FAR_DISTANCE.avg_period == NEAR_DISTANCE.avg_period);
  SharedTrail nearby{Trail<2>(b, NEAR_DISTANCE.range, NEAR_DISTANCE.avg_period, kStart, kLookback)};
  const SharedTrail& far = nearby;
  Trail<2> shadow = Trail<2>(b, SHORT_SHADOW.range, SHORT_SHADOW.avg_period, kStart, kLookback);
  Trail<2> body = Trail<2>(b, LONG_BODY.range, LONG_BODY.avg_period, kStart, kLookback);
  const auto& o = b.o;
  const auto& c = b.c;
  return scan(
      b, kLookback,
      [&](size_t i) {
        const size_t f = i - 2, s = i - 1;
        const double b0 = b.body(i), b1 = b.body(s), b2 = b.body(f);
        // Three white bars first, which one bar in eight passes; then the
        // rest without branches, which random bars would mispredict.
        if (!((c[i] >= o[i]) & (c[s] >= o[s]) & (c[f] >= o[f]))) return 0.0;
        const bool advancing = (c[i] > c[s]) & (c[s] > c[f]) &
                               (o[s] > o[f]) & (o[i] > o[s]) & (o[s] <= c[f] + nearby.threshold(2, NEAR_DISTANCE)) &
                               (o[i] <= c[s] + nearby.threshold(1, NEAR_DISTANCE)) &
                               (b2 > body.threshold(2, LONG_BODY)) & (b.upper(f) < shadow.threshold(2, SHORT_SHADOW));
        const bool far_shorter_second =
            (b1 < b2 - far.threshold(2, FAR_DISTANCE)) & (b0 < b1 + nearby.threshold(1, NEAR_DISTANCE));
        const bool far_shorter_third = b0 < b1 - far.threshold(1, FAR_DISTANCE);
        const bool shrinking_with_shadow =
            (b0 < b1) & (b1 < b2) &
            ((b.upper(i) > shadow.threshold(0, SHORT_SHADOW)) | (b.upper(s) > shadow.threshold(1, SHORT_SHADOW)));
        const bool shorter_with_long_shadow = (b0 < b1) & (b.upper(i) > b0);
        return pick(advancing & (far_shorter_second | far_shorter_third | shrinking_with_shadow |
                                 shorter_with_long_shadow),
                    -100.0);
      },
      nearby, shadow, body);
}

TARVO_CLONES
std::vector<double> cdl_stalledpattern(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  const auto& o = b.o;
  const auto& c = b.c;
  return scan(b, kLookback, [&](size_t i) {
    const size_t f = i - 2, s = i - 1;
    // The price tests combined without branches, ahead of the averages.
    const bool prices = (c[f] >= o[f]) & (c[s] >= o[s]) & (c[s] > c[f]) & (c[i] > c[s]) & (c[i] >= o[i]) &
                        (o[s] > o[f]);
    const bool hit = prices && b.body(f) > b.average(LONG_BODY, f) && b.body(s) > b.average(LONG_BODY, s) &&
                     b.upper(s) < b.average(VERY_SHORT_SHADOW, s) &&
                     o[s] <= c[f] + b.average(NEAR_DISTANCE, f) && b.body(i) < b.average(SHORT_BODY, i) &&
                     o[i] >= c[s] - b.body(i) - b.average(NEAR_DISTANCE, s);
    return pick(hit, -100.0);
  });
}

TARVO_CLONES
std::vector<double> cdl_3blackcrows(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  const auto& o = b.o;
  const auto& c = b.c;
  return scan(b, kBlackCrows, [&](size_t i) {
    const size_t f = i - 2, s = i - 1, w = i - 3;
    // The price tests combined without branches, ahead of the averages.
    const bool prices = (c[w] >= o[w]) & b.black(f) & b.black(s) & b.black(i) & (o[i] > c[s]) & (o[i] < o[s]) &
                        (o[s] > c[f]) & (o[s] < o[f]) & (b.h[w] > c[f]) & (c[f] > c[s]) & (c[s] > c[i]);
    const bool hit = prices && b.lower(f) < b.average(VERY_SHORT_SHADOW, f) &&
                     b.lower(s) < b.average(VERY_SHORT_SHADOW, s) && b.lower(i) < b.average(VERY_SHORT_SHADOW, i);
    return pick(hit, -100.0);
  });
}

TARVO_CLONES
std::vector<double> cdl_identical3crows(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  Trail<2> hl = trail10(b, CandleRange::HighLow);
  Trail<2> hl5 = trail5(b);
  const auto& c = b.c;
  return scan(
      b, kLookback,
      [&](size_t i) {
        const size_t f = i - 2, s = i - 1;
        // Three black bars first, which one bar in eight passes; then the
        // rest without branches, which random bars would mispredict.
        if (!(b.black(f) & b.black(s) & b.black(i))) return 0.0;
        const bool hit = (b.lower(f) < hl.threshold(2, VERY_SHORT_SHADOW)) &
                         (b.lower(s) < hl.threshold(1, VERY_SHORT_SHADOW)) &
                         (b.lower(i) < hl.threshold(0, VERY_SHORT_SHADOW)) & (c[s] > c[i]) & (c[f] > c[s]) &
                         near(b.o[s], c[f], hl5.threshold(2, EQUAL_DISTANCE)) &
                         near(b.o[i], c[s], hl5.threshold(1, EQUAL_DISTANCE));
        return pick(hit, -100.0);
      },
      hl, hl5);
}

TARVO_CLONES
std::vector<double> cdl_2crows(Prices open, Prices high, Prices low, Prices close) {
  const VBars b{open, high, low, close};
  Total body_first(b, LONG_BODY, kLookback - 2);
  const auto& o = b.o;
  const auto& c = b.c;
  return scan(
      b, kLookback,
      [&](size_t i) {
        const size_t f = i - 2, s = i - 1;
        const bool hit = (c[f] >= o[f]) & (c[s] < o[s]) & (c[i] < o[i]) &
                         (b.body(f) > body_first.threshold(LONG_BODY)) & (o[i] < o[s]) & (o[i] > c[s]) &
                         (b.bottom(s) > b.top(f)) & (c[i] > o[f]) & (c[i] < c[f]);
        return pick(hit, -100.0);
      },
      body_first);
}

TARVO_CLONES
std::vector<double> cdl_upsidegap2crows(Prices open, Prices high, Prices low, Prices close) {
  const VBars b{open, high, low, close};
  Trail<2> body = trail10(b, CandleRange::Body);
  const auto& o = b.o;
  const auto& c = b.c;
  return scan(
      b, kLookback,
      [&](size_t i) {
        const size_t f = i - 2, s = i - 1;
        const bool hit = (c[f] >= o[f]) & (b.body(f) > body.threshold(2, LONG_BODY)) & b.black(s) &
                         (b.body(s) <= body.threshold(1, SHORT_BODY)) & (b.bottom(s) > b.top(f)) & b.black(i) &
                         (c[i] < c[s]) & (c[i] > c[f]) & (o[i] > o[s]);
        return pick(hit, -100.0);
      },
      body);
}

TARVO_CLONES
std::vector<double> cdl_tasukigap(Prices open, Prices high, Prices low, Prices close) {
  const VBars b{open, high, low, close};
  Total near_prev(b, NEAR_DISTANCE, kShortLookback - 1);
  const auto& o = b.o;
  const auto& c = b.c;
  // The two gaps exclude each other by the colour of bar i-1.
  const auto up_gap = [&](size_t i) { return (c[i - 1] >= o[i - 1]) & b.black(i) & (b.bottom(i - 1) > b.top(i - 2)); };
  const auto down_gap = [&](size_t i) {
    return b.black(i - 1) & (c[i] >= o[i]) & (b.top(i - 1) < b.bottom(i - 2));
  };
  return gated_scan(
      b, kShortLookback, [&](size_t i) { return opens_apart(b, i - 1) && (up_gap(i) | down_gap(i)); },
      [&](size_t i) {
        const size_t f = i - 2, s = i - 1;
        const bool similar = std::fabs(b.body(s) - b.body(i)) < near_prev.threshold(NEAR_DISTANCE);
        const bool up = up_gap(i) & (o[i] > o[s]) & (o[i] < c[s]) & (c[i] < o[s]) & (c[i] > b.top(f));
        const bool down = down_gap(i) & (c[i] > o[s]) & (o[i] > c[s]) & (o[i] < o[s]) & (c[i] < b.bottom(f));
        return pick((up | down) & similar, negate_if(down, 100.0));
      },
      near_prev);
}

// Its five-bar total starts at bar 5 and is carried to bar i-1 of the first
// evaluated bar.
TARVO_CLONES
std::vector<double> cdl_gapsidesidewhite(Prices open, Prices high, Prices low, Prices close) {
  const VBars b{open, high, low, close};
  // Read only at the bars past the gate: each mean divided out there.
  Trail<1, true> hl5(b, CandleRange::HighLow, 5, 5, kShortLookback);
  const auto& o = b.o;
  const auto& c = b.c;
  return gated_scan(
      b, kShortLookback, [&](size_t i) { return opens_apart(b, i - 1); },
      [&](size_t i) {
        const size_t f = i - 2, s = i - 1;
        // Formed without branches, which random bars would mispredict; a gap
        // up wins over a gap down.
        const bool up = (b.bottom(s) > b.top(f)) & (b.bottom(i) > b.top(f));
        const bool down = (b.top(s) < b.bottom(f)) & (b.top(i) < b.bottom(f));
        const bool hit = (up | down) & (c[s] >= o[s]) & (c[i] >= o[i]) &
                         near(b.body(i), b.body(s), hl5.threshold(1, NEAR_DISTANCE)) &
                         near(o[i], o[s], hl5.threshold(1, EQUAL_DISTANCE));
        return pick(hit, negate_if(!up, 100.0));
      },
      hl5);
}

// The bodies are measured as top - bottom, so a bar with a NaN open or
// close has a body of 0 and counts as a doji.
TARVO_CLONES
std::vector<double> cdl_tristar(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  Total doji_first(b, DOJI_BODY, kLookback - 2);
  return gated_scan(
      b, kLookback, [&](size_t i) { return opens_apart(b, i - 1); },
      [&](size_t i) {
        const size_t f = i - 2, s = i - 1;
        // Formed without branches, which random bars would mispredict; the
        // star above wins.
        const double t = doji_first.threshold(DOJI_BODY);
        const bool dojis = (b.top(f) - b.bottom(f) <= t) & (b.top(s) - b.bottom(s) <= t) & (b.top(i) - b.bottom(i) <= t);
        const bool above = (b.bottom(s) > b.top(f)) & (b.top(i) < b.top(s));
        const bool below = (b.top(s) < b.bottom(f)) & (b.bottom(i) > b.bottom(s));
        return pick(dojis & (above | below), negate_if(above, 100.0));
      },
      doji_first);
}

TARVO_CLONES
std::vector<double> cdl_sticksandwich(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  Total eq_first(b, EQUAL_DISTANCE, kShortLookback - 2);
  return scan(
      b, kShortLookback,
      [&](size_t i) {
        const size_t f = i - 2, s = i - 1;
        const bool hit = b.black(f) & (b.c[s] >= b.o[s]) & b.black(i) & (b.l[s] > b.c[f]) &
                         near(b.c[i], b.c[f], eq_first.threshold(EQUAL_DISTANCE));
        return pick(hit, 100.0);
      },
      eq_first);
}

TARVO_CLONES
std::vector<double> cdl_unique3river(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  Trail<2> body = trail10(b, CandleRange::Body);
  return scan(
      b, kLookback,
      [&](size_t i) {
        const size_t f = i - 2, s = i - 1;
        // The price tests combined without branches, ahead of the thresholds.
        const bool prices = b.black(f) & b.black(s) & (b.c[s] > b.c[f]) & (b.o[s] <= b.o[f]) & (b.l[s] < b.l[f]) &
                            (b.o[i] > b.l[s]) & (b.c[i] >= b.o[i]);
        const bool hit =
            prices && b.body(f) > body.threshold(2, LONG_BODY) && b.body(i) < body.threshold(0, SHORT_BODY);
        return hit ? 100.0 : 0.0;
      },
      body);
}

TARVO_CLONES
std::vector<double> cdl_3starsinsouth(Prices open, Prices high, Prices low, Prices close) {
  const VBars b{open, high, low, close};
  // The record its last shadow test passes to candle_average.
  constexpr CandleSetting kVeryShort{10, 0.1, CandleRange::HighLow};
  return scan(b, kLookback, [&](size_t i) {
    const size_t f = i - 2, s = i - 1;
    // The price tests combined without branches, ahead of the averages.
    const bool prices = b.black(f) & b.black(s) & b.black(i) & (b.lower(f) > b.body(f)) & (b.o[s] > b.c[f]) &
                        (b.body(s) < b.body(f)) & (b.o[s] <= b.h[f]) & (b.l[s] < b.c[f]) & (b.l[s] >= b.l[f]) &
                        (b.l[i] > b.l[s]) & (b.h[i] < b.h[s]);
    const bool hit = prices && b.body(f) > b.average(LONG_BODY, f) && b.lower(s) > b.average(VERY_SHORT_SHADOW, s) &&
                     b.body(i) < b.average(SHORT_BODY, i) && b.lower(i) < b.average(VERY_SHORT_SHADOW, i) &&
                     uppershadow(b.o, b.h, b.c, i) < b.average(kVeryShort, i);
    return pick(hit, 100.0);
  });
}

}  // namespace tarvo::indicators::candles
