#pragma once
// Frames of bars for the resume tests, and the live loop in miniature: a
// frame that caches a directive column as the frame layer does, rows
// appended to it, and a refresh of every stale record.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compute/resume_harness.hpp"
#include "core/column.hpp"
#include "core/dataframe.hpp"
#include "batch_engine.hpp"
#include "directive/exec.hpp"
#include "directive/exec_resume.hpp"
#include "directive/lookback.hpp"
#include "directive/parser.hpp"
#include "directive/stringify.hpp"

namespace tarvo::directive::testing {

using core::Column;
using core::DataFrame;
using test::Bars;

// How the bars are stored: all float64 (inputs are views of whole columns),
// high and low float32 and volume int64, or all float32 (the inputs of a
// line that reads any of those are converted rows from a little before the
// first new one).
enum class Storage { F64, Mixed, F32 };

inline DataFrame frame_of(const Bars& b, size_t begin, size_t end, Storage storage = Storage::F64) {
  auto part = [&](size_t k) { return std::vector<double>(b[k].begin() + begin, b[k].begin() + end); };
  auto f32 = [&](size_t k) {
    std::vector<float> v;
    for (double x : part(k)) v.push_back(static_cast<float>(x));
    return Column::f32(std::move(v));
  };
  std::vector<Column> cols;
  if (storage == Storage::F64) {
    for (size_t k = 0; k < 5; ++k) cols.push_back(Column::f64(part(k)));
  } else if (storage == Storage::F32) {
    for (size_t k = 0; k < 5; ++k) cols.push_back(f32(k));
  } else {
    std::vector<int64_t> vol;
    for (double x : part(4)) vol.push_back(std::isnan(x) ? 0 : static_cast<int64_t>(x));
    cols = {Column::f64(part(0)), f32(1), f32(2), Column::f64(part(3)), Column::i64(std::move(vol))};
  }
  return DataFrame::create({"open", "high", "low", "close", "volume"}, std::move(cols)).value();
}

inline std::vector<double> values_of(const Column& c) { return c.to_f64_vec(); }

inline std::shared_ptr<const Node> tree_of(const std::string& text) {
  auto t = parse(text);
  EXPECT_TRUE(t.has_value()) << text << ": " << (t ? "" : t.error().text);
  return t ? *t : nullptr;
}

// A frame over bars [0, rows) caching `text` as the frame layer records it.
inline DataFrame cached(const Bars& b, size_t rows, const std::string& text, Storage storage = Storage::F64,
                        bool hold_last = false) {
  DataFrame f = frame_of(b, 0, rows, storage);
  const auto tree = tree_of(text);
  const std::string name = stringify::stringify(*tree);
  auto made = exec_resume::materialize(f, name, lookback::lookback(*tree).value(), hold_last);
  EXPECT_TRUE(made.has_value()) << text << ": " << (made ? "" : made.error().text);
  if (!made) return f;
  EXPECT_TRUE(f.set_column(name, std::move(made->column)).has_value());
  f.set_computed(name, std::move(made->record));
  return f;
}

// Refreshes every stale record of `f` as the frame layer does.
inline void refresh_all(DataFrame& f, bool hold_last = false) {
  exec_resume::Refresher r(f, hold_last);
  std::vector<std::string> keys;
  for (const auto& e : f.computed())
    if (e.value.rows < f.height()) keys.push_back(e.key);
  for (const auto& key : keys) {
    core::ComputedMeta* rec = f.edit_record(key);
    exec_resume::Evaluation fresh;
    auto stale = r.refresh(*rec, fresh);
    EXPECT_TRUE(stale.has_value()) << key << ": " << (stale ? "" : stale.error().text);
    if (!stale) continue;
    auto done = exec_resume::apply_refresh_at(f, *f.column_pos(key), fresh, rec);
    EXPECT_TRUE(done.has_value()) << key << ": " << (done ? "" : done.error().text);
  }
}

// Appends bars [from, to) and refreshes every stale record.
inline void append_and_refresh(DataFrame& f, const Bars& b, size_t from, size_t to, Storage storage = Storage::F64) {
  EXPECT_TRUE(f.append(frame_of(b, from, to, storage)).has_value());
  refresh_all(f);
}

}  // namespace tarvo::directive::testing
