// Columns read as datetimes while the file is read: the one-pass reader of
// timestamp texts against the general one, and a hinted read against a plain
// read followed by the datetime conversion.
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/datetime.hpp"
#include "core/tz.hpp"
#include "csv_fixture.hpp"
#include "io/csv_reader.hpp"
#include "io/date_text.hpp"

namespace tarvo::io {
namespace {

using core::Tz;

std::vector<Tz> zones() {
  // Fixed offsets are in seconds: 19800 is +05:30 and -28800 is -08:00. The named zones add clock
  // changes, including the half-hour one of Lord Howe.
  std::vector<Tz> out = {Tz::naive(), Tz::utc(), Tz::fixed(19800), Tz::fixed(-28800)};
  for (const char* name : {"America/New_York", "Europe/Paris", "Australia/Lord_Howe", "Asia/Kathmandu"})
    out.push_back(*Tz::parse(name));
  return out;
}

// Texts near the forms the one-pass reader takes, many of them just off.
std::string random_text(std::mt19937_64& rng) {
  auto pick = [&](std::initializer_list<const char*> xs) { return std::string(*(xs.begin() + rng() % xs.size())); };
  // Two of the nine entries are "2024", so that year comes up often. Any other pick gives a year
  // from 1600 to 2399, which passes both ends of what 64-bit nanoseconds around 1970 can hold.
  const int64_t year = pick({"1600", "1699", "1700", "1970", "2024", "2024", "2200", "2201", "2300"}) == "2024"
                           ? 2024
                           : 1600 + static_cast<int64_t>(rng() % 800);
  // Month 13, day 0 and days past the end of a short month can all occur.
  std::string s = fmt::format("{:04}-{:02}-{:02}", year, 1 + rng() % 13, rng() % 32);
  // Keeps the year and cuts the rest to at most six characters, so a length of 2 turns
  // "2024-03-10" into "2024-0".
  if (rng() % 8 == 0) s = fmt::format("{}", year) + s.substr(4, rng() % 7);
  switch (rng() % 6) {
    case 0: break;
    case 1: s += fmt::format("{}{:02}:{:02}", pick({" ", "T", "t", "  "}), rng() % 25, rng() % 61); break;
    default: {
      s += fmt::format("{}{:02}:{:02}:{:02}", pick({" ", "T", " "}), rng() % 25, rng() % 61, rng() % 62);
      const int digits = static_cast<int>(rng() % 13);
      // Padding and then cutting gives exactly the wanted number of digits: with 3 digits, 45
      // becomes "045" and 123456 becomes "123". Up to 12 digits can appear, three more than
      // nanoseconds need.
      if (digits) s += "." + fmt::format("{:0{}}", rng() % 1000000000000ULL, digits).substr(0, digits);
      if (rng() % 6 == 0) s += pick({"Z", "+02:00", "-0530", "z", " "});
      break;
    }
  }
  if (rng() % 10 == 0) s = pick({" ", "\t", "\xc2\xa0"}) + s;
  // The text holds at least a year here, so the modulo never divides by zero.
  if (rng() % 20 == 0) s[rng() % s.size()] = pick({"x", "/", ":", "-"})[0];
  return s;
}

TEST(DateReader, AgreesWithTheGeneralReader) {
  std::mt19937_64 rng(7);
  for (const Tz tz : zones()) {
    // One reader serves the whole sequence of a zone, so state left by one text is in place when
    // the next is read.
    DateReader reader(tz);
    // Bars every 7 minutes across both daylight-saving changes of 2024,
    // then random texts, in one sequence (the reader keeps state).
    std::vector<std::string> texts;
    for (int64_t start : {int64_t{1710028800}, int64_t{1711843200}, int64_t{1730592000}, int64_t{1727560800}})
      for (int64_t t = start; t < start + 3 * 86400; t += 420)
        texts.push_back(core::datetime::format_ns(t * 1'000'000'000));
    for (int i = 0; i < 60000; ++i) texts.push_back(random_text(rng));
    // Clock texts of one day, many of them malformed.
    const std::string clock_chars = "0123456789::::x ";
    for (int i = 0; i < 20000; ++i) {
      std::string t = "2024-03-10" + std::string(1, " T "[rng() % 3]);
      // Each position keeps its character of "12:34:56" three times in four and otherwise takes a
      // random one.
      for (int k = 0; k < 8; ++k) t += rng() % 4 ? "12:34:56"[k] : clock_chars[rng() % clock_chars.size()];
      // Index 11 is the first hour digit, after ten date characters and the separator. It is
      // always a digit, and a 3 there puts the hour out of range.
      t[11] = "0123"[rng() % 4];
      texts.push_back(t);
    }
    size_t parsed = 0;
    for (const std::string& t : texts) {
      const auto want = core::datetime::parse_ns_in_tz(t, tz);
      int64_t quick = 0;
      // quick may decline a text, but once it accepts one its value must match; accepting a text
      // that the general reader rejects fails too. read must agree on every text, rejected ones
      // included.
      if (reader.quick(t, quick)) {
        ASSERT_EQ(std::optional<int64_t>(quick), want) << t << " in " << Tz::name(tz);
      }
      ASSERT_EQ(reader.read(t), want) << t << " in " << Tz::name(tz);
      parsed += want.has_value();
    }
    // Without a fair share of valid texts the two readers could agree merely by rejecting
    // everything.
    EXPECT_GT(parsed, texts.size() / 4);
  }
}

using testing::describe;

// The plain read with each hinted str column converted, when it converts.
std::string plain_then_converted(const std::string& text, const ReadCsvOptions& o, const std::vector<DateColumn>& dates,
                                 std::vector<std::string>& names) {
  auto r = read_csv_text(text, o);
  if (!r) return "error: " + r.error().text;
  core::DataFrame df = std::move(*r);
  names = df.names();
  // One slot per column, so when several hints name the same column the last one decides its zone.
  std::vector<std::optional<Tz>> zone(names.size());
  for (const auto& d : dates) {
    size_t pos = names.size();
    if (d.position) {
      // Negative positions count from the end: -1 of 3 columns is 2, while -3 of 2 columns stays
      // negative and the hint is ignored.
      const int64_t p = *d.position < 0 ? *d.position + static_cast<int64_t>(names.size()) : *d.position;
      if (p >= 0 && p < static_cast<int64_t>(names.size())) pos = static_cast<size_t>(p);
    } else if (auto at = df.column_pos(d.name)) {
      pos = *at;
    }
    if (pos < names.size()) zone[pos] = d.tz;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const core::Column& c = df.columns()[i];
    if (!zone[i] || c.dtype() != core::DType::Str) continue;
    // A column that does not convert stays as text, which is the outcome the hinted read has to
    // match.
    if (auto dt = c.to_datetime_tz(*zone[i])) {
      EXPECT_TRUE(df.set_column(names[i], std::move(*dt)));
    }
  }
  return describe(df, names);
}

TEST(CsvDates, HintedReadEqualsConversionAfterward) {
  std::mt19937_64 rng(11);
  const std::vector<Tz> zs = zones();
  // The first four entries must stay timestamps, because four cells in five are drawn from them
  // alone. 02:30 on 2024-03-10 is skipped in New York, and 02:30 on 2024-10-27 comes twice in
  // Paris.
  const char* const cells[] = {"2024-01-02 09:30:00", "2024-01-02T09:31:00.5", "2024-03-10 02:30:00",
                               "2024-10-27 02:30:00", "NA", "", "  ", " 2024-01-03 ", "2024-01-02 09:30",
                               "2024/01/02", "x", "1", "1.5", "true", "2024-13-01", "2024-01-02T09:30:00+01:00"};
  for (int iter = 0; iter < 4000; ++iter) {
    const size_t width = 1 + rng() % 3, rows = rng() % 6;
    std::string text;
    const bool header = rng() % 3 != 0;
    if (header) {
      for (size_t c = 0; c < width; ++c) text += fmt::format("{}c{}", c ? "," : "", c);
      text += "\n";
    }
    for (size_t r = 0; r < rows; ++r) {
      for (size_t c = 0; c < width; ++c) {
        // Mostly timestamps, so that some columns read as dates whole.
        const size_t k = rng() % 5 ? rng() % 4 : rng() % std::size(cells);
        text += fmt::format("{}{}", c ? "," : "", cells[k]);
      }
      text += "\n";
    }
    ReadCsvOptions o;
    o.has_header = header;
    o.keep_default_na = rng() % 4 != 0;
    std::vector<DateColumn> dates;
    for (size_t k = rng() % 4; k > 0; --k) {
      const Tz tz = zs[rng() % zs.size()];
      // Hints may miss: at most three columns exist, but names run up to number 3 and positions
      // from -3 to 3.
      if (rng() % 2) dates.push_back({fmt::format("{}{}", header ? "c" : "", rng() % 4), std::nullopt, tz});
      else dates.push_back({{}, static_cast<int64_t>(rng() % 7) - 3, tz});
    }
    std::vector<std::string> names;
    const std::string want = plain_then_converted(text, o, dates, names);
    auto got = read_csv_text(text, o, dates);
    if (!got) {
      // When only one of the two reads fails, the texts differ: a failed plain read leaves names
      // empty and want an error text.
      ASSERT_EQ("error: " + got.error().text, want);
      continue;
    }
    ASSERT_EQ(describe(*got, names), want) << text::quote_debug(text);
  }
}

TEST(CsvDates, LateFailureFallsBackToText) {
  // Many instants, then one text that is none: the column is text, whole.
  std::string text = "ts,v\n";
  for (int i = 0; i < 5000; ++i) text += fmt::format("2024-01-02 09:{:02}:00,{}\n", i % 60, i);
  // This row has index 5000, after 5000 cells that read as instants, so those cells must come back
  // with the text they had in the input.
  text += "soon,1\n";
  const std::vector<DateColumn> dates = {{"ts", std::nullopt, Tz::utc()}};
  auto r = read_csv_text(text, {}, dates);
  ASSERT_TRUE(r);
  const core::Column& ts = **r->column("ts");
  ASSERT_EQ(ts.dtype(), core::DType::Str);
  EXPECT_EQ(std::get<core::Column::Str>(ts.data).values.get(0), "2024-01-02 09:00:00");
  EXPECT_EQ(std::get<core::Column::Str>(ts.data).values.get(5000), "soon");
}

}  // namespace
}  // namespace tarvo::io
