// Recognisers of the multi-bar patterns: streaks of three to five bars, and the
// two hikkake state machines that mark a pattern bar and later confirm it.
#include <algorithm>

#include "compute/indicators/candles/bars.hpp"
#include "compute/indicators/candles/patterns.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::candles {
namespace {

constexpr size_t kFiveBar = 14;  // mathold, breakaway, ladderbottom, risefall3methods
constexpr size_t kConceal = 13;
constexpr size_t kLineStrike = 8;
constexpr size_t kHikkake = 5;
constexpr size_t kHikkakeMod = 10;
constexpr size_t kSideGap = 2;
constexpr size_t kStart = 10;  // the reference bar the carried ten-bar totals start at

// The state a hikkake keeps for one call: the sign of the last pattern and
// the bar that completed it, while it may still be confirmed.
struct Hikkake {
  double sign = 0.0;
  size_t pattern = 0;
  bool live = false;

  // The value of bar i given whether it completes a pattern (+1, -1 or 0).
  double advance(const Bars& b, size_t i, int completes) {
    if (completes != 0) {
      sign = completes > 0 ? 100.0 : -100.0;
      pattern = i;
      live = true;
      return sign;
    }
    if (!live || i > pattern + 3) return 0.0;
    const size_t p = pattern - 1;
    if (sign > 0 && b.c[i] > b.h[p]) {
      live = false;
      return 200.0;
    }
    if (sign < 0 && b.c[i] < b.l[p]) {
      live = false;
      return -200.0;
    }
    return 0.0;
  }
  void step() {}
  // The test keeps this state itself: a stretch walked again restores it.
  bool ready() const { return true; }
  void quick_step() {}
  bool clean() const { return true; }
  using Mark = Hikkake;
  Mark mark() const { return *this; }
  void restore(const Mark& m) { *this = m; }
  void jump(size_t) {}  // never called: a hikkake's walk is never skipped
  // The sign and the age of a pattern bar n may still confirm (0 and 0 for
  // none): positions move with the rows a resume is handed.
  void save(Slots& w, size_t n) const {
    const bool pending = live && n <= pattern + 3;
    w.put(pending ? sign : 0.0);
    w.put(pending ? static_cast<double>(n - pattern) : 0.0);
  }
  void load(Session& s, size_t) {
    const double saved = s.next();
    const size_t age = s.count(3);
    if (age == 0 ? saved != 0.0 : saved != 100.0 && saved != -100.0) s.ok = false;
    sign = saved;
    live = age != 0 && s.ok;
    pattern = live ? s.start - age : 0;
  }
};

// A hikkake's scan over bars first ... n-1, writing from bar `lookback` on.
// `completes(i)` tells whether bar i completes a pattern (+1, -1 or 0); the
// totals it reads are stepped after every bar.
template <class Completes, class... Totals>
std::vector<double> scan_hikkake(const Bars& b, size_t first, size_t lookback, Completes completes,
                                 Totals&... totals) {
  Hikkake state;
  auto test = [&](size_t i) { return state.advance(b, i, completes(i)); };
  Ungated none;
  return walk<true>(b, first, lookback, none, test, state, totals...);
}

bool inside(const Bars& b, size_t j) { return (b.h[j] < b.h[j - 1]) & (b.l[j] > b.l[j - 1]); }

}  // namespace

// Its body total starts over bars 0 ... 9 and is carried forward; the means
// at bars 10 ... 13 are first read at bar 14.
TARVO_CLONES
std::vector<double> cdl_mathold(Prices open, Prices high, Prices low, Prices close, double penetration) {
  const VBars b{open, high, low, close};
  Trail<4> body(b, CandleRange::Body, 10, kStart, kFiveBar);
  const auto& o = b.o;
  const auto& c = b.c;
  // The second bar's open apart from the first close, then the colours, which
  // one bar in eight passes.
  const auto gate = [&](size_t i) { return opens_apart(b, i - 3) && (b.white(i - 4) & b.black(i - 3) & b.white(i)); };
  return gated_scan(
      b, kFiveBar, gate,
      [&](size_t i) {
        const size_t b4 = i - 4, b3 = i - 3, b2 = i - 2, b1 = i - 1;
        const double dip = c[b4] - penetration * b.body(b4);
        const double highest = max_num(max_num(b.h[b3], b.h[b2]), b.h[b1]);
        // Without branches, which random bars would mispredict.
        const bool hit =
            gate(i) & (b.bottom(b3) > b.top(b4)) & (b.body(b4) > body.threshold(4, LONG_BODY)) &
            (b.body(b3) < body.threshold(3, SHORT_BODY)) & (b.body(b2) < body.threshold(2, SHORT_BODY)) &
            (b.body(b1) < body.threshold(1, SHORT_BODY)) &
            (b.bottom(b2) < c[b4]) & (b.bottom(b1) > dip) & (b.bottom(b2) > dip) & (b.bottom(b1) < c[b4]) &
            (b.top(b2) < o[b3]) & (b.top(b1) < b.top(b2)) & (o[i] > c[b1]) & (c[i] > highest);
        return pick(hit, 100.0);
      },
      body);
}

TARVO_CLONES
std::vector<double> cdl_hikkake(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  return scan_hikkake(
      b, 2, kHikkake,
      [&](size_t j) {
        // Formed without branches, which random bars would mispredict; the
        // two breaks exclude each other.
        const bool in = inside(b, j - 1);
        const bool down = in & (b.h[j] < b.h[j - 1]) & (b.l[j] < b.l[j - 1]);
        const bool up = in & (b.h[j] > b.h[j - 1]) & (b.l[j] > b.l[j - 1]);
        return int{down} - int{up};
      });
}

// Its near distance at bar i-2 starts over bars 0 ... 4 at bar 7.
TARVO_CLONES
std::vector<double> cdl_hikkakemod(Prices open, Prices high, Prices low, Prices close) {
  constexpr size_t kFirst = 7;
  const Bars b{open, high, low, close};
  Total near2(b, NEAR_DISTANCE, kFirst - 2);
  return scan_hikkake(
      b, kFirst, kHikkakeMod,
      [&](size_t i) {
        // Formed without branches, which random bars would mispredict; the
        // two breaks exclude each other.
        const bool in = inside(b, i - 2) & inside(b, i - 1);
        const double nr = near2.threshold(NEAR_DISTANCE);
        const size_t f = i - 2;
        const bool down = in & (b.h[i] < b.h[i - 1]) & (b.l[i] < b.l[i - 1]) & (b.c[f] <= b.l[f] + nr);
        const bool up = in & (b.h[i] > b.h[i - 1]) & (b.l[i] > b.l[i - 1]) & (b.c[f] >= b.h[f] - nr);
        return int{down} - int{up};
      },
      near2);
}

// Both near-distance totals are summed afresh: bars 0 ... 4 for bar i-3 and
// bars 1 ... 5 for bar i-2 of the first evaluated bar.
TARVO_CLONES
std::vector<double> cdl_3linestrike(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  Total near3(b, NEAR_DISTANCE, kLineStrike - 3);
  Total near2(b, NEAR_DISTANCE, kLineStrike - 2);
  const auto& o = b.o;
  const auto& c = b.c;
  return scan(
      b, kLineStrike,
      [&](size_t i) {
        const size_t b3 = i - 3, b2 = i - 2, b1 = i - 1;
        // Formed without branches, which random bars would mispredict.
        const bool white = b.white(b3);
        const bool colours = (b.white(b2) == white) & (b.white(b1) == white) & (b.white(i) != white);
        if (!colours) return 0.0;  // one bar in eight passes
        const bool up = (c[i] < o[b3]) & (c[b2] > c[b3]) & (c[b1] > c[b2]) & (o[i] > c[b1]);
        const bool down = (c[i] > o[b3]) & (c[b2] < c[b3]) & (c[b1] < c[b2]) & (o[i] < c[b1]);
        const double n3 = near3.threshold(NEAR_DISTANCE), n2 = near2.threshold(NEAR_DISTANCE);
        const bool opens_near = (b.bottom(b3) - n3 <= o[b2]) & (o[b2] <= b.top(b3) + n3) &
                                (b.bottom(b2) - n2 <= o[b1]) & (o[b1] <= b.top(b2) + n2);
        return pick(((white & up) | (!white & down)) & opens_near, negate_if(!white, 100.0));
      },
      near3, near2);
}

TARVO_CLONES
std::vector<double> cdl_breakaway(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  Total body_first(b, LONG_BODY, kFiveBar - 4);
  const auto& h = b.h;
  const auto& l = b.l;
  const auto& c = b.c;
  return gated_scan(
      b, kFiveBar, [&](size_t i) { return opens_apart(b, i - 3); },
      [&](size_t i) {
        const size_t b4 = i - 4, b3 = i - 3, b2 = i - 2, b1 = i - 1;
        const bool white = b.white(b4);
        // The colours combined without branches, which random bars would
        // mispredict, ahead of the threshold; then both shapes, and the
        // colour picks one.
        const bool colours = (b.white(b3) == white) & (b.white(b1) == white) & (b.white(i) != white);
        if (!colours) return 0.0;
        const bool up = (b.bottom(b3) > b.top(b4)) & (h[b2] > h[b3]) & (l[b2] > l[b3]) & (h[b1] > h[b2]) &
                        (l[b1] > l[b2]) & (c[i] > c[b4]) & (c[i] < b.o[b3]);
        const bool down = (b.top(b3) < b.bottom(b4)) & (h[b2] < h[b3]) & (l[b2] < l[b3]) & (h[b1] < h[b2]) &
                          (l[b1] < l[b2]) & (c[i] < c[b4]) & (c[i] > b.o[b3]);
        return pick((b.body(b4) > body_first.threshold(LONG_BODY)) & ((white & up) | (!white & down)),
                    negate_if(white, 100.0));
      },
      body_first);
}

// Its shadow threshold is summed afresh at every bar, so a NaN range
// leaves it once it has left the ten bars.
TARVO_CLONES
std::vector<double> cdl_ladderbottom(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  const auto& o = b.o;
  const auto& c = b.c;
  return scan(b, kFiveBar, [&](size_t i) {
    const size_t b4 = i - 4, b3 = i - 3, b2 = i - 2, b1 = i - 1;
    // The price tests combined without branches, ahead of the average.
    const bool prices = b.black(b4) & b.black(b3) & b.black(b2) & (c[b3] > c[b2]) & (c[b4] > c[b3]) &
                        (o[b4] > o[b3]) & (o[b3] > o[b2]) & b.black(b1) & b.white(i) & (c[i] > b.h[b1]) &
                        (o[i] > o[b1]);
    const bool hit = prices && b.upper(b1) > b.average(VERY_SHORT_SHADOW, b1);
    return pick(hit, 100.0);
  });
}

// Its range total starts over bars 0 ... 9 and is carried forward; the
// thresholds of bars 10 ... 12 are first read at bar 13.
TARVO_CLONES
std::vector<double> cdl_concealbabyswall(Prices open, Prices high, Prices low, Prices close) {
  const VBars b{open, high, low, close};
  Trail<3> hl(b, CandleRange::HighLow, 10, kStart, kConceal);
  return scan(
      b, kConceal,
      [&](size_t i) {
        const size_t b3 = i - 3, b2 = i - 2, b1 = i - 1;
        const double vs3 = hl.threshold(3, VERY_SHORT_SHADOW), vs2 = hl.threshold(2, VERY_SHORT_SHADOW);
        // The colours first, which one bar in sixteen passes; then the rest
        // without branches, which random bars would mispredict.
        if (!(b.black(b3) & b.black(b2) & b.black(b1) & b.black(i))) return 0.0;
        const bool hit = (b.upper(b3) < vs3) &
                         (b.lower(b3) < vs3) & (b.upper(b2) < vs2) & (b.lower(b2) < vs2) &
                         (b.top(b1) < b.bottom(b2)) & (b.h[b1] > b.c[b2]) &
                         (b.upper(b1) > hl.threshold(1, VERY_SHORT_SHADOW)) & (b.h[i] > b.h[b1]) & (b.l[i] < b.l[b1]);
        return pick(hit, 100.0);
      },
      hl);
}

// Its body total starts over bars 0 ... 9 and is carried forward.
TARVO_CLONES
std::vector<double> cdl_risefall3methods(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  Trail<4> body(b, CandleRange::Body, 10, kStart, kFiveBar);
  const auto& o = b.o;
  const auto& c = b.c;
  return scan(
      b, kFiveBar,
      [&](size_t i) {
        const size_t b4 = i - 4, b3 = i - 3, b2 = i - 2, b1 = i - 1;
        const bool white = b.white(b4);
        // The colours first, which one bar in sixteen passes; then the rest
        // without branches, which random bars would mispredict.
        const bool colours =
            (b.white(b3) != white) & (b.white(b2) != white) & (b.white(b1) != white) & (b.white(i) == white);
        if (!colours) return 0.0;
        const double s = negate_if(!white, 1.0);
        const bool bodies = (b.body(b4) > body.threshold(4, LONG_BODY)) & (b.body(b3) < body.threshold(3, SHORT_BODY)) &
                            (b.body(b2) < body.threshold(2, SHORT_BODY)) &
                            (b.body(b1) < body.threshold(1, SHORT_BODY)) & (b.body(i) > body.threshold(0, LONG_BODY));
        bool within = true;
        for (size_t k = b3; k < i; ++k) within &= (b.bottom(k) < b.h[b4]) & (b.top(k) > b.l[b4]);
        const bool hit = bodies & within & (s * c[b2] < s * c[b3]) & (s * c[b1] < s * c[b2]) &
                         (s * o[i] > s * c[b1]) & (s * c[i] > s * c[b4]);
        return pick(hit, negate_if(!white, 100.0));
      },
      body);
}

TARVO_CLONES
std::vector<double> cdl_xsidegap3methods(Prices open, Prices high, Prices low, Prices close) {
  const VBars b{open, high, low, close};
  return gated_scan(
      b, kSideGap, [&](size_t i) { return opens_apart(b, i - 1); },
      [&](size_t i) {
        const size_t b2 = i - 2, b1 = i - 1;
        // Every test formed and combined without branches, which random bars
        // would mispredict: the gap between the first two bodies and bar i's
        // close inside the first body and open inside the second, for both
        // bodies at once.
        const bool white = b.white(b1);
        const bool colours = (b.white(b2) == white) & (b.white(i) != white);
        const BodyPair p = body_pair(b, b1, b.c[i], b.o[i]);
        const bool gap = (white & p.up) | (!white & p.down);
        return pick(colours & gap & p.inside, by_colour(white));
      });
}

}  // namespace tarvo::indicators::candles
