/*
 * Describes Arrow types in three ways: by storage width, as readable text for messages, and as the
 * format strings of the Arrow C data interface. parse_format turns a format string into a
 * DataType, and expected_children then tells how many child types belong to it, because the string
 * does not contain them. format_of goes the other way for a small set of types. type_debug walks a
 * type with its children and dictionary recursively. The functions keep no state, and a malformed
 * format string comes back as an error.
 */
#include "arrow/types.hpp"

#include <charconv>

#include "core/text.hpp"

namespace tarvo::arrow {

// check_layout uses this to admit dictionary keys, so a type added here also needs a reader in
// dictionary_positions, whose default case loads 64 bits.
bool is_integer(TypeId id) {
  switch (id) {
    case TypeId::Int8: case TypeId::Int16: case TypeId::Int32: case TypeId::Int64:
    case TypeId::UInt8: case TypeId::UInt16: case TypeId::UInt32: case TypeId::UInt64:
      return true;
    default:
      return false;
  }
}

// Bytes per value, or 0 for types without a whole-byte fixed width here, Boolean included. Callers
// must not take 0 as a size: in check_layout it would make the need 0 bytes and let any pointer
// pass. A fixed-width type made importable therefore needs its width in this switch.
int64_t fixed_width(TypeId id) {
  switch (id) {
    case TypeId::Int8: case TypeId::UInt8: return 1;
    case TypeId::Int16: case TypeId::UInt16: case TypeId::Float16: return 2;
    case TypeId::Int32: case TypeId::UInt32: case TypeId::Float32: case TypeId::Date32: case TypeId::Time32:
    case TypeId::Decimal32:
      return 4;
    case TypeId::Int64: case TypeId::UInt64: case TypeId::Float64: case TypeId::Date64: case TypeId::Time64:
    case TypeId::Timestamp: case TypeId::Duration: case TypeId::Decimal64:
      return 8;
    case TypeId::Decimal128: return 16;
    case TypeId::Decimal256: return 32;
    default: return 0;
  }
}

namespace {

std::string_view unit_name(TimeUnit u) {
  switch (u) {
    case TimeUnit::Second: return "Second";
    case TimeUnit::Millisecond: return "Millisecond";
    case TimeUnit::Microsecond: return "Microsecond";
    case TimeUnit::Nanosecond: return "Nanosecond";
  }
  return "";
}

// Calls type_debug for the field's type, which calls back here for nested fields, so the text
// grows as deep as the type does. The doubled braces are fmt's escape for single ones.
std::string field_debug(const Field& f) {
  return fmt::format("Field {{ name: {}, data_type: {}, nullable: {} }}", text::quote_debug(f.name),
                     type_debug(f.type), f.nullable);
}

// A type fresh from parse_format has no children yet; it prints as List(?) instead of indexing
// past the end.
std::string child_debug(const DataType& t, size_t i) {
  return i < t.children.size() ? field_debug(t.children[i]) : std::string("?");
}

}  // namespace

std::string type_debug(const DataType& t) {
  switch (t.id) {
    case TypeId::Null: return "Null";
    case TypeId::Boolean: return "Boolean";
    case TypeId::Int8: return "Int8";
    case TypeId::Int16: return "Int16";
    case TypeId::Int32: return "Int32";
    case TypeId::Int64: return "Int64";
    case TypeId::UInt8: return "UInt8";
    case TypeId::UInt16: return "UInt16";
    case TypeId::UInt32: return "UInt32";
    case TypeId::UInt64: return "UInt64";
    case TypeId::Float16: return "Float16";
    case TypeId::Float32: return "Float32";
    case TypeId::Float64: return "Float64";
    case TypeId::Timestamp:
      // A type without a zone prints as Timestamp(Nanosecond, None), so the two forms can be told
      // apart in a message.
      return fmt::format("Timestamp({}, {})", unit_name(t.unit),
                         t.tz ? fmt::format("Some({})", text::quote_debug(*t.tz)) : std::string("None"));
    case TypeId::Date32: return "Date32";
    case TypeId::Date64: return "Date64";
    case TypeId::Time32: return fmt::format("Time32({})", unit_name(t.unit));
    case TypeId::Time64: return fmt::format("Time64({})", unit_name(t.unit));
    case TypeId::Duration: return fmt::format("Duration({})", unit_name(t.unit));
    case TypeId::Interval:
      switch (t.interval) {
        case IntervalUnit::YearMonth: return "Interval(YearMonth)";
        case IntervalUnit::DayTime: return "Interval(DayTime)";
        case IntervalUnit::MonthDayNano: return "Interval(MonthDayNano)";
      }
      return "Interval";
    case TypeId::Binary: return "Binary";
    case TypeId::FixedSizeBinary: return fmt::format("FixedSizeBinary({})", t.size);
    case TypeId::LargeBinary: return "LargeBinary";
    case TypeId::BinaryView: return "BinaryView";
    case TypeId::Utf8: return "Utf8";
    case TypeId::LargeUtf8: return "LargeUtf8";
    case TypeId::Utf8View: return "Utf8View";
    case TypeId::Decimal32: return fmt::format("Decimal32({}, {})", t.precision, t.scale);
    case TypeId::Decimal64: return fmt::format("Decimal64({}, {})", t.precision, t.scale);
    case TypeId::Decimal128: return fmt::format("Decimal128({}, {})", t.precision, t.scale);
    case TypeId::Decimal256: return fmt::format("Decimal256({}, {})", t.precision, t.scale);
    case TypeId::List: return fmt::format("List({})", child_debug(t, 0));
    case TypeId::ListView: return fmt::format("ListView({})", child_debug(t, 0));
    case TypeId::LargeList: return fmt::format("LargeList({})", child_debug(t, 0));
    case TypeId::LargeListView: return fmt::format("LargeListView({})", child_debug(t, 0));
    case TypeId::FixedSizeList: return fmt::format("FixedSizeList({}, {})", child_debug(t, 0), t.size);
    case TypeId::Struct: {
      std::string s = "Struct([";
      for (size_t i = 0; i < t.children.size(); ++i) s += (i ? ", " : "") + field_debug(t.children[i]);
      return s + "])";
    }
    case TypeId::Union: {
      std::string s = "Union([";
      // Each child is shown with the type id at the same position. When there are fewer ids than
      // children, 0 is printed in place of a read past the end of type_ids.
      for (size_t i = 0; i < t.children.size(); ++i)
        s += fmt::format("{}({}, {})", i ? ", " : "", i < t.type_ids.size() ? t.type_ids[i] : 0,
                         field_debug(t.children[i]));
      return s + (t.flag ? "], Dense)" : "], Sparse)");
    }
    case TypeId::Map: return fmt::format("Map({}, {})", child_debug(t, 0), t.flag);
    case TypeId::RunEndEncoded: return fmt::format("RunEndEncoded({}, {})", child_debug(t, 0), child_debug(t, 1));
    case TypeId::Dictionary:
      // Either half may be unset, and a question mark then stands in for it, so an incomplete type
      // can still be named in an error.
      return fmt::format("Dictionary({}, {})", t.dict_index ? type_debug(*t.dict_index) : "?",
                         t.dict_value ? type_debug(*t.dict_value) : "?");
  }
  return "?";
}

namespace {

// A whole decimal integer that fits in int32; nothing else may follow.
std::optional<int32_t> parse_i32(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character it cannot use, so "12x" leaves p short of the end and
  // is refused. It takes a minus sign but neither a plus sign nor leading spaces, and reports
  // overflow through ec.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<TimeUnit> unit_of(char c) {
  switch (c) {
    case 's': return TimeUnit::Second;
    case 'm': return TimeUnit::Millisecond;
    case 'u': return TimeUnit::Microsecond;
    case 'n': return TimeUnit::Nanosecond;
    default: return std::nullopt;
  }
}

}  // namespace

ArrowResult<DataType> parse_format(std::string_view f) {
  auto bad = [&] { return c_data_error("unknown or malformed format string {}", text::quote_debug(f)); };
  if (f.size() == 1) {
    switch (f[0]) {
      case 'n': return DataType(TypeId::Null);
      case 'b': return DataType(TypeId::Boolean);
      case 'c': return DataType(TypeId::Int8);
      case 'C': return DataType(TypeId::UInt8);
      case 's': return DataType(TypeId::Int16);
      case 'S': return DataType(TypeId::UInt16);
      case 'i': return DataType(TypeId::Int32);
      case 'I': return DataType(TypeId::UInt32);
      case 'l': return DataType(TypeId::Int64);
      case 'L': return DataType(TypeId::UInt64);
      case 'e': return DataType(TypeId::Float16);
      case 'f': return DataType(TypeId::Float32);
      case 'g': return DataType(TypeId::Float64);
      case 'z': return DataType(TypeId::Binary);
      case 'Z': return DataType(TypeId::LargeBinary);
      case 'u': return DataType(TypeId::Utf8);
      case 'U': return DataType(TypeId::LargeUtf8);
      default: return bad();
    }
  }
  if (f == "vz") return DataType(TypeId::BinaryView);
  if (f == "vu") return DataType(TypeId::Utf8View);
  if (f.starts_with("d:")) {
    // d:precision,scale[,bit width]
    std::string_view rest = f.substr(2);
    size_t c1 = rest.find(',');
    if (c1 == std::string_view::npos) return bad();
    auto prec = parse_i32(rest.substr(0, c1));
    rest = rest.substr(c1 + 1);
    size_t c2 = rest.find(',');
    // Without a second comma c2 is npos and substr takes the rest. "d:10,2" gives precision 10,
    // scale 2 and the default 128 bits, while "d:10,2,256" gives Decimal256. The scale may be
    // negative, the precision may not.
    auto scale = parse_i32(rest.substr(0, c2));
    int32_t bits = 128;
    if (c2 != std::string_view::npos) {
      auto b = parse_i32(rest.substr(c2 + 1));
      if (!b) return bad();
      bits = *b;
    }
    if (!prec || !scale || *prec < 0) return bad();
    DataType t;
    switch (bits) {
      case 32: t.id = TypeId::Decimal32; break;
      case 64: t.id = TypeId::Decimal64; break;
      case 128: t.id = TypeId::Decimal128; break;
      case 256: t.id = TypeId::Decimal256; break;
      default: return bad();
    }
    t.precision = *prec;
    t.scale = *scale;
    return t;
  }
  if (f.starts_with("w:") || f.starts_with("+w:")) {
    // The number starts after "+w:" or "w:", three or two characters in. "+w:3" is a list of 3
    // elements per row and "w:16" is 16 bytes per row.
    auto n = parse_i32(f.substr(f[0] == '+' ? 3 : 2));
    if (!n || *n < 0) return bad();
    DataType t(f[0] == '+' ? TypeId::FixedSizeList : TypeId::FixedSizeBinary);
    t.size = *n;
    return t;
  }
  // Every branch in this block returns, so a string of three or more characters that starts with t
  // never reaches the tests below.
  if (f.size() >= 3 && f[0] == 't') {
    char k = f[1], u = f[2];
    if (k == 'd' && f.size() == 3) {
      if (u == 'D') return DataType(TypeId::Date32);
      if (u == 'm') return DataType(TypeId::Date64);
      return bad();
    }
    if (k == 't' && f.size() == 3) {
      auto unit = unit_of(u);
      if (!unit) return bad();
      // The unit fixes the width: a day has 86,400,000 milliseconds, which fits 32 bits, but
      // 86,400,000,000 microseconds, which does not.
      DataType t(*unit == TimeUnit::Second || *unit == TimeUnit::Millisecond ? TypeId::Time32 : TypeId::Time64);
      t.unit = *unit;
      return t;
    }
    if (k == 'D' && f.size() == 3) {
      auto unit = unit_of(u);
      if (!unit) return bad();
      DataType t(TypeId::Duration);
      t.unit = *unit;
      return t;
    }
    if (k == 'i' && f.size() == 3) {
      DataType t(TypeId::Interval);
      if (u == 'M') t.interval = IntervalUnit::YearMonth;
      else if (u == 'D') t.interval = IntervalUnit::DayTime;
      else if (u == 'n') t.interval = IntervalUnit::MonthDayNano;
      else return bad();
      return t;
    }
    if (k == 's' && f.size() >= 4 && f[3] == ':') {
      auto unit = unit_of(u);
      if (!unit) return bad();
      // The zone is whatever follows the colon: "tsn:UTC" gives UTC, and "tsn:" gives no zone at
      // all instead of an empty name.
      std::string_view zone = f.substr(4);
      return DataType::timestamp(*unit, zone.empty() ? std::nullopt : std::optional<std::string>(zone));
    }
    return bad();
  }
  // These formats name the container alone; the element types have to be added to children
  // afterwards.
  if (f == "+l") return DataType(TypeId::List);
  if (f == "+L") return DataType(TypeId::LargeList);
  if (f == "+vl") return DataType(TypeId::ListView);
  if (f == "+vL") return DataType(TypeId::LargeListView);
  if (f == "+s") return DataType(TypeId::Struct);
  if (f == "+m") return DataType(TypeId::Map);
  if (f == "+r") return DataType(TypeId::RunEndEncoded);
  if (f.starts_with("+ud:") || f.starts_with("+us:")) {
    DataType t(TypeId::Union);
    t.flag = f[2] == 'd';
    std::string_view ids = f.substr(4);
    // "+ud:0,5" sets the dense flag and takes one id per round, giving 0 and 5. "+us:" has no ids
    // and gives a union without children. The upper limit of 127 is what an int8 id can hold.
    while (!ids.empty()) {
      size_t c = ids.find(',');
      auto id = parse_i32(ids.substr(0, c));
      if (!id || *id < 0 || *id > 127) return bad();
      t.type_ids.push_back(static_cast<int8_t>(*id));
      if (c == std::string_view::npos) break;
      ids = ids.substr(c + 1);
      if (ids.empty()) return bad();  // a trailing comma
    }
    return t;
  }
  return bad();
}

// Struct gives -1 because its format does not fix a number of fields. A union has one child per
// type id, so "+us:0,1,2" expects 3.
int64_t expected_children(const DataType& t) {
  switch (t.id) {
    case TypeId::List: case TypeId::ListView: case TypeId::LargeList: case TypeId::LargeListView:
    case TypeId::FixedSizeList: case TypeId::Map:
      return 1;
    case TypeId::RunEndEncoded: return 2;
    case TypeId::Union: return static_cast<int64_t>(t.type_ids.size());
    case TypeId::Struct: return -1;
    default: return 0;
  }
}

std::string format_of(const DataType& t) {
  switch (t.id) {
    case TypeId::Boolean: return "b";
    case TypeId::Int32: return "i";
    case TypeId::Int64: return "l";
    case TypeId::Float32: return "f";
    case TypeId::Float64: return "g";
    case TypeId::LargeUtf8: return "U";
    case TypeId::Struct: return "+s";
    case TypeId::Timestamp: {
      // Indexed by the numeric value of the unit, so the letters must stay in the order of
      // TimeUnit's values. An unset zone ends the string at the colon, which parse_format reads
      // back as no zone.
      static constexpr char units[] = {'s', 'm', 'u', 'n'};
      return fmt::format("ts{}:{}", units[static_cast<int>(t.unit)], t.tz.value_or(""));
    }
    default: return "n";  // never exported
  }
}

}  // namespace tarvo::arrow
