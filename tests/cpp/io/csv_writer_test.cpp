// The CSV writer against a plain writing straight from the rules, one
// std::string per field, over random frames of every dtype and separators
// that do and do not turn up inside numbers; and the file it writes.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/datetime.hpp"
#include "core/datetime_civil.hpp"
#include "core/text.hpp"
#include "core/tz.hpp"
#include "io/csv_writer.hpp"
#include "io/format.hpp"

namespace tarvo::io {
namespace {

using core::Column;
using core::Tz;

// Quoting depends on the separator in use, so o.sep goes along with the field. Header names,
// labels, numbers and na_rep all pass through here.
std::string escape(std::string field, const CsvWriteOptions& o) { return format::csv_escape(std::move(field), o.sep); }

// Whether a named zone shows the wall clock of `ns` at another instant too.
bool is_fold(int64_t ns, Tz tz) {
  // Zones of any other kind return early, as a constant offset never repeats a wall clock. For a
  // named zone the clock is taken from a real instant, so it cannot fall in a skipped hour;
  // getting no instant back then means that two share it.
  if (tz.kind != Tz::Named) return false;
  const auto p = core::datetime::civil_parts_tz(ns, tz);
  return !Tz::wall_to_utc_ns(tz, static_cast<int32_t>(p.year), p.month, p.day, p.hour, p.minute, p.second);
}

// Datetime labels are the special case: NaT becomes na_rep, and a label in a repeated hour gets
// its UTC offset appended, since the wall clock alone would read the same for two instants.
std::string label_text(const core::Index& index, size_t r, const CsvWriteOptions& o) {
  if (const auto* dt = std::get_if<core::IndexKind::Datetime>(&index.kind.data)) {
    const int64_t ns = dt->labels[r];
    if (ns == core::kNaT) return o.na_rep;
    std::string s = format::index_label_csv(index, r);
    if (is_fold(ns, dt->tz)) {
      const int32_t off = Tz::offset_secs_at(dt->tz, ns);
      // The sign is printed apart, so the divisions work on a positive number: -14400 gives
      // -04:00. Seconds appear only when the offset has them, as -17762 gives -04:56:02.
      const int32_t a = std::abs(off);
      s += fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
      if (a % 60) s += fmt::format(":{:02}", a % 60);
    }
    return s;
  }
  return format::index_label_csv(index, r);
}

// Validity is tested first, so the value stored under a missing cell is never printed.
std::string cell_text(const Column& c, size_t r, const CsvWriteOptions& o) {
  if (!c.is_valid(r)) return o.na_rep;
  switch (c.dtype()) {
    case core::DType::F64: {
      const double v = std::get<Column::F64>(c.data).values[r];
      return o.float_format ? format::fmt_f64_with(*o.float_format, v) : format::shortest(v);
    }
    case core::DType::F32: {
      const float v = std::get<Column::F32>(c.data).values[r];
      // Widening a float to double is exact, so the format sees the cell's own value. Without a
      // format the float itself is passed on.
      return o.float_format ? format::fmt_f64_with(*o.float_format, double{v}) : format::shortest(v);
    }
    case core::DType::I64: return fmt::format("{}", std::get<Column::I64>(c.data).values[r]);
    case core::DType::I32: return fmt::format("{}", std::get<Column::I32>(c.data).values[r]);
    case core::DType::Bool: return std::get<Column::Bool>(c.data).values[r] ? "True" : "False";
    case core::DType::Str: return std::string(std::get<Column::Str>(c.data).values.get(r));
    case core::DType::Datetime: return core::datetime::format_ns(std::get<Column::Datetime>(c.data).values[r]);
  }
  return "?";
}

// Columns follow pos, which may reorder, repeat or leave out columns of the frame. The index, when
// asked for, comes first on every line, and its header is empty if it has no name.
std::string reference(const core::DataFrame& df, const std::vector<size_t>& pos, const CsvWriteOptions& o) {
  std::string out;
  auto line = [&](std::vector<std::string> fields) {
    // The separator goes between the escaped fields and is not escaped itself. With no index and
    // an empty pos, a line is just the newline.
    for (size_t i = 0; i < fields.size(); ++i) out += (i ? o.sep : "") + escape(std::move(fields[i]), o);
    out += "\n";
  };
  if (o.header) {
    std::vector<std::string> f;
    if (o.index) f.push_back(df.index().name.value_or(""));
    for (size_t p : pos) f.push_back(df.names()[p]);
    line(f);
  }
  for (size_t r = 0; r < df.height(); ++r) {
    std::vector<std::string> f;
    if (o.index) f.push_back(label_text(df.index(), r, o));
    for (size_t p : pos) f.push_back(cell_text(df.columns()[p], r, o));
    line(f);
  }
  return out;
}

// Mixes scaled integers, amounts in hundredths, raw bit patterns (which can be NaN, infinite or
// subnormal), powers of ten from 1e-20 to 1e19, infinity and negative zero. Three draws in eight
// take the default, sevenths that mostly need many digits.
double random_double(std::mt19937_64& rng) {
  switch (rng() % 8) {
    case 0: return std::ldexp(static_cast<double>(rng() % 1000000) - 500000, static_cast<int>(rng() % 200) - 100);
    case 1: return static_cast<double>(static_cast<int64_t>(rng() % 2000000) - 1000000) / 100.0;
    case 2: return std::bit_cast<double>(rng());
    case 3: return (rng() % 2 ? 1.0 : -1.0) * std::pow(10.0, static_cast<double>(rng() % 40) - 20);
    case 4: return rng() % 2 ? INFINITY : -0.0;
    default: return static_cast<double>(rng() % 100000) / 7.0;
  }
}

Column random_column(std::mt19937_64& rng, size_t n) {
  // About one cell in five is missing; the argument is not used. Float columns mark it with NaN
  // and datetimes with kNaT, while the other kinds carry a Validity, except I32, which has no
  // missing cells here.
  auto missing = [&](size_t) { return rng() % 5 == 0; };
  switch (rng() % 7) {
    case 0: {
      std::vector<double> v(n);
      for (auto& x : v) x = missing(0) ? NAN : random_double(rng);
      return Column::f64(std::move(v));
    }
    case 1: {
      std::vector<float> v(n);
      for (auto& x : v) x = missing(0) ? NAN : static_cast<float>(random_double(rng));
      return Column::f32(std::move(v));
    }
    case 2: {
      std::vector<int64_t> v(n);
      std::vector<bool> ok(n);
      // Missing cells keep a random value underneath, so a writer that ignored the validity would
      // print a number instead of na_rep.
      for (size_t i = 0; i < n; ++i) v[i] = static_cast<int64_t>(rng()), ok[i] = !missing(i);
      return Column::i64_with(std::move(v), core::Validity::from_fn(n, [&](size_t i) { return bool(ok[i]); }));
    }
    case 3: {
      std::vector<int32_t> v(n);
      for (auto& x : v) x = static_cast<int32_t>(rng());
      return Column::i32(std::move(v));
    }
    case 4: {
      std::vector<uint8_t> v(n);
      std::vector<bool> ok(n);
      for (size_t i = 0; i < n; ++i) v[i] = rng() % 2, ok[i] = !missing(i);
      return Column::bool_with(std::move(v), core::Validity::from_fn(n, [&](size_t i) { return bool(ok[i]); }));
    }
    case 5: {
      std::vector<int64_t> v(n);
      // Whole seconds span about 1906 to 2033. One draw in three is divided by 1000, leaving whole
      // milliseconds close to the start of that span, and one in three adds a part of a second in
      // nanoseconds. The largest product, just under 4e18, fits int64.
      for (auto& x : v)
        x = missing(0) ? core::kNaT
                       : static_cast<int64_t>(rng() % 4'000'000'000ULL) * 1'000'000'000 / (rng() % 3 ? 1 : 1000) +
                             static_cast<int64_t>(rng() % 3 == 0 ? rng() % 1'000'000'000 : 0) - 2'000'000'000'000'000'000;
      return Column::datetime(std::move(v));
    }
    default: {
      const char* parts[] = {"x", ",", ";", "\"", "\n", "\r", " ", "1", ".", "e", "::", "\xc3\xa9", "True"};
      std::vector<std::string> v(n);
      std::vector<bool> ok(n);
      for (size_t i = 0; i < n; ++i) {
        // Joins zero to three pieces, so a cell can be empty, look like a number, or hold
        // separators, quotes and line breaks side by side.
        for (size_t k = rng() % 4; k > 0; --k) v[i] += parts[rng() % std::size(parts)];
        ok[i] = !missing(i);
      }
      return Column::str_with(std::move(v), core::Validity::from_fn(n, [&](size_t i) { return bool(ok[i]); }));
    }
  }
}

core::Index random_index(std::mt19937_64& rng, size_t n) {
  switch (rng() % 4) {
    case 0: return core::Index::range(n);
    case 1: {
      std::vector<int64_t> v(n);
      for (size_t i = 0; i < n; ++i) v[i] = static_cast<int64_t>(i) * 7 - 20;
      return core::Index::i64(std::move(v));
    }
    case 2: {
      std::vector<std::string> v(n);
      for (size_t i = 0; i < n; ++i) v[i] = fmt::format("{}{}", i, rng() % 3 ? "" : ",\"q\"");
      core::Index ix = core::Index::range(n);
      // Replaces the range labels in place, so v must hold exactly n of them. Each begins with its
      // row number, which keeps them distinct.
      ix.kind.data = core::IndexKind::Str{std::move(v), {}};
      return ix;
    }
    default: {
      const char* zones[] = {"UTC", "+05:30", "America/New_York", "Europe/Paris", "Australia/Lord_Howe"};
      const Tz tz = *Tz::parse(zones[rng() % std::size(zones)]);
      std::vector<int64_t> v(n);
      // Around the clock changes of 2024 in New York and Paris, to the minute.
      const int64_t base = rng() % 2 ? 1'730'611'800 : 1'729'990'800;
      for (auto& x : v) x = rng() % 10 == 0 ? core::kNaT : (base + static_cast<int64_t>(rng() % 14400) * 1) * 1'000'000'000;
      return core::Index::datetime(std::move(v), tz);
    }
  }
}

TEST(CsvWriter, AgreesWithPlainWriting) {
  // The fixed seed makes a failing case come back on the next run.
  std::mt19937_64 rng(2024);
  const char* seps[] = {",", ";", "\t", "", ".", "::", " ", "e", "1", "-", ", ", "\"", "x"};
  const char* na_reps[] = {"", "NA", "a,b", "\"", "-"};
  // Listing nullopt twice gives the unformatted output two chances in seven.
  const std::optional<format::FloatFormat> formats[] = {std::nullopt, std::nullopt, format::FloatFormat{'f', 2},
                                                        format::FloatFormat{'e', std::nullopt},
                                                        format::FloatFormat{'g', 3}, format::FloatFormat{'f', 40},
                                                        format::FloatFormat{'e', 1}};
  for (int iter = 0; iter < 3000; ++iter) {
    // Zero rows is a case too: the output is then the header line, or nothing when that is off.
    const size_t n = rng() % 6, width = 1 + rng() % 3;
    std::vector<std::string> names;
    std::vector<Column> cols;
    for (size_t c = 0; c < width; ++c) {
      names.push_back(fmt::format("{}{}", rng() % 3 ? "c" : "c,\"", c));
      cols.push_back(random_column(rng, n));
    }
    core::Index index = random_index(rng, n);
    if (rng() % 3 == 0) index.name = rng() % 2 ? "when" : "a;b";
    auto df = core::DataFrame::create(names, std::move(cols), std::move(index));
    ASSERT_TRUE(df) << df.error().text;
    std::vector<size_t> pos;
    // Draws with repetition and up to width + 1 entries, so a selection can be empty, name a
    // column twice or be longer than the frame is wide.
    for (size_t k = rng() % (width + 2); k > 0; --k) pos.push_back(rng() % width);
    CsvWriteOptions o;
    o.sep = seps[rng() % std::size(seps)];
    o.index = rng() % 4 != 0;
    o.header = rng() % 4 != 0;
    o.na_rep = na_reps[rng() % std::size(na_reps)];
    o.float_format = formats[rng() % std::size(formats)];
    ASSERT_EQ(write_csv(*df, pos, o), reference(*df, pos, o)) << "sep " << text::quote_debug(o.sep);
  }
}

TEST(CsvWriter, WallClocksOfEveryZone) {
  std::mt19937_64 rng(5);
  for (const char* zone : {"UTC", "-03:30", "America/New_York", "Europe/London", "Asia/Kathmandu", "Europe/Dublin"}) {
    const Tz tz = *Tz::parse(zone);
    // The step of 3607 seconds moves the clock on by an hour and 7 seconds, so minutes and seconds
    // vary as well. The labels also carry 0 to 6 milliseconds.
    std::vector<int64_t> v;
    // Every hour across several years, then random instants in the whole range.
    for (int64_t s = 1'600'000'000; s < 1'700'000'000; s += 3607) v.push_back(s * 1'000'000'000 + (s % 7) * 1'000'000);
    // The shift clears the top bit, so the cast stays positive and the sign can be flipped without
    // overflow, giving instants on both sides of 1970.
    for (int i = 0; i < 20000; ++i) v.push_back(static_cast<int64_t>(rng() >> 1) * (rng() % 2 ? 1 : -1) / 1 + 1);
    // The zero column only gives the frame its height; with an empty pos just the labels are
    // written, so line i belongs to v[i].
    auto df = core::DataFrame::create({"x"}, {Column::i64(std::vector<int64_t>(v.size()))}, core::Index::datetime(v, tz));
    ASSERT_TRUE(df);
    CsvWriteOptions o;
    o.header = false;
    std::istringstream lines(write_csv(*df, {}, o));
    std::string line;
    for (size_t i = 0; std::getline(lines, line); ++i) {
      const std::string want = core::datetime::format_ns_tz(v[i], tz);
      // Only the start of the line is compared, which leaves room for the offset that follows the
      // clock in a repeated hour. AgreesWithPlainWriting checks that suffix.
      ASSERT_EQ(line.substr(0, want.size()), want) << zone << " " << v[i];
    }
  }
}

TEST(CsvWriter, FileWrites) {
  // The process id keeps test processes running side by side from sharing the file.
  const std::string path = ::testing::TempDir() + fmt::format("/tarvo_write_{}.csv", ::getpid());
  ASSERT_TRUE(write_file(path, "a,b\n1,2\n"));
  // The second text is shorter on purpose: without truncation the file would read x\nb\n1,2\n.
  ASSERT_TRUE(write_file(path, "x\n"));  // truncates
  std::ifstream in(path, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "x\n");
  std::remove(path.c_str());
  EXPECT_EQ(write_file("/nonexistent-dir/x.csv", "x").error().text, "No such file or directory (os error 2)");
  // The length is given because a plain literal would end at the NUL and name the file a.
  EXPECT_EQ(write_file(std::string_view("a\0b", 3), "x").error().text, "file name contained an unexpected NUL byte");
}

}  // namespace
}  // namespace tarvo::io
