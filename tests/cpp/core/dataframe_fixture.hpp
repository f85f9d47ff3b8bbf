#pragma once
// Small frames for the frame tests, and a snapshot that owns its cells so
// an in-place write to shared buffers cannot change it too.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/dataframe.hpp"

namespace tarvo::core::testing {

using NamedColumns = std::vector<std::pair<std::string, Column>>;

inline DataFrame frame(NamedColumns cols, std::optional<Index> ix = std::nullopt) {
  std::vector<std::string> names;
  std::vector<Column> columns;
  for (auto& [n, c] : cols) {
    names.push_back(n);
    columns.push_back(std::move(c));
  }
  auto df = DataFrame::create(std::move(names), std::move(columns), std::move(ix));
  EXPECT_TRUE(df) << (df ? "" : df.error().text);
  return df ? std::move(*df) : DataFrame{};
}

// A frame of bars: open, high, low, close, volume over 0.. rows.
inline DataFrame bars(size_t n, std::optional<Index> ix = std::nullopt) {
  std::vector<double> o, h, l, c, v;
  for (size_t i = 0; i < n; ++i) {
    const double x = 10.0 + double(i);
    o.push_back(x);
    h.push_back(x + 2);
    l.push_back(x - 1);
    c.push_back(x + 1);
    v.push_back(100.0 * double(i + 1));
  }
  return frame({{"open", Column::f64(o)},
                {"high", Column::f64(h)},
                {"low", Column::f64(l)},
                {"close", Column::f64(c)},
                {"volume", Column::f64(v)}},
               std::move(ix));
}

inline DataFrame deep_copy(const DataFrame& df) {
  std::vector<size_t> all(df.height());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  std::vector<Column> cols;
  for (const auto& c : df.columns()) cols.push_back(c.take(std::span<const size_t>(all.data(), c.len())));
  DataFrame out;
  if (cols.empty()) {  // a frame without columns keeps its rows: build it over one, then drop it
    out = *DataFrame::create({"_"}, {Column::na_of(DType::F64, df.height())}, df.index())->select({});
  } else {
    auto made = DataFrame::create(df.names(), std::move(cols), df.index());
    EXPECT_TRUE(made) << (made ? "" : made.error().text);
    if (made) out = std::move(*made);
  }
  for (const auto& [alias, source] : df.aliases()) out.set_alias(alias, source);
  for (const auto& [name, rec] : df.computed()) out.set_computed(name, rec);
  return out;
}

inline size_t validity_len(const Column& c) {
  const Validity* v = c.validity();
  return v && v->present() ? v->bitmap()->len : c.len();
}

// Same names, cells, index, aliases, records and height; every column and
// every validity bitmap exactly as long as the frame.
inline void expect_same(const DataFrame& a, const DataFrame& b, const std::string& what = "") {
  EXPECT_EQ(a.names(), b.names()) << what;
  EXPECT_EQ(a.positions(), b.positions()) << what;
  EXPECT_EQ(a.height(), b.height()) << what;
  ASSERT_EQ(a.columns().size(), b.columns().size()) << what;
  for (size_t i = 0; i < a.columns().size(); ++i) {
    EXPECT_TRUE(a.columns()[i].equals(b.columns()[i])) << what << " column " << i;
    EXPECT_EQ(a.columns()[i].len(), a.height()) << what << " column " << i;
    EXPECT_EQ(validity_len(a.columns()[i]), a.height()) << what << " validity of column " << i;
  }
  EXPECT_EQ(a.index(), b.index()) << what;
  EXPECT_EQ(a.index().len(), a.height()) << what;
  EXPECT_EQ(a.aliases(), b.aliases()) << what;
  EXPECT_EQ(a.computed(), b.computed()) << what;
}

inline ComputedMeta record(std::string directive, uint64_t lookback, uint64_t rows,
                           std::optional<std::vector<double>> state = std::nullopt, uint64_t origin = 0) {
  return ComputedMeta{std::move(directive), std::move(state), lookback, rows, origin};
}

inline std::vector<double> f64s(const Column& c) { return c.to_f64_vec(); }

}  // namespace tarvo::core::testing
