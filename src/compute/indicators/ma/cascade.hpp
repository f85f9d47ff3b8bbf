#pragma once
// Cascaded exponential averages (dema, tema, Tillson's t3) and the
// triangular average.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/averages.hpp"
#include "compute/kernels/resume.hpp"
#include "compute/kernels/saturating.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_sum.hpp"
#include "compute/indicators/ma/walks.hpp"

namespace tarvo::indicators::ma {

using kernels::ResumeResult;
using kernels::ResumeState;

// 2 e1 - e2 (its walk: dema_walk, walks.hpp). State: [e1, e2]. The runs
// hand their states along the rows to `along` where given.
std::vector<double> dema(std::span<const double> values, std::size_t n);
kernels::BatchState dema_run(std::span<const double> values, std::size_t n, kernels::StatesAlong* along = nullptr);

// (3 e1 - 3 e2) + e3. State: [e1, e2, e3], also the state of trix.
std::vector<double> tema(std::span<const double> values, std::size_t n);
std::optional<ResumeState> tema_final_state(std::span<const double> values, std::size_t n);
kernels::BatchState tema_run(std::span<const double> values, std::size_t n, kernels::StatesAlong* along = nullptr);

// Six stages combined with volume factor v (its walk: t3_walk, walks.hpp).
// State: [e1, ..., e6].
std::vector<double> t3(std::span<const double> values, std::size_t n, double v);
kernels::BatchState t3_run(std::span<const double> values, std::size_t n, double v,
                           kernels::StatesAlong* along = nullptr);

// The runs above with their states along the rows laid out as the typed
// average's part of type code `code` (ma::TypedWalk's state: the code, then
// each stage's count and value, a lost chain NaN in every stage), for the
// typed average's run: code DEMA, TEMA or (any other) T3.
kernels::BatchState typed_cascade_run(std::span<const double> values, std::size_t n, std::uint64_t code,
                                      kernels::StatesAlong* along);
// The same run with its stages after each of the rows `at` (ascending) into
// `stages`, the chain's K a row (its walk's state there, as the typed part
// adopts it; NaN for a row before the chain's seed, cascade_seed, whose
// state is not the stages); its final state as the walk's.
kernels::BatchState typed_cascade_run_at(std::span<const double> values, std::size_t n, std::uint64_t code,
                                         std::span<const std::size_t> at, std::vector<double>& stages);
std::size_t cascade_seed(std::span<const double> values, std::size_t n, std::uint64_t code);

// Average over m2 = n/2 + 1 bars of averages over m1 = n - n/2 bars: the
// simple average of the simple average, each with its own first output and
// anchors, and each counting the values that are not finite apart, so a
// window recovers once they have left it.
std::vector<double> trima(std::span<const double> values, std::size_t n);

// The triangular average bar by bar: the first average's walk, the second's
// over the first's values, and those values by row in a ring of m2 + 1 (the
// rows the second reads). Its slots are the typed average's state for the
// triangular type (ma::TypedAverage); the line walks as TrimaLineWalk.
struct TrimaWalk {
  std::size_t n, m1 = n - n / 2, m2 = n / 2 + 1;
  kernels::SmaPush first{m1}, second{m2};
  std::vector<double> ring = std::vector<double>(m2 + 1, kernels::kNaN);
  static constexpr std::size_t kFixed = 2 * kernels::SmaPush::kFloats;

  template <class At>
  double push(std::size_t r, At&& at) {
    ring[r % (m2 + 1)] = first.push(r, at);
    return second.push(r, [this](std::size_t k) { return ring[k % (m2 + 1)]; });
  }
  std::size_t floats() const { return floats_of(n); }
  // floats() of a walk of period n, without making one; and of the walks of
  // periods lo..hi together, saturating (huge periods).
  static constexpr std::size_t floats_of(std::size_t n) { return kFixed + n / 2 + 2; }
  static constexpr std::size_t floats_over(std::size_t lo, std::size_t hi) {
    if (lo > hi) return 0;
    // The sum of p / 2 over p = 0..m: ((m + 1) / 2) (m / 2).
    using Wide = unsigned __int128;
    const auto halves = [](std::size_t m) { return Wide{(m - m / 2)} * Wide{m / 2}; };
    const Wide sum = (Wide{hi - lo} + 1) * (kFixed + 2) + halves(hi) - (lo == 0 ? 0 : halves(lo - 1));
    return kernels::sat::narrow(sum);
  }
  void save(double* o) const {
    first.save(o);
    second.save(o + kernels::SmaPush::kFloats);
    std::copy(ring.begin(), ring.end(), o + kFixed);
  }
  bool load(const double* in, std::size_t row) {
    if (!first.load(in, row) || !second.load(in + kernels::SmaPush::kFloats, row)) return false;
    std::copy(in + kFixed, in + kFixed + m2 + 1, ring.begin());
    return true;
  }
};
// The triangular line's walk over rows whose first holds a value (the
// present tail the table hands it). The first average is a window sum on
// the driver's schedule: first valued at row m1 - 1, taken afresh every m1
// rows. The second walks its values as SmaPush does (its own first row with
// a value, its own anchors), reading the last m2 + 1 of them from a ring.
// State: the first sum [finite sum, NaN, +inf and -inf counts], the second's
// six SmaPush slots, the first's steps since its anchor, then the first
// averages of the last m2 + 1 rows, oldest first.
// Its renew reads the last 2 n rows (trima_walk_from's), and, from row 0,
// the rows up to the second's first row with a value (trima_shown): row
// m1 - 1 unless a NaN or both infinities fall in the first window. So a cut
// forms its state with no walk (kRenewsFromWindow) where that row is near
// (settles_near).
struct TrimaLineWalk {
  static constexpr bool kRenewsFromWindow = true;
  std::span<const double> x;
  std::size_t n, m1 = n - n / 2, m2 = n / 2 + 1;
  kernels::walk::WindowSums<1> avg{m1};
  kernels::SmaPush second{m2};
  // Sized when first stepped or loaded: a period beyond the rows, which
  // never steps, allocates nothing.
  std::vector<double> ring{};
  std::size_t head = 0;  // the ring's oldest value
  // A resume's positions: of row 0, and of its first step (the latest row
  // a loaded first row with a value may precede).
  std::size_t origin = 0, row = 0;
  double out = kernels::kNaN;

  // Made member by member (as an aggregate it is zeroed whole first, which
  // a live bar's resume pays on every read).
  TrimaLineWalk(std::span<const double> rows, std::size_t period) : x(rows), n(period) {}

  // The rows as the window sum takes them.
  struct Terms {
    const double* x;
    std::array<double, 1> operator()(std::size_t j) const { return {x[j]}; }
  };
  Terms terms() const { return {x.data()}; }

  // SmaPush's slots as a field; its load checks the first row against row.
  struct SecondField {
    kernels::SmaPush& s;
    std::size_t row;
    static constexpr std::size_t kFloats = kernels::SmaPush::kFloats;
    void save(double* o) const { s.save(o); }
    bool load(const double* in) const { return s.load(in, row); }
  };

  std::size_t rows() const { return x.size(); }
  std::size_t first() const { return m1 - 1; }
  std::size_t every() const { return m1; }
  std::size_t reach() const { return m1; }
  void place(std::size_t o, std::size_t start) {
    origin = o;
    row = o + start;
  }
  auto fields() { return kernels::walk::fields(kernels::walk::sums(avg.w, m1), SecondField{second, row}); }
  std::size_t more() const { return m2 + 1; }
  void save_more(double* o) const {
    const auto h = ring.begin() + static_cast<std::ptrdiff_t>(head);
    std::copy(ring.begin(), h, std::copy(h, ring.end(), o));
  }
  bool load_more(const double* in) {
    ring.assign(in, in + m2 + 1);
    head = 0;
    return true;
  }
  double value() const { return out; }

  // The first average's window at row b afresh; the second as SmaPush
  // leaves it after the rows before, whose first averages are all NaN.
  void fresh(std::size_t b) {
    avg.fresh(b, terms());
    second = kernels::SmaPush{m2};
    second.w.nan = std::min(origin + b, m2);
    ring.assign(m2 + 1, kernels::kNaN);
    head = 0;
    next(b);
  }
  void slide(std::size_t b) {
    avg.slide(b, terms());
    next(b);
  }
  void anchor(std::size_t b) {
    avg.anchor(b, terms());
    next(b);
  }
  // Row b's state from the rows alone, b one of the first average's anchors
  // past its first value (a final state over rows from 0).
  void renew(std::size_t b);
  // Whether renew's search for the second's first row with a value ends
  // near over these rows (trima_shown_near): else a cut walks to its row,
  // leaving marks, rather than search every time.
  bool settles_near() const;

 private:
  double first_mean() const { return avg.w[0].mean(static_cast<double>(m1)); }
  // Row b's first average into the ring, then the second's step on it.
  void next(std::size_t b) {
    ring[head] = first_mean();
    head = head == m2 ? 0 : head + 1;
    const std::size_t pos = origin + b;
    // The ring holds rows pos - m2 .. pos from head on.
    out = second.push(pos, [this, pos](std::size_t k) {
      const std::size_t i = head + (k + m2 - pos);
      return ring[i <= m2 ? i : i - (m2 + 1)];
    });
  }
};

// The second average's first row with a value, searched from row 0: the
// last row of the first window of n - n / 2 rows that holds no NaN and not
// both infinities (a running sum of finite values is never NaN); the rows'
// count where none does.
std::size_t trima_shown(std::span<const double> values, std::size_t n);
// Whether that search ends within 2 n rows of the first window's last row
// (or the rows end by then): where the walk after every value reads O(n)
// rows (trima_walk_tail), not the rows up to a late first value.
bool trima_shown_near(std::span<const double> values, std::size_t n);

// TrimaWalk after every value (n at least 1), from the rows its state
// reads: the first average's walk from its last anchor, the second's from
// the first averages since its own, and the ring; the same slots the walk's
// pushes leave. `present` is the first row with a value and `shown` the
// first whose first average has one (the rows' count for none);
// trima_walk_tail finds both.
TrimaWalk trima_walk_from(std::span<const double> values, std::size_t n, std::size_t present, std::size_t shown);
TrimaWalk trima_walk_tail(std::span<const double> values, std::size_t n);
// The same from the first averages of every row, as the batch forms them
// (the walk's pushes' own form, which trima_walk_tail's reads are held to).
TrimaWalk trima_walk_end(std::span<const double> values, std::size_t n);
// TrimaWalk's slots after every value (trima_walk_tail's): none before n
// values.
std::optional<ResumeState> trima_final_state(std::span<const double> values, std::size_t n);
// trima with TrimaWalk's slots from one pass.
kernels::BatchState trima_run(std::span<const double> values, std::size_t n);
// The same run with TrimaWalk's slots after each of the rows `at`
// (ascending) into `stages`, floats_of(n) a row (NaN for a row before n,
// whose walk it does not form), each formed from the first averages the
// pass keeps, in O(n) rows.
kernels::BatchState trima_run_at(std::span<const double> values, std::size_t n, std::span<const std::size_t> at,
                                 std::vector<double>& stages);

}  // namespace tarvo::indicators::ma
