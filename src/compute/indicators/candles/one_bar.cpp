// Recognisers of the one-bar patterns: the shape of bar i against the mean
// body, range and shadows of the bars before it (and, for four of them, the
// bar before it).
#include "compute/indicators/candles/bars.hpp"
#include "compute/indicators/candles/patterns.hpp"

namespace tarvo::indicators::candles {
namespace {

// At the first evaluated bar the ten-bar averages cover bars 0 ... 9, so the bar under test is
// never part of the mean it is judged against.
constexpr size_t kLookback = 10;
constexpr size_t kLookbackPrev = 11;  // the patterns that also read bar i-1

// The averages a one-bar pattern reads at bar i, each a running total
// started over the ten bars before the first evaluated bar. Only the totals
// named in Reads are stepped: a pattern pays for what it reads.
enum : unsigned { kBody = 1, kHl = 2, kShadows = 4 };

// Takes a single slot in the list of totals handed to a scan, next to a plain Total where a
// pattern needs one more. Each member forwards to the totals in Reads and skips the rest. The
// skipped ones are constructed but stay at their starting bar, so their thresholds would be stale
// from the second evaluated bar on.
template <unsigned Reads>
struct Averages {
  Total body, hl, shadows;
  Averages(const Bars& b, size_t first)
      : body(b, LONG_BODY, first), hl(b, DOJI_BODY, first), shadows(b, SHORT_SHADOW, first) {}
  // The assertion turns a read of a total that is not stepped into a compile error. Members of a
  // template are instantiated on use, so Averages<kHl> still compiles as long as nothing calls
  // this on it.
  double long_body() const {
    static_assert(Reads & kBody);
    return body.threshold(LONG_BODY);
  }
  double doji() const {
    static_assert(Reads & kHl);
    return hl.threshold(DOJI_BODY);
  }
  // Shares the high-low total with doji() and applies another setting to it. That holds only while
  // DOJI_BODY and VERY_SHORT_SHADOW average the same range over the same number of bars; otherwise
  // this needs a total of its own.
  double very_short() const {
    static_assert(Reads & kHl);
    return hl.threshold(VERY_SHORT_SHADOW);
  }
  double short_shadow() const {
    static_assert(Reads & kShadows);
    return shadows.threshold(SHORT_SHADOW);
  }
  void step() {
    if constexpr ((Reads & kBody) != 0) body.step();
    if constexpr ((Reads & kHl) != 0) hl.step();
    if constexpr ((Reads & kShadows) != 0) shadows.step();
  }
  // A total outside Reads counts as ready: it is never stepped, so its state must not influence
  // the answer. The same goes for clean().
  bool ready() const {
    return ((Reads & kBody) == 0 || body.ready()) && ((Reads & kHl) == 0 || hl.ready()) &&
           ((Reads & kShadows) == 0 || shadows.ready());
  }
  // Must advance exactly the totals that step() does, or the averages of one pattern would end up
  // on different bars.
  void quick_step() {
    if constexpr ((Reads & kBody) != 0) body.quick_step();
    if constexpr ((Reads & kHl) != 0) hl.quick_step();
    if constexpr ((Reads & kShadows) != 0) shadows.quick_step();
  }
  bool clean() const {
    return ((Reads & kBody) == 0 || body.clean()) && ((Reads & kHl) == 0 || hl.clean()) &&
           ((Reads & kShadows) == 0 || shadows.clean());
  }
  struct Mark {
    Total::Mark body, hl, shadows;
  };
  Mark mark() {
    // The braces give the marks of unread totals a defined value; restore() does not look at them.
    Mark m{};
    if constexpr ((Reads & kBody) != 0) m.body = body.mark();
    if constexpr ((Reads & kHl) != 0) m.hl = hl.mark();
    if constexpr ((Reads & kShadows) != 0) m.shadows = shadows.mark();
    return m;
  }
  void restore(const Mark& m) {
    if constexpr ((Reads & kBody) != 0) body.restore(m.body);
    if constexpr ((Reads & kHl) != 0) hl.restore(m.hl);
    if constexpr ((Reads & kShadows) != 0) shadows.restore(m.shadows);
  }
  void jump(size_t m) {
    if constexpr ((Reads & kBody) != 0) body.jump(m);
    if constexpr ((Reads & kHl) != 0) hl.jump(m);
    if constexpr ((Reads & kShadows) != 0) shadows.jump(m);
  }
  // Unread totals write nothing, so the saved layout depends on Reads: body then range for kBody |
  // kHl, body then shadows for kBody | kShadows. Values are stored by position, so load() has to
  // visit the totals in this same order.
  void save(Slots& s, size_t n) const {
    if constexpr ((Reads & kBody) != 0) body.save(s, n);
    if constexpr ((Reads & kHl) != 0) hl.save(s, n);
    if constexpr ((Reads & kShadows) != 0) shadows.save(s, n);
  }
  void load(Session& s, size_t shift) {
    if constexpr ((Reads & kBody) != 0) body.load(s, shift);
    if constexpr ((Reads & kHl) != 0) hl.load(s, shift);
    if constexpr ((Reads & kShadows) != 0) shadows.load(s, shift);
  }
};

using DojiAverages = Averages<kHl>;

// A bar whose body is within the doji threshold, then `shape`; the shapes
// combine their comparisons without branches, as the tests below do.
template <class Shape>
std::vector<double> doji_like(Prices open, Prices high, Prices low, Prices close, Shape shape) {
  const Bars b{open, high, low, close};
  // The test below reads this object by reference while the scan steps it, so doji() belongs to
  // bar i. The body limit is inclusive: after ten bars without range the threshold is 0, and a
  // body of 0 still passes.
  DojiAverages a(b, kLookback);
  return scan(
      b, kLookback,
      [&](size_t i) { return pick((b.body(i) <= a.doji()) & shape(b, a, i), 100.0); }, a);
}

// A bar judged against the averages at bar i alone. The tests below combine
// their comparisons without branches: on random bars they would mispredict.
template <unsigned Reads, class Test>
std::vector<double> one_bar(Prices open, Prices high, Prices low, Prices close, Test test) {
  const Bars b{open, high, low, close};
  Averages<Reads> a(b, kLookback);
  return scan(b, kLookback, [&](size_t i) { return test(b, a, i); }, a);
}

}  // namespace

TARVO_CLONES
std::vector<double> cdl_doji(Prices open, Prices high, Prices low, Prices close) {
  return doji_like(open, high, low, close, [](const Bars&, const DojiAverages&, size_t) { return true; });
}

// Both comparisons are strict, so a shadow exactly at the threshold rules the bar out. With a
// threshold of 0.1, an upper shadow of 0.05 and a lower one of 0.6 pass. cdl_gravestonedoji swaps
// the two shadows, so no bar can be both.
TARVO_CLONES
std::vector<double> cdl_dragonflydoji(Prices open, Prices high, Prices low, Prices close) {
  return doji_like(open, high, low, close, [](const Bars& b, const DojiAverages& a, size_t i) {
    return (b.upper(i) < a.very_short()) & (b.lower(i) > a.very_short());
  });
}

TARVO_CLONES
std::vector<double> cdl_gravestonedoji(Prices open, Prices high, Prices low, Prices close) {
  return doji_like(open, high, low, close, [](const Bars& b, const DojiAverages& a, size_t i) {
    return (b.lower(i) < a.very_short()) & (b.upper(i) > a.very_short());
  });
}

// One shadow longer than the body is enough. A bar with no range at all fails, because 0 > 0 is
// false on both sides.
TARVO_CLONES
std::vector<double> cdl_longleggeddoji(Prices open, Prices high, Prices low, Prices close) {
  return doji_like(open, high, low, close, [](const Bars& b, const DojiAverages&, size_t i) {
    return (b.lower(i) > b.body(i)) | (b.upper(i) > b.body(i));
  });
}

// The lower shadow is measured against the bar's own body, not the mean range as in
// cdl_dragonflydoji: a body of 0.1 needs a lower shadow above 0.2, and a body of 0 accepts any
// lower shadow.
TARVO_CLONES
std::vector<double> cdl_takuri(Prices open, Prices high, Prices low, Prices close) {
  return doji_like(open, high, low, close, [](const Bars& b, const DojiAverages& a, size_t i) {
    return (b.upper(i) < a.very_short()) & (b.lower(i) > b.body(i) + b.body(i));
  });
}

TARVO_CLONES
std::vector<double> cdl_rickshawman(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  DojiAverages a(b, kLookback);
  // A separate total, since Averages has none for the near distance; it must be passed to the scan
  // as well, or it would stay at bar 10.
  Total near_hl(b, NEAR_DISTANCE, kLookback);
  return scan(
      b, kLookback,
      [&](size_t i) {
        // The body has to touch the band mid - d ... mid + d, not lie within it. For a low of 10,
        // a high of 12 and d = 0.2 the band is 10.8 ... 11.2: a body of 11.1 ... 11.3 passes, one
        // of 11.25 ... 11.35 does not.
        const double mid = b.l[i] + b.hl(i) * 0.5;
        const double d = near_hl.threshold(NEAR_DISTANCE);
        const bool hit = (b.body(i) <= a.doji()) & (b.lower(i) > b.body(i)) & (b.upper(i) > b.body(i)) &
                         (b.bottom(i) <= mid + d) & (b.top(i) >= mid - d);
        return pick(hit, 100.0);
      },
      a, near_hl);
}

TARVO_CLONES
std::vector<double> cdl_marubozu(Prices open, Prices high, Prices low, Prices close) {
  return one_bar<kBody | kHl>(open, high, low, close, [](const Bars& b, const auto& a, size_t i) {
    const bool hit = (b.body(i) > a.long_body()) & (b.upper(i) < a.very_short()) & (b.lower(i) < a.very_short());
    return pick(hit, by_colour(b.white(i)));
  });
}

// Only the shadow at the closing end must be very short: the upper one of a white bar, the lower
// one of a black bar. The other is free, so whatever passes cdl_marubozu passes here too.
TARVO_CLONES
std::vector<double> cdl_closingmarubozu(Prices open, Prices high, Prices low, Prices close) {
  return one_bar<kBody | kHl>(open, high, low, close, [](const Bars& b, const auto& a, size_t i) {
    const bool white = b.white(i);
    const bool hit = (b.body(i) > a.long_body()) &
                     ((white & (b.upper(i) < a.very_short())) | (!white & (b.lower(i) < a.very_short())));
    return pick(hit, by_colour(white));
  });
}

// The counterpart of cdl_closingmarubozu: here the shadow at the opening end must be very short,
// the lower one of a white bar and the upper one of a black bar.
TARVO_CLONES
std::vector<double> cdl_belthold(Prices open, Prices high, Prices low, Prices close) {
  return one_bar<kBody | kHl>(open, high, low, close, [](const Bars& b, const auto& a, size_t i) {
    const bool white = b.white(i);
    const bool hit = (b.body(i) > a.long_body()) &
                     ((white & (b.lower(i) < a.very_short())) | (!white & (b.upper(i) < a.very_short())));
    return pick(hit, by_colour(white));
  });
}

TARVO_CLONES
std::vector<double> cdl_longline(Prices open, Prices high, Prices low, Prices close) {
  return one_bar<kBody | kShadows>(open, high, low, close, [](const Bars& b, const auto& a, size_t i) {
    const bool hit = (b.body(i) > a.long_body()) & (b.upper(i) < a.short_shadow()) & (b.lower(i) < a.short_shadow());
    return pick(hit, by_colour(b.white(i)));
  });
}

// The long-body threshold serves as the ceiling for a short body, so a body exactly equal to it is
// neither a short line nor a long line.
TARVO_CLONES
std::vector<double> cdl_shortline(Prices open, Prices high, Prices low, Prices close) {
  return one_bar<kBody | kShadows>(open, high, low, close, [](const Bars& b, const auto& a, size_t i) {
    const bool hit = (b.body(i) < a.long_body()) & (b.upper(i) < a.short_shadow()) & (b.lower(i) < a.short_shadow());
    return pick(hit, by_colour(b.white(i)));
  });
}

TARVO_CLONES
std::vector<double> cdl_spinningtop(Prices open, Prices high, Prices low, Prices close) {
  return one_bar<kBody>(open, high, low, close, [](const Bars& b, const auto& a, size_t i) {
    const bool hit = (b.body(i) < a.long_body()) & (b.upper(i) > b.body(i)) & (b.lower(i) > b.body(i));
    return pick(hit, by_colour(b.white(i)));
  });
}

// Stricter than cdl_spinningtop, so every hit here is a hit there. With a body of 1 under the
// mean, shadows of 1.8 and 2.5 make a spinning top but no high wave, as 1.8 is not above 2.
TARVO_CLONES
std::vector<double> cdl_highwave(Prices open, Prices high, Prices low, Prices close) {
  return one_bar<kBody>(open, high, low, close, [](const Bars& b, const auto& a, size_t i) {
    const double twice = b.body(i) + b.body(i);
    const bool hit = (b.body(i) < a.long_body()) & (b.upper(i) > twice) & (b.lower(i) > twice);
    return pick(hit, by_colour(b.white(i)));
  });
}

// The hammer's near distance is measured at bar i-1; its total starts over
// bars 0 ... 4 and is carried forward to the first evaluated bar.
TARVO_CLONES
std::vector<double> cdl_hammer(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  Averages<kBody | kHl> a(b, kLookbackPrev);
  Total near_prev(b, NEAR_DISTANCE, NEAR_DISTANCE.avg_period);
  // Bar 10 is bar i-1 of the first evaluated bar, 11. The scan then steps both totals together,
  // which keeps this one a bar behind the averages.
  near_prev.carry_to(kLookbackPrev - 1);
  return scan(
      b, kLookbackPrev,
      [&](size_t i) {
        // The last test has no lower limit: with a previous low of 20 and a distance of 0.3, a
        // body bottom of 20.2 passes, 20.4 fails, and one far below 20 passes as well.
        const bool hit = (b.body(i) < a.long_body()) & (b.upper(i) < a.very_short()) & (b.lower(i) > b.body(i)) &
                         (b.bottom(i) <= b.l[i - 1] + near_prev.threshold(NEAR_DISTANCE));
        return pick(hit, 100.0);
      },
      a, near_prev);
}

// The hanging man's near distance at bar i-1 starts afresh over bars 5 ... 9.
TARVO_CLONES
std::vector<double> cdl_hangingman(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  Averages<kBody | kHl> a(b, kLookbackPrev);
  // Covers the same bars as the hammer's carried total does at this point, but summed directly.
  // Floating-point sums formed in a different order can differ in their last bits, so swapping one
  // method for the other may flip a comparison at the threshold.
  Total near_prev(b, NEAR_DISTANCE, kLookbackPrev - 1);
  return scan(
      b, kLookbackPrev,
      [&](size_t i) {
        const bool hit = (b.body(i) < a.long_body()) & (b.lower(i) > b.body(i)) & (b.upper(i) < a.very_short()) &
                         (b.bottom(i) >= b.h[i - 1] - near_prev.threshold(NEAR_DISTANCE));
        return pick(hit, -100.0);
      },
      a, near_prev);
}

// The gate only asks that the open lie apart from the previous close, in either direction. A gap
// between the bodies implies that, so the gate drops no hit; the last comparison in the test
// settles the direction.
TARVO_CLONES
std::vector<double> cdl_invertedhammer(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  Averages<kBody | kHl> a(b, kLookbackPrev);
  return gated_scan(
      b, kLookbackPrev, [&](size_t i) { return opens_apart(b, i); },
      [&](size_t i) {
        const bool hit = (b.body(i) < a.long_body()) & (b.upper(i) > b.body(i)) & (b.lower(i) < a.very_short()) &
                         (b.top(i) < b.bottom(i - 1));
        return pick(hit, 100.0);
      },
      a);
}

TARVO_CLONES
std::vector<double> cdl_shootingstar(Prices open, Prices high, Prices low, Prices close) {
  const Bars b{open, high, low, close};
  Averages<kBody | kHl> a(b, kLookbackPrev);
  return gated_scan(
      b, kLookbackPrev, [&](size_t i) { return opens_apart(b, i); },
      [&](size_t i) {
        const bool hit = (b.body(i) < a.long_body()) & (b.upper(i) > b.body(i)) & (b.lower(i) < a.very_short()) &
                         (b.bottom(i) > b.top(i - 1));
        return pick(hit, -100.0);
      },
      a);
}

}  // namespace tarvo::indicators::candles
