#include "core/column/transform.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <string_view>

#include "core/overloaded.hpp"

namespace tarvo::core {
namespace {

constexpr int64_t kNone = -1;

double nan_f64() { return std::bit_cast<double>(uint64_t{0x7ff8000000000000}); }
float nan_f32() { return std::bit_cast<float>(uint32_t{0x7fc00000}); }

template <class T>
std::vector<T> gather_or(const Buffer<T>& b, std::span<const int64_t> src, T missing) {
  std::vector<T> out(src.size());
  const T* v = b.data();
  for (size_t i = 0; i < src.size(); ++i) out[i] = src[i] == kNone ? missing : v[src[i]];
  return out;
}

// Row i takes row src[i] of the column, or is missing where src[i] is kNone.
Column gather_rows(const Column& c, std::span<const int64_t> src) {
  size_t n = src.size();
  auto validity = [&](const Validity& v) {
    return Validity::from_fn(n, [&](size_t i) { return src[i] != kNone && v.is_valid(static_cast<size_t>(src[i])); });
  };
  return std::visit(
      overloaded{
          [&](const Column::F64& x) -> Column { return Column::F64{Buffer<double>(gather_or(x.values, src, nan_f64()))}; },
          [&](const Column::F32& x) -> Column { return Column::F32{Buffer<float>(gather_or(x.values, src, nan_f32()))}; },
          [&](const Column::Datetime& x) -> Column {
            return Column::Datetime{Buffer<int64_t>(gather_or(x.values, src, kNaT))};
          },
          [&](const Column::Bool& x) -> Column {
            return Column::Bool{validity(x.validity), Buffer<uint8_t>(gather_or(x.values, src, uint8_t{0}))};
          },
          [&](const Column::I64& x) -> Column {
            return Column::I64{validity(x.validity), Buffer<int64_t>(gather_or(x.values, src, int64_t{0}))};
          },
          [&](const Column::I32& x) -> Column {
            return Column::I32{validity(x.validity), Buffer<int32_t>(gather_or(x.values, src, int32_t{0}))};
          },
          [&](const Column::Str& x) -> Column {
            std::vector<int64_t> offs(n + 1, 0);
            std::vector<uint8_t> bytes;
            for (size_t i = 0; i < n; ++i) {
              if (src[i] != kNone) {
                auto s = x.values.get(static_cast<size_t>(src[i]));
                bytes.insert(bytes.end(), s.begin(), s.end());
              }
              offs[i + 1] = static_cast<int64_t>(bytes.size());
            }
            return Column::Str{validity(x.validity),
                               StrBuffer(Buffer<int64_t>(std::move(offs)), Buffer<uint8_t>(std::move(bytes)))};
          }},
      c.data);
}

// 10^k in double precision by repeated squaring.
double pow10(uint64_t k) {
  double r = 1.0, b = 10.0;
  while (k) {
    if (k & 1) r *= b;
    b *= b;
    k >>= 1;
  }
  return r;
}

// Half-to-even at `decimals` places. A finite value never becomes NaN or
// infinite: when the scaled value or the result is not finite it is kept for
// positive decimals, and a very negative one gives a zero of its sign.
double round_f64(double v, double factor, int32_t decimals) {
  if (!std::isfinite(v)) return v;
  if (factor == 0.0 || !std::isfinite(factor)) return decimals > 0 ? v : std::copysign(0.0, v);
  double scaled = v * factor;
  if (!std::isfinite(scaled)) return decimals > 0 ? v : std::copysign(0.0, v);
  double r = std::nearbyint(scaled) / factor;
  return std::isfinite(r) ? r : v;
}

// Nearest multiple of w = 10^k, ties to the even multiple; the product wraps.
int64_t round_int(int64_t v, int64_t w) {
  int64_t q = v / w, r = v % w;
  if (r < 0) {
    r += w;
    --q;
  }
  int64_t half = w / 2;
  if (r > half || (r == half && (q & 1))) ++q;
  return static_cast<int64_t>(static_cast<uint64_t>(q) * static_cast<uint64_t>(w));
}

template <class T>
std::vector<T> round_ints(const Buffer<T>& b, int64_t k) {
  std::vector<T> out(b.size(), T{0});
  if (k >= 19) return out;  // 10^k does not fit int64
  int64_t w = 1;
  for (int64_t i = 0; i < k; ++i) w *= 10;
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<T>(static_cast<std::make_unsigned_t<T>>(static_cast<uint64_t>(round_int(b[i], w))));
  return out;
}

template <class T>
std::vector<T> choose(std::span<const uint8_t> mask, const std::vector<T>& a, const std::vector<T>& b) {
  std::vector<T> out(mask.size());
  for (size_t j = 0; j < mask.size(); ++j) out[j] = mask[j] ? a[j] : b[j];
  return out;
}

}  // namespace

Column Column::shift(int64_t n) const {
  size_t len = this->len();
  std::vector<int64_t> src(len, kNone);
  if (n >= 0) {
    uint64_t k = static_cast<uint64_t>(n);
    for (size_t i = k; i < len; ++i) src[i] = static_cast<int64_t>(i - k);
  } else {
    uint64_t k = uint64_t{0} - static_cast<uint64_t>(n);  // |n|, also for INT64_MIN
    for (size_t i = 0; k < len && i < len - k; ++i) src[i] = static_cast<int64_t>(i + k);
  }
  return gather_rows(*this, src);
}

Result<Column> Column::round(int32_t decimals) const {
  switch (dtype()) {
    case DType::Str:
    case DType::Datetime:
      return fail(ErrorKind::TypeMismatch, "cannot round a {} column", dtype_name(dtype()));
    case DType::Bool:
      return clone();
    case DType::F64:
    case DType::F32: {
      uint64_t k = decimals < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(decimals))
                                : static_cast<uint64_t>(decimals);
      double p = pow10(k);
      double factor = decimals < 0 ? 1.0 / p : p;
      if (const auto* c = std::get_if<F64>(&data)) {
        std::vector<double> out(c->values.size());
        for (size_t i = 0; i < out.size(); ++i) out[i] = round_f64(c->values[i], factor, decimals);
        return f64(std::move(out));
      }
      const auto& c = std::get<F32>(data);
      std::vector<float> out(c.values.size());
      for (size_t i = 0; i < out.size(); ++i) {
        float v = c.values[i];
        float r = static_cast<float>(round_f64(v, factor, decimals));
        out[i] = std::isfinite(v) && !std::isfinite(r) ? v : r;  // narrowing may overflow
      }
      return f32(std::move(out));
    }
    case DType::I64: {
      const auto& c = std::get<I64>(data);
      if (decimals >= 0) return i64_with(std::vector<int64_t>(c.values.begin(), c.values.end()), c.validity);
      return i64_with(round_ints(c.values, -static_cast<int64_t>(decimals)), c.validity);
    }
    case DType::I32: {
      const auto& c = std::get<I32>(data);
      if (decimals >= 0) return i32_with(std::vector<int32_t>(c.values.begin(), c.values.end()), c.validity);
      return i32_with(round_ints(c.values, -static_cast<int64_t>(decimals)), c.validity);
    }
  }
  return fail(internal_error("round on an unknown dtype"));
}

Validity Column::select_nulls(const Column& first, std::span<const uint8_t> mask, const Column& second) {
  return Validity::from_fn(mask.size(), [&](size_t j) { return (mask[j] ? first : second).is_valid(j); });
}

Result<Column> Column::select(const Column& first, std::span<const uint8_t> mask, const Column& second, DType dtype) {
  if (first.len() < mask.size() || second.len() < mask.size())
    return fail(internal_error("select: a column is shorter than the mask"));
  // Both columns are converted whole, the first before the second, so a
  // value that does not convert fails whatever the mask says at its row.
  auto pick = [&](auto read, auto build) -> Result<Column> {
    auto a = TRY(read(first));
    auto b = TRY(read(second));
    return build(choose(mask, a, b));
  };
  auto nulls = [&] { return select_nulls(first, mask, second); };
  using F64s = Result<std::vector<double>>;
  using F32s = Result<std::vector<float>>;
  switch (dtype) {
    case DType::F64:
      return pick([](const Column& c) { return F64s(c.to_f64_vec()); }, [](auto v) { return f64(std::move(v)); });
    case DType::F32:
      return pick([](const Column& c) { return F32s(c.to_f32_vec()); }, [](auto v) { return f32(std::move(v)); });
    case DType::Bool:
      return pick([](const Column& c) { return c.as_bool_vec(); },
                  [&](auto v) { return bool_with(std::move(v), nulls()); });
    case DType::I64:
      return pick([](const Column& c) { return c.as_i64_vec(); },
                  [&](auto v) { return i64_with(std::move(v), nulls()); });
    case DType::I32:
      return pick([](const Column& c) { return c.as_i32_vec(); },
                  [&](auto v) { return i32_with(std::move(v), nulls()); });
    case DType::Datetime:
      return pick([](const Column& c) { return c.as_datetime_vec(); }, [](auto v) { return datetime(std::move(v)); });
    case DType::Str: {
      for (const Column* c : {&first, &second})
        if (c->dtype() != DType::Str)
          return fail(ErrorKind::TypeMismatch, "cannot select a {} column as str", dtype_name(c->dtype()));
      const auto& a = std::get<Str>(first.data).values;
      const auto& b = std::get<Str>(second.data).values;
      std::vector<std::string_view> rows(mask.size());
      for (size_t j = 0; j < mask.size(); ++j) rows[j] = mask[j] ? a.get(j) : b.get(j);
      return Column(Str{nulls(), StrBuffer::from_views(rows)});
    }
  }
  return fail(internal_error("select into an unknown dtype"));
}

Column Column::fill_dir(bool forward) const {
  if (null_count() == 0) return clone();
  size_t n = len();
  std::vector<int64_t> src(n, kNone);
  int64_t last = kNone;
  for (size_t s = 0; s < n; ++s) {
    size_t i = forward ? s : n - 1 - s;
    if (is_valid(i)) last = static_cast<int64_t>(i);
    src[i] = last;
  }
  return gather_rows(*this, src);
}

}  // namespace tarvo::core
