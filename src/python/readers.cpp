// read_csv: the module function that loads a CSV file as a DataFrame, with
// named columns read as datetimes and one column moved into the row index
// (text in a zone, or epoch numbers).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tz.hpp"
#include "io/csv_reader.hpp"
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/frame.hpp"
#include "python/host/class.hpp"
#include "python/readers_path.hpp"

namespace tarvo::python {
namespace {


// True, False, or None meaning False; nothing else (not even 0 or 1).
struct HeaderArg {
  bool value = true;
  static PyResult<HeaderArg> from_py(PyObject* o, std::string_view pname) {
    if (o == Py_None) return HeaderArg{false};
    return HeaderArg{TRY(host::to_bool(o, pname))};
  }
};

PyResult<uint8_t> separator(std::optional<std::string_view> sep, std::optional<std::string_view> delimiter) {
  const std::string_view text = delimiter ? *delimiter : sep ? *sep : ",";
  if (text.size() != 1) return host::err(Exc::ValueError, "sep / delimiter must be a single-byte character");
  return static_cast<uint8_t>(text[0]);
}

PyResult<std::vector<std::string>> na_tokens(std::optional<PyObject*> na_values) {
  constexpr std::string_view kWhat = "na_values must be a string or a list of strings";
  std::vector<std::string> out;
  if (!na_values) return out;
  PyObject* o = *na_values;
  if (PyUnicode_Check(o)) {
    out.emplace_back(TRY(host::to_str(o, "na_values")));
    return out;
  }
  if (!PySequence_Check(o)) return host::err(Exc::TypeError, "{}", kWhat);
  Ref seq = Ref::steal(PySequence_Fast(o, "not a sequence"));
  if (!seq) {
    // A sequence whose own iteration fails keeps its error.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return host::python_error();
    PyErr_Clear();
    return host::err(Exc::TypeError, "{}", kWhat);
  }
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(seq.get(), i);
    if (!PyUnicode_Check(item)) return host::err(Exc::TypeError, "{}", kWhat);
    out.emplace_back(TRY(host::to_str(item, "na_values")));
  }
  return out;
}

// `index_col` as a column name or a position; the position is checked
// against the columns later.
struct IndexCol {
  std::optional<std::string> name;
  int64_t position = 0;
  bool overflow = false;  // an int beyond 64 bits: no column has it
};

PyResult<IndexCol> index_col_of(PyObject* o) {
  if (PyUnicode_Check(o)) return IndexCol{std::string(TRY(host::to_str(o, "index_col"))), 0, false};
  Ref as_int = PyIndex_Check(o) ? Ref::steal(PyNumber_Index(o)) : Ref();
  if (!as_int) {
    PyErr_Clear();
    return host::err(Exc::TypeError, "index_col must be a column name or an integer position");
  }
  int overflow = 0;
  const long long p = PyLong_AsLongLongAndOverflow(as_int.get(), &overflow);
  if (p == -1 && PyErr_Occurred()) return host::python_error();
  return IndexCol{std::nullopt, overflow ? 0 : static_cast<int64_t>(p), overflow != 0};
}

// The columns as read (names unique), before they become a frame.
struct Table {
  std::vector<std::string> names;
  std::vector<core::Column> columns;

  PyResult<size_t> find(std::string_view name) const {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    return std::unexpected(host::PyErr(TarvoError::column_not_found(std::string(name))));
  }
  PyResult<core::DataFrame> frame() && { return TRY(core::DataFrame::create(std::move(names), std::move(columns))); }
};

// The name of the column `index_col` designates (a name is taken as it is;
// a missing one fails where it is looked up).
PyResult<std::string> index_name(const Table& table, const IndexCol& col) {
  if (col.name) return *col.name;
  const auto width = static_cast<int64_t>(table.names.size());
  const int64_t p = col.position < 0 ? col.position + width : col.position;
  if (col.overflow || p < 0 || p >= width) return host::err(Exc::IndexError, "index out of range");
  return table.names[static_cast<size_t>(p)];
}

// A column replaced by its datetime reading in `tz`.
PyResult<void> parse_dates_in(Table& table, std::string_view name, core::Tz tz) {
  core::Column& column = table.columns[TRY(table.find(name))];
  if (column.dtype() == core::DType::Datetime) return {};
  column = TRY(column.to_datetime_tz(tz));
  return {};
}

// The frame of the other columns over a DatetimeIndex of the column `name`
// (already datetime), whose instants are taken over rather than copied.
PyResult<core::DataFrame> datetime_indexed(Table table, const std::string& name, core::Tz zone) {
  const size_t pos = TRY(table.find(name));
  core::Column column = std::move(table.columns[pos]);
  table.columns.erase(table.columns.begin() + static_cast<std::ptrdiff_t>(pos));
  table.names.erase(table.names.begin() + static_cast<std::ptrdiff_t>(pos));
  if (table.columns.empty()) {
    // No column left: the frame takes its height from the index.
    core::DataFrame one = TRY(core::DataFrame::create({name}, {std::move(column)}));
    core::DataFrame indexed = TRY(one.set_index(name));
    return zone.is_naive() ? std::move(indexed) : TRY(indexed.set_index_tz(zone));
  }
  // The instants' own vector: nothing else holds it.
  std::vector<int64_t> labels = std::move(std::get<core::Column::Datetime>(column.data).values.make_mut());
  core::Index index = core::Index::datetime(std::move(labels), zone);
  index.name = name;
  return TRY(core::DataFrame::create(std::move(table.names), std::move(table.columns), std::move(index)));
}

constexpr Sig kReadCsv{"read_csv",
                       Arg<PathArg>{"path"},
                       Arg<std::optional<std::string_view>>{"sep"},
                       Arg<std::optional<std::string_view>>{"delimiter"},
                       Arg<HeaderArg>{"header", HeaderArg{true}}.shown("..."),
                       Arg<std::optional<convert::StrList>>{"parse_dates"},
                       Arg<std::optional<PyObject*>>{"index_col"},
                       Arg<std::optional<PyObject*>>{"na_values"},
                       Arg<bool>{"keep_default_na", true},
                       Arg<std::optional<std::string_view>>{"tz"},
                       Arg<std::optional<std::string_view>>{"date_unit"}};

PyResult<Ref> read_csv(const PathArg& path, std::optional<std::string_view> sep,
                       std::optional<std::string_view> delimiter, HeaderArg header,
                       const std::optional<convert::StrList>& parse_dates, std::optional<PyObject*> index_col,
                       std::optional<PyObject*> na_values, bool keep_default_na, std::optional<std::string_view> tz,
                       std::optional<std::string_view> date_unit) {
  io::ReadCsvOptions options;
  options.delimiter = TRY(separator(sep, delimiter));
  options.na_values = TRY(na_tokens(na_values));
  options.has_header = header.value;
  options.keep_default_na = keep_default_na;

  // Which column `index_col` designates, known before the dates are read so
  // that a date column that is also the index is read in the index zone;
  // its errors are raised in their turn below.
  std::optional<PyResult<IndexCol>> index_arg;
  if (index_col) index_arg = index_col_of(*index_col);
  std::optional<core::Tz> zone;
  if (tz) {
    if (auto z = core::Tz::parse(*tz)) zone = *z;
  }

  // The reader parses these columns as it goes (what it gives is what the
  // conversions below would make of them); the index last, so that its
  // zone wins.
  std::vector<io::DateColumn> dates;
  if (parse_dates)
    for (const std::string& name : parse_dates->items) dates.push_back({name, std::nullopt, core::Tz::utc()});
  if (index_arg && *index_arg && zone && !date_unit) {
    const IndexCol& col = **index_arg;
    if (col.name) dates.push_back({*col.name, std::nullopt, *zone});
    else if (!col.overflow) dates.push_back({{}, col.position, *zone});
  }
  io::CsvColumns read = TRY(io::read_csv_columns(path.view(), options, dates));
  Table table{std::move(read.names), std::move(read.columns)};

  std::optional<std::string> index_column;
  if (index_arg && *index_arg) {
    if (auto name = index_name(table, **index_arg)) index_column = std::move(*name);
  }

  if (parse_dates) {
    for (const std::string& name : parse_dates->items) {
      // A date column that is also the index is read in the index zone.
      const core::Tz in = zone && !date_unit && index_column && name == *index_column ? *zone : core::Tz::utc();
      TRY(parse_dates_in(table, name, in));
    }
  }

  if (!index_col) {
    if (tz || date_unit)
      return host::err(Exc::ValueError, "tz / date_unit require index_col (the column to use as the datetime index)");
    return PyDataFrame::wrap(TRY(std::move(table).frame()));
  }
  const IndexCol col = TRY(std::move(*index_arg));
  const std::string name = TRY(index_name(table, col));
  if (!tz && !date_unit) {
    const size_t pos = TRY(table.find(name));
    if (table.columns[pos].dtype() == core::DType::Datetime)
      return PyDataFrame::wrap(TRY(datetime_indexed(std::move(table), name, core::Tz::naive())));
    core::DataFrame frame = TRY(std::move(table).frame());
    return PyDataFrame::wrap(TRY(frame.set_index(name)));
  }

  const core::Tz z = tz ? TRY(core::Tz::parse(*tz)) : core::Tz::naive();
  core::Column& column = table.columns[TRY(table.find(name))];
  if (date_unit) column = TRY(column.epoch_to_datetime(*date_unit));
  else if (column.dtype() != core::DType::Datetime) column = TRY(column.to_datetime_tz(z));
  // A UTC zone (also "Z" and a zero offset) leaves the index naive: its values are the UTC instants either way.
  const bool zoned = z.kind == core::Tz::Fixed || z.kind == core::Tz::Named;
  return PyDataFrame::wrap(TRY(datetime_indexed(std::move(table), name, zoned ? z : core::Tz::naive())));
}

const host::Block block(cls::Module, [](host::BlockDef& b) {
  b.function<read_csv, kReadCsv>(
      "Read a CSV file into a `DataFrame`, inferring per-column dtypes (int64, float64, bool, str).\n"
      "A subset of `pandas.read_csv`.\n"
      "\n"
      "Parameters\n"
      "----------\n"
      "path : str or os.PathLike\n"
      "    The file to read.\n"
      "sep : str, optional\n"
      "    Field separator, one byte (default \",\"); ignored when `delimiter` is given.\n"
      "delimiter : str, optional\n"
      "    Field separator; takes precedence over `sep`.\n"
      "header : bool or None, default True\n"
      "    Whether the first record holds the column names (None means False: columns are\n"
      "    named \"0\", \"1\", ...).\n"
      "parse_dates : list of str, optional\n"
      "    Columns to parse into datetime64[ns] columns (text without an offset is read as UTC).\n"
      "index_col : str or int, optional\n"
      "    The column (by name, or by position; negative counts from the end) to move into the\n"
      "    row index.\n"
      "na_values : str or list of str, optional\n"
      "    Extra missing-value tokens.\n"
      "keep_default_na : bool, default True\n"
      "    Whether the empty field and the built-in tokens (\"NA\", \"NaN\", \"null\", ...) count as\n"
      "    missing.\n"
      "tz : str, optional\n"
      "    Zone of the datetime index made from `index_col` (\"UTC\", \"+08:00\", an IANA name):\n"
      "    text without an offset is a wall-clock time in that zone.\n"
      "date_unit : str, optional\n"
      "    Read `index_col` as epoch numbers in this unit: \"s\", \"ms\", \"us\" or \"ns\".\n"
      "\n"
      "Usage::\n"
      "\n"
      "    df = tarvo.read_csv('bars.csv')\n"
      "    df = tarvo.read_csv('bars.csv', index_col='timestamp', tz='America/New_York')\n"
      "\n"
      "Returns\n"
      "-------\n"
      "DataFrame");
});

}  // namespace
}  // namespace tarvo::python
