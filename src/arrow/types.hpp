#pragma once
// Arrow data types as far as the bridge reads or writes them: every type a
// C data interface format string can name, so that a refused type can be
// named in its error, and the format strings of the types we export.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arrow/error.hpp"

namespace tarvo::arrow {

enum class TypeId : uint8_t {
  Null, Boolean,
  Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32, UInt64,
  Float16, Float32, Float64,
  Timestamp, Date32, Date64, Time32, Time64, Duration, Interval,
  Binary, FixedSizeBinary, LargeBinary, BinaryView, Utf8, LargeUtf8, Utf8View,
  Decimal32, Decimal64, Decimal128, Decimal256,
  List, ListView, LargeList, LargeListView, FixedSizeList, Struct, Union, Map, RunEndEncoded,
  Dictionary,
};

enum class TimeUnit : uint8_t { Second, Millisecond, Microsecond, Nanosecond };
enum class IntervalUnit : uint8_t { YearMonth, DayTime, MonthDayNano };

struct Field;

struct DataType {
  TypeId id = TypeId::Null;
  TimeUnit unit = TimeUnit::Second;           // Timestamp, Time32/64, Duration
  std::optional<std::string> tz;              // Timestamp
  IntervalUnit interval = IntervalUnit::YearMonth;
  int32_t precision = 0;                      // decimals
  int32_t scale = 0;                          // decimals (may be negative)
  int32_t size = 0;                           // FixedSizeBinary bytes, FixedSizeList items
  bool flag = false;                          // Union: dense; Map: keys sorted
  std::vector<int8_t> type_ids;               // Union
  std::vector<Field> children;                // nested types
  std::shared_ptr<const DataType> dict_index;  // Dictionary: the key type
  std::shared_ptr<const DataType> dict_value;  // Dictionary: the value type

  DataType() = default;
  DataType(TypeId i) : id(i) {}
  static DataType timestamp(TimeUnit u, std::optional<std::string> zone = std::nullopt) {
    DataType t(TypeId::Timestamp);
    t.unit = u;
    t.tz = std::move(zone);
    return t;
  }
};

struct Field {
  std::string name;
  DataType type;
  bool nullable = true;
};

bool is_integer(TypeId id);
// Byte width of one value of a fixed-width type, 0 for the others.
int64_t fixed_width(TypeId id);

// The type in the debug form of this library, as errors show it: Float16,
// Duration(Second), Timestamp(Second, Some("UTC")), Decimal128(10, 2),
// List(Field { name: "item", data_type: Int64, nullable: true }).
std::string type_debug(const DataType& type);

// Reads one format string into a type without children (nested types get
// theirs from the schema's children). Malformed or unknown text is a C data
// interface error naming the text.
ArrowResult<DataType> parse_format(std::string_view format);
// How many children the schema of a type must have; -1 when any number.
int64_t expected_children(const DataType& type);

// The format string of an exported type (the seven column types and Struct).
std::string format_of(const DataType& type);

}  // namespace tarvo::arrow
