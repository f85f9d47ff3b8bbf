#pragma once
// The moving average of a type code (typed.hpp) as a part of a walk
// (kernels/walk.hpp): fed the values of a series one at a time, so a line
// may average the close as well as a series it forms itself (a difference
// of averages, a %K), whose values no frame holds.
//
// A TypedAverage(n, matype) is fed value after value, each at the next
// position (positions count from the series' first value):
//   void reset()                   as made, before its first value
//   void step(double v)            feeds v; value() is then the average there
//   double value() const           NaN before the type's first value
//   std::size_t kept() const       the values before the next one a step
//                                  reads again (the ring its state keeps)
//   void place(std::size_t next)   a resume's: the position of the next value
//                                  fed, told before the state is loaded
//   std::size_t more() const       the floats of its state, then
//   void save_more(double*) const, bool load_more(const double*)
//                                  as a walk's run-time floats (a walk made
//                                  of parts lists theirs in order; a load
//                                  declines what the type could not hold)
//   auto fields()                  its fixed float: the type code
//   std::size_t period() const, std::uint64_t type() const
//   static std::size_t floats(n, matype)
//                                  more() of such a part, without making one
//   std::vector<double> column(x) const
//                                  its line over the values x from a reset,
//                                  by its type's batch kernel (by_type)
//   bool adopt(x, own)             the part after the values x, from the
//                                  type's own final state after them (as
//                                  typed.cpp's own_final or one-pass run
//                                  gives it): fewer rows read than stepping
//   bool adopt_end(x)              the same for SMA and WMA, from the walk
//                                  their kernels leave after x
//   bool adopt_kama(x, d)          the same for KAMA, from its walk after x
//                                  (kama_from_line)
//   bool kama_walk_on(x, from_start)
//                                  KAMA's part stepped on over x from where
//                                  it stands past its first average (or
//                                  from that average)
//   bool settles_from_window() const, settles_near(x) const
//                                  whether settle reads only the last rows
//                                  (SMA, WMA; TRIMA where its first value
//                                  is near over x)
// Besides: settle(part, x) (adopt, else steps), run_part(part, x) (the
// batch line, the part settled after it), and the walks over rows made of
// parts: TypedWalk (one part over the rows), TypedPairWalk (two, and a line
// of them), TypedSignalWalk (a typed part over the pair's difference). Each
// states its line once, as mix(...) of its parts' values: value() mixes the
// parts' values at a row, batch() their columns (the line's batch), run()
// the same with every part settled after the last row.
// The run-time floats: the type's own state, then the last kept() values,
// oldest first:
//   SMA: kernels::SmaPush's six slots; WMA: WmaWalk's six slots;
//   TRIMA: TrimaWalk's slots (both averages' walks, the ring of n / 2 + 2
//     first averages by row);
//   EMA, DEMA, TEMA, T3: each kernels::SeededEma stage, the first first,
//     as its count of values seen, then its seed sum while it seeds and its
//     value once seeded (count n);
//   KAMA: the first present position (-1 before it), then the average, the
//     noise sum and the steps since that sum was taken afresh (KamaWalk);
//   MAMA: the first present position (-1 before it), the engine's 54 floats,
//     then MAMA, FAMA and the phase of the last bar (cycle::Mama).
// Each type steps as its own walk or kernel does (the same arithmetic, the
// same re-anchoring rows), so its values are its batch line's bit for bit.
//
// A walk over rows made of parts starts its steps where every part has
// seen kept() values (first_of): its fresh(b) feeds rows 0..b, so a state
// is there only once the kept rings are full, as a resume reads them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "compute/indicators/cycle/mama.hpp"
#include "compute/indicators/cycle/walks.hpp"
#include "compute/indicators/ma/cascade.hpp"
#include "compute/indicators/ma/kama.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/ma/walks.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/saturating.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::ma {

// Storage a live refresh makes and drops once per bar (a part's ring, its
// larger stages): dropped, it goes to a shelf of its thread, and the next
// part made on that thread takes it from there instead of allocating. The
// shelf holds a few, of bounded size, and goes with its thread.
template <class V>
struct Shelved {
  V v{};
  static constexpr std::size_t kShelf = 8, kLargest = 4096;

  // The shelf goes before other things its thread keeps may (a part held
  // by another thread-local object): what is dropped after it is freed, not
  // shelved. The slot that finds it, trivially destroyed, stays readable to
  // the end and costs one lookup.
  struct Slot {
    std::vector<V>* shelf = nullptr;
    bool gone = false;
  };
  static Slot& slot() {
    thread_local constinit Slot s{};
    return s;
  }
  struct Shelf {
    std::vector<V> v;
    ~Shelf() { slot() = {nullptr, true}; }
  };
  static std::vector<V>* shelf() {
    Slot& s = slot();
    if (s.shelf || s.gone) return s.shelf;
    thread_local Shelf owner;
    s.shelf = &owner.v;
    return s.shelf;
  }
  static bool small(const V& x) {
    if constexpr (requires { x.capacity(); }) return x.capacity() != 0 && x.capacity() <= kLargest;
    else return x != nullptr;
  }
  Shelved() {
    auto* s = shelf();
    if (s && !s->empty()) {
      v = std::move(s->back());
      s->pop_back();
    }
  }
  Shelved(const Shelved& o) : v(o.v) {}
  Shelved(Shelved&& o) noexcept : v(std::move(o.v)) {}
  Shelved& operator=(const Shelved& o) {
    v = o.v;
    return *this;
  }
  Shelved& operator=(Shelved&& o) noexcept {
    v = std::move(o.v);
    return *this;
  }
  ~Shelved() {
    if (!small(v)) return;
    auto* s = shelf();
    if (s && s->size() < kShelf) s->push_back(std::move(v));
  }
};

class TypedAverage {
 public:
  TypedAverage(std::size_t n, std::uint64_t matype)
      : n_(n), code_(matype), kind_(kind_of(matype)), kept_(kept_of(n, kind_)), own_(own_of(n, kind_)),
        more_(kernels::sat::add(own_, kept_)), part_(made(n, kind_)) {
    // A ring taken from the shelf holds a dropped part's values: stepped
    // before a reset, this part would read them as its own.
    ring_.v.clear();
  }

  std::size_t period() const { return n_; }
  std::uint64_t type() const { return code_; }
  std::size_t kept() const { return kept_; }
  // more() of a part of period n and type matype, without making one.
  static std::size_t floats(std::size_t n, std::uint64_t matype) {
    const Kind k = kind_of(matype);
    return kernels::sat::add(own_of(n, k), kept_of(n, k));
  }

  void reset() {
    next_ = 0;
    v_ = kernels::kNaN;
    lead_ = -1.0;
    trima_live_ = false;
    ring_.v.clear();
    base_ = 0;
    part_ = made(n_, kind_);
  }
  void place(std::size_t next) { next_ = next; }

  void step(double v) {
    const std::size_t pos = next_++;
    if (kept_ != 0) keep(v);
    const auto at = [this](std::size_t k) { return ring_.v[k - base_]; };
    switch (kind_) {
      case Kind::Sma: v_ = sma().push(pos, at); return;
      case Kind::Wma: v_ = wma().push(pos, at); return;
      case Kind::Trima:
        if (!trima_live_) {
          trima().emplace(TrimaWalk{n_});
          trima_live_ = true;
        }
        v_ = trima()->push(pos, at);
        return;
      case Kind::Ema: return stages(as<Cascade<1>>(), v, EmaLine{{as<Cascade<1>>().alpha}});
      case Kind::Dema: return stages(as<Cascade<2>>(), v, Dema{{as<Cascade<2>>().alpha}});
      case Kind::Tema: return stages(as<Cascade<3>>(), v, Tema{{as<Cascade<3>>().alpha}});
      case Kind::T3: return stages(*as<Box<Cascade<6>>>(), v, Tillson{});
      case Kind::Kama: return kama_step(pos, v);
      case Kind::Mama: return mama_step(pos, v);
    }
  }
  double value() const { return v_; }

  // The part's line over the values x from a reset: its type's batch
  // kernel (by_type), the same arithmetic as its steps.
  std::vector<double> column(std::span<const double> x) const { return by_type(x, n_, code_); }

  // The part after the values x from a reset, from `own`: the type's own
  // state after them as its final-state and one-pass forms give it (the
  // slots typed.cpp's own_final lists: TrimaWalk's, the cascade's K values,
  // KamaWalk's, the MAMA walk's). The same state its steps reach, read from
  // fewer rows. False for one it could not hold.
  bool adopt(std::span<const double> x, std::span<const double> own) {
    reset();
    next_ = x.size();
    if (next_ < kept_ || !adopt_own(x, own)) return false;
    keep_last(x);
    return true;
  }
  // The same for a simple or weighted average, from the walk its kernel
  // leaves after x (kernels::sma_push_end, wma_walk_end); false for the
  // other types, and for a period 0.
  bool adopt_end(std::span<const double> x) {
    if ((kind_ != Kind::Sma && kind_ != Kind::Wma) || n_ == 0) return false;
    reset();
    next_ = x.size();
    if (next_ < kept_) return false;
    if (kind_ == Kind::Sma) sma() = kernels::sma_push_end(x, n_);
    else wma() = wma_walk_end(x, n_);
    keep_last(x);
    return true;
  }

  // A KAMA part after the values x, from its walk d after them (as
  // kama_from_line forms it over x); false for another type.
  bool adopt_kama(std::span<const double> x, const kernels::walk::Driven<KamaWalk>& d) {
    if (kind_ != Kind::Kama) return false;
    reset();
    next_ = x.size();
    if (next_ < kept_) return false;
    lead_ = static_cast<double>(d.w.lead);
    kama().steps = d.steps;
    kama().w.k = d.w.k;
    kama().w.noise = d.w.noise;
    keep_last(x);
    return true;
  }

  // A KAMA part after the values x, stepped on by its walk over them from
  // where it stands, past its first average; elsewhere from that average
  // where `from_start` says so, else false (the part as it was).
  bool kama_walk_on(std::span<const double> x, bool from_start) {
    if (kind_ != Kind::Kama || n_ == 0) return false;
    kernels::walk::Driven<KamaWalk> d{kama_walk(x, n_)};
    std::size_t r = d.w.first();
    if (r >= x.size()) return false;
    if (next_ > r && next_ <= x.size() && lead_ == static_cast<double>(d.w.lead)) {
      d.steps = kama().steps;
      d.w.k = kama().w.k;
      d.w.noise = kama().w.noise;
      r = next_;
    } else if (!from_start) {
      return false;
    }
    for (; r < x.size(); ++r) d.step(r, r);
    return adopt_kama(x, d);
  }

  // Whether settle forms the part from its last rows: the simple and
  // weighted averages from their last window, the triangular one from the
  // rows its two averages' ends read, once its search for its first value
  // from row 0 has found it, which ends near over the values x where
  // settles_near(x) says so (trima_shown_near).
  bool settles_from_window() const {
    return code_ == static_cast<std::uint64_t>(MaType::Sma) || code_ == static_cast<std::uint64_t>(MaType::Wma) ||
           code_ == static_cast<std::uint64_t>(MaType::Trima);
  }
  bool settles_near(std::span<const double> x) const {
    return code_ != static_cast<std::uint64_t>(MaType::Trima) || trima_shown_near(x, n_);
  }

  auto fields() { return kernels::walk::fields(Code{code_}); }
  std::size_t more() const { return more_; }
  void save_more(double* o) const {
    save_own(o);
    o += own_;
    if (next_ >= kept_ && next_ - kept_ >= base_) {
      std::copy_n(ring_.v.data() + (next_ - kept_ - base_), kept_, o);
      return;
    }
    for (std::size_t j = 0; j < kept_; ++j) {
      const std::size_t back = kept_ - j;  // values before the next one
      o[j] = back <= next_ && next_ - back >= base_ ? ring_.v[next_ - back - base_] : kernels::kNaN;
    }
  }
  bool load_more(const double* in) {
    if (next_ < kept_) return false;
    v_ = kernels::kNaN;
    if (!load_own(in)) return false;
    ring_.v.clear();
    if (kept_ == 0) return true;
    ready(ring_.v, kept_ < kMost / 2 ? kept_ + std::min<std::size_t>(kept_ + 1, 16) : kept_);
    ring_.v.assign(in + own_, in + own_ + kept_);
    base_ = next_ - kept_;
    return true;
  }

 private:
  enum class Kind : std::uint8_t { Sma, Ema, Wma, Dema, Tema, Trima, Kama, Mama, T3 };
  static constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t kMamaKept = cycle::kFirstBar;  // the engine primes on the 12 bars before its first
  static constexpr std::size_t kMamaShows = cycle::kPeriodFirst;

  static Kind kind_of(std::uint64_t t) { return t < kMaTypes ? static_cast<Kind>(t) : Kind::Sma; }
  // The type code as the state's one fixed float; a state of another type
  // is declined.
  struct Code {
    std::uint64_t t;
    static constexpr std::size_t kFloats = 1;
    void save(double* o) const { *o = static_cast<double>(t); }
    bool load(const double* in) const { return *in == static_cast<double>(t); }
  };
  static std::size_t kept_of(std::size_t n, Kind k) {
    switch (k) {
      case Kind::Sma:
      case Kind::Wma: return n;
      case Kind::Trima: return n - n / 2;
      case Kind::Kama: return kernels::sat::add(n, 1);  // a slide reads the change leaving the window
      case Kind::Mama: return kMamaKept;
      default: return 0;
    }
  }
  static std::size_t own_of(std::size_t n, Kind k) {
    switch (k) {
      case Kind::Sma: return kernels::SmaPush::kFloats;
      case Kind::Wma: return WmaWalk::kFloats;
      case Kind::Trima: return TrimaWalk::floats_of(n);
      case Kind::Ema: return kStageFloats;
      case Kind::Dema: return 2 * kStageFloats;
      case Kind::Tema: return 3 * kStageFloats;
      case Kind::T3: return 6 * kStageFloats;
      case Kind::Kama: return 1 + kernels::walk::kFloats<KamaWalk>;
      case Kind::Mama: return 1 + kMamaFields;
    }
    return 0;
  }

  static void ready(std::vector<double>& b, std::size_t cap) { b.reserve(cap); }
  // The ring after the values x: their last kept() values.
  void keep_last(std::span<const double> x) {
    ring_.v.clear();
    if (kept_ == 0) return;
    ready(ring_.v, kept_ < kMost / 2 ? kept_ + std::min<std::size_t>(kept_ + 1, 16) : kept_);
    ring_.v.assign(x.end() - static_cast<std::ptrdiff_t>(kept_), x.end());
    base_ = next_ - kept_;
  }
  // The kept values and the one fed: the ring is a buffer moved back to
  // its front when full, so no step allocates once it has grown.
  void keep(double v) {
    if (ring_.v.size() >= room()) {
      std::copy(ring_.v.end() - static_cast<std::ptrdiff_t>(kept_), ring_.v.end(), ring_.v.begin());
      base_ += ring_.v.size() - kept_;
      ring_.v.resize(kept_);
    }
    ring_.v.push_back(v);
  }
  std::size_t room() const { return kept_ > kMost / 4 ? kMost : kept_ + 1 + std::max<std::size_t>(kept_, 64); }

  // K exponential stages seeded as kernels::EmaCascade seeds them, then
  // stepped as EmaChain steps them; the line from them as Line forms it.
  template <class C, class Line>
  void stages(C& c, double x, const Line& line) {
    constexpr std::size_t K = std::tuple_size_v<decltype(c.s)>;
    if (c.s[K - 1].seeded) {
      // Every stage seeded (they seed in order): EmaChain's step, the same
      // as each stage's.
      kernels::EmaChain<K> chain{{}, c.alpha};
      for (std::size_t k = 0; k < K; ++k) chain.e[k] = c.s[k].value;
      chain.push(x);
      for (std::size_t k = 0; k < K; ++k) c.s[k].value = chain.e[k];
      v_ = line(chain.e);
      return;
    }
    for (std::size_t k = 0; k < K; ++k) x = c.s[k].push(x);
    if (!c.s[K - 1].seeded) {
      v_ = kernels::kNaN;
      return;
    }
    std::array<double, K> e;
    for (std::size_t k = 0; k < K; ++k) e[k] = c.s[k].value;
    v_ = line(e);
  }

  // KAMA's walk over the ring, its first step n values after the first
  // present one, re-anchored once per n steps as the driver does.
  void kama_step(std::size_t pos, double v) {
    v_ = kernels::kNaN;
    if (lead_ < 0.0) {
      if (std::isnan(v)) return;
      lead_ = static_cast<double>(pos);
    }
    const auto lead = static_cast<std::size_t>(lead_);
    if (pos < kernels::sat::add(lead, n_)) return;
    kama().w.x = ring_.v;
    const std::size_t b = pos - base_;
    if (pos == lead + n_) {
      kama().steps = 0;
      kama().w.fresh(b);
    } else if (++kama().steps == n_) {
      kama().steps = 0;
      kama().re_anchor(b);
    } else {
      kama().w.slide(b);
    }
    v_ = kama().w.value();
  }

  // MAMA's walk over the ring: the engine from the first present value.
  static cycle::HtWalk<cycle::Mama> mama_made() {
    return cycle::HtWalk<cycle::Mama>({}, cycle::Mama{});
  }
  void mama_step(std::size_t pos, double v) {
    v_ = kernels::kNaN;
    if (lead_ < 0.0) {
      if (std::isnan(v)) return;
      lead_ = static_cast<double>(pos);
    }
    const auto lead = static_cast<std::size_t>(lead_);
    if (pos < lead + cycle::kFirstBar) return;
    mama().p = ring_.v;
    mama().origin = base_;
    mama().lead = lead;
    const std::size_t b = pos - base_;
    if (pos == lead + cycle::kFirstBar) mama().fresh(b);
    else mama().slide(b);
    if (pos >= lead + kMamaShows) v_ = mama().value();
  }
  auto mama_fields() { return kernels::walk::fields(mama().e.fields(), mama().t.fields()); }
  static constexpr std::size_t kMamaFields =
      decltype(std::declval<cycle::HtWalk<cycle::Mama>&>().e.fields())::kFloats +
      decltype(std::declval<cycle::Mama&>().fields())::kFloats;

  // A first present position: -1 before it, else a whole position before next.
  bool load_lead(double l) {
    if (!(l == -1.0 || (l >= 0.0 && l < static_cast<double>(next_) && l == std::floor(l)))) return false;
    lead_ = l;
    return true;
  }

  void save_own(double* o) const {
    switch (kind_) {
      case Kind::Sma: sma().save(o); return;
      case Kind::Wma: wma().save(o); return;
      case Kind::Trima:
        if (trima_live_) trima()->save(o);
        else std::fill_n(o, own_, kernels::kNaN);
        return;
      case Kind::Kama:
        o[0] = lead_;
        kama().save(o + 1);
        return;
      case Kind::Mama:
        o[0] = lead_;
        const_cast<TypedAverage*>(this)->mama_fields().save(o + 1);
        return;
      default: return save_stages(o);
    }
  }
  // A stage as two floats: its count of values seen, then its seed sum while
  // it seeds, its value once seeded (at count n; the seed sum is read no
  // more, so a state taken from the cascade's values, adopt, is the one its
  // steps reach). A chain lost to a NaN (a seeded stage NaN) is NaN for
  // good: every stage is written as seeded NaN.
  static constexpr std::size_t kStageFloats = 2;
  void save_stages(double* o) const {
    const auto s = stage_list();
    bool lost = false;
    for (const kernels::SeededEma& e : s) lost = lost || (e.seeded && std::isnan(e.value));
    for (const kernels::SeededEma& e : s) o = stage_floats(o, n_, lost, e.seeded, e.count, e.sum, e.value);
  }
  static double* stage_floats(double* o, std::size_t n, bool lost, bool seeded, std::size_t count, double sum,
                              double value) {
    *o++ = static_cast<double>(lost || seeded ? n : count);
    *o++ = lost ? kernels::kNaN : seeded ? value : sum;
    return o;
  }

 public:
  // The floats save_more writes for a cascade of period n adopted from its
  // stages e (adopt), written at o without adopting them; the slot after.
  static double* adopted_stage_floats(std::size_t n, std::span<const double> e, double* o) {
    const bool lost = std::ranges::any_of(e, [](double v) { return std::isnan(v); });
    for (const double v : e) o = stage_floats(o, n, lost, true, n, 0.0, v);
    return o;
  }
  // The same for the triangular part after the values x (at least kept()),
  // adopted from its walk's slots `own` (a walk's own, as trima_run_at
  // forms them), which it keeps as they are; the slot after.
  double* adopted_trima_floats(std::span<const double> own, std::span<const double> x, double* o) const {
    o = std::ranges::copy(own, o).out;
    return std::ranges::copy(x.last(kept_), o).out;
  }

 private:
  bool adopt_own(std::span<const double> x, std::span<const double> own) {
    switch (kind_) {
      case Kind::Sma:
      case Kind::Wma: return false;  // adopt_end
      case Kind::Trima: return own.size() == own_ && trima_to_load().load(own.data(), next_);
      case Kind::Kama:
        if (own.size() != kernels::walk::kFloats<KamaWalk>) return false;
        lead_ = static_cast<double>(kernels::leading_nan(x));
        return kama().load(own.data());
      case Kind::Mama:
        if (own.size() != cycle::kMamaFloats) return false;
        return load_lead(own[kMamaFields]) && mama_fields().load(own.data());
      default:
        const auto s = stage_list();
        if (own.size() != s.size()) return false;
        for (std::size_t k = 0; k < s.size(); ++k) {
          s[k].count = n_;
          s[k].sum = 0.0;
          s[k].value = own[k];
          s[k].seeded = true;
        }
        return true;
    }
  }
  bool load_own(const double* in) {
    switch (kind_) {
      case Kind::Sma: return sma().load(in, next_);
      case Kind::Wma: return wma().load(in, next_);
      case Kind::Trima: return trima_to_load().load(in, next_);
      case Kind::Kama: return load_lead(in[0]) && kama().load(in + 1);
      case Kind::Mama: return load_lead(in[0]) && mama_fields().load(in + 1);
      default:
        for (kernels::SeededEma& e : stage_list()) {
          const double c = *in++, f = *in++;
          if (!(c >= 0.0 && c <= static_cast<double>(n_)) || c != std::floor(c)) return false;
          e.count = static_cast<std::size_t>(c);
          e.seeded = e.count == n_;
          e.sum = e.seeded ? 0.0 : f;
          e.value = e.seeded ? f : kernels::kNaN;
        }
        return true;
    }
  }

  std::size_t n_;
  std::uint64_t code_;
  Kind kind_;
  std::size_t kept_, own_, more_;
  std::size_t next_ = 0;  // the position of the next value
  double v_ = kernels::kNaN;
  double lead_ = -1.0;  // KAMA, MAMA: the first present position
  bool trima_live_ = false;  // TRIMA: its walk made or loaded since the reset
  Shelved<std::vector<double>> ring_;  // the kept values and the one fed
  std::size_t base_ = 0;  // the position of ring_.v[0]
  // The type's own walk or stages, made for its kind alone.
  // K exponential stages (T3's with its coefficients).
  template <std::size_t K>
  struct Cascade {
    std::array<kernels::SeededEma, K> s;
    double alpha;
    explicit Cascade(std::size_t n)
        : s([e = kernels::SeededEma(n)]<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<kernels::SeededEma, K>{((void)I, e)...};
          }(std::make_index_sequence<K>{})),
          alpha(s[0].alpha) {}
  };
  // T3's line from its six stages, volume factor kTypedT3Factor (T3's own mix).
  struct Tillson {
    double operator()(const std::array<double, 6>& e) const {
      static const T3Coefficients c(kTypedT3Factor);
      return c.mix(e[2], e[3], e[4], e[5]);
    }
  };
  using Kama = kernels::walk::Driven<KamaWalk>;
  using Mama = cycle::HtWalk<cycle::Mama>;
  // The large parts (MAMA's engine, T3's six stages, TRIMA's two walks)
  // are held apart, so that the others stay small to make and move.
  struct AsShelved {};
  static constexpr AsShelved kAsShelved{};
  template <class T>
  struct Box {
    Shelved<std::unique_ptr<T>> h;
    // What the shelf holds, as it is (a T made when it holds none).
    explicit Box(AsShelved) {
      if (!h.v) h.v = std::make_unique<T>();
    }
    template <class... A>
    explicit Box(std::in_place_t, A&&... a) {
      if (!h.v) {
        h.v = std::make_unique<T>(std::forward<A>(a)...);
        return;
      }
      std::destroy_at(h.v.get());
      std::construct_at(h.v.get(), std::forward<A>(a)...);
    }
    Box(const Box& o) { h.v = std::make_unique<T>(*o.h.v); }
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& o) {
      h.v = std::make_unique<T>(*o.h.v);
      return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;
    T& operator*() const { return *h.v; }
    T* operator->() const { return h.v.get(); }
  };
  using Part = std::variant<kernels::SmaPush, WmaWalk, Box<std::optional<TrimaWalk>>, Cascade<1>, Cascade<2>,
                            Cascade<3>, Box<Cascade<6>>, Kama, Box<Mama>>;
  static Part made(std::size_t n, Kind k) {
    switch (k) {
      case Kind::Sma: return kernels::SmaPush{n};
      case Kind::Wma: return WmaWalk{n};
      case Kind::Trima: return Box<std::optional<TrimaWalk>>(kAsShelved);  // made at its first step or load
      case Kind::Ema: return Cascade<1>(n);
      case Kind::Dema: return Cascade<2>(n);
      case Kind::Tema: return Cascade<3>(n);
      case Kind::T3: return Box<Cascade<6>>(std::in_place, n);
      case Kind::Kama: return Kama{KamaWalk{{}, n, 0}};
      case Kind::Mama: return Box<Mama>(std::in_place, mama_made());
    }
    return kernels::SmaPush{n};
  }
  // The stages of a cascade type; none for the others.
  std::span<kernels::SeededEma> stage_list() {
    switch (kind_) {
      case Kind::Ema: return as<Cascade<1>>().s;
      case Kind::Dema: return as<Cascade<2>>().s;
      case Kind::Tema: return as<Cascade<3>>().s;
      case Kind::T3: return as<Box<Cascade<6>>>()->s;
      default: return {};
    }
  }
  std::span<const kernels::SeededEma> stage_list() const { return const_cast<TypedAverage*>(this)->stage_list(); }
  template <class T>
  T& as() {
    return *std::get_if<T>(&part_);
  }
  template <class T>
  const T& as() const {
    return *std::get_if<T>(&part_);
  }
  kernels::SmaPush& sma() { return as<kernels::SmaPush>(); }
  const kernels::SmaPush& sma() const { return as<kernels::SmaPush>(); }
  WmaWalk& wma() { return as<WmaWalk>(); }
  const WmaWalk& wma() const { return as<WmaWalk>(); }
  std::optional<TrimaWalk>& trima() { return *as<Box<std::optional<TrimaWalk>>>(); }
  // A load writes every slot of the walk: one left on the shelf by a part
  // of the same period serves, its ring already made.
  TrimaWalk& trima_to_load() {
    auto& t = trima();
    if (!t || t->n != n_) t.emplace(TrimaWalk{n_});
    trima_live_ = true;
    return *t;
  }
  const std::optional<TrimaWalk>& trima() const { return *as<Box<std::optional<TrimaWalk>>>(); }
  Kama& kama() { return as<Kama>(); }
  const Kama& kama() const { return as<Kama>(); }
  Mama& mama() { return *as<Box<Mama>>(); }
  Part part_;
};

// A part after the values x from a reset: from the type's own final state
// where it has one (adopt), else stepped over them.
void settle(TypedAverage& a, std::span<const double> x);

// The first step of a walk made of typed parts: where each has seen its
// kept values (none for a period 0, which has no state).
inline std::size_t first_of(std::initializer_list<const TypedAverage*> parts) {
  std::size_t first = 0;
  for (const TypedAverage* p : parts) {
    if (p->period() == 0) return std::numeric_limits<std::size_t>::max();
    first = std::max(first, p->kept() == 0 ? 0 : p->kept() - 1);
  }
  return first;
}

// The typed average of a series as a line's walk: the rows are fed to one
// part. Its first step (first_of) feeds every row up to it; a resume reads
// no row before start (the part keeps what it reads again).
struct TypedWalk {
  std::span<const double> x;
  TypedAverage a;
  std::size_t origin = 0;

  std::size_t at = first_of({&a});

  TypedWalk(std::span<const double> values, std::size_t n, std::uint64_t matype) : x(values), a(n, matype) {}
  std::size_t rows() const { return x.size(); }
  std::size_t first() const { return at; }
  std::size_t reach() const { return 0; }
  void place(std::size_t row0, std::size_t start) {
    origin = row0;
    a.place(row0 + start);
  }
  void fresh(std::size_t b) {
    a.reset();
    a.place(origin);
    for (std::size_t j = 0; j <= b; ++j) a.step(x[j]);
  }
  void slide(std::size_t b) { a.step(x[b]); }
  void settle() { ma::settle(a, x); }
  // The simple, weighted and triangular averages settle from their last
  // rows (the triangular one where its first value is near).
  bool settles_from_window() const { return a.settles_from_window(); }
  bool settles_near() const { return a.settles_near(x); }
  double value() const { return a.value(); }
  // The batch line: the part's column.
  std::vector<double> batch() const { return a.column(x); }
  auto fields() { return a.fields(); }
  std::size_t more() const { return a.more(); }
  void save_more(double* o) const { a.save_more(o); }
  bool load_more(const double* in) { return a.load_more(in); }
};

// The part's batch line over x (by_type's, from the type's one-pass run
// where it has one), the part settled after it (from that run's state).
std::vector<double> run_part(TypedAverage& a, std::span<const double> x);

// TypedWalk's final state, and its batch line with that state.
std::optional<kernels::ResumeState> typed_walk_state(std::span<const double> values, std::size_t n,
                                                     std::uint64_t matype);
// Asked (along), the run hands out the walk's states along the rows for
// the types typed_hands_out names: those whose own run keeps its states as
// it goes or forms them after its pass from its line or its walk's copies
// (the simple and weighted averages settle from their last rows at a cut
// instead, and the triangular one does over a frame's column, which
// ma_hands_out does not ask; over a line no frame holds it hands them out).
bool typed_hands_out(std::uint64_t matype);
kernels::BatchState typed_walk_run(std::span<const double> values, std::size_t n, std::uint64_t matype,
                                   kernels::StatesAlong* along = nullptr);

// The lines of two averages: the difference (the MACD line, apo, dma) and
// the difference as a percent of the slow one (ppo); rows(f, s, o, n) mixes
// whole lines, o[i] from f[i] and s[i] (o may be either).
struct Difference {
  double operator()(double f, double s) const { return f - s; }
  static void rows(const double* f, const double* s, double* o, std::size_t n) { kernels::difference(f, s, o, n); }
};
struct PercentDifference {
  double operator()(double f, double s) const { return (f - s) / s * 100.0; }
  static void rows(const double* f, const double* s, double* o, std::size_t n) {
    kernels::percent_difference(f, s, o, n);
  }
};

// Two typed averages of the rows and the line mix(fast, slow) of them. State:
// both type codes, then both parts' run-time floats, the fast one's first.
template <class Mix>
struct TypedPairWalk {
  std::span<const double> x;
  TypedAverage fast, slow;
  std::size_t origin = 0;
  std::size_t at = first_of({&fast, &slow});
  // Whether its line's run hands out its states along the rows (macdext's
  // over simple and weighted averages, whose signal lines form theirs from
  // them): a cut goes on from those, so it is not formed from its last rows.
  bool hands_out = false;

  TypedPairWalk(std::span<const double> values, std::size_t n1, std::uint64_t t1, std::size_t n2, std::uint64_t t2)
      : x(values), fast(n1, t1), slow(n2, t2) {}
  std::size_t rows() const { return x.size(); }
  std::size_t first() const { return at; }
  std::size_t reach() const { return 0; }
  void place(std::size_t row0, std::size_t start) {
    origin = row0;
    fast.place(row0 + start);
    slow.place(row0 + start);
  }
  void reset() {
    fast.reset();
    slow.reset();
    fast.place(origin);
    slow.place(origin);
  }
  void fresh(std::size_t b) {
    reset();
    for (std::size_t j = 0; j <= b; ++j) slide(j);
  }
  void slide(std::size_t b) {
    fast.step(x[b]);
    slow.step(x[b]);
  }
  void settle() {
    ma::settle(fast, x);
    ma::settle(slow, x);
  }
  // From the last rows where both parts settle so (TypedWalk's), unless its
  // run hands out its states.
  bool settles_from_window() const {
    return !hands_out && fast.settles_from_window() && slow.settles_from_window();
  }
  bool settles_near() const { return fast.settles_near(x) && slow.settles_near(x); }
  // The line from the two averages.
  static double mix(double f, double s) { return Mix{}(f, s); }
  double value() const { return mix(fast.value(), slow.value()); }
  // The batch line: the parts' columns, mixed.
  std::vector<double> batch() const { return mixed(fast.column(x), slow.column(x)); }
  // The batch line, both parts settled after it.
  std::vector<double> run() {
    std::vector<double> f = run_part(fast, x);
    return mixed(std::move(f), run_part(slow, x));
  }
  static std::vector<double> mixed(std::vector<double> f, const std::vector<double>& s) {
    Mix::rows(f.data(), s.data(), f.data(), f.size());
    return f;
  }
  auto fields() { return kernels::walk::fields(fast.fields(), slow.fields()); }
  std::size_t more() const { return kernels::sat::add(fast.more(), slow.more()); }
  void save_more(double* o) const {
    fast.save_more(o);
    slow.save_more(o + fast.more());
  }
  bool load_more(const double* in) { return fast.load_more(in) && slow.load_more(in + fast.more()); }
};

// The final state of a walk of typed parts whose parts a run has settled
// over every row (nothing before its first step).
template <class W>
std::optional<kernels::ResumeState> state_after_run(W w) {
  if (w.rows() <= w.first()) return std::nullopt;
  return kernels::walk::Driven<W>{std::move(w)}.state();
}

// The MACD over typed averages with its signal: a typed average of the line
// (fast less slow), the signal or, with Histogram, the line less it. State:
// the line walk's type codes, the signal's, then the line walk's run-time
// floats and the signal's.
template <bool Histogram>
struct TypedSignalWalk {
  TypedPairWalk<Difference> line;
  TypedAverage signal;
  std::size_t at = first_of({&line.fast, &line.slow, &signal});

  TypedSignalWalk(std::span<const double> values, std::size_t n1, std::uint64_t t1, std::size_t n2,
                  std::uint64_t t2, std::size_t n3, std::uint64_t t3)
      : line(values, n1, t1, n2, t2), signal(n3, t3) {}
  std::size_t rows() const { return line.rows(); }
  std::size_t first() const { return at; }
  std::size_t reach() const { return 0; }
  void place(std::size_t row0, std::size_t start) {
    line.place(row0, start);
    signal.place(row0 + start);
  }
  void fresh(std::size_t b) {
    line.reset();
    signal.reset();
    signal.place(line.origin);
    for (std::size_t j = 0; j <= b; ++j) slide(j);
  }
  void slide(std::size_t b) {
    line.slide(b);
    signal.step(line.value());
  }
  // The parts after every row: the line's, then the signal's over the
  // line's batch values.
  void settle() {
    line.settle();
    ma::settle(signal, line.batch());
  }
  // The value from the line and its signal.
  static double mix(double l, double g) { return Histogram ? l - g : g; }
  double value() const { return mix(line.value(), signal.value()); }
  // The batch line: the signal part's column over the line's, mixed.
  std::vector<double> batch() const {
    const std::vector<double> l = line.batch();
    return mixed(l, signal.column(l));
  }
  // The batch line, every part settled after it.
  std::vector<double> run() {
    const std::vector<double> l = line.run();
    return mixed(l, run_part(signal, l));
  }
  // The line's values over the rows with the signal's over them, mixed
  // into g.
  static std::vector<double> mixed(std::span<const double> l, std::vector<double> g) {
    if constexpr (Histogram) Difference::rows(l.data(), g.data(), g.data(), g.size());
    return g;
  }
  auto fields() { return kernels::walk::fields(line.fields(), signal.fields()); }
  std::size_t more() const { return kernels::sat::add(line.more(), signal.more()); }
  void save_more(double* o) const {
    line.save_more(o);
    signal.save_more(o + line.more());
  }
  bool load_more(const double* in) { return line.load_more(in) && signal.load_more(in + line.more()); }
};

// The signal walk's final state from its line's (the pair walk's final
// state over the same rows, as the driver lays it out), its signal part
// settled by the caller over the line's values. Nothing where the walk has
// no state yet or the line's state is one it could not hold.
template <bool Histogram>
std::optional<kernels::ResumeState> signal_state(TypedSignalWalk<Histogram> w, std::span<const double> line_state) {
  const std::size_t len = w.rows();
  if (len <= w.first()) return std::nullopt;
  kernels::walk::Driven<TypedPairWalk<Difference>> d{std::move(w.line)};
  d.w.place(0, len);
  if (!d.fits(line_state.size()) || !d.load(line_state.data())) return std::nullopt;
  w.line = std::move(d.w);
  return kernels::walk::Driven<TypedSignalWalk<Histogram>>{std::move(w)}.state();
}

}  // namespace tarvo::indicators::ma
