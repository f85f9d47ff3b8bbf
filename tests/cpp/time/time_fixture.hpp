#pragma once
// Instants, zones and bar frames for the time tests, a plain reference of
// periods and bar aggregation on the minute grid, and a strict frame
// comparison (floats bit for bit, missing cells by validity).
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/datetime.hpp"
#include "core/datetime_civil.hpp"
#include "time/agg.hpp"
#include "time/time_frame.hpp"

namespace tarvo {
inline void PrintTo(const TarvoError& e, std::ostream* os) { *os << "{kind " << int(e.kind) << ": " << e.text << "}"; }
}  // namespace tarvo

namespace tarvo::time::testing {

using core::Column;
using core::DataFrame;
using core::DType;
using core::kNaT;
using core::Tz;

// An instant from text; a text without an offset is UTC.
inline int64_t at(std::string_view text) {
  const auto v = core::datetime::parse_ns_in_tz(text, Tz::utc());
  EXPECT_TRUE(v) << "bad instant in test: " << text;
  return v.value_or(0);
}

inline Tz zone(std::string_view name) {
  if (name == "naive") return Tz::naive();
  auto tz = Tz::parse(name);
  EXPECT_TRUE(tz) << name;
  return tz.value_or(Tz::utc());
}

// The wall clock of an instant in a zone, with its offset, for messages.
inline std::string show(int64_t ns, Tz tz) {
  if (ns == Period::kNoStart) return "(before the range)";
  const int32_t off = Tz::offset_secs_at(tz, ns);
  return core::datetime::format_ns_tz(ns, tz) + (off < 0 ? " -" : " +") + std::to_string(std::abs(off) / 60) + "min";
}

using NamedColumns = std::vector<std::pair<std::string, Column>>;

inline DataFrame frame(NamedColumns cols, std::vector<int64_t> ts, Tz tz, std::string index_name = "time") {
  std::vector<std::string> names;
  std::vector<Column> columns;
  for (auto& [n, c] : cols) {
    names.push_back(n);
    columns.push_back(std::move(c));
  }
  core::Index ix = core::Index::datetime(std::move(ts), tz);
  ix.name = std::move(index_name);
  auto df = DataFrame::create(std::move(names), std::move(columns), std::move(ix));
  EXPECT_TRUE(df) << (df ? "" : df.error().text);
  return df ? std::move(*df) : DataFrame{};
}

inline const std::vector<int64_t>& labels(const DataFrame& df) {
  static const std::vector<int64_t> none;
  const auto* dt = df.index().as_datetime();
  EXPECT_TRUE(dt) << "expected a datetime index";
  return dt ? dt->labels : none;
}

inline double f64_at(const DataFrame& df, std::string_view name, size_t row) {
  auto c = df.column(name);
  EXPECT_TRUE(c) << name;
  return c ? (*c)->get_f64(row) : NAN;
}

// Same names, labels, zone and cells; NaN matches NaN, and floats otherwise
// match bit for bit (so -0.0 is not 0.0).
inline void expect_same_frame(const DataFrame& got, const DataFrame& want, std::string_view what = "") {
  SCOPED_TRACE(std::string(what));
  ASSERT_EQ(got.names(), want.names());
  ASSERT_EQ(got.height(), want.height());
  ASSERT_EQ(got.index(), want.index()) << "index labels, zone or name";
  for (size_t j = 0; j < want.columns().size(); ++j) {
    const Column& g = got.columns()[j];
    const Column& w = want.columns()[j];
    const std::string& name = want.names()[j];
    ASSERT_EQ(g.dtype(), w.dtype()) << name;
    for (size_t r = 0; r < w.len(); ++r) {
      ASSERT_EQ(g.is_valid(r), w.is_valid(r)) << name << " row " << r;
      if (!w.is_valid(r)) continue;
      switch (w.dtype()) {
        case DType::F64:
          ASSERT_EQ(std::bit_cast<uint64_t>(g.get_f64(r)), std::bit_cast<uint64_t>(w.get_f64(r)))
              << name << " row " << r << ": " << g.get_f64(r) << " vs " << w.get_f64(r);
          break;
        case DType::F32:
          ASSERT_EQ(std::bit_cast<uint32_t>(std::get<Column::F32>(g.data).values[r]),
                    std::bit_cast<uint32_t>(std::get<Column::F32>(w.data).values[r]))
              << name << " row " << r;
          break;
        case DType::Str:
          ASSERT_EQ(std::get<Column::Str>(g.data).values.get(r), std::get<Column::Str>(w.data).values.get(r))
              << name << " row " << r;
          break;
        default: ASSERT_EQ(g.get_i64(r), w.get_i64(r)) << name << " row " << r;
      }
    }
  }
}

// ---- A plain reference of periods on the minute grid ----

// The bucket [w0, w1) of a wall clock (local seconds), floored field by
// field as the bar labels are: minutes and hours restart every hour and
// day, 3-day buckets count from 1970-01-01, weeks start on Monday.
struct WallBucket {
  int64_t w0;
  int64_t w1;
};

inline WallBucket ref_bucket(TimeFrame tf, int64_t wall) {
  namespace c = core::civil;
  const int64_t days = c::floor_div(wall, 86400);
  const int64_t sod = wall - days * 86400;
  const int64_t h = sod / 3600, m = (sod / 60) % 60, s = sod % 60;
  const c::Date d = c::civil_from_days(days);
  auto at_day = [](int64_t day, int64_t secs) { return day * 86400 + secs; };
  auto in_hour = [&](int64_t k) {
    const int64_t w0 = at_day(days, h * 3600 + (m / k) * k * 60);
    return WallBucket{w0, w0 + k * 60};
  };
  auto in_day = [&](int64_t k) {
    const int64_t w0 = at_day(days, (h / k) * k * 3600);
    return WallBucket{w0, w0 + k * 3600};
  };
  switch (tf.code) {
    case TimeFrame::s1: return {at_day(days, h * 3600 + m * 60 + s), at_day(days, h * 3600 + m * 60 + s) + 1};
    case TimeFrame::m1: return in_hour(1);
    case TimeFrame::m3: return in_hour(3);
    case TimeFrame::m5: return in_hour(5);
    case TimeFrame::m15: return in_hour(15);
    case TimeFrame::m30: return in_hour(30);
    case TimeFrame::H1: return in_day(1);
    case TimeFrame::H2: return in_day(2);
    case TimeFrame::H4: return in_day(4);
    case TimeFrame::H6: return in_day(6);
    case TimeFrame::H8: return in_day(8);
    case TimeFrame::H12: return in_day(12);
    case TimeFrame::D1: return {at_day(days, 0), at_day(days + 1, 0)};
    case TimeFrame::D3: {
      const int64_t first = c::floor_div(days, 3) * 3;
      return {at_day(first, 0), at_day(first + 3, 0)};
    }
    case TimeFrame::W1: {
      const int64_t weekday = c::floor_mod(days + 3, 7);  // Monday 0
      return {at_day(days - weekday, 0), at_day(days - weekday + 7, 0)};
    }
    case TimeFrame::M1: {
      const bool dec = d.month == 12;
      return {at_day(c::days_from_civil(d.year, d.month, 1), 0),
              at_day(c::days_from_civil(dec ? d.year + 1 : d.year, dec ? 1 : d.month + 1, 1), 0)};
    }
    case TimeFrame::Y1:
      return {at_day(c::days_from_civil(d.year, 1, 1), 0), at_day(c::days_from_civil(d.year + 1, 1, 1), 0)};
  }
  return {0, 0};
}

inline int64_t wall_secs(int64_t ns, Tz tz) {
  const int64_t secs = core::civil::floor_div(ns, 1'000'000'000);
  return secs + Tz::offset_secs_at(tz, ns);
}

// Whether a period begins at minute `b` (its predecessor on the grid being
// b - 60 s): the wall clock moved to another bucket, or a fall-back set it
// from the bucket's end back to the bucket's start.
inline bool ref_boundary(TimeFrame tf, Tz tz, int64_t b_ns) {
  const int64_t a = wall_secs(b_ns - 60'000'000'000, tz), b = wall_secs(b_ns, tz);
  const WallBucket fa = ref_bucket(tf, a), fb = ref_bucket(tf, b);
  return fa.w0 != fb.w0 || (a + 60 == fa.w1 && b == fa.w0);
}

// The first minute of the period of a minute instant, walking back.
inline int64_t ref_start(TimeFrame tf, Tz tz, int64_t minute_ns) {
  int64_t g = minute_ns;
  while (!ref_boundary(tf, tz, g)) g -= 60'000'000'000;
  return g;
}

// ---- Bars ----

// One-minute bars with every dtype: prices with a few NaN, an int64 and an
// int32 count with missing cells, a float32 price, a datetime stamp with NaT.
struct Bars {
  std::vector<int64_t> ts;
  std::vector<double> open, high, low, close, volume;
  std::vector<int64_t> trades;
  std::vector<uint8_t> trades_ok;
  std::vector<int32_t> lots;
  std::vector<uint8_t> lots_ok;
  std::vector<float> vwap;
  std::vector<int64_t> stamp;
  std::vector<std::string> venue;  // only in frames made with_text

  size_t size() const { return ts.size(); }
  void push(int64_t t, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double base = 100.0 + std::floor(u(rng) * 5000.0) / 100.0;
    auto maybe_nan = [&](double v) { return u(rng) < 0.05 ? NAN : v; };
    ts.push_back(t);
    open.push_back(maybe_nan(base));
    high.push_back(maybe_nan(base + 1.25));
    low.push_back(maybe_nan(base - 0.75));
    close.push_back(maybe_nan(base + 0.5));
    // Mixed magnitudes make the order of a float sum visible.
    volume.push_back(u(rng) < 0.02 ? NAN : (u(rng) < 0.3 ? 1e9 : 0.1) * u(rng));
    trades.push_back(int64_t(u(rng) * 1000) - 100);
    trades_ok.push_back(u(rng) > 0.1);
    lots.push_back(int32_t(u(rng) * 2e9));  // sums wrap in 32 bits
    lots_ok.push_back(u(rng) > 0.1);
    vwap.push_back(u(rng) < 0.05 ? NAN : float(base) + float(u(rng)) * 0.001f);
    stamp.push_back(u(rng) < 0.1 ? kNaT : t - int64_t(u(rng) * 6e10));
    venue.push_back(u(rng) < 0.5 ? "XNAS" : "ARCX");
  }

  DataFrame rows(size_t b, size_t e, Tz tz, bool with_text = false) const {
    auto cut = [&](const auto& v) { return std::vector(v.begin() + b, v.begin() + e); };
    auto valid = [&](const std::vector<uint8_t>& ok) { return core::Validity::from_valid_iter(e - b, cut(ok)); };
    NamedColumns cols = {{"open", Column::f64(cut(open))},
                         {"high", Column::f64(cut(high))},
                         {"low", Column::f64(cut(low))},
                         {"close", Column::f64(cut(close))},
                         {"volume", Column::f64(cut(volume))},
                         {"trades", Column::i64_with(cut(trades), valid(trades_ok))},
                         {"lots", Column::i32_with(cut(lots), valid(lots_ok))},
                         {"vwap", Column::f32(cut(vwap))},
                         {"stamp", Column::datetime(cut(stamp))}};
    if (with_text) cols.push_back({"venue", Column::str_with(cut(venue), {})});
    return frame(std::move(cols), cut(ts), tz);
  }
};

// The aggregations the bar tests use: the defaults plus every kind on the
// other dtypes.
inline AggSpec bar_spec() {
  AggSpec s = AggSpec::with_defaults();
  s.map["trades"] = Agg::Sum;
  s.map["lots"] = Agg::Sum;
  s.map["vwap"] = Agg::Min;
  s.map["stamp"] = Agg::Max;
  s.map["venue"] = Agg::First;
  return s;
}

// A feed of one-minute bars from `start`: mostly the next minute, sometimes
// the same minute again (a re-sent bar), sometimes a gap of a few hours or
// days.
inline Bars feed(int64_t start, size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Bars b;
  int64_t t = start;
  for (size_t i = 0; i < n; ++i) {
    b.push(t, rng);
    const double r = u(rng);
    if (r < 0.06) continue;                                      // re-sent
    if (r < 0.08) t += int64_t(1 + u(rng) * 5) * 3'600'000'000'000;  // hours
    else if (r < 0.085) t += int64_t(1 + u(rng) * 3) * 86'400'000'000'000;  // days
    t += 60'000'000'000;
  }
  return b;
}

// ---- A plain reference of cumulation ----

inline DataFrame ref_cumulate(const Bars& b, TimeFrame tf, Tz tz, const AggSpec& spec, bool with_text = false) {
  const size_t n = b.size();
  // Runs of one period each, found on the minute grid.
  std::vector<std::pair<size_t, size_t>> runs;
  std::vector<int64_t> starts;
  for (size_t i = 0; i < n; ++i) {
    bool fresh = i == 0;
    for (int64_t g = b.ts[i]; !fresh && g > b.ts[i - 1]; g -= 60'000'000'000) fresh = ref_boundary(tf, tz, g);
    if (fresh) {
      runs.push_back({i, i + 1});
      starts.push_back(ref_start(tf, tz, b.ts[i]));
    } else {
      runs.back().second = i + 1;
    }
  }
  const size_t k = runs.size();
  auto kept = [&](size_t i, size_t e) { return i + 1 == e || b.ts[i + 1] != b.ts[i]; };
  auto first_kept = [&](size_t s, size_t e) {
    while (!kept(s, e)) ++s;
    return s;
  };
  auto pick = [&](Agg agg, size_t s, size_t e) { return agg == Agg::First ? first_kept(s, e) : e - 1; };

  auto floats = [&](const std::string& name, const auto& v) {
    using T = std::decay_t<decltype(v[0])>;
    std::vector<T> out;
    const Agg agg = spec.agg_for(name);
    for (auto [s, e] : runs) {
      if (agg == Agg::First || agg == Agg::Last) {
        out.push_back(v[pick(agg, s, e)]);
        continue;
      }
      T acc = agg == Agg::Sum ? T(-0.0) : T(NAN);
      for (size_t i = s; i < e; ++i) {
        if (!kept(i, e)) continue;
        if (agg == Agg::Sum) acc = T(double(acc) + double(v[i]));
        else if (std::isnan(v[i])) continue;
        else if (std::isnan(acc)) acc = v[i];
        else if (agg == Agg::Max && v[i] > acc) acc = v[i];
        else if (agg == Agg::Min && v[i] < acc) acc = v[i];
      }
      out.push_back(acc);
    }
    return out;
  };
  // Ints and datetimes: missing cells skipped; a run with none is missing.
  auto ints = [&](const std::string& name, const auto& v, auto ok) {
    using T = std::decay_t<decltype(v[0])>;
    std::vector<T> out;
    std::vector<uint8_t> present;
    const Agg agg = spec.agg_for(name);
    for (auto [s, e] : runs) {
      if (agg == Agg::First || agg == Agg::Last) {
        const size_t i = pick(agg, s, e);
        out.push_back(v[i]);
        present.push_back(ok(i));
        continue;
      }
      std::optional<T> acc;
      for (size_t i = s; i < e; ++i) {
        if (!kept(i, e) || !ok(i)) continue;
        if (!acc) acc = v[i];
        else if (agg == Agg::Max) acc = std::max(*acc, v[i]);
        else if (agg == Agg::Min) acc = std::min(*acc, v[i]);
        else acc = T(uint64_t(*acc) + uint64_t(v[i]));  // wraps in T's width
      }
      out.push_back(acc.value_or(T{}));
      present.push_back(acc.has_value());
    }
    return std::pair(out, present);
  };

  auto [trades, trades_p] = ints("trades", b.trades, [&](size_t i) { return b.trades_ok[i] != 0; });
  auto [lots, lots_p] = ints("lots", b.lots, [&](size_t i) { return b.lots_ok[i] != 0; });
  auto [stamp, stamp_p] = ints("stamp", b.stamp, [&](size_t i) { return b.stamp[i] != kNaT; });
  for (size_t r = 0; r < k; ++r)
    if (!stamp_p[r]) stamp[r] = kNaT;
  NamedColumns cols = {
      {"open", Column::f64(floats("open", b.open))},
      {"high", Column::f64(floats("high", b.high))},
      {"low", Column::f64(floats("low", b.low))},
      {"close", Column::f64(floats("close", b.close))},
      {"volume", Column::f64(floats("volume", b.volume))},
      {"trades", Column::i64_with(trades, core::Validity::from_valid_iter(k, trades_p))},
      {"lots", Column::i32_with(lots, core::Validity::from_valid_iter(k, lots_p))},
      {"vwap", Column::f32(floats("vwap", b.vwap))},
      {"stamp", Column::datetime(stamp)},
  };
  if (with_text) {
    std::vector<std::string> venue;
    for (auto [s, e] : runs) venue.push_back(b.venue[pick(spec.agg_for("venue"), s, e)]);
    cols.push_back({"venue", Column::str_with(venue, {})});
  }
  return frame(std::move(cols), starts, tz);
}

}  // namespace tarvo::time::testing
