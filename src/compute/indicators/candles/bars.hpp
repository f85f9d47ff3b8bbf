#pragma once
// What the recognisers share: the measures of one bar, the running totals
// behind the candle settings, and the one-pass skeleton.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <type_traits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "compute/indicators/candles/candles.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::candles {

// kernels::max_num and min_num, bit for bit, formed in vector registers: the
// compiler's own form of them moves both operands out to general registers
// for a conditional move. Which is quicker depends on the recogniser's
// register pressure: VBars below takes these. They are declared nothrow:
// the compiler otherwise takes its vector built-ins for calls that may throw,
// and the unwinding edges it adds for them to a recogniser's loop cost the
// loop moves and registers.
#if defined(__SSE2__)
__attribute__((nothrow)) inline __m128d nan_or(__m128d x, __m128d y, __m128d m) {
  const __m128d nan = _mm_cmpunord_sd(y, y);
  return _mm_or_pd(_mm_and_pd(nan, x), _mm_andnot_pd(nan, m));
}
__attribute__((nothrow)) inline double max_num(double a, double b) {
  const __m128d x = _mm_set_sd(a), y = _mm_set_sd(b);
  return _mm_cvtsd_f64(nan_or(x, y, _mm_max_sd(x, y)));  // a > b ? a : b, or a where b is NaN
}
__attribute__((nothrow)) inline double min_num(double a, double b) {
  const __m128d x = _mm_set_sd(a), y = _mm_set_sd(b);
  return _mm_cvtsd_f64(nan_or(x, y, _mm_min_sd(x, y)));  // a < b ? a : b, or a where b is NaN
}
#else
inline double max_num(double a, double b) { return kernels::max_num(a, b); }
inline double min_num(double a, double b) { return kernels::min_num(a, b); }
#endif

// The four price lists of a call. Lists of unequal length are cut to the
// shortest, so no index reaches past any of them.
struct Bars {
  Prices o, h, l, c;
  size_t n;

  Bars(Prices open, Prices high, Prices low, Prices close)
      : o(open), h(high), l(low), c(close), n(std::min({open.size(), high.size(), low.size(), close.size()})) {}

  size_t size() const { return n; }
  double body(size_t j) const { return std::fabs(c[j] - o[j]); }
  double hl(size_t j) const { return h[j] - l[j]; }
  // fmax/fmin ignore a NaN operand: a bar with a NaN open takes its close.
  double top(size_t j) const { return num_or(o[j], c[j], o[j] > c[j] ? o[j] : c[j]); }
  double bottom(size_t j) const { return num_or(o[j], c[j], o[j] < c[j] ? o[j] : c[j]); }
  // kernels::max_num and min_num's last step, m or a where b is NaN, with
  // the NaN taken as rare: the compiler otherwise lays out the common path
  // as the jump.
  static double num_or(double a, double b, double m) { return __builtin_expect(b != b, 0) ? a : m; }
  double upper(size_t j) const { return h[j] - top(j); }
  double lower(size_t j) const { return bottom(j) - l[j]; }
  // A NaN open or close fails the test, so such a bar is black.
  bool white(size_t j) const { return c[j] >= o[j]; }
  bool black(size_t j) const { return !white(j); }
  // candles::range, inline: the running totals call it twice per bar.
  double quantity(CandleRange kind, size_t j) const {
    switch (kind) {
      case CandleRange::Body: return body(j);
      case CandleRange::HighLow: return hl(j);
      case CandleRange::Shadows: return upper(j) + lower(j);
    }
    return range(kind, o, h, l, c, j);
  }
  // The threshold of a setting at reference bar r, summed afresh.
  double average(CandleSetting s, size_t r) const { return candle_average(s, o, h, l, c, r); }
};

// The same bars whose body top and bottom (and so the shadows the tests
// read) are formed in vector registers; the running totals still read the
// quantities of Bars. The same values bit for bit: the recognisers that read
// many tops and bottoms and keep few totals are quicker so, the others not.
struct VBars : Bars {
  using Bars::Bars;
  double top(size_t j) const { return max_num(o[j], c[j]); }
  double bottom(size_t j) const { return min_num(o[j], c[j]); }
  double upper(size_t j) const { return h[j] - top(j); }
  double lower(size_t j) const { return bottom(j) - l[j]; }
};

// Bars j-1 and j side by side: whether bar j's body lies wholly above (up)
// or wholly below (down) bar j-1's, and whether x0 lies strictly inside bar
// j-1's body and x1 strictly inside bar j's. The tops and bottoms are those
// of Bars and VBars bit for bit, formed for both bars in one register.
struct BodyPair {
  bool up, down, inside;
};
#if defined(__SSE2__)
__attribute__((nothrow)) inline BodyPair body_pair(const Bars& b, size_t j, double x0, double x1) {
  const __m128d o = _mm_loadu_pd(b.o.data() + (j - 1)), c = _mm_loadu_pd(b.c.data() + (j - 1));
  const __m128d nan = _mm_cmpunord_pd(c, c), keep = _mm_and_pd(nan, o);
  const __m128d top = _mm_or_pd(keep, _mm_andnot_pd(nan, _mm_max_pd(o, c)));
  const __m128d bottom = _mm_or_pd(keep, _mm_andnot_pd(nan, _mm_min_pd(o, c)));
  const __m128d x = _mm_set_pd(x1, x0);
  // Lane 1 (bar j) against lane 0 (bar j-1) taken into both lanes.
  const int up = _mm_movemask_pd(_mm_cmpgt_pd(bottom, _mm_unpacklo_pd(top, top)));
  const int down = _mm_movemask_pd(_mm_cmplt_pd(top, _mm_unpacklo_pd(bottom, bottom)));
  const int inside = _mm_movemask_pd(_mm_and_pd(_mm_cmplt_pd(bottom, x), _mm_cmplt_pd(x, top)));
  return {(up & 2) != 0, (down & 2) != 0, inside == 3};
}
#else
inline BodyPair body_pair(const Bars& b, size_t j, double x0, double x1) {
  const size_t k = j - 1;
  return {b.bottom(j) > b.top(k), b.top(j) < b.bottom(k),
          (b.bottom(k) < x0) & (x0 < b.top(k)) & (b.bottom(j) < x1) & (x1 < b.top(j))};
}
#endif

// Bar j opens apart from the close before it (or one of the two is
// missing), as every bar j does whose body lies wholly above, wholly below or
// strictly inside that of bar j-1: a body ends at its open, the one before
// at its close. No bar of a gapless feed passes.
inline bool opens_apart(const Bars& b, size_t j) { return b.o[j] != b.c[j - 1]; }

// lo - d <= x <= lo + d: x lies within d of `at`.
inline bool near(double x, double at, double d) { return (at - d <= x) & (x <= at + d); }

// A mean turned into a setting's threshold, in the order candle_average uses.
inline double scaled(double mean, CandleSetting s) {
  return mean * s.factor / (s.range == CandleRange::Shadows ? 2.0 : 1.0);
}

// How a recogniser runs. Without a session it computes its values over every
// bar. Under one it also leaves the state of its running totals after the
// last bar (Final: that state alone; Run: values and state), or continues
// from such a state at bar `start` (Resume: the values from there on and the
// state after them). A state is a header slot, 1 once a bar has been
// evaluated (0, with every other slot 0, before), then each total's slots in
// the order the recogniser hands them to its scan.
struct Session {
  enum class Mode : std::uint8_t { Final, Run, Resume };
  Mode mode = Mode::Final;
  size_t start = 0;
  std::span<const double> in{};  // Resume: the state continued
  size_t pos = 1;                // its next slot
  std::vector<double> out{};     // the state left
  bool ok = true;                // false once a slot read is not one a recogniser leaves

  double next() {
    if (pos >= in.size()) {
      ok = false;
      return 0.0;
    }
    return in[pos++];
  }
  // A count of at most `most`, checked before it is used as one.
  std::uint32_t count(size_t most) {
    const double v = next();
    if (!(v >= 0.0 && v <= static_cast<double>(most) && v == std::floor(v))) {
      ok = false;
      return 0;
    }
    return static_cast<std::uint32_t>(v);
  }
};

// The slots a state is written into, in place: a recogniser's loop keeps
// its totals in registers only while no call can see them.
struct Slots {
  std::array<double, 64> v{};
  size_t k = 0;
  void put(double x) {
    if (k < v.size()) v[k] = x;
    ++k;
  }
};

inline thread_local Session* t_session = nullptr;

// The session of the recogniser running on this thread, or null.
inline Session* session() { return t_session; }
// Under a resume the totals take their sums from the state, not the bars.
inline bool deferred() { return t_session && t_session->mode == Session::Mode::Resume; }

class SessionScope {
 public:
  explicit SessionScope(Session& s) : was_(t_session) { t_session = &s; }
  ~SessionScope() { t_session = was_; }
  SessionScope(const SessionScope&) = delete;
  SessionScope& operator=(const SessionScope&) = delete;

 private:
  Session* was_;
};

// Counts of missing and infinite quantities, by the one a value is.
inline void count_in(double v, std::uint32_t& nan, std::uint32_t& pinf, std::uint32_t& ninf) {
  if (std::isnan(v)) ++nan;
  else if (v > 0.0) ++pinf;
  else ++ninf;
}

// The running total of one quantity over the `period` bars before a
// reference bar. Stepping moves the reference bar on by one: the bar that
// enters minus the bar that leaves is formed first, then added. A NaN or an
// infinite quantity is counted apart from the finite sum, so the mean is NaN
// (or infinite) exactly while one lies among the period's bars. Once per
// period of steps, counted from the total's start, the total becomes the sum
// of the period's bars formed afresh, so rounding left by a stretch of high
// prices does not stay: the bars that entered since the last such step are
// exactly those bars, so their own sum (ascending, from 0.0) is kept beside.
class Total {
 public:
  // Summed afresh over bars ref-period ... ref-1 (ascending, from 0.0).
  // A reference bar past the data leaves the total unread: the recogniser
  // then has no bar to evaluate.
  Total(const Bars& b, CandleRange kind, size_t period, size_t ref)
      : b_(&b), kind_(kind), period_(period), ref_(ref), due_(ref + period - 1) {
    if (deferred() || ref > b.size() || ref < period) return;
    form();
  }
  Total(const Bars& b, CandleSetting s, size_t ref) : Total(b, s.range, s.avg_period, ref) {}

  size_t ref() const { return ref_; }
  // odd_ is 0.0 while every quantity in the window is finite (the sum is
  // never -0.0, so adding it keeps the sum's bits), else NaN or the one
  // infinity among them.
  double mean() const { return sum_plus_odd() / divisor(); }
  double threshold(CandleSetting s) const { return scaled(mean(), s); }
  // The mean's dividend and divisor, for a trail that divides only the
  // means it reads.
  double sum_plus_odd() const { return sum_ + odd_; }
  double divisor() const { return static_cast<double>(period_); }
  void step() {
    const double in = b_->quantity(kind_, ref_);
    if (ref_ == due_) [[unlikely]] {
      anchor(in);
      return;
    }
    const double out = b_->quantity(kind_, ref_ - period_);
    ++ref_;
    const double d = in - out;
    if (std::isfinite(d)) [[likely]] {
      sum_ += d;
      fsum_ += in;
      return;
    }
    odd_step(in, out, d);
  }
  // While no quantity in the window or among the bars entered since the
  // last forming is missing or infinite, and the sum is finite, a step is
  // quick_step(): step() without its tests, the forming one included. A
  // difference or an entering bar that is not finite leaves the finite sum
  // NaN or infinite until the next forming, which notes it, so clean() tells
  // afterwards whether every quick step did what step() would have.
  bool ready() const { return std::isfinite(sum_) && (nan_ | pinf_ | ninf_ | fnan_ | fpinf_ | fninf_) == 0; }
  void quick_step() {
    const double in = b_->quantity(kind_, ref_);
    if (ref_ == due_) [[unlikely]] {
      spoiled_ |= !std::isfinite(sum_);
      sum_ = fsum_ + in;
      fsum_ = 0.0;
      ++ref_;
      due_ = ref_ + period_ - 1;
      return;
    }
    const double out = b_->quantity(kind_, ref_ - period_);
    ++ref_;
    sum_ += in - out;
    fsum_ += in;
  }
  bool clean() const { return !spoiled_ && std::isfinite(sum_); }
  // What quick steps change, to go back to.
  struct Mark {
    size_t ref, due;
    double sum, fsum;
  };
  Mark mark() {
    spoiled_ = false;
    return {ref_, due_, sum_, fsum_};
  }
  void restore(const Mark& m) {
    ref_ = m.ref;
    due_ = m.due;
    sum_ = m.sum;
    fsum_ = m.fsum;
  }
  // The state of m steps on, without walking them all: the last forming
  // afresh they would pass is formed from the bars (the same sum, added in
  // the same order), and only the steps after it are walked.
  void jump(size_t m) {
    const size_t done = steps() + m;
    if (done >= period_) {
      const size_t after = done % period_;
      ref_ += m - after;
      form();
      fsum_ = 0.0;
      fnan_ = fpinf_ = fninf_ = 0;
      due_ = ref_ + period_ - 1;
      m = after;
    }
    for (; m > 0; --m) step();
  }
  // Steps up to reference bar `ref`, never past the data.
  void carry_to(size_t ref) {
    if (deferred()) {
      ref_ = ref;
      return;
    }
    while (ref_ < ref && ref_ < b_->size()) step();
  }

  // The finite sum and the counts, the steps since the last forming afresh,
  // and the sum and counts of the bars that entered since.
  void save(Slots& w, size_t) const {
    for (double v : {sum_, double(nan_), double(pinf_), double(ninf_), double(steps()), fsum_, double(fnan_),
                     double(fpinf_), double(fninf_)})
      w.put(v);
  }
  // Continued `shift` bars after the reference bar it was built for.
  void load(Session& s, size_t shift) {
    ref_ += shift;
    sum_ = s.next();
    nan_ = s.count(period_);
    pinf_ = s.count(period_);
    ninf_ = s.count(period_);
    const size_t steps = s.count(period_ ? period_ - 1 : 0);
    due_ = ref_ + (period_ - 1 - steps);
    fsum_ = s.next();
    fnan_ = s.count(steps);
    fpinf_ = s.count(steps);
    fninf_ = s.count(steps);
    if (size_t{nan_} + pinf_ + ninf_ > period_ || size_t{fnan_} + fpinf_ + fninf_ > steps) s.ok = false;
    show();
  }

 private:
  bool odd() const { return (nan_ | pinf_ | ninf_) != 0; }
  // Steps since the total was last formed afresh.
  size_t steps() const { return period_ - 1 - (due_ - ref_); }
  void show() {
    if (!odd()) odd_ = 0.0;
    else if (nan_ != 0 || (pinf_ != 0 && ninf_ != 0)) odd_ = kernels::kNaN;
    else odd_ = pinf_ != 0 ? INFINITY : -INFINITY;
  }
  // The window's sums over bars ref-period ... ref-1.
  void form() {
    sum_ = 0.0;
    nan_ = pinf_ = ninf_ = 0;
    for (size_t j = ref_ - period_; j < ref_; ++j) {
      const double v = b_->quantity(kind_, j);
      if (std::isfinite(v)) sum_ += v;
      else count_in(v, nan_, pinf_, ninf_);
    }
    show();
  }
  // The step that makes the sums of the bars that entered the total's own.
  void anchor(double in) {
    if (std::isfinite(in)) fsum_ += in;
    else count_in(in, fnan_, fpinf_, fninf_);
    sum_ = fsum_;
    nan_ = fnan_;
    pinf_ = fpinf_;
    ninf_ = fninf_;
    show();
    fsum_ = 0.0;
    fnan_ = fpinf_ = fninf_ = 0;
    ++ref_;
    due_ = ref_ + period_ - 1;
  }
  // A step whose entering or leaving quantity is missing or infinite (or
  // whose difference is too large).
  void odd_step(double in, double out, double d) {
    const bool in_ok = std::isfinite(in), out_ok = std::isfinite(out);
    if (in_ok && out_ok) {
      sum_ += d;
      fsum_ += in;
    } else {
      if (in_ok) {
        sum_ += in;
        fsum_ += in;
      } else {
        count_in(in, nan_, pinf_, ninf_);
        count_in(in, fnan_, fpinf_, fninf_);
      }
      if (out_ok) sum_ -= out;
      else if (std::isnan(out)) nan_ -= nan_ != 0;
      else if (out > 0.0) pinf_ -= pinf_ != 0;
      else ninf_ -= ninf_ != 0;
    }
    show();
  }

  const Bars* b_;
  CandleRange kind_;
  size_t period_;
  size_t ref_;
  // The window's finite sum and what its mean adds for the missing and
  // infinite quantities counted apart; the sum and counts of the bars that
  // entered since the window was last formed afresh.
  double sum_ = 0.0, odd_ = 0.0, fsum_ = 0.0;
  std::uint32_t nan_ = 0, pinf_ = 0, ninf_ = 0, fnan_ = 0, fpinf_ = 0, fninf_ = 0;
  size_t due_;  // the reference bar whose step forms the total afresh
  bool spoiled_ = false;  // a quick forming met a sum that was not finite
};

// One running total measured at the current bar, started at an earlier
// reference bar and carried forward, with the means of the last K reference
// bars remembered: at(k) is the mean at bar i-k. A Lazy trail keeps each
// mean as its dividend and divisor and divides only where it is read (a
// recogniser behind a gate that few bars pass reads almost none, and the
// division would be most of its step); a mean loaded from a state is kept
// over 1.0, so every mean read has the bits the eager trail holds.
template <size_t K, bool Lazy = false>
class Trail {
 public:
  // Started at reference bar `start` and carried up to the first evaluated
  // bar `first` (never past the data).
  Trail(const Bars& b, CandleRange kind, size_t period, size_t start, size_t first)
      : total_(b, kind, period, start) {
    if (deferred()) {
      total_.carry_to(first);
      return;
    }
    if (start > b.size()) return;
    record();
    while (total_.ref() < first && total_.ref() < b.size()) step();
  }

  // Read with a constant k: the means move down one place a step (a few
  // register moves) rather than rotate through an index, so that the loop
  // keeps the trail, total and all, in registers.
  double at(size_t k) const {
    if constexpr (Lazy) return past_[k] / over_[k];
    else return past_[k];
  }
  double threshold(size_t k, CandleSetting s) const { return scaled(at(k), s); }
  void step() {
    total_.step();
    record();
  }
  bool ready() const { return total_.ready(); }
  void quick_step() {
    total_.quick_step();
    record();
  }
  bool clean() const { return total_.clean(); }
  // The divisors of the means kept, where Lazy.
  struct None {};
  using Over = std::conditional_t<Lazy, std::array<double, K + 1>, None>;
  struct Mark {
    Total::Mark total;
    std::array<double, K + 1> past;
    [[no_unique_address]] Over over;
  };
  Mark mark() { return {total_.mark(), past_, over_}; }
  void restore(const Mark& m) {
    total_.restore(m.total);
    past_ = m.past;
    over_ = m.over;
  }

  // The state of m steps on: the total jumps to K steps before the end,
  // and the last K steps are walked for the means they leave.
  void jump(size_t m) {
    if (m > K) {
      total_.jump(m - K);
      record();
      m = K;
    }
    for (; m > 0; --m) step();
  }
  // The total, then the means at bars i-1 ... i-K.
  void save(Slots& w, size_t n) const {
    total_.save(w, n);
    for (size_t k = 1; k <= K; ++k) w.put(at(k));
  }
  void load(Session& s, size_t shift) {
    total_.load(s, shift);
    for (size_t k = 1; k <= K; ++k) {
      past_[k] = s.next();
      if constexpr (Lazy) over_[k] = 1.0;
    }
    record_now();
  }

 private:
  void record() {
    for (size_t k = K; k > 0; --k) {
      past_[k] = past_[k - 1];
      if constexpr (Lazy) over_[k] = over_[k - 1];
    }
    record_now();
  }
  void record_now() {
    if constexpr (Lazy) {
      past_[0] = total_.sum_plus_odd();
      over_[0] = total_.divisor();
    } else {
      past_[0] = total_.mean();
    }
  }

  Total total_;
  std::array<double, K + 1> past_{};
  [[no_unique_address]] Over over_{};
};

// A recogniser without a gate: the test alone decides every bar.
struct Ungated {
  bool operator()(size_t) const { return true; }
};

// The one walk of every recogniser, from bar `first` on (values from
// `lookback`): test(i) for each bar, after which every running total is
// stepped whatever the value was. Carries: the test itself keeps state (a
// hikkake), so no bar can be skipped.
//
// A gate, where a recogniser has one, is a cheap condition on the prices of
// bar i and the bars before it that every bar the test marks passes: a bar
// opening apart from the close before, as a body gap needs. Bars that fail
// it are absent (+0.0, what the test gives them) without the test. Whether
// to ask it first is chosen per block of bars: where few bars pass (no bar
// of a gapless feed opens apart) the gate's branch is foreseen and the test
// is skipped; where many do, the branch would be mispredicted, and every bar
// takes the test, formed without branches. A block asked first counts the
// bars that pass; one that was not looks at its first kProbe bars.
//
// Under a session the same walk continues from a state at `start` (Resume)
// or also leaves the state after the last bar (Run, and Final, which needs
// no values: its totals jump to the end unless the test carries state).
// Batch and session share the loop and nothing takes the totals' address,
// so their fields stay in registers.
template <bool Carries, class Gate, class Test, class... Totals>
std::vector<double> walk(const Bars& b, size_t first, size_t lookback, Gate& gate, Test& test, Totals&... totals) {
  constexpr bool kGated = !std::is_same_v<Gate, Ungated>;
  static_assert(!(Carries && kGated), "a test that keeps state sees every bar");
  const size_t n = b.size();
  Session* s = session();
  std::vector<double> out;
  size_t from = first, base = 0;
  if (!s) [[likely]] {
    out = warmup_output(n, lookback);
  } else if (s->mode == Session::Mode::Resume) {
    // The caller has checked that the state is one after a value, and that
    // bars from start - lookback on are here. The totals were built for
    // bar `first`.
    from = base = s->start;
    out.assign(n - from, 0.0);
    (totals.load(*s, from - first), ...);
    if (!s->ok) return out;
  } else if (!Carries && s->mode == Session::Mode::Final) {
    from = n;
    if (n > lookback) (totals.jump(n - first), ...);
  } else {
    out = warmup_output(n, lookback);
  }
  double* __restrict o = out.data();
  const auto put = [&](size_t i) {
    const double v = test(i);
    if constexpr (Carries) {
      if (i >= lookback) o[i - base] = v;
    } else {
      o[i - base] = v;
    }
  };
  // The bars go by in blocks walked with quick steps while the totals are
  // ready for them; a block after which a total is not clean met a value
  // that is not finite (or a sum that overflowed), and is walked again from
  // the totals it started with, step by step.
  constexpr size_t kBlock = 128;
  // A block asks the gate first when at most one bar in kSparse passes it.
  constexpr size_t kSparse = 4, kProbe = 4;
  bool sparse = false;
  for (size_t i = from; i < n;) {
    const size_t end = std::min(n, i + kBlock);
    if ((totals.ready() && ...)) {
      const std::tuple<typename Totals::Mark...> kept{totals.mark()...};
      if constexpr (kGated) {
        if (!sparse) {
          const size_t probe_end = std::min(end, i + kProbe);
          size_t passed = 0;
          for (size_t j = i; j < probe_end; ++j) passed += gate(j);
          sparse = passed * kSparse <= probe_end - i;
        }
      }
      if (!kGated || !sparse) {
        for (size_t j = i; j < end; ++j) {
          put(j);
          (totals.quick_step(), ...);
        }
      } else {
        // The output holds +0.0 already where the gate fails.
        size_t passed = 0;
        for (size_t j = i; j < end; ++j) {
          if (gate(j)) {
            ++passed;
            put(j);
          }
          (totals.quick_step(), ...);
        }
        sparse = passed * kSparse <= end - i;
      }
      if ((totals.clean() && ...)) [[likely]] {
        i = end;
        continue;
      }
      std::apply([&](const auto&... k) { (totals.restore(k), ...); }, kept);
    }
    for (; i < end; ++i) {
      put(i);
      (totals.step(), ...);
    }
  }
  if (s) [[unlikely]] {
    // A resume starts after a value; the rows it is handed may begin later.
    const bool started = s->mode == Session::Mode::Resume || n > lookback;
    Slots w;
    w.put(started ? 1.0 : 0.0);
    (totals.save(w, n), ...);
    if (w.k > w.v.size()) s->ok = false;
    if (!started) w.v.fill(0.0);
    s->out.assign(w.v.begin(), w.v.begin() + static_cast<std::ptrdiff_t>(std::min(w.k, w.v.size())));
    if (s->mode == Session::Mode::Final) out.clear();
  }
  return out;
}

// The common skeleton: NaN for the first `lookback` bars, then test(i) for
// each later bar, after which every running total is stepped whatever the
// value was.
template <class Test, class... Totals>
std::vector<double> scan(const Bars& b, size_t lookback, Test test, Totals&... totals) {
  Ungated none;
  return walk<false>(b, lookback, lookback, none, test, totals...);
}

// scan() with a gate, which may fail only where test(i) is +0.0.
template <class Gate, class Test, class... Totals>
std::vector<double> gated_scan(const Bars& b, size_t lookback, Gate gate, Test test, Totals&... totals) {
  return walk<false>(b, lookback, lookback, gate, test, totals...);
}

// v where hit holds, else +0.0, from a mask rather than a jump: left as
// `hit ? v : 0.0` the compiler turns the test's last comparison back into a
// branch, which random bars mispredict about as often as they pass it.
inline double pick(bool hit, double v) {
  std::uint64_t m = -static_cast<std::uint64_t>(hit);
  __asm__("" : "+r"(m));  // a mask the optimiser cannot see through
  return std::bit_cast<double>(m & std::bit_cast<std::uint64_t>(v));
}

// v with its sign flipped where `negate` holds, without a branch.
inline double negate_if(bool negate, double v) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) ^ (static_cast<std::uint64_t>(negate) << 63));
}

inline double by_colour(bool white) { return negate_if(!white, 100.0); }

}  // namespace tarvo::indicators::candles
