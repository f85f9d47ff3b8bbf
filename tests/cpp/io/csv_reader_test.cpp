/*
 * Feeds CSV texts to the reader and compares dtypes, cells, column names and error messages as
 * strings. Most tables go through read_text, which also runs the reference reading on the same
 * input and expects the same outcome, so a row checks the reader against both the written answer
 * and the reference. Floats are compared with strtod bit by bit. A fixture writes temporary files
 * for the tests that open a path, and the last test covers very wide inputs.
 */
#include "io/csv_reader.hpp"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "csv_fixture.hpp"
#include "csv_reference.hpp"

namespace tarvo::io {
namespace {

using testing::describe;
using testing::positional_names;

// Reads the text and returns "error: {text}" or the frame's description;
// the plain reference reading must agree.
std::string read_text(std::string_view text, const ReadCsvOptions& o, const std::vector<std::string>& names) {
  // The names matter only when the read succeeds; they are the expected columns in order, and
  // describe returns a text starting with "!" when they do not fit. Rows that expect an error can
  // therefore pass an empty list.
  auto r = read_csv_text(text, o);
  std::string got;
  if (r) {
    got = describe(*r, names);
  } else {
    EXPECT_EQ(r.error().kind, ErrorKind::InvalidValue) << r.error().text;
    got = "error: " + r.error().text;
  }
  const auto ref = testing::reference_read(text, o);
  // A mismatch with the reference is recorded without stopping, so the caller still compares the
  // returned text with its own expectation.
  EXPECT_EQ(got, ref.error ? "error: " + *ref.error : ref.description) << "reference, " << text::quote_debug(text);
  return got;
}

ReadCsvOptions opts(std::vector<std::string> na = {}, bool keep_default_na = true, bool header = true,
                    char delim = ',') {
  ReadCsvOptions o;
  o.na_values = std::move(na);
  o.keep_default_na = keep_default_na;
  o.has_header = header;
  // The delimiter is an unsigned byte, and the cast keeps a character above 127 in the range 0 to
  // 255 where char is signed.
  o.delimiter = static_cast<uint8_t>(delim);
  return o;
}

// One column "a" per case: the dtype and cells the text gives.
TEST(CsvInference, OneColumn) {
  // One cell decides for its whole column. 9223372036854775808 is one above the largest int64, so
  // the 1 below it becomes a float as well. "-0" is 0 in an integer column but keeps its sign once
  // a later 2.5 makes the column float. A missing cell is marked NA in an integer column and is
  // NaN in a float column, while a bool column with a missing cell turns into text. A column with
  // nothing but missing cells is float64.
  const struct {
    const char* text;
    ReadCsvOptions o;
    const char* want;
  } cases[] = {
      {"a\n7\n 8 \n-0\n", opts(), "int64[7,8,0]"},
      {"a\n+5\n0007\n", opts(), "int64[5,7]"},
      {"a\n9223372036854775807\n-9223372036854775808\n", opts(), "int64[9223372036854775807,-9223372036854775808]"},
      {"a\n9223372036854775808\n1\n", opts(), "float64[9223372036854775808,1]"},
      {"a\n1\nNA\n3\n", opts(), "int64[1,NA(0),3]"},
      {"a\nNA\n5\n", opts(), "int64[NA(0),5]"},
      {"a\n1.5\n\"\"\n2\n", opts(), "float64[1.5,NaN,2]"},
      {"a\n1.5\n\"\"\n2\n", opts({}, false), R"(str["1.5","","2"])"},
      {"a\n1\n2\n\"\"\n", opts({}, false), R"(str["1","2",""])"},
      {"a\nnan\ninf\n-Infinity\nNaN\n", opts({}, false), "float64[NaN,inf,-inf,NaN]"},
      {"a\nNA\nnan\n\"\"\nNULL\n", opts(), "float64[NaN,NaN,NaN,NaN]"},
      {"a\nTrue\nfalse\nTRUE\n", opts(), "bool[1,0,1]"},
      {"a\ntrue\nNA\n", opts(), R"(str["true",NA("NA")])"},
      {"a\n1\n0\n", opts(), "int64[1,0]"},
      {"a\n1\ntrue\n", opts(), R"(str["1","true"])"},
      {"a\n\" x \"\n NA \n", opts(), R"(str[" x ",NA(" NA ")])"},
      {"a\n1e3\n", opts(), "float64[1000]"},
      {"a\n0x10\n", opts(), R"(str["0x10"])"},
      {"a\n.5\n7.\n-.5e-3\n+2E+2\n", opts(), "float64[0.5,7,-0.0005,200]"},
      {"a\n1\n-0\n2.5\n", opts(), "float64[1,-0,2.5]"},
      {"a\n1e400\n-1e400\n1e-400\n-1e-400\n0.0001e-320\n", opts(), "float64[inf,-inf,0,-0,0]"},
      {"a\n123456789e-999999999999999999999\n1e99999999999999999999999\n", opts(), "float64[0,inf]"},
      // Unicode white space around a number is trimmed (no-break space, ideographic space).
      {"a\n\xc2\xa0" "7\xe3\x80\x80\n", opts(), "int64[7]"},
      // Extra tokens match the trimmed text exactly, whatever keep_default_na says.
      {"a\n1\n2\n", opts({"1"}), "int64[NA(0),2]"},
      {"a\n-\n5\n", opts({"-"}, false), "int64[NA(0),5]"},
      {"a\n x\n1\n", opts({" x"}, false), R"(str[" x","1"])"},
      {"a\nNa\nnull\n", opts({}, true), R"(str["Na",NA("null")])"},
      {"a\n-1.#IND\n2\n", opts(), "int64[NA(0),2]"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(c.text, c.o, {"a"}), std::string("a:") + c.want) << c.text;
}

// Decimal texts of every shape read as strtod reads them, bit for bit.
TEST(CsvInference, FloatsMatchStrtod) {
  std::mt19937_64 rng(99);
  std::vector<std::string> texts;
  std::string csv = "a\n";
  for (int i = 0; i < 20000; ++i) {
    std::string t = rng() % 4 == 0 ? "-" : rng() % 8 == 0 ? "+" : "";
    for (size_t k = rng() % 4; k > 0; --k) t += '0';  // leading zeros
    // Up to 11 digits here and up to 24 after the point go well beyond the 17 significant digits
    // that identify a double, so rounding is put to the test.
    for (size_t k = rng() % 12; k > 0; --k) t += static_cast<char>('0' + rng() % 10);
    if (rng() % 2) {
      t += '.';
      for (size_t k = rng() % 4; k > 0; --k) t += '0';
      for (size_t k = rng() % 22; k > 0; --k) t += static_cast<char>('0' + rng() % 10);
    }
    // Without a digit the text would be no number and would turn the whole column into str; "-"
    // becomes "-7" and "." becomes ".7".
    if (t.find_first_of("0123456789") == std::string::npos) t += '7';
    // Exponents run from -350 to 349, past both ends of the double range, so overflow to infinity
    // and underflow to zero occur as well.
    if (rng() % 3 == 0) t += fmt::format("e{}", static_cast<int>(rng() % 700) - 350);
    texts.push_back(t);
    csv += t + "\n";
  }
  csv += "0.5\n";  // at least one text that is no integer
  auto r = read_csv_text(csv, opts({}, false));
  ASSERT_TRUE(r) << r.error().text;
  const auto& col = **r->column("a");
  ASSERT_EQ(col.dtype(), core::DType::F64);
  for (size_t i = 0; i < texts.size(); ++i) {
    // strtod takes its decimal point from the current locale, so the comparison relies on the "C"
    // locale that a program starts in.
    const double want = std::strtod(texts[i].c_str(), nullptr);
    const double got = col.get_f64(i);
    // Comparing bits tells -0 from 0, which == on doubles would not.
    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << texts[i];
  }
}

// Texts that are no number of either kind make the column str.
TEST(CsvInference, NotNumbers) {
  // Some of these begin with a valid number or word, such as "1.2.3" or "1e+", so a reader that
  // stopped at the first odd character would accept them. The whole cell has to match.
  for (const char* cell : {".", "1e", "e5", "1e+", "+-1", "--1", "+", "-", "nan(1)", "infinit", "1_000", "1 000",
                           "0b1", "1.2.3", "\xef\xbc\x91" /* fullwidth digit one */}) {
    const std::string text = std::string("a\n") + cell + "\n";
    EXPECT_EQ(read_text(text, opts(), {"a"}), "a:str[" + text::quote_debug(cell) + "]") << cell;
  }
}

TEST(CsvInference, MissingTokensOnlyWhereAsked) {
  // With keep_default_na false and "-" as the only token, an empty cell is text.
  EXPECT_EQ(read_text("a,b\n-,1\n\"\",2\n", opts({"-"}, false), {"a", "b"}),
            R"(a:str[NA("-"),""] | b:int64[1,2])");
  // Every built-in token is missing by default.
  for (auto t : kDefaultNaTokens) {
    // The second column keeps the line a record whatever the token is: an empty cell alone on its
    // line would be a blank line and would be skipped.
    const std::string text = "a,b\n" + std::string(t) + ",1\n";
    EXPECT_EQ(read_text(text, opts(), {"a", "b"}), "a:float64[NaN] | b:int64[1]") << t;
  }
  // A delimiter inside a cell makes it text when another delimiter is used.
  EXPECT_EQ(read_text("a;b\n1,000;2\n", opts({}, true, true, ';'), {"a", "b"}), R"(a:str["1,000"] | b:int64[2])");
}

TEST(CsvNames, HeaderFields) {
  // An empty name becomes "Unnamed: " and its position counted from 0. A repeated name takes the
  // next free suffix: in "a,a.1,a" the last one skips the taken "a.1" and becomes "a.2", while in
  // "a,a,a.1" the second field takes "a.1" first, so the literal one becomes "a.1.1".
  const struct {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {",b,\n1,2,3\n", {"Unnamed: 0", "b", "Unnamed: 2"}},
      {" a ,b\n1,2\n", {" a ", "b"}},
      {"a,a,a\n1,2,3\n", {"a", "a.1", "a.2"}},
      {"a,a.1,a\n1,2,3\n", {"a", "a.1", "a.2"}},
      {"a,a,a.1\n1,2,3\n", {"a", "a.1", "a.1.1"}},
      {",,Unnamed: 0\n1,2,3\n", {"Unnamed: 0", "Unnamed: 1", "Unnamed: 0.1"}},
      {"\"x,y\",\"q\"\"q\"\n1,2\n", {"x,y", "q\"q"}},
      {"\xef\xbb\xbf" "a,b\n1,2\n", {"a", "b"}},
      // The mark counts only at the very start of the file.
      {"\n\xef\xbb\xbf" "a,b\n1,2\n", {"\xef\xbb\xbf" "a", "b"}},
      {"\xef\xbb\xbf\xef\xbb\xbf" "a\n1\n", {"\xef\xbb\xbf" "a"}},
  };
  for (const auto& c : cases) {
    std::string got = read_text(c.text, opts(), c.names);
    // A wrong column name shows up as a text starting with "!", so the rows need no expected
    // cells.
    EXPECT_FALSE(got.starts_with("error") || got.starts_with("!")) << got;
  }
}

TEST(CsvNames, WithoutHeaderPositions) {
  // Without a header the first record is data and takes part in choosing the dtype: "x" above 1
  // makes the column text. Columns are named by position, as text.
  EXPECT_EQ(read_text("x,y\n1,2\n", opts({}, true, false), {"0", "1"}), R"(0:str["x","1"] | 1:str["y","2"])");
  EXPECT_EQ(read_text("7\n", opts({}, true, false), {"0"}), "0:int64[7]");
}

// Layouts of records: blank lines, line ends, quoting.
TEST(CsvRecords, Layouts) {
  // Blank lines are skipped, and LF, CR LF and a lone CR each end a record. A header without
  // records gives str columns with no cells, while an empty input gives no columns at all. A quote
  // opens a quoted field only as its very first character, so a space in front of it leaves the
  // quotes in the cell.
  const struct {
    const char* text;
    std::vector<std::string> names;
    const char* want;
  } cases[] = {
      {"", {}, ""},
      {"\n\r\n\r\n", {}, ""},
      {"a,b\n", {"a", "b"}, "a:str[] | b:str[]"},
      {"a,b", {"a", "b"}, "a:str[] | b:str[]"},
      {"\n\na,b\n\n1,2\n\n\n3,4\n\n", {"a", "b"}, "a:int64[1,3] | b:int64[2,4]"},
      {"a,b\r\n1,2\r\n3,4", {"a", "b"}, "a:int64[1,3] | b:int64[2,4]"},
      {"a,b\r1,2\r3,4\r", {"a", "b"}, "a:int64[1,3] | b:int64[2,4]"},
      {"a\n\"x,y\"\n\"say \"\"hi\"\"\"\n\"two\nlines\"\n\"cr\r\nlf\"\n", {"a"},
       R"(a:str["x,y","say \"hi\"","two\nlines","cr\r\nlf"])"},
      // A quote inside an unquoted field is text; text after a closing quote continues the field.
      {"a\nx\"y\n\"ab\"cd\n \"q\"\n", {"a"}, R"(a:str["x\"y","abcd"," \"q\""])"},
      {"a,b\n1,\n2,\n", {"a", "b"}, "a:int64[1,2] | b:float64[NaN,NaN]"},
      {"a,b\n\"\",\"\"\n", {"a", "b"}, "a:float64[NaN] | b:float64[NaN]"},
      {"a\n   \n", {"a"}, "a:float64[NaN]"},  // a line of spaces is a record of one (missing) cell
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(c.text, opts(), c.names), c.want) << text::quote_debug(c.text);
}

TEST(CsvRecords, NulBytesAreText) {
  // The length is given because building from the bare literal would stop at the first NUL.
  const std::string text("a,b\nx\0y,1\n\0,2\n", 14);
  EXPECT_EQ(read_text(text, opts(), {"a", "b"}), R"(a:str["x\0y","\0"] | b:int64[1,2])");
}

TEST(CsvRecords, EmptyFileWithoutHeader) {
  EXPECT_EQ(read_text("", opts({}, true, false), {}), "");
  EXPECT_EQ(read_text("\r\n", opts({}, true, false), {}), "");
}

// Every rule broken gives the reader's error naming the record, its line
// and its byte offset; blank lines count as lines.
TEST(CsvErrors, Messages) {
  const struct {
    std::string text;
    ReadCsvOptions o;
    const char* want;
  } cases[] = {
      {"a,b\n1,2\n3\n", opts(),
       "bad CSV record: CSV error: record 2 (line: 3, byte: 8): found record with 1 fields, but the previous record "
       "has 2 fields"},
      {"a,b\n1,2,3\n", opts(),
       "bad CSV record: CSV error: record 1 (line: 2, byte: 4): found record with 3 fields, but the previous record "
       "has 2 fields"},
      {"\na,b\n\n1,2\n\n3\n", opts(),
       "bad CSV record: CSV error: record 2 (line: 6, byte: 11): found record with 1 fields, but the previous record "
       "has 2 fields"},
      {"a,b\r\n1,2\r\n\r\n3\r\n", opts(),
       "bad CSV record: CSV error: record 2 (line: 4, byte: 12): found record with 1 fields, but the previous record "
       "has 2 fields"},
      {"a,b\r1,2\r3\r", opts(),
       "bad CSV record: CSV error: record 2 (line: 3, byte: 8): found record with 1 fields, but the previous record "
       "has 2 fields"},
      // Line breaks inside quotes count.
      {"a,b\n\"x\ny\",2\n3\n", opts(),
       "bad CSV record: CSV error: record 2 (line: 4, byte: 12): found record with 1 fields, but the previous record "
       "has 2 fields"},
      {"1,2\n3\n", opts({}, true, false),
       "bad CSV record: CSV error: record 1 (line: 2, byte: 4): found record with 1 fields, but the previous record "
       "has 2 fields"},
      {"a,b\n   \n", opts(),
       "bad CSV record: CSV error: record 1 (line: 2, byte: 4): found record with 1 fields, but the previous record "
       "has 2 fields"},
      {"a,b\n1,\xff\n", opts(),
       "bad CSV record: CSV parse error: record 1 (line 2, field: 1, byte: 4): invalid utf-8: invalid UTF-8 in field 1 "
       "near byte index 0"},
      {"a,x\xc3\n1,2\n", opts(),
       "bad CSV header: CSV parse error: record 0 (line 1, field: 1, byte: 0): invalid utf-8: invalid UTF-8 in field 1 "
       "near byte index 1"},
      {"ab\xc3\xa9\xe2\x82\n", opts({}, true, false),
       "bad CSV record: CSV parse error: record 0 (line 1, field: 0, byte: 0): invalid utf-8: invalid UTF-8 in field 0 "
       "near byte index 4"},
      // The field count is checked before the text.
      {"a,b\n\xff,2,3\n", opts(),
       "bad CSV record: CSV error: record 1 (line: 2, byte: 4): found record with 3 fields, but the previous record "
       "has 2 fields"},
      {"a,b\n1,\"xy\n2,3\n", opts(),
       "bad CSV record: CSV parse error: record 1 (line 2, field: 1, byte: 4): unterminated quoted field"},
      {"\"a,b\n", opts(), "bad CSV header: CSV parse error: record 0 (line 1, field: 0, byte: 0): unterminated quoted field"},
      {"\xef\xbb\xbf" "a\n\"", opts(), "bad CSV record: CSV parse error: record 1 (line 2, field: 0, byte: 5): unterminated quoted field"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> none;
    // Should one of these reads succeed, the empty name list makes describe report a width
    // mismatch, and the row still fails.
    EXPECT_EQ(read_text(c.text, c.o, none), std::string("error: ") + c.want) << text::quote_debug(c.text);
  }
}

// Byte sequences that are not UTF-8, each at field offset 1.
TEST(CsvErrors, StrictUtf8) {
  for (const char* bad : {"\xc0\x80", "\xc1\xbf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xe2\x82",
                          "\x80", "\xf0\x8f\xbf\xbf", "\xe0\x9f\xbf"}) {
    // The leading x shows that the index in the message counts from the start of the field and
    // points at the first byte of the bad sequence, even when a later byte is what breaks it.
    const std::string text = std::string("a\nx") + bad + "\n";
    auto r = read_csv_text(text, opts());
    ASSERT_FALSE(r) << text::quote_debug(bad);
    EXPECT_EQ(r.error().text,
              "bad CSV record: CSV parse error: record 1 (line 2, field: 0, byte: 2): invalid utf-8: invalid UTF-8 in "
              "field 0 near byte index 1")
        << text::quote_debug(bad);
  }
  // Every valid form passes: 2-, 3- and 4-byte sequences at their limits.
  auto r = read_csv_text("a\n\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\n", opts());
  // The cell holds U+0080, U+07FF, U+0800, U+D7FF, U+E000, U+10000 and U+10FFFF: the limits of
  // each length and both neighbours of the surrogate range.
  ASSERT_TRUE(r) << r.error().text;
}

// write remembers each path it creates, and TearDown removes them even when an assertion has ended
// the test early. Two files in one test need different names, or the second overwrites the first.
class CsvFile : public ::testing::Test {
 protected:
  std::string write(const std::string& name, std::string_view body) {
    std::string path = ::testing::TempDir() + "tarvo_csv_" + name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed out. Binary mode keeps line ends as given.
    std::ofstream(path, std::ios::binary) << body;
    paths_.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const auto& p : paths_) std::remove(p.c_str());
  }
  std::vector<std::string> paths_;
};

TEST_F(CsvFile, ReadsThroughItsBuffer) {
  // Larger than one buffer, so records straddle reads.
  std::string body = "i,x,s\n";
  // Each row carries its own index in all three columns, so a lost or doubled row shifts the
  // values checked below. The comma inside the quotes would split the record if the quoted state
  // were lost between reads. The body comes to more than 900000 bytes.
  for (int i = 0; i < 40000; ++i) body += fmt::format("{},{}.5,\"s,{}\"\n", i, i, i);
  auto r = read_csv(write("big.csv", body), opts());
  ASSERT_TRUE(r) << r.error().text;
  const auto& i = **r->column("i");
  const auto& x = **r->column("x");
  const auto& s = **r->column("s");
  ASSERT_EQ(i.dtype(), core::DType::I64);
  ASSERT_EQ(x.dtype(), core::DType::F64);
  ASSERT_EQ(s.dtype(), core::DType::Str);
  ASSERT_EQ(i.len(), 40000u);
  EXPECT_EQ(i.get_i64(39999), 39999);
  EXPECT_EQ(x.get_f64(12345), 12345.5);
  EXPECT_EQ(std::get<core::Column::Str>(s.data).values.get(20000), "s,20000");
}

TEST_F(CsvFile, OpenFailures) {
  auto missing = read_csv("/nonexistent-dir/x.csv", opts());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::InvalidValue);
  // The wording and the number in parentheses come from the operating system; 2 and 21 are the
  // Linux codes for a missing file and for a directory.
  EXPECT_EQ(missing.error().text,
            "cannot open CSV \"/nonexistent-dir/x.csv\": No such file or directory (os error 2)");
  // The explicit length of 7 keeps the NUL inside the name. This message carries no system error
  // number, unlike the other open failures.
  auto nul = read_csv(std::string_view("a\0b.csv", 7), opts());
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().text, "cannot open CSV \"a\\0b.csv\": file name contained an unexpected NUL byte");
  // In the quoted path a byte that is not UTF-8 appears as \xFF with capital hex digits, and the
  // quote and the backslash each gain a backslash.
  auto odd = read_csv("/nonexistent-dir/\xff\"\\.csv", opts());
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().text,
            "cannot open CSV \"/nonexistent-dir/\\xFF\\\"\\\\.csv\": No such file or directory (os error 2)");
  // A directory opens but cannot be read: the header read fails.
  auto dir = read_csv(::testing::TempDir(), opts());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().text, "bad CSV header: Is a directory (os error 21)");
  // Without a header the first read already counts as a record, so the same failure comes with the
  // other prefix.
  auto dir2 = read_csv(::testing::TempDir(), opts({}, true, false));
  ASSERT_FALSE(dir2);
  EXPECT_EQ(dir2.error().text, "bad CSV record: Is a directory (os error 21)");
}

TEST_F(CsvFile, FileAndTextAgree) {
  // One body combines a byte-order mark, CR LF line ends, a blank line and a last record without a
  // line end. The mark can run straight into "ts" because t is no hex digit; before a letter from
  // a to f the literal has to be split, as in the tables above.
  const std::string body = "\xef\xbb\xbfts,o,flag\r\n2024-01-02 09:30:00,1.5,true\r\n\r\n2024-01-02 09:31:00,NA,False";
  auto a = read_csv(write("agree.csv", body), opts());
  ASSERT_TRUE(a) << a.error().text;
  const std::vector<std::string> names{"ts", "o", "flag"};
  EXPECT_EQ(describe(*a, names), read_text(body, opts(), names));
  EXPECT_EQ(describe(*a, names),
            R"(ts:str["2024-01-02 09:30:00","2024-01-02 09:31:00"] | o:float64[1.5,NaN] | flag:bool[1,0])");
}

TEST(CsvWide, HundredThousandColumns) {
  constexpr size_t kCols = 100000;
  std::string header, row, same;
  for (size_t i = 0; i < kCols; ++i) {
    header += (i ? "," : "") + fmt::format("c{}", i);
    // Each cell holds the index of its column, so a value that landed in the wrong column would
    // show.
    row += (i ? "," : "") + fmt::format("{}", i);
    same += i ? ",a" : "a";
  }
  auto r = read_csv_text(header + "\n" + row + "\n", opts());
  ASSERT_TRUE(r) << r.error().text;
  ASSERT_EQ(r->width(), kCols);
  EXPECT_EQ(r->column_pos("c99999"), kCols - 1);
  EXPECT_EQ((*r->column("c99999"))->get_i64(0), 99999);

  // One name repeated: each repeat takes the next suffix, in linear time.
  auto d = read_csv_text(same + "\n", opts());
  ASSERT_TRUE(d) << d.error().text;
  ASSERT_EQ(d->width(), kCols);
  EXPECT_EQ(d->column_pos("a"), 0u);
  EXPECT_EQ(d->column_pos("a.1"), 1u);
  // The first "a" keeps its name and the one at index n becomes "a.n", so the last of 100000 is
  // "a.99999".
  EXPECT_EQ(d->column_pos("a.99999"), kCols - 1);

  // A ragged row of a wide file names its own field count.
  auto bad = read_csv_text(header + "\n" + row + ",x\n", opts());
  ASSERT_FALSE(bad);
  // Only this part of the message is checked, which leaves out the byte offset that depends on the
  // length of the generated header.
  EXPECT_NE(bad.error().text.find("found record with 100001 fields, but the previous record has 100000 fields"),
            std::string::npos);
}

}  // namespace
}  // namespace tarvo::io
