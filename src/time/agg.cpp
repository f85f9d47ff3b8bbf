/*
 * Collapses runs of consecutive rows of a time-indexed frame into one row each, with the
 * aggregator of a column chosen by its name. An AggSpec starts from defaults and takes the
 * caller's overrides; aggregate_runs checks the bounds and dtypes before it reads a column, takes
 * first and last cells by row number, and folds the rest through `reduce_column`. Rows that share
 * a timestamp within a run count once, the last of them being kept, and `Runs` carries that rule
 * to the reducers. aggregate_period treats a whole frame as a single run and works out its label.
 */
#include "time/agg.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include "core/datetime.hpp"
#include "core/text.hpp"

namespace tarvo::time {

namespace {

using core::Column;
using core::DataFrame;
using core::DType;
using core::kNaT;

// agg_name indexes this by enum value and parse_agg casts the index back, so the order must match
// the declaration of Agg.
constexpr std::string_view kAggNames[] = {"first", "max", "min", "last", "sum"};

// First and last only move a cell, so they suit every dtype. A dtype admitted here for max, min or
// sum also needs a case in reduce_column, whose default yields only missing cells.
bool folds(Agg agg, DType d) {
  switch (agg) {
    case Agg::First:
    case Agg::Last: return true;
    case Agg::Max:
    case Agg::Min: return d != DType::Bool && d != DType::Str;
    case Agg::Sum: return d != DType::Bool && d != DType::Str && d != DType::Datetime;
  }
  return false;
}

// The runs of a frame: rows [bounds[k], bounds[k + 1]). A row repeated by
// the next one with the same timestamp takes no part; `distinct` says that
// no such row exists, so every row counts.
struct Runs {
  // Both spans are borrowed, so the index and the bounds must outlive this object. `bounds` has
  // one entry more than there are runs and must not be empty, or count() would wrap around.
  std::span<const int64_t> ts;
  std::span<const size_t> bounds;
  bool distinct;
  size_t count() const { return bounds.size() - 1; }
  template <class F>
  void each_kept(size_t k, F&& f) const {
    const size_t b = bounds[k], e = bounds[k + 1];
    if (distinct) {
      for (size_t i = b; i < e; ++i) f(i);
    } else {
      // The end test comes first: it keeps a run's last row even when the next run opens with the
      // same timestamp, and it stops the read past the end. Timestamps {10, 10, 20} in one run
      // call f for rows 1 and 2.
      for (size_t i = b; i < e; ++i)
        if (i + 1 == e || ts[i + 1] != ts[i]) f(i);
    }
  }
};

// Max and min of floats pass over NaN (ties keep the earlier value, as
// std::max and std::min do); sum starts at -0.0 and any NaN makes it NaN.
// float32 rounds at every step, as the in-place fold does.
template <Agg A, class T>
T pick(T x, T acc) {
  // The new value must be `x` and the running one `acc`: a NaN in `x` makes the comparison false
  // and `acc` stays, whereas swapped arguments would let the NaN in.
  return (A == Agg::Max ? x > acc : x < acc) ? x : acc;
}

// The extreme of v[b, e) with every row kept, four values at a time (a
// single running value waits on every comparison). Lanes only disagree with
// one pass over which of two equal values wins, which shows only for zeros
// of both signs: a zero result is taken again in one pass.
template <Agg A, class T>
std::pair<T, bool> extreme_of(const T* v, size_t b, size_t e) {
  constexpr T inf = std::numeric_limits<T>::infinity();
  constexpr T init = A == Agg::Max ? -inf : inf;
  auto one_pass = [&] {
    T acc = init;
    bool any = false;
    for (size_t i = b; i < e; ++i) {
      // False only for NaN. The flag is needed because the result cannot tell: under max, a run of
      // -inf and a run of NaN both end at -inf.
      any |= v[i] == v[i];
      acc = pick<A>(v[i], acc);
    }
    return std::pair{acc, any};
  };
  if (e - b < 16) return one_pass();
  T a0 = init, a1 = init, a2 = init, a3 = init;
  bool n0 = false, n1 = false, n2 = false, n3 = false;
  size_t i = b;
  for (; i + 4 <= e; i += 4) {
    n0 |= v[i] == v[i];
    n1 |= v[i + 1] == v[i + 1];
    n2 |= v[i + 2] == v[i + 2];
    n3 |= v[i + 3] == v[i + 3];
    a0 = pick<A>(v[i], a0);
    a1 = pick<A>(v[i + 1], a1);
    a2 = pick<A>(v[i + 2], a2);
    a3 = pick<A>(v[i + 3], a3);
  }
  bool any = n0 | n1 | n2 | n3;
  // A lane that saw only NaN still holds its starting infinity, which cannot beat a number from
  // another lane.
  T acc = pick<A>(a3, pick<A>(a2, pick<A>(a1, a0)));
  // The up to three values left over: of 18 values the lanes take 16 and this loop the last two.
  for (; i < e; ++i) {
    any |= v[i] == v[i];
    acc = pick<A>(v[i], acc);
  }
  // Also true for -0.0. Take max with -0.0 at b + 1, 0.0 at b + 4 and the rest negative: one pass
  // keeps the earlier -0.0, but the merge starts from lane 0, which holds 0.0.
  if (acc == T(0)) return one_pass();
  return {acc, any};
}

template <Agg A, class T>
std::vector<T> float_runs(const Runs& runs, std::span<const T> v) {
  constexpr T inf = std::numeric_limits<T>::infinity();
  std::vector<T> out(runs.count());
  for (size_t k = 0; k < runs.count(); ++k) {
    // Max starts below every value and min above it; a NaN never wins a
    // comparison, and a run without a number is NaN.
    T acc = A == Agg::Sum ? T(-0.0) : A == Agg::Max ? -inf : inf;
    bool any = false;
    if constexpr (A != Agg::Sum) {
      // Without repeated timestamps a run is one contiguous slice, as extreme_of needs. Sums stay
      // on the row-by-row path, since the rounding of floats depends on the order of addition.
      if (runs.distinct) {
        std::tie(acc, any) = extreme_of<A>(v.data(), runs.bounds[k], runs.bounds[k + 1]);
        out[k] = any ? acc : std::numeric_limits<T>::quiet_NaN();
        continue;
      }
    }
    runs.each_kept(k, [&](size_t i) {
      const T x = v[i];
      if constexpr (A == Agg::Sum) {
        // The start at -0.0 matters for a run of only -0.0, which keeps its sign; from 0.0 it
        // would end at 0.0.
        acc = static_cast<T>(static_cast<double>(acc) + static_cast<double>(x));
      } else {
        any |= x == x;
        acc = pick<A>(x, acc);
      }
    });
    // A sum needs no flag, as a NaN has already carried through the additions.
    out[k] = A == Agg::Sum || any ? acc : std::numeric_limits<T>::quiet_NaN();
  }
  return out;
}

// Turns the run-time aggregator into a template argument once per column, keeping the choice out
// of the row loop. The default means sum, so first and last must not come here.
template <class T>
std::vector<T> float_runs(const Runs& runs, std::span<const T> v, Agg agg) {
  switch (agg) {
    case Agg::Max: return float_runs<Agg::Max>(runs, v);
    case Agg::Min: return float_runs<Agg::Min>(runs, v);
    default: return float_runs<Agg::Sum>(runs, v);
  }
}

// Ints and datetimes skip missing values; a run with none present is missing.
// Sums wrap (int32 in its own width).
template <class T, class Valid>
std::vector<T> int_runs(const Runs& runs, std::span<const T> v, Valid valid, Agg agg, std::vector<uint8_t>& present) {
  // A run without a valid row leaves T{} here and 0 in `present`; the caller must mask that cell.
  std::vector<T> out(runs.count(), T{});
  present.assign(runs.count(), 0);
  for (size_t k = 0; k < runs.count(); ++k) {
    bool have = false;
    T acc{};
    runs.each_kept(k, [&](size_t i) {
      if (!valid(i)) return;
      const T x = v[i];
      // The first present value seeds the result, so no starting extreme is needed that could be
      // mistaken for data.
      if (!have) {
        acc = x;
        have = true;
      } else if (agg == Agg::Max) {
        acc = std::max(acc, x);
      } else if (agg == Agg::Min) {
        acc = std::min(acc, x);
      } else {
        using U = std::make_unsigned_t<T>;
        // Added as unsigned, because signed overflow is undefined: in int32, 2147483647 + 1
        // becomes -2147483648.
        acc = static_cast<T>(static_cast<U>(static_cast<U>(acc) + static_cast<U>(x)));
      }
    });
    out[k] = acc;
    present[k] = have;
  }
  return out;
}

// For max, min and sum only; aggregate_runs serves first and last with `take`.
Column reduce_column(const Column& col, const Runs& runs, Agg agg) {
  std::vector<uint8_t> present;
  switch (col.dtype()) {
    case DType::F64:
      return Column::f64(float_runs<double>(runs, std::get<Column::F64>(col.data).values.view(), agg));
    case DType::F32:
      return Column::f32(float_runs<float>(runs, std::get<Column::F32>(col.data).values.view(), agg));
    case DType::I64: {
      const auto& c = std::get<Column::I64>(col.data);
      auto v = int_runs<int64_t>(runs, c.values.view(), [&](size_t i) { return c.validity.is_valid(i); }, agg, present);
      return Column::i64_with(std::move(v), core::Validity::from_valid_iter(present.size(), present));
    }
    case DType::I32: {
      const auto& c = std::get<Column::I32>(col.data);
      auto v = int_runs<int32_t>(runs, c.values.view(), [&](size_t i) { return c.validity.is_valid(i); }, agg, present);
      return Column::i32_with(std::move(v), core::Validity::from_valid_iter(present.size(), present));
    }
    case DType::Datetime: {
      const auto values = std::get<Column::Datetime>(col.data).values.view();
      // Datetimes keep their gaps in the data as kNaT, so validity is a comparison with it.
      auto v = int_runs<int64_t>(runs, values, [&](size_t i) { return values[i] != kNaT; }, agg, present);
      // int_runs left 0 for a run without a value, which would read as a real instant, so kNaT is
      // written over it.
      for (size_t k = 0; k < v.size(); ++k)
        if (!present[k]) v[k] = kNaT;
      return Column::datetime(std::move(v));
    }
    default: return Column::na_of(col.dtype(), runs.count());  // refused before
  }
}

}  // namespace

std::string_view agg_name(Agg agg) { return kAggNames[static_cast<uint8_t>(agg)]; }

std::optional<Agg> parse_agg(std::string_view name) {
  for (uint8_t i = 0; i < std::size(kAggNames); ++i)
    if (name == kAggNames[i]) return static_cast<Agg>(i);
  return std::nullopt;
}

// First maps to Keep because a first value, once set, is not changed by later rows.
core::FoldEntry::Op fold_op(Agg agg) {
  switch (agg) {
    case Agg::First: return core::FoldEntry::Keep;
    case Agg::Max: return core::FoldEntry::Max;
    case Agg::Min: return core::FoldEntry::Min;
    case Agg::Last: return core::FoldEntry::Last;
    case Agg::Sum: return core::FoldEntry::Sum;
  }
  return core::FoldEntry::Keep;
}

// Names outside the map fall back to last, so a column "bid" gets the final value of its run.
AggSpec AggSpec::with_defaults() {
  AggSpec s;
  s.map = {{"open", Agg::First}, {"high", Agg::Max}, {"low", Agg::Min}, {"close", Agg::Last}, {"volume", Agg::Sum}};
  s.default_ = Agg::Last;
  return s;
}

Agg AggSpec::agg_for(std::string_view name) const {
  const auto it = map.find(absl::string_view(name.data(), name.size()));
  return it == map.end() ? default_ : it->second;
}

// Checks the column, then that a value is there, then the aggregator's name, and changes the spec
// only once all three pass. An entry may replace a default, as "max" for "volume" does.
Result<void> add_cumulator(AggSpec& spec, std::span<const std::string> column_names, std::string_view key,
                           std::optional<std::string_view> value) {
  if (std::find(column_names.begin(), column_names.end(), key) == column_names.end())
    return fail(ErrorKind::InvalidValue, "cumulators: column {} does not exist in the frame", text::quote_debug(key));
  if (!value) return fail(TarvoError::type_mismatch("cumulator values must be aggregator names like 'sum'"));
  const auto agg = parse_agg(*value);
  if (!agg) return fail(ErrorKind::InvalidValue, "unknown aggregator '{}'", *value);
  spec.map.insert_or_assign(std::string(key), *agg);
  return {};
}

Result<AggSpec> build_agg_spec_for(std::optional<std::span<const CumulatorItem>> cumulators,
                                   std::span<const std::string> column_names) {
  AggSpec spec = AggSpec::with_defaults();
  if (cumulators) {
    // Applied in order, so a later item for the same key wins and the first bad one ends the build
    // with its error.
    for (const auto& item : *cumulators) {
      std::optional<std::string_view> value;
      if (item.value) value = *item.value;
      TRY(add_cumulator(spec, column_names, item.key, value));
    }
  }
  return spec;
}

Result<void> check_aggs(const DataFrame& frame, const AggSpec& spec) {
  const auto& names = frame.names();
  const auto& cols = frame.columns();
  // Looks at the columns in frame order, so the error names the first one that cannot be folded.
  for (size_t j = 0; j < cols.size(); ++j) {
    const Agg agg = spec.agg_for(names[j]);
    if (!folds(agg, cols[j].dtype()))
      return fail(ErrorKind::TypeMismatch, "cannot {} a {} column", agg_name(agg), core::dtype_name(cols[j].dtype()));
  }
  return {};
}

Result<DataFrame> aggregate_runs(const DataFrame& frame, std::span<const size_t> bounds, std::vector<int64_t> labels,
                                 const AggSpec& spec) {
  const auto* dt = frame.index().as_datetime();
  if (!dt) return fail(ErrorKind::InvalidValue, "cumulation period must have a DatetimeIndex");
  const size_t h = frame.height();
  // Three labels need four bounds. The size test goes first because it fails for empty bounds, so
  // back() is not called on them; the loop then rules out empty or descending runs.
  bool fits = bounds.size() == labels.size() + 1 && bounds.back() <= h;
  for (size_t k = 0; fits && k + 1 < bounds.size(); ++k) fits = bounds[k] < bounds[k + 1];
  if (!fits) return fail(internal_error("aggregated runs must be non-empty, ascending and inside the frame"));
  // Needed before reduce_column, which would turn an unsupported dtype into missing cells without
  // an error.
  TRY(check_aggs(frame, spec));

  bool distinct = true;
  // Compares neighbours across run borders too; an equal pair there only costs the slower path, as
  // each_kept still keeps both rows.
  for (size_t i = bounds.front(); distinct && i + 1 < bounds.back(); ++i) distinct = dt->labels[i + 1] != dt->labels[i];
  const Runs runs{dt->labels, bounds, distinct};
  // The first kept row of a run is the last of its leading equal timestamps.
  std::vector<size_t> firsts(runs.count()), lasts(runs.count());
  for (size_t k = 0; k < runs.count(); ++k) {
    // For timestamps {10, 10, 20} in one run, the first kept row is 1 and the last is 2, the same
    // rows each_kept visits.
    size_t f = bounds[k];
    while (!distinct && f + 1 < bounds[k + 1] && dt->labels[f + 1] == dt->labels[f]) ++f;
    firsts[k] = f;
    lasts[k] = bounds[k + 1] - 1;
  }

  const auto& names = frame.names();
  const auto& cols = frame.columns();
  std::vector<Column> out;
  out.reserve(cols.size());
  for (size_t j = 0; j < cols.size(); ++j) {
    const Agg agg = spec.agg_for(names[j]);
    if (agg == Agg::First) out.push_back(cols[j].take(firsts));
    else if (agg == Agg::Last) out.push_back(cols[j].take(lasts));
    else out.push_back(reduce_column(cols[j], runs, agg));
  }
  // The labels replace the source timestamps, while the time zone and the index name carry over.
  core::Index index = core::Index::datetime(std::move(labels), dt->tz);
  index.name = frame.index().name;
  return DataFrame::create(names, std::move(out), std::move(index));
}

Result<DataFrame> aggregate_period(const DataFrame& period, const AggSpec& spec, TimeFrame tf) {
  const auto* dt = period.index().as_datetime();
  if (!dt) return fail(ErrorKind::InvalidValue, "cumulation period must have a DatetimeIndex");
  const auto& ts = dt->labels;
  if (ts.empty()) return fail(internal_error("a cumulation period holds at least one row"));
  size_t f = 0;
  while (f + 1 < ts.size() && ts[f + 1] == ts[f]) ++f;
  // Tested before period_of, as a missing timestamp belongs to no period.
  if (ts[f] == kNaT)
    return fail(ErrorKind::InvalidValue,
                "cannot cumulate over a DatetimeIndex containing NaT; drop or fill the missing index timestamps first");
  // The label is the start of the period that holds the first timestamp, reckoned in the index's
  // time zone, and so may lie before the first row.
  const Period p = TimeFrame::period_of(tf, ts[f], dt->tz);
  if (p.start == Period::kNoStart)
    return fail(ErrorKind::InvalidValue,
                "cannot label the {} bar of {}: its period begins before the earliest datetime64[ns] instant",
                tf.label(), core::datetime::format_ns_tz(ts[f], dt->tz));
  // The whole frame as one run: 3 rows give bounds {0, 3} and one label. The empty check above
  // keeps the run non-empty, as aggregate_runs demands.
  const size_t bounds[] = {0, ts.size()};
  return aggregate_runs(period, bounds, {p.start}, spec);
}

}  // namespace tarvo::time
