// Column operations and descriptive statistics over plain arrays, so that
// pytest can hold them against NumPy and pandas.
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/column/ops.hpp"
#include "core/column/order.hpp"
#include "core/column/transform.hpp"
#include "core/stats.hpp"
#include "ffi.hpp"

using namespace tarvo::core;

namespace {

// An int64 column whose rows with valid[i] == 0 are missing.
Column i64_column(const int64_t* x, const uint8_t* valid, size_t n) {
  std::vector<int64_t> v(x, x + n);
  if (!valid) return Column::i64(std::move(v));
  return Column::i64_with(std::move(v), Validity::from_fn(n, [&](size_t i) { return valid[i] != 0; }));
}

void write_i64(const Column& c, int64_t* out, uint8_t* valid) {
  for (size_t i = 0; i < c.len(); ++i) {
    out[i] = c.get_i64(i);
    valid[i] = c.is_valid(i);
  }
}

}  // namespace

// "cov", "corr", "skew" or "kurt"; NaN for an unknown name.
TARVO_FFI double tarvo_ffi_stat(const char* name, const double* x, size_t nx, const double* y, size_t ny) {
  std::string_view k(name);
  std::span<const double> xs(x, nx), ys(y, ny);
  if (k == "cov") return stats::cov(xs, ys);
  if (k == "corr") return stats::corr(xs, ys);
  if (k == "skew") return stats::skew(xs);
  if (k == "kurt") return stats::kurt(xs);
  return std::nan("");
}

// A float64 column through "round" (arg: decimals), "shift" (arg: n),
// "ffill", "bfill", "cummax" or "cummin"; returns 0, or -1 for an unknown name.
TARVO_FFI int tarvo_ffi_f64_transform(const char* name, const double* x, size_t n, long long arg, double* out) {
  std::string_view k(name);
  Column c = Column::f64(std::vector<double>(x, x + n));
  Column r;
  if (k == "round") r = *c.round(static_cast<int32_t>(arg));
  else if (k == "shift") r = c.shift(arg);
  else if (k == "ffill") r = c.fill_dir(true);
  else if (k == "bfill") r = c.fill_dir(false);
  else if (k == "cummax") r = c.cum_extreme(true);
  else if (k == "cummin") r = c.cum_extreme(false);
  else return -1;
  auto v = r.to_f64_vec();
  if (n) std::memcpy(out, v.data(), n * sizeof(double));
  return 0;
}

// An int64 column (valid may be null) through "add", "sub", "mul" (with y),
// "floordiv" (with y), "round" (arg: decimals), "shift" (arg), "cumsum",
// "cumprod", "cummax", "cummin"; writes values and validity, returns 0 or -1.
TARVO_FFI int tarvo_ffi_i64_op(const char* name, const int64_t* x, const uint8_t* xvalid, const int64_t* y,
                               const uint8_t* yvalid, size_t n, long long arg, int64_t* out, uint8_t* valid) {
  std::string_view k(name);
  Column a = i64_column(x, xvalid, n);
  Column r;
  if (k == "add" || k == "sub" || k == "mul") {
    ArithOp op = k == "add" ? ArithOp::Add : k == "sub" ? ArithOp::Sub : ArithOp::Mul;
    r = *Column::binary(a, i64_column(y, yvalid, n), op);
  } else if (k == "floordiv") {
    Column b = i64_column(y, yvalid, n);
    auto q = int_floordiv(a, b, *a.as_i64_vec(), *b.as_i64_vec());
    r = Column::i64_with(std::move(q.values), q.validity);
  } else if (k == "round") {
    r = *a.round(static_cast<int32_t>(arg));
  } else if (k == "shift") {
    r = a.shift(arg);
  } else if (k == "cumsum" || k == "cumprod") {
    const auto& c = std::get<Column::I64>(a.data);
    r = k == "cumsum" ? column::cum(c.values.view(), c.validity, stats::cumsum, stats::wrapping_add<int64_t>)
                      : column::cum(c.values.view(), c.validity, stats::cumprod, stats::wrapping_mul<int64_t>);
  } else if (k == "cummax" || k == "cummin") {
    r = a.cum_extreme(k == "cummax");
  } else {
    return -1;
  }
  write_i64(r, out, valid);
  return 0;
}

// Compares two float64 columns with operator op (CmpOp order) into out.
TARVO_FFI void tarvo_ffi_f64_compare(const double* x, const double* y, size_t n, int op, uint8_t* out) {
  auto r = Column::compare(Column::f64(std::vector<double>(x, x + n)), Column::f64(std::vector<double>(y, y + n)),
                           static_cast<CmpOp>(op));
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(r->get_i64(i));
}

// Groups a float64 column; writes first rows, counts and missing flags of
// each record and returns the record count.
TARVO_FFI size_t tarvo_ffi_f64_groups(const double* x, size_t n, uint64_t* first, uint64_t* count, uint8_t* missing) {
  auto g = Column::f64(std::vector<double>(x, x + n)).group_records();
  for (size_t i = 0; i < g.size(); ++i) {
    first[i] = g[i].first_row;
    count[i] = g[i].count;
    missing[i] = g[i].is_missing;
  }
  return g.size();
}
