// Missing cells and conditions of a frame: isna, notna, fillna, ffill,
// bfill, dropna, where and mask. Each column goes through the same fill and
// selection as a Series, so a frame and its columns never disagree.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include "core/column/ops.hpp"
#include "core/column/transform.hpp"
#include "core/pages.hpp"
#include "core/text.hpp"
#include "python/classes.hpp"
#include "python/frame.hpp"
#include "python/frame_index.hpp"
#include "python/series.hpp"
#include "python/series_support.hpp"
#include "python/series_transform.hpp"

namespace tarvo::python {
namespace {

using core::Column;
using core::DType;

// A frame fill is one typed scalar for every column: a Series would be read
// by a column's own fill as a same-index series (pandas would match its
// labels to column names), so it is refused.
PyResult<void> require_scalar_fill(PyObject* value) {
  if (value && as_series(value)) return host::err(Exc::TypeError, "a frame fill must be a scalar, not a Series");
  return {};
}

// Column i of `rows` as a series: buffers and index shared.
PySeries column_series(const core::DataFrame& rows, size_t i) {
  return PySeries{rows.columns()[i], rows.names()[i], rows.shared_index()};
}

// ---- isna / notna ----

template <bool Missing>
PyResult<Ref> mask_na(FrameObj& self) {
  const PyDataFrame& s = self.state;
  const core::DataFrame rows = s.visible();
  std::vector<Column> out;
  out.reserve(rows.width());
  for (const Column& c : rows.columns()) {
    std::vector<uint8_t> present = core::present_mask(c);
    if constexpr (Missing)
      for (uint8_t& b : present) b ^= 1;
    out.push_back(Column::bool_(std::move(present)));
  }
  return s.with_columns(std::move(out));
}
constexpr Sig kIsna{"isna", Borrow::Shared};
constexpr Sig kNotna{"notna", Borrow::Shared};

// ---- ffill / bfill ----

template <bool Forward>
PyResult<Ref> fill_dir(FrameObj& self) {
  const PyDataFrame& s = self.state;
  TRY(s.stale_guard());
  const core::DataFrame rows = s.visible();
  std::vector<Column> out;
  out.reserve(rows.width());
  for (const Column& c : rows.columns()) out.push_back(c.fill_dir(Forward));
  return s.with_columns(std::move(out));
}
constexpr Sig kFfill{"ffill", Borrow::Shared};
constexpr Sig kBfill{"bfill", Borrow::Shared};

// ---- fillna ----

constexpr Sig kFillna{"fillna", Borrow::Shared, Arg<PyObject*>{"value"}, Arg<std::optional<int64_t>>{"limit"}};
PyResult<Ref> fillna(FrameObj& self, PyObject* value, std::optional<int64_t> limit) {
  const PyDataFrame& s = self.state;
  TRY(s.stale_guard());
  if (limit && *limit < 0) return host::err(Exc::ValueError, "limit must be >= 0");
  const core::DataFrame rows = s.visible();
  std::vector<Column> out;
  out.reserve(rows.width());
  for (size_t i = 0; i < rows.width(); ++i) {
    const Column& c = rows.columns()[i];
    // A column without holes is never filled, so its dtype never meets the fill.
    if (!core::has_missing(c)) {
      out.push_back(c);
      continue;
    }
    TRY(require_scalar_fill(value));
    const PySeries column = column_series(rows, i);
    // A limit of 0 fills nothing, yet the column still takes the fill's dtype
    // and an unsuitable fill is refused, as with any other limit.
    out.push_back(limit && *limit == 0 ? TRY(series_transform::fill_converted(column, value))
                                       : TRY(series_transform::fillna(column, value, limit)));
  }
  return s.with_columns(std::move(out));
}

// ---- dropna ----

// keep[r] &= present (Any) or keep[r] |= present (All), one column at a
// time. A float column is read in blocks through a local buffer, so that
// the byte writes cannot alias the values and the loops vectorise.
template <bool Any>
void fold_presence(const Column& c, std::vector<uint8_t>& keep) {
  const size_t n = keep.size();
  uint8_t* k = keep.data();
  auto fold = [&](const uint8_t* present, size_t at, size_t len) {
    for (size_t j = 0; j < len; ++j) {
      if constexpr (Any) k[at + j] &= present[j];
      else k[at + j] |= present[j];
    }
  };
  if (const auto* f = std::get_if<Column::F64>(&c.data)) {
    constexpr size_t kBlock = 512;
    const double* v = f->values.data();
    uint8_t block[kBlock];
    for (size_t i = 0; i < n; i += kBlock) {
      const size_t len = std::min(kBlock, n - i);
      for (size_t j = 0; j < len; ++j) block[j] = v[i + j] == v[i + j];
      fold(block, i, len);
    }
  } else {
    const std::vector<uint8_t> p = core::present_mask(c);
    fold(p.data(), 0, n);
  }
}

// The first `count` rows of `values` where keep is 1, in one pass: every row
// is stored, only kept rows advance the cursor, so the mask costs no branch.
// `count` is at most the number of set bytes of `keep`.
template <class T>
std::vector<T> compact(const T* values, std::span<const uint8_t> keep, size_t count) {
  const uint8_t* kp = keep.data();
  size_t r = 0;
  return core::build_values<T>(count, [&](size_t, size_t k, T* o) {
    size_t j = 0, at = r;
    while (j < k) {
      o[j] = values[at];
      j += kp[at];
      ++at;
    }
    r = at;
  });
}

// Row positions 0..n-1 where keep is 1.
std::vector<size_t> kept_positions(std::span<const uint8_t> keep, size_t count) {
  const uint8_t* kp = keep.data();
  size_t r = 0;
  return core::build_values<size_t>(count, [&](size_t, size_t k, size_t* o) {
    size_t j = 0, at = r;
    while (j < k) {
      o[j] = at;
      j += kp[at];
      ++at;
    }
    r = at;
  });
}

// keep[j] &= present (Any) or |= present (All) over one block of a float64
// column, sixteen rows per step where the vector unit allows.
template <bool Any>
void fold_f64_block(const double* __restrict v, uint8_t* __restrict keep, size_t k) {
  size_t j = 0;
#if defined(__SSE2__)
  auto lows = [](__m128d x, __m128d y) {  // the low 32 bits of each 64-bit mask lane, four lanes
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(x), _mm_castpd_ps(y), 0x88));
  };
  for (; j + 16 <= k; j += 16) {
    __m128d m[8];
    for (size_t h = 0; h < 8; ++h) {
      const __m128d x = _mm_loadu_pd(v + j + 2 * h);
      m[h] = _mm_cmpord_pd(x, x);
    }
    const __m128i w0 = _mm_packs_epi32(lows(m[0], m[1]), lows(m[2], m[3]));
    const __m128i w1 = _mm_packs_epi32(lows(m[4], m[5]), lows(m[6], m[7]));
    const __m128i present = _mm_and_si128(_mm_packs_epi16(w0, w1), _mm_set1_epi8(1));
    __m128i* at = reinterpret_cast<__m128i*>(keep + j);
    const __m128i old = _mm_loadu_si128(at);
    _mm_storeu_si128(at, Any ? _mm_and_si128(old, present) : _mm_or_si128(old, present));
  }
#endif
  for (; j < k; ++j) {
    const uint8_t present = v[j] == v[j];
    if constexpr (Any) keep[j] &= present;
    else keep[j] |= present;
  }
}

// The kept rows of float64 columns and their positions. The rows go a block
// at a time: the block's mask is folded over every column, then each
// column's kept rows of the block are appended while the block is still in
// cache, so each column is read from memory once.
struct KeptF64 {
  std::vector<std::vector<double>> values;
  std::vector<size_t> kept;
};
template <bool Any>
KeptF64 keep_f64_rows(const std::vector<const double*>& cols, size_t n) {
  constexpr size_t kBlock = 2048;
  KeptF64 r;
  r.values.resize(cols.size());
  auto reserve = [n](auto& v) {
    v.reserve(n);
    core::advise_huge_pages(v.data(), n * sizeof(v[0]));
  };
  for (auto& v : r.values) reserve(v);
  reserve(r.kept);
  uint8_t keep[kBlock];
  double buf[kBlock];
  size_t pos[kBlock];
  for (size_t i = 0; i < n; i += kBlock) {
    const size_t k = std::min(kBlock, n - i);
    std::fill(keep, keep + k, uint8_t{Any});
    for (const double* c : cols) fold_f64_block<Any>(c + i, keep, k);
    // Every row is stored, only kept ones advance: no branch on the mask.
    size_t m = 0;
    for (size_t j = 0; j < k; ++j) {
      pos[m] = i + j;
      m += keep[j];
    }
    if (m == 0) continue;
    r.kept.insert(r.kept.end(), pos, pos + m);
    for (size_t c = 0; c < cols.size(); ++c) {
      const double* v = cols[c] + i;
      size_t t = 0;
      for (size_t j = 0; j < k; ++j) {
        buf[t] = v[j];
        t += keep[j];
      }
      r.values[c].insert(r.values[c].end(), buf, buf + t);
    }
  }
  // A large spare capacity is given back; a small one costs no pages.
  if (r.kept.size() < n / 2) {
    for (auto& v : r.values) v.shrink_to_fit();
    r.kept.shrink_to_fit();
  }
  return r;
}

constexpr Sig kDropna{"dropna", Borrow::Shared, Arg<std::string_view>{"how", "any"}};
PyResult<Ref> dropna(FrameObj& self, std::string_view how) {
  const PyDataFrame& s = self.state;
  TRY(s.stale_guard());
  const bool any = how == "any";
  if (!any && how != "all")
    return host::err(Exc::ValueError, "dropna: invalid `how` {} (expected 'any' or 'all')", text::quote_debug(how));
  const core::DataFrame rows = s.visible();
  const size_t n = rows.height();
  // Nothing is dropped when no column misses a cell ("any") or some column
  // misses none ("all"): the columns are shared, copy on write.
  bool none_dropped = any;
  for (const Column& c : rows.columns()) {
    const bool holes = core::has_missing(c);
    if (any && holes) none_dropped = false;
    if (!any && !holes) none_dropped = true;
  }
  if (none_dropped && n > 0)
    return PyDataFrame::wrap(rows.same_schema(std::vector<Column>(rows.columns()), rows.shared_index()));
  std::vector<const double*> f64s;
  for (const Column& c : rows.columns())
    if (const auto* f = std::get_if<Column::F64>(&c.data)) f64s.push_back(f->values.data());
  if (n > 0 && !f64s.empty() && f64s.size() == rows.width()) {
    KeptF64 r = any ? keep_f64_rows<true>(f64s, n) : keep_f64_rows<false>(f64s, n);
    std::vector<Column> out;
    out.reserve(r.values.size());
    for (auto& v : r.values) out.push_back(Column::f64(std::move(v)));
    return PyDataFrame::wrap(rows.same_schema(std::move(out), rows.index().take(r.kept)));
  }
  // A row stays with every cell present ("any") or at least one ("all"):
  // with no columns, every row for "any" and none for "all".
  std::vector<uint8_t> keep(n, any ? 1 : 0);
  for (const Column& c : rows.columns()) {
    if (any) fold_presence<true>(c, keep);
    else fold_presence<false>(c, keep);
  }
  size_t count = 0;
  for (uint8_t k : keep) count += k;
  const std::vector<size_t> kept = kept_positions(keep, count);
  std::vector<Column> out;
  out.reserve(rows.width());
  for (const Column& c : rows.columns()) {
    if (count == n)
      out.push_back(c);  // nothing dropped: the column is shared, copy on write
    else if (const auto* f = std::get_if<Column::F64>(&c.data))
      out.push_back(Column::f64(compact(f->values.data(), keep, kept.size())));
    else
      out.push_back(c.take(kept));
  }
  // Names and aliases go with the rows; no computed-column record does.
  return PyDataFrame::wrap(rows.same_schema(std::move(out), rows.index().take(kept)));
}

// ---- where / mask ----

// `cond` in the source's column order over the source's visible index.
PyResult<core::DataFrame> aligned_cond(const core::DataFrame& rows, const PyDataFrame& cond_state) {
  TRY(cond_state.stale_guard());
  const core::DataFrame& cond = cond_state.frame;  // every physical row: its own window is ignored
  if (cond.width() != rows.width() || cond.height() != rows.height())
    return host::err(Exc::ValueError, "where/mask: `cond` must have the same shape as the frame");
  core::DataFrame out = cond.clone();
  if (cond.names() != rows.names()) {
    std::vector<std::string> a = rows.names(), b = cond.names();
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b) return host::err(Exc::ValueError, "where/mask: `cond` columns must match the frame's columns by name");
    out = TRY(cond.select(rows.names()));
  }
  if (cond.shared_index() != rows.shared_index() && !(cond.index() == rows.index()))
    return host::err(Exc::ValueError, "where/mask: `cond` index must equal the frame's index");
  for (const Column& c : out.columns())
    if (c.dtype() != DType::Bool)
      return host::err(Exc::TypeError, "where/mask: `cond` must be a boolean frame, got a {} column",
                       core::dtype_name(c.dtype()));
  return out;
}

template <bool Where>
PyResult<Ref> where_mask(FrameObj& self, PyObject* cond_arg, std::optional<PyObject*> other_arg) {
  const PyDataFrame& s = self.state;
  FrameObj* cond_obj = as_frame(cond_arg);
  if (!cond_obj) return host::arg_type_error("cond", "DataFrame", cond_arg);
  TRY(s.stale_guard());
  auto g = TRY(cond_obj->borrow());
  const core::DataFrame rows = s.visible();
  const core::DataFrame cond = TRY(aligned_cond(rows, cond_obj->state));
  PyObject* other = other_arg.value_or(nullptr);
  std::vector<Column> out;
  out.reserve(rows.width());
  for (size_t i = 0; i < rows.width(); ++i) {
    std::vector<uint8_t> keep = TRY(series_support::bool_mask_vec(cond.columns()[i]));
    if constexpr (!Where)
      for (uint8_t& k : keep) k ^= 1;
    const bool replaces = std::find(keep.begin(), keep.end(), uint8_t{0}) != keep.end();
    if (replaces) TRY(require_scalar_fill(other));
    out.push_back(TRY(series_transform::select_with(column_series(rows, i), keep, other)));
  }
  return s.with_columns(std::move(out));
}
constexpr Sig kWhere{"where", Borrow::Shared, Arg<PyObject*>{"cond"}, Arg<std::optional<PyObject*>>{"other"}};
constexpr Sig kMask{"mask", Borrow::Shared, Arg<PyObject*>{"cond"}, Arg<std::optional<PyObject*>>{"other"}};

const host::Block block(cls::DataFrame, [](host::BlockDef& b) {
  b.method<mask_na<true>, kIsna>(
      "Boolean mask of missing cells (every dtype via the column validity) -> a\n"
      "bool DataFrame (pandas `isna`).");
  b.method<mask_na<false>, kNotna>("Boolean mask of present (non-NaN) cells -> a bool DataFrame (pandas `notna`).");
  b.method<fillna, kFillna>(
      "Replace missing values with `value` in every column (pandas `fillna`),\n"
      "dtype-preserving like the Series version: `value` is a typed scalar — a\n"
      "string fills a str column, a Timestamp / datetime string fills a datetime\n"
      "column, a number / bool fills the numeric family, and `tarvo.NA` is a no-op.\n"
      "A dense (no-hole) column is untouched (so a numeric `fillna(0)` over a mixed\n"
      "frame skips its holeless str / datetime columns); a column whose hole the\n"
      "fill can't take raises a `TypeError` (tarvo has no `object` dtype to mix\n"
      "types — C4). For directional fill use `ffill` / `bfill` (pandas 3.0 removed\n"
      "`fillna(method=)`).");
  b.method<fill_dir<true>, kFfill>("Forward-fill missing cells in every column (pandas `ffill`), dtype-aware.");
  b.method<fill_dir<false>, kBfill>("Backward-fill missing cells in every column (pandas `bfill`), dtype-aware.");
  b.method<dropna, kDropna>(
      "Drop rows containing missing values, across every dtype (via the column\n"
      "validity). `how='any'` (default) drops a row if any column is missing\n"
      "there; `how='all'` only if every column is missing. An invalid `how`\n"
      "raises `ValueError`.");
  b.method<where_mask<true>, kWhere>(
      "pandas `DataFrame.where`: keep each cell where `cond` is True, else `other`\n"
      "(a typed scalar, resolved per column like the Series surface; default /\n"
      "`tarvo.NA` is a dtype-preserving NA fill). `cond` is a same-shape boolean\n"
      "frame (e.g. from `isna`). The inverse is `mask`.");
  b.method<where_mask<false>, kMask>(
      "pandas `DataFrame.mask`: replace each cell with `other` where `cond` is\n"
      "True, keep it elsewhere — the inverse of `where`.");
});

}  // namespace
}  // namespace tarvo::python
