#pragma once
// The one typed column of the system. A tagged union of seven variants in
// DType order, so the tag is the dtype code. Floats
// mark a missing row with NaN, datetimes with NaT; bool, int and str carry a
// Validity. Copies share every buffer; writers copy on first write.
//
//   Column c = Column::f64({1.0, NAN});
//   if (auto* f = std::get_if<Column::F64>(&c.data)) use(f->values.view());
//   switch (c.dtype()) { case DType::Str: ... }
#include <compare>
#include <concepts>
#include <cstdint>
#include <type_traits>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/buffer.hpp"
#include "core/dtype.hpp"
#include "core/error.hpp"
#include "core/strbuf.hpp"
#include "core/validity.hpp"

namespace tarvo::core {

struct Tz;

inline constexpr int64_t kNaT = std::numeric_limits<int64_t>::min();

// Defined with the operations that use them (core/column/ops.hpp, order.hpp).
enum class ArithOp : uint8_t;
enum class CmpOp : uint8_t;
struct TypedScalar;
struct GroupRecord;

struct Column {
  struct F64 { Buffer<double> values; };
  struct F32 { Buffer<float> values; };
  struct Bool { Validity validity; Buffer<uint8_t> values; };
  struct I64 { Validity validity; Buffer<int64_t> values; };
  struct I32 { Validity validity; Buffer<int32_t> values; };
  struct Datetime { Buffer<int64_t> values; };  // epoch nanoseconds, UTC; no zone
  struct Str { Validity validity; StrBuffer values; };

  using Data = std::variant<F64, F32, Bool, I64, I32, Datetime, Str>;
  Data data;

  Column() : data(F64{}) {}
  Column(Data d) : data(std::move(d)) {}
  // Any variant record converts: `Column c = Column::F64{...};`.
  template <class V>
    requires(!std::same_as<std::remove_cvref_t<V>, Column> && !std::same_as<std::remove_cvref_t<V>, Data> &&
             std::is_constructible_v<Data, V>)
  Column(V&& v) : data(std::forward<V>(v)) {}

  // Constructors take the vector over as an owned buffer. The _with forms
  // store the validity as given (callers build it for the same rows).
  static Column f64(std::vector<double> v) { return F64{Buffer<double>(std::move(v))}; }
  static Column f32(std::vector<float> v) { return F32{Buffer<float>(std::move(v))}; }
  static Column bool_(std::vector<uint8_t> v) { return Bool{{}, Buffer<uint8_t>(std::move(v))}; }
  static Column i64(std::vector<int64_t> v) { return I64{{}, Buffer<int64_t>(std::move(v))}; }
  static Column i32(std::vector<int32_t> v) { return I32{{}, Buffer<int32_t>(std::move(v))}; }
  static Column datetime(std::vector<int64_t> v) { return Datetime{Buffer<int64_t>(std::move(v))}; }
  static Column bool_with(std::vector<uint8_t> v, Validity m) { return Bool{std::move(m), Buffer<uint8_t>(std::move(v))}; }
  static Column i64_with(std::vector<int64_t> v, Validity m) { return I64{std::move(m), Buffer<int64_t>(std::move(v))}; }
  static Column i32_with(std::vector<int32_t> v, Validity m) { return I32{std::move(m), Buffer<int32_t>(std::move(v))}; }
  static Column str_with(std::vector<std::string> v, Validity m) {
    return Str{std::move(m), StrBuffer::from_iter(std::move(v))};
  }
  // Every row missing; length 0 gives an empty column without validity.
  static Column na_of(DType dtype, size_t len);

  size_t tag() const { return data.index(); }
  DType dtype() const { return static_cast<DType>(data.index()); }
  size_t len() const;
  Column clone() const { return *this; }
  size_t null_count() const;
  bool is_valid(size_t row) const;
  // The validity of a bool, int or str column; nullptr for the others.
  const Validity* validity() const;

  // Raw reads that ignore validity.
  double get_f64(size_t row) const;
  int64_t get_i64(size_t row) const;

  std::vector<double> to_f64_vec() const;
  std::vector<float> to_f32_vec() const;
  Result<std::vector<int64_t>> as_i64_vec() const;
  Result<std::vector<int32_t>> as_i32_vec() const;
  Result<std::vector<uint8_t>> as_bool_vec() const;
  Result<std::vector<int64_t>> as_datetime_vec() const;

  // Row operations. Positions and ranges are in range (callers check).
  Column take(std::span<const size_t> positions) const;
  Column slice(size_t start, size_t end) const;
  Result<void> append(const Column& other);
  void append_na(size_t count);
  Result<Column> scatter(std::span<const size_t> positions, const Column& values) const;
  // As scatter, written into this column: the values are converted first, so
  // an error leaves it unchanged; buffers are copied only when shared (str
  // columns are rebuilt). A single cell of an unshared column costs O(1).
  Result<void> scatter_in_place(std::span<const size_t> positions, const Column& values);
  // Logical equality: same variant and length, equal present values, the
  // same rows missing (an absent validity equals an all-set bitmap).
  bool equals(const Column& other) const;

  // Casts and datetime readers (column/cast.cpp); a new column or an error.
  Result<Column> cast(DType to) const;
  // Text parsed as instants in `tz`; a datetime column comes back as a clone.
  Result<Column> to_datetime_tz(Tz tz) const;
  // int64 or float64 epochs in "s", "ms", "us" or "ns".
  Result<Column> epoch_to_datetime(std::string_view unit) const;

  // Arithmetic and comparison by position (core/column/ops.hpp).
  static Result<Column> binary(const Column& left, const Column& right, ArithOp op);
  static Validity combined_nulls(const Column& left, const Column& right);
  static Result<Column> compare(const Column& left, const Column& right, CmpOp op);
  static TypedScalar extreme(const Column& column, bool max);

  // Ordering and grouping (core/column/order.hpp).
  std::weak_ordering cmp_at(size_t i, size_t j) const;
  Column cum_extreme(bool max) const;
  std::vector<GroupRecord> group_records() const;

  // Shifting, rounding, selecting and filling (core/column/transform.hpp).
  Column shift(int64_t n) const;
  Result<Column> round(int32_t decimals) const;
  static Result<Column> select(const Column& first, std::span<const uint8_t> mask, const Column& second, DType dtype);
  static Validity select_nulls(const Column& first, std::span<const uint8_t> mask, const Column& second);
  Column fill_dir(bool forward) const;
};

// 2^63 as a double: floats in [-kTwo63, kTwo63) convert to int64 exactly.
inline constexpr double kTwo63 = 9223372036854775808.0;

// Truncates toward zero, saturating at the int64 bounds; NaN gives 0.
int64_t saturating_f64_to_i64(double v);

}  // namespace tarvo::core
