#pragma once
// A line's walk: its row-by-row state machine, written once. From one walk
// the driver below gives the batch line, the state after the last row, the
// resume that continues it over new rows, and the batch with its state from
// one pass; all four take the same steps in the same order, so they agree
// bit for bit.
//
// An example: the mean of the n values ending at each row (n at least 1),
// its sum taken afresh at the first row and once per n rows after, so that
// the rounding of values long gone does not pile up (its test, in
// tests/cpp/compute/example_walk_test.cpp, steps it against a plain loop):
//
//   struct MeanWalk {
//     std::span<const double> x;
//     std::size_t n;
//     double sum = 0.0;
//
//     std::size_t rows() const { return x.size(); }
//     std::size_t first() const { return n - 1; }
//     std::size_t reach() const { return n; }
//     std::size_t every() const { return n; }
//     auto fields() { return walk::fields(walk::real(sum)); }
//     void fresh(std::size_t b) {
//       sum = 0.0;
//       for (std::size_t k = b + 1 - n; k <= b; ++k) sum += x[k];
//     }
//     void slide(std::size_t b) { sum += x[b] - x[b - n]; }
//     double value() const { return sum / static_cast<double>(n); }
//   };
//
//   walk::batch(MeanWalk{x, n})        the line, NaN before row n - 1
//   walk::final_state(MeanWalk{x, n})  {sum, steps since it was afresh}
//   walk::run(MeanWalk{x, n})          both, from one pass
//   walk::resume(MeanWalk{y, n}, start, 0, st)
//                                      rows start.. of y, st the final state
//                                      over y's rows before start
//
// The words, each with one meaning here:
//   walk         a struct the driver steps, with the members below;
//                foo_walk(...) makes one
//   step         the driver's move of a walk to a row: fresh at the first
//                step, anchor or renew at a window walk's re-anchoring,
//                slide otherwise; to walk rows is to step a walk over them
//   row          an index into the rows the walk is handed; a position
//                counts from the series' first row (the handed rows may
//                begin later, after a trim: a resume's origin is the
//                position of its row 0)
//   state        the walk's fields as floats (ResumeState), then a window
//                walk's steps since its state was taken afresh, then its
//                more() floats
//   batch        the line over every row (walk::batch)
//   final state  the state after the last row (walk::final_state)
//   resume       the line over rows start.. and the state after them, from
//                the state after row start - 1 (walk::resume)
//   run          the batch and the final state from one pass (walk::run)
// Not walks: an average pushed a row at a time (SmaPush, pushed_state,
// sma_push_end), a batch that hands each row's value on (sma_each,
// mean_std_each), and the stretches of bars a recursion forms before it is
// finished off (in_stretches, kStretch).
//
// A walk W has
//   std::size_t rows() const    the rows it is handed
//   std::size_t first() const   the row of its first step (and value)
//   std::size_t reach() const   the rows before a resume's start its steps
//                               read
//   void fresh(std::size_t b)   row b's state from the rows alone
//   void slide(std::size_t b)   row b's state from row b - 1's
//   double value() const        the value of the row just stepped
//   auto fields()               its state, as walk::fields(...) of
//                               walk::real, count, sums, reals and inner
//                               fields (or of the fields of its parts)
// A window walk (Window) also has
//   std::size_t every() const   the window length n: the state is taken
//                               afresh once per n steps after the first,
//                               and the steps since travel in the state;
//                               an n of 0 is a window of no rows, which has
//                               no value and no state
// A walk may have (the driver's default in brackets)
//   void renew(std::size_t b)   row b's state from the rows alone at a
//                               re-anchoring, where it sums otherwise than
//                               at the first step [fresh(b)]
//   void anchor(std::size_t b)  renew(b)'s bits from row b - 1's state,
//                               where that is cheaper [renew(b)]
//   std::size_t shows() const   the row of its first value; rows before it
//                               are NaN [first()]
//   void settle()               its final state, the same floats its steps
//                               would leave, taken where that is cheaper
//                               (its parts jump to the end by their own
//                               kernels) [walk::settle: the steps from the
//                               last re-anchoring on]
//   void place(std::size_t origin, std::size_t start)
//                               told, before a resume loads its state, that
//                               row 0 stands at position origin and the
//                               first step at row start (a walk whose step
//                               or state names rows by position) [nothing]
//   std::size_t earliest() const
//                               the earliest position a resume starts at,
//                               where it is later than the step after the
//                               first (or than 0, for a seeking walk) [0]
//   std::size_t first_start() const
//                               the smallest start the live line resumes
//                               at, for which the evaluator keeps rows
//                               [earliest() for an origin-free walk, else 0]
//   std::size_t more() const, void save_more(double*) const,
//   bool load_more(const double*)
//                               (MoreFloats) floats whose count an argument
//                               sets (the last n values of a line), after
//                               the fixed part: how many, writing them,
//                               reading them (false for ones it could not
//                               hold) [none]
//   bool clean() const          for walk::batch_while_clean: nothing that
//                               needed counting entered its sums
// and may declare, as static constexpr bool ... = true,
//   kPositions        (Positions) its values are row positions
//   kOriginFree       (OriginFree) no step or state names a row by
//                     position: a resume takes its rows at origin 0, so its
//                     earliest() counts the rows handed
//   kFillsFirst       (FillsFirst) its state stands before its first step
//                     (a window that fills from row 0, a state over every
//                     prefix): its final state over the rows before the
//                     first step is the walk as made, read from no row, and
//                     a resume from such a state has every row from 0
//                     handed (its reach covers them) and walks them as the
//                     batch does, taking its state afresh at the first step
//   kStateBeforeFirst (StateBeforeFirst) its state stands before its first
//                     step, and its steps go on through the rows before it
//                     (stages that wait, as made, for rows enough to step):
//                     its final state over rows that end before the first
//                     step, or over none, is the walk as made, and a resume
//                     from it steps on from the first step; a walk that
//                     never steps (first() the largest count) has no state
//   kSeeks            (Seeking) its first step depends on its rows (a seed
//                     found among them): first() finds the seed, a scan it
//                     makes once; a state is taken after the first step, so
//                     a resume only slides and never asks first(), and its
//                     rows may begin after the seed or be too few to find it
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "compute/kernels/resume.hpp"
#include "compute/kernels/saturating.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_extreme.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::kernels::walk {

// The fields of a state. Each says how many floats it takes and how it
// writes and reads them; a read declines what the walk could not hold.

// Any float.
struct Real {
  double& v;
  static constexpr std::size_t kFloats = 1;
  void save(double* o) const { *o = v; }
  bool load(const double* in) const {
    v = *in;
    return true;
  }
};
inline Real real(double& v) { return {v}; }

// A count from 0 to most.
struct Count {
  std::size_t& v;
  std::size_t most;
  static constexpr std::size_t kFloats = 1;
  void save(double* o) const { *o = static_cast<double>(v); }
  bool load(const double* in) const {
    const auto c = count_slot(*in, most);
    if (!c) return false;
    v = *c;
    return true;
  }
};
inline Count count(std::size_t& v, std::size_t most) { return {v, most}; }

// K running sums over windows of n values, each as its finite sum and its
// NaN, +inf and -inf counts.
template <std::size_t K>
struct Sums {
  RunningSum* s;
  std::size_t n;
  static constexpr std::size_t kFloats = RunningSum::kFloats * K;
  void save(double* o) const {
    for (std::size_t k = 0; k < K; ++k) o = s[k].save(o);
  }
  bool load(const double* in) const {
    for (std::size_t k = 0; k < K; ++k)
      if (!s[k].load(in + RunningSum::kFloats * k, n)) return false;
    return true;
  }
};
inline Sums<1> sums(RunningSum& s, std::size_t n) { return {&s, n}; }
template <std::size_t K>
Sums<K> sums(std::array<RunningSum, K>& s, std::size_t n) {
  return {s.data(), n};
}

// A fixed number of floats, any of them.
template <std::size_t N>
struct Reals {
  std::array<double, N>& v;
  static constexpr std::size_t kFloats = N;
  void save(double* o) const {
    for (std::size_t k = 0; k < N; ++k) o[k] = v[k];
  }
  bool load(const double* in) const {
    for (std::size_t k = 0; k < N; ++k) v[k] = in[k];
    return true;
  }
};
template <std::size_t N>
Reals<N> reals(std::array<double, N>& v) {
  return {v};
}

// The fields in the order the state lists them (a Layout is itself a field,
// so a walk may list the fields of the parts it is made of).
template <class... F>
struct Layout {
  std::tuple<F...> f;
  static constexpr std::size_t kFloats = (F::kFloats + ... + 0);
  void save(double* o) const {
    std::apply([&](const auto&... x) { ((x.save(o), o += x.kFloats), ...); }, f);
  }
  bool load(const double* in) const {
    return std::apply([&](const auto&... x) { return ((x.load(in) && ((in += x.kFloats), true)) && ...); }, f);
  }
};
template <class... F>
Layout<F...> fields(F... f) {
  return {{f...}};
}

// The concepts of the members and markers the list at the top names.
template <class W>
concept Window = requires(const W& w) { w.every(); };
template <class W>
concept MoreFloats = requires(const W& w, double* o) {
  w.more();
  w.save_more(o);
};
template <class W>
concept Positions = requires { requires W::kPositions; };
template <class W>
concept OriginFree = requires { requires W::kOriginFree; };
template <class W>
concept FillsFirst = requires { requires W::kFillsFirst; };
template <class W>
concept StateBeforeFirst = requires { requires W::kStateBeforeFirst; };
template <class W>
concept Seeking = requires { requires W::kSeeks; };

// The floats of W's fixed state: its fields, then for a window walk the
// steps since its state was last taken afresh.
template <class W>
inline constexpr std::size_t kFloats = decltype(std::declval<W&>().fields())::kFloats + (Window<W> ? 1 : 0);

// The optional members, or their defaults.
template <class W>
std::size_t shows(const W& w) {
  if constexpr (requires { w.shows(); }) return w.shows();
  else return w.first();
}
template <class W>
void place(W& w, std::size_t origin, std::size_t start) {
  if constexpr (requires { w.place(origin, start); }) w.place(origin, start);
}
template <class W>
std::size_t earliest(const W& w) {
  if constexpr (requires { w.earliest(); }) return w.earliest();
  else return 0;
}
template <class W>
std::size_t first_start(const W& w) {
  if constexpr (requires { w.first_start(); }) return w.first_start();
  else if constexpr (OriginFree<W>) return earliest(w);
  else return 0;
}

// The first of len rows whose value at(row) is not NaN, or len.
template <class At>
std::size_t first_present(const At& at, std::size_t len) {
  std::size_t k = 0;
  while (k < len && std::isnan(at(k))) ++k;
  return k;
}

// A state from its floats, with room for the slot the indicator table adds.
template <std::size_t N>
ResumeState state_of(const std::array<double, N>& a) {
  ResumeState st;
  st.reserve(N + 1);
  st.assign(a.begin(), a.end());
  return st;
}

// A walk and the steps since its state was last taken afresh.
template <class W>
struct Driven {
  W w;
  std::size_t steps = 0;

  // False for a window of no rows: such a line has no value and no state.
  bool valid() const {
    if constexpr (Window<W>) return w.every() != 0;
    else return true;
  }
  // Row b at position pos >= first: the state afresh at the first step and
  // once per window length of steps after it, a slide otherwise.
  void step(std::size_t b, std::size_t pos) {
    if (pos == w.first()) {
      steps = 0;
      w.fresh(b);
      return;
    }
    if constexpr (Window<W>) {
      if (++steps == w.every()) {
        steps = 0;
        re_anchor(b);
        return;
      }
    }
    w.slide(b);
  }
  void re_anchor(std::size_t b) {
    if constexpr (requires { w.anchor(b); }) w.anchor(b);
    else renew(b);
  }
  void renew(std::size_t b) {
    if constexpr (requires { w.renew(b); }) w.renew(b);
    else w.fresh(b);
  }
  static constexpr std::size_t kFloats = walk::kFloats<W>;
  void save(double* o) const {
    // fields() names the members; saving writes none of them.
    const_cast<W&>(w).fields().save(o);
    if constexpr (Window<W>) o[kFloats - 1] = static_cast<double>(steps);
    if constexpr (MoreFloats<W>) w.save_more(o + kFloats);
  }
  bool load(const double* in) {
    if (!w.fields().load(in)) return false;
    if constexpr (Window<W>) {
      const auto s = count_slot(in[kFloats - 1], w.every() - 1);
      if (!s) return false;
      steps = *s;
    }
    if constexpr (MoreFloats<W>) return w.load_more(in + kFloats);
    return true;
  }
  // The state written to st's storage (room left for one float more).
  void state_into(ResumeState& st) const {
    const std::size_t size = kFloats + more_floats();
    st.reserve(size + 1);
    st.resize(size);
    save(st.data());
  }
  std::size_t more_floats() const {
    if constexpr (MoreFloats<W>) return w.more();
    else return 0;
  }
  // Whether a state of `size` floats is long enough to load.
  bool fits(std::size_t size) const {
    if constexpr (MoreFloats<W>) return size >= kFloats && size - kFloats >= w.more();
    else return size >= kFloats;
  }
  ResumeState state() const {
    if constexpr (MoreFloats<W>) {
      ResumeState st;
      state_into(st);
      return st;
    } else {
      std::array<double, kFloats> a;
      save(a.data());
      return state_of(a);
    }
  }
};

// The state after len rows without a walk over all of them: from the last
// row whose state was taken afresh, the slides after it. Before the first
// step the state is left as it is.
template <class W>
void settle(Driven<W>& d, std::size_t len) {
  const std::size_t first = d.w.first();
  if (len == 0 || len - 1 < first) return;
  std::size_t anchor = first;
  if constexpr (Window<W>) {
    const std::size_t since = len - 1 - first, n = d.w.every();
    anchor = first + since / n * n;
    d.steps = since % n;
  }
  if (anchor == first) d.w.fresh(anchor);
  else d.renew(anchor);
  for (std::size_t b = anchor + 1; b < len; ++b) d.w.slide(b);
}

// Row b at position pos: the walk's value, NaN before it shows one.
template <class W>
double advance(Driven<W>& d, std::size_t b, std::size_t pos) {
  if (pos < d.w.first()) return kNaN;
  d.step(b, pos);
  return pos < shows(d.w) ? kNaN : d.w.value();
}

inline double as_is(double v) { return v; }

// The walk over rows 0..len: each row's value, post(value), into o (NaN
// before the walk shows one).
template <class W, class Post, class End>
void walk_rows(Driven<W> d, std::size_t len, double* __restrict o, Post&& post, End&& end) {
  const std::size_t first = d.w.first(), from = shows(d.w);
  for (std::size_t b = 0; b < len && b < first; ++b) o[b] = kNaN;
  if (first < len) {
    d.steps = 0;
    d.w.fresh(first);
    o[first] = first < from ? kNaN : post(d.w.value());
    std::size_t b = first + 1;
    if constexpr (Window<W>) {
      // The slides between two fresh states carry no test: those before the
      // walk shows a value apart from those after.
      const std::size_t n = d.w.every();
      for (std::size_t a = first + n; b < len; a += n) {
        const std::size_t end = a < len ? a : len;
        for (const std::size_t hidden = from < end ? from : end; b < hidden; ++b) {
          d.w.slide(b);
          o[b] = kNaN;
        }
        for (; b < end; ++b) {
          d.w.slide(b);
          o[b] = post(d.w.value());
        }
        d.steps = end - (a - n) - 1;
        if (b < len) {
          d.steps = 0;
          d.re_anchor(b);
          o[b] = b < from ? kNaN : post(d.w.value());
          ++b;
        }
      }
    } else {
      for (; b < len; ++b) {
        d.w.slide(b);
        o[b] = b < from ? kNaN : post(d.w.value());
      }
    }
  }
  // The walk ends here: end(d) takes what it needs of it (its state saved
  // to floats, not to a fresh allocation, so that the walk's floats are not
  // live across a call, which would keep them out of registers above).
  end(std::as_const(d));
}

// walk_rows, the walk copied whole in the pass at each of `count` rows
// (ascending, each past the first step): at[k] the walk after the rows
// before rows[k]. The loops are bound by the next such row, and a copy is
// no call and takes no reference to the walk's members (as saving its
// fields would, which keeps them in memory for the whole pass), so that its
// floats stay in registers between two copies; the states are written from
// the copies after the pass.
template <class W, class Post, class End>
void walk_rows_copied(Driven<W> d, std::size_t len, double* __restrict o, Post&& post, End&& end,
                      const std::size_t* rows, std::size_t count, Driven<W>* at) {
  const std::size_t first = d.w.first(), from = shows(d.w);
  std::size_t stop = count ? rows[0] : kNoRow, kept = 0;
  for (std::size_t b = 0; b < len && b < first; ++b) o[b] = kNaN;
  if (first < len) {
    d.steps = 0;
    d.w.fresh(first);
    o[first] = first < from ? kNaN : post(d.w.value());
    std::size_t b = first + 1;
// The walk stepped through row b - 1, copied where b is the next row.
#define TARVO_WALK_COPY_AT(b)                                                  \
  if ((b) == stop) {                                                           \
    at[kept] = d;                                                              \
    if constexpr (Window<W>) at[kept].steps = ((b) - 1 - first) % d.w.every(); \
    stop = ++kept < count ? rows[kept] : kNoRow;                               \
  }
    TARVO_WALK_COPY_AT(b)
    if constexpr (Window<W>) {
      const std::size_t n = d.w.every();
      for (std::size_t a = first + n; b < len; a += n) {
        const std::size_t end = a < len ? a : len;
        for (const std::size_t hidden = from < end ? from : end; b < hidden;) {
          for (const std::size_t to = stop < hidden ? stop : hidden; b < to; ++b) {
            d.w.slide(b);
            o[b] = kNaN;
          }
          TARVO_WALK_COPY_AT(b)
        }
        while (b < end) {
          for (const std::size_t to = stop < end ? stop : end; b < to; ++b) {
            d.w.slide(b);
            o[b] = post(d.w.value());
          }
          TARVO_WALK_COPY_AT(b)
        }
        d.steps = end - (a - n) - 1;
        if (b < len) {
          d.steps = 0;
          d.re_anchor(b);
          o[b] = b < from ? kNaN : post(d.w.value());
          ++b;
          TARVO_WALK_COPY_AT(b)
        }
      }
    } else {
      while (b < len) {
        const std::size_t to = stop < len ? stop : len;
        for (const std::size_t hidden = from < to ? from : to; b < hidden; ++b) {
          d.w.slide(b);
          o[b] = kNaN;
        }
        for (; b < to; ++b) {
          d.w.slide(b);
          o[b] = post(d.w.value());
        }
        TARVO_WALK_COPY_AT(b)
      }
    }
#undef TARVO_WALK_COPY_AT
  }
  end(std::as_const(d));
}
inline constexpr auto kNoEnd = [](const auto&) {};

// The resume of a filling walk from a state before its first step (loaded
// into d): every row from 0 walked, those from start on kept.
template <class W, class Post>
ResumeResult refill(Driven<W> d, std::size_t start, std::size_t origin, Post&& post) {
  const std::size_t len = d.w.rows();
  if (origin != 0) return std::nullopt;
  std::vector<double> all = nan_vector(len);
  std::optional<ResumeState> st;
  if (len <= d.w.first()) st = d.state();
  else walk_rows(std::move(d), len, all.data(), post, [&st](const Driven<W>& e) { st = e.state(); });
  return Resumed{std::vector<double>(all.begin() + static_cast<std::ptrdiff_t>(start), all.end()), std::move(*st)};
}

// The batch line.
template <class W, class Post = double (*)(double)>
std::vector<double> batch(W w, Post&& post = as_is) {
  const std::size_t len = w.rows();
  std::vector<double> out = nan_vector(len);
  Driven<W> d{std::move(w)};
  if (d.valid()) walk_rows(std::move(d), len, out.data(), post, kNoEnd);
  return out;
}

// The state after the last row (see settle); none before the first step,
// where a line has no value yet (but for a walk with a state before it).
template <class W>
std::optional<ResumeState> final_state(W w) {
  const std::size_t len = w.rows();
  Driven<W> d{std::move(w)};
  if (!d.valid()) return std::nullopt;
  if constexpr (StateBeforeFirst<W>) {
    if (d.w.first() == std::numeric_limits<std::size_t>::max()) return std::nullopt;
  } else if (len <= d.w.first()) {
    if constexpr (FillsFirst<W>) return d.state();
    return std::nullopt;
  }
  if constexpr (requires { d.w.settle(); }) d.w.settle();
  else settle(d, len);
  return d.state();
}

// The walk's values over its rows into o, apart from the caller's own walk
// (which then keeps its registers).
template <class W>
[[gnu::noinline]] void rewalk(W w, double* o) {
  const std::size_t len = w.rows();
  walk_rows(Driven<W>{std::move(w)}, len, o, as_is, kNoEnd);
}

// The batch line over out_len rows (the walk's, and NaN past them) from
// `plain`, a walk that counts nothing, while it ends clean() (nothing that
// needed counting entered its sums); else from `counted`, the same walk with
// its counts.
template <class Plain, class Counted>
std::vector<double> batch_while_clean(Plain plain, Counted counted, std::size_t out_len) {
  std::vector<double> out = nan_vector(out_len);
  Driven<Plain> d{std::move(plain)};
  if (!d.valid()) return out;
  const std::size_t len = d.w.rows();
  bool clean = true;
  walk_rows(std::move(d), len, out.data(), as_is, [&clean](const Driven<Plain>& e) { clean = e.w.clean(); });
  if (!clean) rewalk(std::move(counted), out.data());
  return out;
}

// Whether a run of W hands out its states along its rows (a walk copied
// whole, as the pass takes it; one that owns storage is not).
template <class W>
inline constexpr bool kCopiedAlong = std::is_trivially_copyable_v<Driven<W>>;

// The batch line with the state after its last row, from one pass.
template <class W, class Post = double (*)(double)>
BatchState run(W w, Post&& post = as_is) {
  const std::size_t len = w.rows();
  std::vector<double> out = nan_vector(len);
  Driven<W> d{std::move(w)};
  if (!d.valid() || len <= d.w.first()) {
    std::optional<ResumeState> st;
    if constexpr (FillsFirst<W>)
      if (d.valid()) st = d.state();
    if (d.valid()) walk_rows(std::move(d), len, out.data(), post, kNoEnd);
    return {std::move(out), std::move(st)};
  }
  if constexpr (MoreFloats<W>) {
    std::optional<ResumeState> st;
    walk_rows(std::move(d), len, out.data(), post, [&st](const Driven<W>& e) { st = e.state(); });
    return {std::move(out), std::move(st)};
  } else {
    std::array<double, Driven<W>::kFloats> a;
    walk_rows(std::move(d), len, out.data(), post, [&a](const Driven<W>& e) { e.save(a.data()); });
    return {std::move(out), state_of(a)};
  }
}

// run's pass with the walk copied after each of `rows` (ascending, each
// past its first step and before len: walk_rows_copied): the line, the
// final state, and each copy, whose state is the final state over the rows
// before it. Apart from run's own pass, whose walk no copy then reads.
template <class W>
struct CopiedRun {
  BatchState run;
  std::vector<Driven<W>> copies;
};
template <class W, class Post>
CopiedRun<W> run_copied(W w, std::span<const std::size_t> rows, Post&& post) {
  const std::size_t len = w.rows();
  std::vector<double> out = nan_vector(len);
  std::vector<Driven<W>> copies(rows.size(), Driven<W>{w});
  Driven<W> d{std::move(w)};
  std::optional<ResumeState> st;
  if constexpr (MoreFloats<W>) {
    walk_rows_copied(std::move(d), len, out.data(), post, [&st](const Driven<W>& e) { st = e.state(); },
                     rows.data(), rows.size(), copies.data());
  } else {
    std::array<double, Driven<W>::kFloats> a;
    walk_rows_copied(std::move(d), len, out.data(), post, [&a](const Driven<W>& e) { e.save(a.data()); },
                     rows.data(), rows.size(), copies.data());
    st = state_of(a);
  }
  return {{std::move(out), std::move(st)}, std::move(copies)};
}

// run's pass where a first read asks for states along the rows: the walk
// copied at the rows `along` keeps them at (run_copied), each copy's state
// offered after the pass.
template <class W, class Post>
BatchState run_along(W w, StatesAlong* along, Post&& post) {
  const std::size_t len = w.rows();
  // No step to keep a state after: run's pass.
  if (!Driven<W>{w}.valid() || len <= w.first()) return run(std::move(w), post);
  const std::vector<std::size_t> rows = along->rows(w.first() + 1, len);
  auto r = run_copied(std::move(w), rows, post);
  for (std::size_t k = 0; k < rows.size(); ++k)
    along->offer(rows[k], [&](ResumeState& spare) {
      r.copies[k].state_into(spare);
      return true;
    });
  return std::move(r.run);
}

// run, or where a first read asks for states along the rows
// (asked_states), run_along: for a line's run whose sweep row says it hands
// them out. The check within the function of a pass moves its code enough to
// cost some walks a few percent unasked (a line may instead check the
// request in a function of its own and call run and run_along each built
// apart), so run itself does not make it.
template <class W, class Post = double (*)(double)>
BatchState asked_run(W w, Post&& post = as_is) {
  if constexpr (kCopiedAlong<W>)
    if (StatesAlong* along = asked_states()) return run_along(std::move(w), along, post);
  return run(std::move(w), post);
}

// The slides of a walk without re-anchoring over rows from..to - 1, each
// row's value into o (NaN before the walk shows one): the body of a line's
// stretch function for run_in_stretches.
template <class W>
void slide_stretch(Driven<W>& d, std::size_t from, std::size_t to, double* __restrict o) {
  static_assert(!Window<W>);
  const std::size_t show = shows(d.w), hidden = show < from ? from : show < to ? show : to;
  std::size_t b = from;
  for (; b < hidden; ++b) {
    d.w.slide(b);
    o[b] = kNaN;
  }
  for (; b < to; ++b) {
    d.w.slide(b);
    o[b] = d.w.value();
  }
}

// Defines `name`, a line's stretch for run_in_stretches over walk W: a
// function of its own, not inlined (the walk's floats stay in registers
// within it), built with `attrs` as the line's run is. A macro, as a
// template cannot carry the clones' attribute.
#define TARVO_WALK_STRETCH(attrs, name, W)                                                                         \
  [[gnu::noinline]] attrs ::tarvo::kernels::walk::Driven<W> name(::tarvo::kernels::walk::Driven<W> d, std::size_t from, \
                                                                 std::size_t to, double* __restrict o) {          \
    ::tarvo::kernels::walk::slide_stretch(d, from, to, o);                                                       \
    return d;                                                                                                    \
  }

// run's pass where a first read asks for states along the rows, for a walk
// without re-anchoring: the rows between two kept states stepped by
// stretch(d, from, to, o), a function of the line's own built as the hot
// kernels are and apart from this one (slide_stretch, the walk taken and
// handed back by value, so its floats stay in registers within), each state
// offered as its stretch ends.
template <class W, class Stretch>
BatchState run_in_stretches(W w, StatesAlong* along, Stretch&& stretch) {
  static_assert(!Window<W>);
  const std::size_t len = w.rows();
  Driven<W> d{std::move(w)};
  if (!d.valid() || len <= d.w.first()) return run(std::move(d.w));
  std::vector<double> out = nan_vector(len);
  const std::size_t first = d.w.first();
  d.w.fresh(first);
  out[first] = first < shows(d.w) ? kNaN : d.w.value();
  for (std::size_t b = first + 1;;) {
    if (b < len)
      along->offer(b, [&d](ResumeState& st) {
        d.state_into(st);
        return true;
      });
    if (b >= len) break;
    const std::size_t next = along->next(), to = next <= b ? b + 1 : next < len ? next : len;
    d = stretch(std::move(d), b, to, out.data());
    b = to;
  }
  return {std::move(out), d.state()};
}

// A seeking walk's slides over rows start..len - 1, post(value) on each.
template <class W, class Post>
std::vector<double> slides(Driven<W>& d, std::size_t start, std::size_t len, Post&& post) {
  std::vector<double> out(len - start);
  for (std::size_t b = start; b < len; ++b) {
    d.w.slide(b);
    out[b - start] = post(d.w.value());
  }
  return out;
}

// The walk continued from a state over rows start.. of its rows, whose row
// 0 is at position origin (0 for an origin-free walk, whatever it is told);
// post(value) on every value. Declines for a window of no rows, a start
// beyond the length, a state the walk could not hold, a start at or before
// the first step (no state precedes it), or rows before start it must read
// that are not handed.
// `spare`, if given, takes the new state in its storage (see
// indicators::ResumeAt): it may be `state`, which is read in full first.
template <class W, class Post = double (*)(double)>
ResumeResult resume_driven(Driven<W>& d, std::size_t start, std::size_t origin, const ResumeState& state,
                           Post&& post = as_is, ResumeState* spare = nullptr) {
  if constexpr (OriginFree<W>) origin = 0;
  const std::size_t len = d.w.rows();
  if (!d.valid() || start > len || !d.fits(state.size()) ||
      origin > std::numeric_limits<std::size_t>::max() - len)
    return std::nullopt;
  if constexpr (StateBeforeFirst<W>)
    if (d.w.first() == std::numeric_limits<std::size_t>::max()) return std::nullopt;
  place(d.w, origin, start);
  if (!d.load(state.data())) return std::nullopt;
  const std::size_t reach = d.w.reach(), at = origin + start;
  if (at < earliest(d.w) || start < (reach < at ? reach : at)) return std::nullopt;
  auto next = [&d, spare] {
    if (!spare) return d.state();
    d.state_into(*spare);
    return std::move(*spare);
  };
  if constexpr (Seeking<W>) {
    std::vector<double> out = slides(d, start, len, post);
    return Resumed{std::move(out), next()};
  }
  if constexpr (FillsFirst<W>)
    if (at <= d.w.first()) return refill(std::move(d), start, origin, post);
  if constexpr (!StateBeforeFirst<W>)
    if (at <= d.w.first()) return std::nullopt;
  std::vector<double> out(len - start);
  for (std::size_t b = start; b < len; ++b) {
    const std::size_t pos = origin + b;
    const double v = advance(d, b, pos);
    out[b - start] = pos < shows(d.w) ? kNaN : post(v);
  }
  return Resumed{std::move(out), next()};
}
template <class W, class Post = double (*)(double)>
ResumeResult resume(W w, std::size_t start, std::size_t origin, const ResumeState& state, Post&& post = as_is) {
  Driven<W> d{std::move(w)};
  return resume_driven(d, start, origin, state, post);
}

// resume over the walk make() gives, built as the hot kernels are (both
// builds, the loader picking one; the walk made inside, so its setup is
// inlined with its steps): the indicator table resumes every walked line
// this way, in the live loop, where the baseline build's calls of fma cost
// a tenth more.
template <class Make>
TARVO_CLONES ResumeResult built_resume(Make make, std::size_t start, std::size_t origin, const ResumeState& state,
                                       ResumeState* spare = nullptr) {
  // Made in place: a live bar resumes once, and a walk of parts costs more
  // to move than to step.
  Driven<decltype(make())> d{make()};
  return resume_driven(d, start, origin, state, as_is, spare);
}

// A walk within a line's walk, on its own schedule: the inner walk's state
// and the steps since its own last anchoring.
template <class W>
struct Inner {
  Driven<W> d;
  // The state after row b from the rows alone.
  void settle(std::size_t b) { walk::settle(d, b + 1); }
  // Row b from row b - 1's state, b past the inner walk's first step.
  void next(std::size_t b) {
    if constexpr (Window<W>) {
      if (++d.steps == d.w.every()) {
        d.steps = 0;
        d.re_anchor(b);
        return;
      }
    }
    d.w.slide(b);
  }
  const W& operator*() const { return d.w; }
};

// An inner walk as a field of the outer walk's state.
template <class W>
struct InnerField {
  Driven<W>& d;
  static constexpr std::size_t kFloats = Driven<W>::kFloats;
  void save(double* o) const { d.save(o); }
  bool load(const double* in) const { return d.load(in); }
};
template <class W>
InnerField<W> inner(Inner<W>& i) {
  return {i.d};
}

// The order in which a running window sum takes a row's value in and the
// leaving row's value out; each line keeps the order its batch kernel has.
enum class Order : std::uint8_t {
  LeaveFirst,  // (sum - leaving) + entering
  EnterFirst,  // (sum + entering) - leaving
};

// K running sums over a window of n rows of per-row terms (terms(i), an
// array of K values for row i), the values that are not finite counted
// apart. Taken afresh, a window is summed in row order from 0; moved on, it
// takes the entering and leaving terms in the line's order. Moved on from a
// fresh window, it forms the next fresh sums beside the running ones (the
// same additions in the same order), so a re-anchoring n rows later costs
// no second pass over the window; loaded from a state, it sums its first
// such window afresh.
//
// Without Counts (a batch while every term is finite), every term is taken
// as it is: the same additions on finite terms. A term that is not finite,
// once it entered the sums, keeps them so up to the next re-anchoring, which
// notes it before it takes the formed sums, so it shows at the end (clean()
// false) and the batch takes the sums with their counts
// (walk::batch_while_clean).
template <std::size_t K, Order O = Order::EnterFirst, bool Counts = true>
struct WindowSums {
  std::size_t n;
  std::array<RunningSum, K> w{};
  std::array<double, K> formed{};
  std::size_t forming = n;  // rows summed into formed; n while none are
  bool finite_so_far = true;  // without Counts: the sums at every re-anchoring

  template <class Terms>
  void fresh(std::size_t b, Terms&& terms) {
    w = {};
    for (std::size_t j = b + 1 - n; j <= b; ++j) {
      const auto t = terms(j);
      for (std::size_t k = 0; k < K; ++k) {
        if constexpr (Counts) w[k].add(t[k]);
        else w[k].sum += t[k];
      }
    }
    formed = {};
    forming = 0;
  }
  template <class Terms>
  void slide(std::size_t b, Terms&& terms) {
    const auto f = move(b, terms);
    // Without Counts the sums are stepped from their first row alone, and
    // no more than n - 1 rows come between two re-anchorings.
    if (!Counts || forming < n) {
      for (std::size_t k = 0; k < K; ++k) formed[k] += f[k];
      ++forming;
    }
  }
  // fresh(b, terms)'s bits, from row b - 1's sums where they were formed.
  template <class Terms>
  void anchor(std::size_t b, Terms&& terms) {
    if constexpr (!Counts)
      for (std::size_t k = 0; k < K; ++k) finite_so_far = finite_so_far & std::isfinite(w[k].sum);
    if (forming != n - 1) return fresh(b, terms);
    const auto f = move(b, terms);
    for (std::size_t k = 0; k < K; ++k) w[k].sum = formed[k] + f[k];
    formed = {};
    forming = 0;
  }
  // Without Counts: nothing that needed counting entered the sums.
  bool clean() const {
    bool c = finite_so_far;
    for (std::size_t k = 0; k < K; ++k) c = c & std::isfinite(w[k].sum);
    return c;
  }

 private:
  // The window moved on to row b; the entering terms as the finite sums
  // took them (0 for one counted apart).
  template <class Terms>
  std::array<double, K> move(std::size_t b, Terms&& terms) {
    const auto in = terms(b), out = terms(b - n);
    std::array<double, K> f{};
    for (std::size_t k = 0; k < K; ++k) {
      if constexpr (!Counts) {
        if constexpr (O == Order::EnterFirst) w[k].sum = (w[k].sum + in[k]) - out[k];
        else w[k].sum = (w[k].sum - out[k]) + in[k];
        f[k] = in[k];
      } else if constexpr (O == Order::EnterFirst) {
        f[k] = w[k].enter(in[k]);
        w[k].leave(out[k]);
      } else {
        w[k].remove(out[k]);
        w[k].add(in[k]);
        f[k] = std::isfinite(in[k]) ? in[k] : 0.0;
      }
    }
    return f;
  }
};

// The walk of a line of K window sums (WindowSums): put(sums) gives the
// row's value from them, over `rows` rows. The first output stands at
// position `at`, and the terms of a window reach `reach` rows back from its
// last. Without Counts, the sums' batch form (WindowSums): put then reads
// the finite sums alone.
template <std::size_t K, class Terms, class Put, Order O = Order::EnterFirst, bool Counts = true>
struct SumsWalk {
  Terms terms;
  Put put;
  std::size_t len, at, rows_read;
  WindowSums<K, O, Counts> s;

  std::size_t rows() const { return len; }
  std::size_t first() const { return at; }
  std::size_t every() const { return s.n; }
  std::size_t reach() const { return rows_read; }
  double value() const { return put(s.w); }
  auto fields() { return walk::fields(sums(s.w, s.n)); }
  void fresh(std::size_t b) { s.fresh(b, terms); }
  void slide(std::size_t b) { s.slide(b, terms); }
  void anchor(std::size_t b) { s.anchor(b, terms); }
  bool clean() const { return s.clean(); }
};

template <std::size_t K, Order O = Order::EnterFirst, bool Counts = true, class Terms, class Put>
SumsWalk<K, Terms, Put, O, Counts> sums_walk(Terms terms, Put put, std::size_t rows, std::size_t n, std::size_t at,
                                             std::size_t reach) {
  return {std::move(terms), std::move(put), rows, at, reach, WindowSums<K, O, Counts>{n}};
}

// A tracked window extreme E (a kernels::WindowExtreme), for the walks that
// keep one by its row (the Aroon lines, the extremes' index lines, Williams
// %R), as two state slots: its row's position in the series (the index in
// the rows handed plus the position of the first of them), then its value. A
// position that is not a whole row among the rows handed is not trusted: the
// next step scans its window again, as it does once the extreme has left it,
// and until then the slot keeps what it held.
template <class E>
struct Extreme {
  E e;
  double held = kNaN;  // the position slot as loaded
};
template <class E>
struct ExtremeField {
  Extreme<E>& x;
  std::size_t origin, rows;
  static constexpr std::size_t kFloats = 2;
  void save(double* o) const {
    o[0] = x.e.pos == E::none ? x.held : static_cast<double>(origin + x.e.pos);
    o[1] = x.e.value;
  }
  bool load(const double* in) const {
    const double at = in[0], from = static_cast<double>(origin);
    x.held = at;
    x.e.pos = E::none;
    if (at >= from && at - from < static_cast<double>(rows) && at == std::floor(at))
      x.e.pos = static_cast<std::size_t>(at - from);
    x.e.value = in[1];
    return true;
  }
};

}  // namespace tarvo::kernels::walk
