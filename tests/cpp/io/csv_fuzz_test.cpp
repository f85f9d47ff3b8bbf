// Mutated and generated CSV through the reader: every input gives a frame or
// the reader's error, never a crash or a read out of bounds (run under the
// sanitizers by `make asan`), and the outcome is the one the plain reference
// reading gives.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "csv_fixture.hpp"
#include "csv_reference.hpp"
#include "io/csv_reader.hpp"

namespace tarvo::io {
namespace {

using testing::describe;

const char* const kSeeds[] = {
    "ts,open,high,low,close,volume\n2024-01-02 09:30:00,1.5,2,1,1.75,100\n2024-01-02 09:31:00,NA,,1e3,-0,7\n",
    "\xef\xbb\xbf" "a,b,a\r\n\"x,\"\"y\"\"\",true,1\r\n\"multi\nline\",FALSE,2\r\n",
    "\n\n1;2;3\n 4 ; 5;six\n\n",
    "a\n\"unterminated\n",
    "x,y\n1,2,3\n\xff\xfe,\xc3\xa9\n",
    "\"\",\"\"\n\"\"\"\",\n",
    "n\n9223372036854775807\n-9223372036854775808\n9223372036854775808\n1e400\n-0\n",
    "a,a,a.1\n1,-0,nan\n2,true,\xc2\xa0" "3\n",
};

const std::string kAlphabet = std::string(",;\"\r\n \t0123456789.-+eEaNAtrufls") +
                              std::string("\0\xff\xc3\xa9\xef\xbb\xbf\xe2\x80\x8f\xf0\x9f\xc2\xa0", 14);

std::string mutate(std::string s, std::mt19937_64& rng) {
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int e = 0; e < edits; ++e) {
    const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    const char c = kAlphabet[rng() % kAlphabet.size()];
    switch (rng() % 5) {
      case 0: s.insert(s.begin() + static_cast<ptrdiff_t>(at), c); break;
      case 1: if (at < s.size()) s.erase(at, 1); break;
      case 2: if (at < s.size()) s[at] = c; break;
      case 3: if (at < s.size()) s.insert(at, s.substr(at, 1 + rng() % 16)); break;
      default: s.resize(at); break;
    }
  }
  return s;
}

TEST(CsvFuzz, MutatedInputsAgreeWithReference) {
  std::mt19937_64 rng(20240102);
  size_t failures = 0, frames = 0;
  const uint8_t delimiters[] = {',', ',', ';', '\t', '"', '\n', 0, 0xff};
  for (int iter = 0; iter < 20000; ++iter) {
    const std::string text = mutate(kSeeds[rng() % std::size(kSeeds)], rng);
    ReadCsvOptions o;
    o.has_header = rng() % 2;
    o.keep_default_na = rng() % 4 != 0;
    o.delimiter = delimiters[rng() % std::size(delimiters)];
    if (rng() % 4 == 0) o.na_values = {"-", " ", "x", "\xc3\xa9"};
    const auto ref = testing::reference_read(text, o);
    auto r = read_csv_text(text, o);
    if (ref.error) {
      ASSERT_FALSE(r) << text::quote_debug(text);
      ASSERT_EQ(r.error().kind, ErrorKind::InvalidValue);
      ASSERT_EQ(r.error().text, *ref.error) << text::quote_debug(text);
      ++failures;
    } else {
      ASSERT_TRUE(r) << r.error().text << " " << text::quote_debug(text);
      ASSERT_EQ(describe(*r, ref.names), ref.description)
          << text::quote_debug(text) << " delimiter " << int(o.delimiter) << " header " << o.has_header;
      ++frames;
    }
  }
  // Both paths are exercised.
  EXPECT_GT(failures, 2000u);
  EXPECT_GT(frames, 2000u);
}

// Columns that turn from numbers to text after many rows keep the text of
// every row, through the second walk over the input.
TEST(CsvFuzz, LateTextColumns) {
  std::mt19937_64 rng(5);
  for (int iter = 0; iter < 200; ++iter) {
    const size_t rows = 1 + rng() % 300, cols = 1 + rng() % 5;
    std::string csv;
    for (size_t c = 0; c < cols; ++c) csv += fmt::format("{}c{}", c ? "," : "", c);
    csv += "\n";
    for (size_t r = 0; r < rows; ++r) {
      for (size_t c = 0; c < cols; ++c) {
        std::string cell;
        switch (rng() % 12) {
          case 0: cell = "x"; break;
          case 1: cell = "NA"; break;
          case 2: cell = "\" -0 \""; break;
          case 3: cell = "TRUE"; break;
          case 4: cell = "\"q\"\"\""; break;
          case 5: cell = fmt::format("{}.5", rng() % 100); break;
          default: cell = fmt::format("{}", static_cast<int64_t>(rng() % 2000) - 1000); break;
        }
        csv += (c ? "," : "") + cell;
      }
      csv += rng() % 8 ? "\n" : "\r\n";
    }
    ReadCsvOptions o;
    const auto ref = testing::reference_read(csv, o);
    ASSERT_FALSE(ref.error) << *ref.error;
    auto r = read_csv_text(csv, o);
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_EQ(describe(*r, ref.names), ref.description) << csv;
  }
}

// Random texts written with correct quoting read back cell for cell.
TEST(CsvFuzz, QuotedTextRoundTrips) {
  std::mt19937_64 rng(7);
  const std::vector<std::string> parts = {"x", ",", "\"", "\r", "\n", "\r\n", " ", "\t", "\xc3\xa9", "1", "e", "\"\""};
  for (int iter = 0; iter < 300; ++iter) {
    const size_t rows = 1 + rng() % 6, cols = 1 + rng() % 4;
    std::vector<std::vector<std::string>> cells(cols);
    std::string csv;
    for (size_t r = 0; r < rows; ++r) {
      for (size_t c = 0; c < cols; ++c) {
        // A leading letter keeps every cell text (no number, bool or token).
        std::string cell = "x";
        for (size_t k = rng() % 6; k > 0; --k) cell += parts[rng() % parts.size()];
        cells[c].push_back(cell);
        std::string quoted = "\"";
        for (char ch : cell) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        csv += (c ? "," : "") + quoted + "\"";
      }
      csv += rng() % 2 ? "\n" : "\r\n";
    }
    ReadCsvOptions o;
    o.has_header = false;
    auto r = read_csv_text(csv, o);
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_EQ(r->width(), cols);
    for (size_t c = 0; c < cols; ++c) {
      const auto& col = **r->column(fmt::format("{}", c));
      ASSERT_EQ(col.dtype(), core::DType::Str);
      const auto& s = std::get<core::Column::Str>(col.data);
      ASSERT_EQ(s.values.len(), rows);
      for (size_t k = 0; k < rows; ++k) EXPECT_EQ(s.values.get(k), cells[c][k]) << text::quote_debug(csv);
    }
  }
}

// A file is read a run of bytes at a time: wherever the runs end (inside a
// field, a quote, a doubled quote, a CR LF, a byte-order mark or a UTF-8
// sequence), the outcome is the one of the same bytes read whole.
TEST(CsvFuzz, FileRunsAgreeWithOneRun) {
  std::mt19937_64 rng(31);
  // Memory-backed where the system has it: the file is rewritten many times.
  const std::string dir = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : ::testing::TempDir();
  const std::string path = fmt::format("{}/tarvo_runs_{}.csv", dir, ::getpid());
  const size_t runs[] = {1, 2, 3, 4, 7, 16, 63, 64, 65, 200};
  for (int iter = 0; iter < 5000; ++iter) {
    std::string text = mutate(kSeeds[rng() % std::size(kSeeds)], rng);
    if (iter % 10 == 0) {
      // Late text columns: the second walk reads the file again.
      text = "a,b\n";
      for (int r = 0; r < 50; ++r) text += fmt::format("{},\"{}\"\"\"\r\n", r, r);
      text += "x,\"y\n\"\n";
    }
    {
      std::FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_TRUE(f);
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    ReadCsvOptions o;
    o.has_header = rng() % 2;
    const uint8_t delimiters[] = {',', ',', ',', ';', '"', '\n', '\r', 0, 0xff};
    o.delimiter = delimiters[rng() % std::size(delimiters)];
    std::vector<DateColumn> dates;
    if (rng() % 3 == 0) dates.push_back({"ts", std::nullopt, core::Tz::utc()});
    const auto whole = read_csv_text(text, o, dates);
    const auto pieces = read_csv_in_runs(path, o, dates, runs[rng() % std::size(runs)]);
    ASSERT_EQ(bool(whole), bool(pieces)) << text::quote_debug(text);
    if (!whole) {
      ASSERT_EQ(whole.error().text, pieces.error().text) << text::quote_debug(text);
      continue;
    }
    ASSERT_EQ(describe(*whole, whole->names()), describe(*pieces, whole->names())) << text::quote_debug(text);
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace tarvo::io
