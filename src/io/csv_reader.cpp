#include "io/csv_reader.hpp"
#include "core/pages.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "core/text.hpp"
#include "io/date_text.hpp"
#include "io/record_reader.hpp"

namespace tarvo::io {

const std::string_view kDefaultNaTokens[18] = {
    "#N/A", "#N/A N/A", "#NA", "-1.#IND", "-1.#QNAN", "-NaN", "-nan", "1.#IND", "1.#QNAN",
    "<NA>", "N/A",      "NA",  "NULL",    "NaN",      "None", "n/a",  "nan",  "null"};

namespace {

using core::Bitmap;
using core::Column;
using core::DataFrame;
using core::Validity;

// Trimmed of Unicode white space; most cells have none to trim.
inline std::string_view trim(std::string_view s) {
  if (s.empty()) return s;
  const auto a = static_cast<uint8_t>(s.front()), b = static_cast<uint8_t>(s.back());
  if (a > 0x20 && a < 0x80 && b > 0x20 && b < 0x80) return s;
  return text::trim_white_space(s);
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Numbers eight bytes at a time. A cell is followed by readable padding
// (record_reader.hpp), so eight bytes can be loaded from any place in it.
[[gnu::always_inline]] inline uint64_t load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The high bit of each byte of the eight that is no ASCII digit.
[[gnu::always_inline]] inline uint64_t nondigit_lanes(uint64_t w) {
  const uint64_t x = w ^ 0x3030303030303030ull;
  // A byte's high bit ends up set unless it was a digit (x below 10).
  return (((x & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | x) & 0x8080808080808080ull;
}

// How many of the eight bytes lead as ASCII digits (in memory order).
[[gnu::always_inline]] inline size_t leading_digits(uint64_t w) {
  const uint64_t bad = nondigit_lanes(w);
  return bad ? static_cast<size_t>(std::countr_zero(bad)) >> 3 : 8;
}

// The value of the first k digits (1 to 8) of the eight bytes.
[[gnu::always_inline]] inline uint64_t digits_value(uint64_t w, size_t k) {
  w <<= 8 * (8 - k);  // the digits to the top; zero bytes lead
  w = ((w & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
  w = ((w & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
  return ((w & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
}

// An optional sign and one or more ASCII digits within int64.
[[gnu::always_inline]] inline bool parse_int(std::string_view t, int64_t& out) {
  const char* p = t.data();
  const char* const e = p + t.size();
  bool neg = false;
  if (p < e && (*p == '+' || *p == '-')) neg = *p++ == '-';
  if (p == e) return false;
  const auto n = static_cast<size_t>(e - p);
  if (n <= 8) {
    const uint64_t w = load8(p);
    if (leading_digits(w) < n) return false;
    const uint64_t v = digits_value(w, n);
    out = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
  }
  const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t acc = 0;
  for (; p < e; ++p) {
    if (!is_digit(*p)) return false;
    const auto d = static_cast<uint64_t>(*p - '0');
    if (acc > (limit - d) / 10) return false;
    acc = acc * 10 + d;
  }
  out = neg ? static_cast<int64_t>(uint64_t{0} - acc) : static_cast<int64_t>(acc);
  return true;
}

inline bool iequals_ascii(std::string_view t, std::string_view lower) {
  if (t.size() != lower.size()) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The decimal exponent of the leading nonzero digit of a mantissa text
// ("0.05" gives -2); none when every digit is zero.
std::optional<int64_t> leading_exponent(const char* p, const char* e) {
  int64_t int_digits = 0, pos = 0;
  bool point = false;
  for (; p < e && (is_digit(*p) || *p == '.'); ++p) {
    if (*p == '.') {
      point = true;
      continue;
    }
    if (*p != '0') return int_digits - 1 - pos;
    ++pos;
    if (!point) ++int_digits;
  }
  return std::nullopt;
}

// The common short decimals: an optional sign, up to seven digits, and an
// optional point with up to seven more (at least one digit in all), read as
// two words; false for any other text, which parse_float then reads. The
// value is parse_float's.
[[gnu::always_inline]] inline bool fast_decimal(std::string_view t, double& out) {
  const char* p = t.data();
  const char* const e = p + t.size();
  if (t.empty() || t.size() > 16) return false;
  const bool neg = *p == '-';
  if (neg || *p == '+') ++p;
  const uint64_t w = load8(p);
  const auto n = static_cast<size_t>(e - p);
  if (n - 1 < 8) {
    // All in one word: the digits, the point taken out, as one number.
    uint64_t bad = nondigit_lanes(w) & (n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1);
    uint64_t digits = w;
    size_t count = n, frac = 0;
    if (bad) {
      const size_t dot = static_cast<size_t>(std::countr_zero(bad)) >> 3;
      bad &= bad - 1;
      if (p[dot] != '.' || bad || n == 1) return false;
      const uint64_t low = dot ? (uint64_t{1} << (8 * dot)) - 1 : 0;
      digits = (w & low) | ((w >> 8) & ~low);
      count = n - 1;
      frac = n - 1 - dot;
    }
    const uint64_t mant = digits_value(digits, count);
    // Both exact (under 2^53 and 10^22), so the one rounding is the right one.
    const double v = frac ? static_cast<double>(mant) / kPow10[frac] : static_cast<double>(mant);
    out = neg ? -v : v;
    return true;
  }
  const size_t k1 = std::min(leading_digits(w), static_cast<size_t>(e - p));
  const char* q = p + k1;
  size_t k2 = 0;
  uint64_t fp = 0;
  if (q < e) {
    if (*q != '.') return false;
    const uint64_t w2 = load8(q + 1);
    k2 = std::min(leading_digits(w2), static_cast<size_t>(e - q - 1));
    if (k2) fp = digits_value(w2, k2);
    q += 1 + k2;
  }
  if (q != e || k1 + k2 == 0 || k1 == 8 || k2 == 8) return false;
  const uint64_t ip = k1 ? digits_value(w, k1) : 0;
  const uint64_t mant = ip * static_cast<uint64_t>(kPow10[k2]) + fp;
  // Both exact (under 2^53 and 10^22), so the one rounding is the right one.
  const double v = k2 ? static_cast<double>(mant) / kPow10[k2] : static_cast<double>(mant);
  out = neg ? -v : v;
  return true;
}

// An optional sign, then inf, infinity or nan in any case, or digits with
// an optional point and fraction (at least one digit) and an optional
// exponent. Correctly rounded; beyond the double range gives +-inf, below it
// +-0.
bool parse_float(std::string_view t, double& out) {
  const char* p = t.data();
  const char* const e = p + t.size();
  bool neg = false;
  if (p < e && (*p == '+' || *p == '-')) neg = *p++ == '-';
  if (p == e) return false;
  if (!is_digit(*p) && *p != '.') {
    const std::string_view word(p, static_cast<size_t>(e - p));
    double v;
    if (iequals_ascii(word, "inf") || iequals_ascii(word, "infinity")) v = std::numeric_limits<double>::infinity();
    else if (iequals_ascii(word, "nan")) v = std::numeric_limits<double>::quiet_NaN();
    else return false;
    out = neg ? -v : v;
    return true;
  }
  if (fast_decimal(t, out)) return true;
  // The digits as one integer (exact up to 19 of them) and the count after
  // the point.
  const char* q = p;
  uint64_t mant = 0;
  while (q < e && is_digit(*q)) mant = mant * 10 + static_cast<uint64_t>(*q++ - '0');
  size_t digits = static_cast<size_t>(q - p);
  int64_t frac = 0;
  if (q < e && *q == '.') {
    const char* f = ++q;
    while (q < e && is_digit(*q)) mant = mant * 10 + static_cast<uint64_t>(*q++ - '0');
    frac = q - f;
    digits += static_cast<size_t>(frac);
  }
  if (digits == 0) return false;
  const char* const mant_end = q;
  int64_t exp = 0;
  if (q < e && (*q == 'e' || *q == 'E')) {
    ++q;
    bool eneg = false;
    if (q < e && (*q == '+' || *q == '-')) eneg = *q++ == '-';
    const char* s = q;
    for (; q < e && is_digit(*q); ++q) exp = std::min<int64_t>(exp * 10 + (*q - '0'), 1'000'000'000);
    if (q == s) return false;
    if (eneg) exp = -exp;
  }
  if (q != e) return false;
  double v;
  const int64_t e10 = exp - frac;
  if (digits <= 19 && mant < (uint64_t{1} << 53) && e10 >= -22 && e10 <= 22) {
    // Both operands exact, so the one rounding is the correct one.
    v = e10 < 0 ? static_cast<double>(mant) / kPow10[-e10] : static_cast<double>(mant) * kPow10[e10];
  } else {
    const auto r = std::from_chars(p, e, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
      // Only a magnitude far outside the double range lands here: the
      // leading digit's exponent tells overflow from underflow.
      const auto lead = leading_exponent(p, mant_end);
      v = lead && *lead + exp >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc() || r.ptr != e) {
      return false;
    }
  }
  out = neg ? -v : v;
  return true;
}

// Exact-match set of missing-value tokens. Most cells are numbers that no
// token can match: tables of token lengths by first and by last byte turn
// them away before any hashing.
class TokenSet {
 public:
  explicit TokenSet(const ReadCsvOptions& o) {
    for (const auto& t : o.na_values) add(t);
    if (o.keep_default_na) {
      add("");
      for (auto t : kDefaultNaTokens) add(t);
    }
  }

  // Whether some token reads as an integer or as a decimal number: only
  // then must a cell that reads as one be looked up.
  bool number_like() const { return number_like_; }

  [[gnu::always_inline]] bool contains(std::string_view t) const {
    if (t.empty()) return empty_;
    const uint64_t bit = uint64_t{1} << std::min<size_t>(t.size(), 63);
    if (!(first_[static_cast<uint8_t>(t.front())] & last_[static_cast<uint8_t>(t.back())] & bit)) return false;
    return set_.contains(absl::string_view(t.data(), t.size()));
  }

 private:
  void add(std::string_view t) {
    if (t.empty()) {
      empty_ = true;
      return;
    }
    const uint64_t bit = uint64_t{1} << std::min<size_t>(t.size(), 63);
    first_[static_cast<uint8_t>(t.front())] |= bit;
    last_[static_cast<uint8_t>(t.back())] |= bit;
    set_.emplace(t);
    // Read from a copy followed by padding, as cells are.
    std::string padded(t);
    padded.resize(t.size() + kPadding, '\0');
    const std::string_view v(padded.data(), t.size());
    int64_t i;
    double f;
    if (parse_int(v, i) || (parse_float(v, f) && std::any_of(v.begin(), v.end(), is_digit))) number_like_ = true;
  }

  bool empty_ = false;
  bool number_like_ = false;
  uint64_t first_[256] = {};  // lengths of the tokens by first byte
  uint64_t last_[256] = {};   // and by last byte
  absl::flat_hash_set<std::string> set_;
};

template <class T>
void reserve_large(std::vector<T>& v, size_t n) {
  v.reserve(n);
  core::advise_huge_pages(v.data(), v.capacity() * sizeof(T));
}

// Cell texts one after the other in the layout of a str column: cell r is
// bytes offsets[r] to offsets[r + 1]. Nothing is allocated before the first
// cell.
struct FieldCells {
  std::vector<uint8_t> bytes;
  std::vector<int64_t> offsets;  // empty, or 0 and the end of each cell

  size_t size() const { return offsets.empty() ? 0 : offsets.size() - 1; }
  void add(std::string_view cell) {
    if (offsets.empty()) offsets.push_back(0);
    const auto* p = reinterpret_cast<const uint8_t*>(cell.data());
    bytes.insert(bytes.end(), p, p + cell.size());
    offsets.push_back(static_cast<int64_t>(bytes.size()));
  }
};

// One column while the records are read. Numbers are parsed as their cells
// arrive: the column stays int64 while every cell is an integer or missing,
// becomes float64 at the first other number, and keeps its cells' text from
// the first cell that is neither (the text of the rows before is collected
// afterwards, in one more walk over the input). bool and str are decided
// over the text at the end. A column the caller wants as datetimes reads
// its cells as instants instead of keeping their text, for as long as every
// cell is missing or an instant; at the first other cell it falls back to
// text from the start.
class ColumnBuilder {
 public:
  // Most cells are plain numbers of a column that already holds numbers:
  // read them before anything else when no token can be a number.
  [[gnu::always_inline, gnu::flatten]] void add(std::string_view cell, const TokenSet& na) {
    if (mode_ == kFloat && !na.number_like()) {
      double v;
      if (fast_decimal(cell, v)) {
        any_present_ = true;
        floats_.push_back(v);
        ++rows_;
        return;
      }
    } else if (mode_ == kInt && !na.number_like()) {
      int64_t v;
      if (parse_int(cell, v)) {
        if (v == 0 && cell.front() == '-') neg_zero_.push_back(rows_);
        any_present_ = true;
        push_int(v);
        return;
      }
    } else if (mode_ == kDate) {
      // Such a text has nothing to trim; a token it may still be.
      int64_t v;
      if (dates_->quick(cell, v) && !na.contains(cell)) {
        instants_.push_back(v);
        ++rows_;
        return;
      }
    }
    add_any(cell, na);
  }

  [[gnu::noinline]] void add_any(std::string_view cell, const TokenSet& na) {
    if (mode_ == kText) {
      add_text(cell);
      return;
    }
    if (mode_ == kDate) {
      add_date(cell, na);
      return;
    }
    const std::string_view t = trim(cell);
    const bool missing = na.contains(t);
    if (mode_ == kInt) {
      int64_t v = 0;
      if (missing) {
        mark_missing();
        push_int(0);
        return;
      }
      if (parse_int(t, v)) {
        if (v == 0 && t.front() == '-') neg_zero_.push_back(rows_);
        any_present_ = true;
        push_int(v);
        return;
      }
      to_float();
    }
    double v = std::numeric_limits<double>::quiet_NaN();
    if (missing || parse_float(t, v)) {
      any_present_ |= !missing;
      floats_.push_back(v);
      ++rows_;
      return;
    }
    if (dates_ && !any_present_) {
      start_dates();
      add_date(cell, na);
      return;
    }
    to_text();
    add_text(cell);
  }

  // Read the cells as instants in `tz`: from the start when no cell or only
  // missing ones came so far, or when the one cell so far is text.
  void want_dates(core::Tz tz, const TokenSet& na) {
    if (rows_ == 1 && mode_ == kText && text_from_ == 0) {
      // The cell again, followed by padding as every cell is.
      std::string cell(text_.bytes.data(), text_.bytes.data() + text_.bytes.size());
      const size_t len = cell.size();
      cell.resize(len + kPadding, '\0');
      *this = ColumnBuilder();
      dates_.emplace(tz);
      add(std::string_view(cell.data(), len), na);
      return;
    }
    if (mode_ != kText && !any_present_) dates_.emplace(tz);
  }

  // Room for about `rows` rows in all.
  void expect_rows(size_t rows) {
    switch (mode_) {
      case kInt: reserve_large(ints_, rows); break;
      case kFloat: reserve_large(floats_, rows); break;
      case kDate: reserve_large(instants_, rows); break;
      case kText:
        reserve_large(text_.offsets, rows + 1);
        reserve_large(text_.bytes, static_cast<size_t>(static_cast<double>(text_.bytes.size()) /
                                                       static_cast<double>(std::max<size_t>(text_rows(), 1)) *
                                                       static_cast<double>(rows)) +
                                       64);
        break;
    }
  }

  // Rows before this one were read as numbers and need their text.
  size_t text_from() const { return mode_ == kText ? text_from_ : 0; }
  FieldCells& prefix() { return prefix_; }

  // The column of `n` rows; the builder is spent.
  Column finish(size_t n, const TokenSet& na);

 private:
  enum Mode : uint8_t { kInt, kFloat, kText, kDate };

  void mark_missing() {
    const size_t w = rows_ >> 6;
    if (w >= missing_.size()) missing_.resize(w + 1, 0);
    missing_[w] |= uint64_t{1} << (rows_ & 63);
  }
  bool is_missing(size_t r) const { return (r >> 6) < missing_.size() && ((missing_[r >> 6] >> (r & 63)) & 1); }

  void push_int(int64_t v) {
    ints_.push_back(v);
    ++rows_;
  }
  void add_text(std::string_view cell) {
    text_.add(cell);
    ++rows_;
  }
  size_t text_rows() const { return text_.size(); }

  // An integer converts to the double its text reads as, but for "-0".
  void to_float() {
    reserve_large(floats_, std::max(ints_.capacity(), rows_ + 1));
    for (size_t i = 0; i < rows_; ++i)
      floats_.push_back(is_missing(i) ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(ints_[i]));
    for (size_t r : neg_zero_) floats_[r] = -0.0;
    release_ints();
    mode_ = kFloat;
  }
  void to_text() {
    const size_t room = std::max(floats_.capacity(), rows_ + 1);
    std::vector<double>().swap(floats_);
    release_ints();
    text_from_ = rows_;
    text_.offsets.reserve(room + 1);
    mode_ = kText;
  }
  // Rows so far were all missing: NaT.
  void start_dates() {
    reserve_large(instants_, std::max({ints_.capacity(), floats_.capacity(), rows_ + 1}));
    instants_.assign(rows_, core::kNaT);
    std::vector<double>().swap(floats_);
    release_ints();
    mode_ = kDate;
  }
  void add_date(std::string_view cell, const TokenSet& na) {
    const std::string_view t = trim(cell);
    int64_t v = core::kNaT;
    if (!t.empty() && !na.contains(t)) {
      const auto at = dates_->read(t);
      if (!at) {
        // Not an instant: the column is text after all, its earlier rows
        // collected in the walk for prefixes.
        const size_t room = std::max(instants_.capacity(), rows_ + 1);
        std::vector<int64_t>().swap(instants_);
        dates_.reset();
        text_from_ = rows_;
        text_.offsets.reserve(room + 1);
        mode_ = kText;
        add_text(cell);
        return;
      }
      v = *at;
    }
    instants_.push_back(v);
    ++rows_;
  }
  void release_ints() {
    std::vector<int64_t>().swap(ints_);
    std::vector<uint64_t>().swap(missing_);
    std::vector<size_t>().swap(neg_zero_);
  }

  Mode mode_ = kInt;
  bool any_present_ = false;
  size_t rows_ = 0;
  std::vector<int64_t> ints_;
  std::vector<uint64_t> missing_;  // int rows that are missing, one bit each
  std::vector<size_t> neg_zero_;   // int rows read from "-0"
  std::vector<double> floats_;
  std::optional<DateReader> dates_;  // set while the cells may be instants
  std::vector<int64_t> instants_;
  size_t text_from_ = 0;
  FieldCells text_;    // rows text_from_ onwards
  FieldCells prefix_;  // rows before text_from_, filled afterwards
};

Column ColumnBuilder::finish(size_t n, const TokenSet& na) {
  if (n == 0) return dates_ ? Column::datetime({}) : Column(Column::Str{{}, core::StrBuffer()});
  if (mode_ == kInt) {
    if (!any_present_) return Column::f64(std::vector<double>(n, std::numeric_limits<double>::quiet_NaN()));
    Validity valid;
    if (!missing_.empty()) {
      Bitmap b(n, true);
      for (size_t w = 0; w < missing_.size(); ++w) b.words[w] &= ~missing_[w];
      valid = Validity::from_bitmap(std::move(b));
    }
    return Column::i64_with(std::move(ints_), std::move(valid));
  }
  if (mode_ == kFloat) return Column::f64(std::move(floats_));
  if (mode_ == kDate) return Column::datetime(std::move(instants_));

  // The text of every row, the rows read as numbers first.
  std::vector<int64_t> offsets;
  std::vector<uint8_t> bytes;
  if (prefix_.size() == 0) {
    offsets = std::move(text_.offsets);
    bytes = std::move(text_.bytes);
  } else {
    offsets = std::move(prefix_.offsets);
    bytes = std::move(prefix_.bytes);
    const auto shift = static_cast<int64_t>(bytes.size());
    offsets.reserve(n + 1);
    for (size_t r = 1; r < text_.offsets.size(); ++r) offsets.push_back(shift + text_.offsets[r]);
    bytes.insert(bytes.end(), text_.bytes.begin(), text_.bytes.end());
  }
  prefix_ = FieldCells();
  text_ = FieldCells();
  auto cell = [&](size_t r) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()) + offsets[r],
                            static_cast<size_t>(offsets[r + 1] - offsets[r]));
  };

  // Booleans: every cell, missing ones too, spelt true or false.
  std::vector<uint8_t> bools;
  bools.reserve(n);
  for (size_t r = 0; r < n; ++r) {
    const std::string_view t = trim(cell(r));
    if (iequals_ascii(t, "true")) bools.push_back(1);
    else if (iequals_ascii(t, "false")) bools.push_back(0);
    else break;
  }
  if (bools.size() == n) return Column::bool_(std::move(bools));
  std::vector<uint8_t>().swap(bools);

  Validity valid = Validity::from_fn(n, [&](size_t r) { return !na.contains(trim(cell(r))); });
  return Column::Str{std::move(valid), core::StrBuffer(core::Buffer<int64_t>(std::move(offsets)),
                                                        core::Buffer<uint8_t>(std::move(bytes)))};
}

constexpr size_t kUnknown = std::numeric_limits<size_t>::max();

// Header fields as column names: empty ones "Unnamed: {i}", repeats given
// the first free ".k" suffix.
std::vector<std::string> header_names(std::vector<std::string> fields) {
  absl::flat_hash_set<std::string> taken;
  absl::flat_hash_map<std::string, uint64_t> last_suffix;
  taken.reserve(fields.size());
  std::vector<std::string> names;
  names.reserve(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string name = fields[i].empty() ? fmt::format("Unnamed: {}", i) : std::move(fields[i]);
    if (taken.contains(name)) {
      uint64_t& k = last_suffix[name];
      std::string candidate;
      do {
        ++k;
        candidate = fmt::format("{}.{}", name, k);
      } while (taken.contains(candidate));
      name = std::move(candidate);
    }
    taken.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}


// The first walk over the records: the header, the columns, and the rules
// every record must keep (field count, UTF-8), checked in that order.
class ReadSink {
 public:
  ReadSink(const TokenSet& na, bool has_header, uint64_t input_size, std::span<const DateColumn> dates)
      : na_(na), has_header_(has_header), size_(input_size), dates_(dates) {}

  bool record(uint64_t line, uint64_t byte, std::span<const Field> fields, bool any_high) {
    const size_t n = fields.size();
    if (expected_ != kUnknown && n != expected_) {
      fail(fmt::format("CSV error: record {} (line: {}, byte: {}): found record with {} fields, but the previous "
                       "record has {} fields",
                       record_, line, byte, n, expected_));
      return false;
    }
    for (size_t i = 0; any_high && i < n; ++i) {
      if (!fields[i].high) continue;
      const std::string_view t = fields[i].text;
      const size_t ok = utf8_valid_prefix(reinterpret_cast<const uint8_t*>(t.data()), t.size());
      if (ok != t.size()) {
        fail(fmt::format("CSV parse error: record {} (line {}, field: {}, byte: {}): invalid utf-8: invalid UTF-8 "
                         "in field {} near byte index {}",
                         record_, line, i, byte, i, ok));
        return false;
      }
    }
    if (in_header()) {
      std::vector<std::string> header;
      header.reserve(n);
      for (const Field& f : fields) header.emplace_back(f.text);
      header_done_ = true;
      cols_.resize(n);
      names_ = header_names(std::move(header));
      want_dates();
    } else {
      if (rows_ == 0) first_data_byte_ = byte;
      if (rows_ == kSampleRows) expect_rows(byte);
      const bool first = expected_ == kUnknown;
      if (first) cols_.resize(n);
      ColumnBuilder* cols = cols_.data();
      for (size_t i = 0; i < n; ++i) cols[i].add(fields[i].text, na_);
      ++rows_;
      if (first) {
        names_.reserve(n);
        for (size_t i = 0; i < n; ++i) names_.push_back(fmt::format("{}", i));
        want_dates();
      }
    }
    expected_ = n;
    ++record_;
    return true;
  }

  void unterminated(uint64_t line, uint64_t byte, size_t field) {
    fail(fmt::format("CSV parse error: record {} (line {}, field: {}, byte: {}): unterminated quoted field", record_,
                     line, field, byte));
  }

  std::optional<TarvoError>& error() { return error_; }
  bool header_done() const { return header_done_; }
  // Whether a failure to read now is the header's.
  bool in_header() const { return has_header_ && !header_done_; }
  std::vector<std::string>& names() { return names_; }
  std::vector<ColumnBuilder>& columns() { return cols_; }
  size_t rows() const { return rows_; }

 private:
  static constexpr size_t kSampleRows = 64;

  // The columns the caller reads as datetimes, once the names are known.
  void want_dates() {
    if (dates_.empty()) return;
    const size_t n = names_.size();
    std::vector<std::optional<core::Tz>> zone(n);
    for (const DateColumn& d : dates_) {
      size_t pos = n;
      if (!d.position) {
        pos = static_cast<size_t>(std::find(names_.begin(), names_.end(), d.name) - names_.begin());
      } else {
        const int64_t p = *d.position;
        const int64_t at = p < 0 ? p + static_cast<int64_t>(n) : p;
        if (at >= 0 && at < static_cast<int64_t>(n)) pos = static_cast<size_t>(at);
      }
      if (pos < n) zone[pos] = d.tz;
    }
    for (size_t i = 0; i < n; ++i)
      if (zone[i]) cols_[i].want_dates(*zone[i], na_);
  }
  void fail(std::string description) {
    error_ = TarvoError::invalid_value(
        fmt::format("{}{}", in_header() ? "bad CSV header: " : "bad CSV record: ", description));
  }
  // From the first rows, room for the rest, so that columns grow once
  // rather than by repeated doubling (memory not written is not touched).
  void expect_rows(uint64_t byte) {
    if (size_ <= first_data_byte_) return;
    const double per_row = static_cast<double>(byte - first_data_byte_) / static_cast<double>(kSampleRows);
    if (per_row <= 0) return;
    const double rest = static_cast<double>(size_ - first_data_byte_) / per_row;
    const auto rows = static_cast<size_t>(rest * 1.25) + kSampleRows;
    for (auto& c : cols_) c.expect_rows(rows);
  }

  const TokenSet& na_;
  bool has_header_;
  uint64_t size_;  // of the whole input, when known (else 0)
  std::span<const DateColumn> dates_;
  bool header_done_ = false;
  std::vector<std::string> names_;
  std::vector<ColumnBuilder> cols_;
  size_t expected_ = kUnknown;  // field count of the first record
  size_t rows_ = 0;
  uint64_t first_data_byte_ = 0;
  uint64_t record_ = 0;  // counts the header too
  std::optional<TarvoError> error_;
};

// The second walk, only when some column turned to text after its first
// row: the text of the rows before that, for each such column. A file read
// again may have changed since: what does not fit the first walk is noted.
class PrefixSink {
 public:
  PrefixSink(std::vector<ColumnBuilder>& cols, bool has_header) : cols_(cols), in_header_(has_header) {
    for (const auto& c : cols) last_ = std::max(last_, c.text_from());
  }
  bool record(uint64_t, uint64_t, std::span<const Field> fields, bool) {
    if (fields.size() != cols_.size()) {
      changed_ = true;
      return false;
    }
    if (in_header_) {
      in_header_ = false;
      return true;
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      if (row_ >= cols_[i].text_from()) continue;
      const std::string_view t = fields[i].text;
      if (fields[i].high && utf8_valid_prefix(reinterpret_cast<const uint8_t*>(t.data()), t.size()) != t.size()) {
        changed_ = true;
        return false;
      }
      cols_[i].prefix().add(t);
    }
    return ++row_ < last_;
  }
  void unterminated(uint64_t, uint64_t, size_t) { changed_ = true; }
  // Whether every row asked for came, as the first walk saw it.
  bool complete() const { return !changed_ && row_ >= last_; }

 private:
  std::vector<ColumnBuilder>& cols_;
  bool in_header_;
  size_t last_ = 0;
  size_t row_ = 0;
  bool changed_ = false;
};

std::string os_error(int err) {
  char buf[256];
  // The GNU form returns the message, possibly not in buf.
  const char* msg = strerror_r(err, buf, sizeof buf);
  return fmt::format("{} (os error {})", msg, err);
}

// Closes the descriptor on every path.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Bytes in memory followed by zeroed padding (record_reader.hpp). A large
// block lives in memory that the kernel may back with huge pages: far fewer
// page faults while it is filled.
class InputBuffer {
 public:
  InputBuffer() = default;
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;
  ~InputBuffer() { std::free(data_); }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // Room for bytes before the padding.
  size_t room() const { return cap_ - kPadding - size_; }
  void add_size(size_t n) { size_ += n; }
  void set_size(size_t n) { size_ = n; }

  // Room for `n` bytes and the padding.
  void reserve(size_t n) {
    n += kPadding;
    if (n <= cap_) return;
    constexpr size_t kHuge = size_t{1} << 21;
    void* p;
    size_t cap = n;
    if (n >= kHuge) {
      cap = (n + kHuge - 1) & ~(kHuge - 1);
      p = std::aligned_alloc(kHuge, cap);
      if (p) ::madvise(p, cap, MADV_HUGEPAGE);  // a hint; refusal changes nothing
    } else {
      p = std::malloc(cap);
    }
    if (!p) throw std::bad_alloc();
    if (size_) std::memcpy(p, data_, size_);
    std::free(data_);
    data_ = static_cast<uint8_t*>(p);
    cap_ = cap;
  }
  void pad() {
    reserve(size_);
    std::memset(data_ + size_, 0, kPadding);
  }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;
};


size_t bom_length(const uint8_t* p, size_t n) {
  static constexpr uint8_t kBom[3] = {0xEF, 0xBB, 0xBF};
  return n >= 3 && std::memcmp(p, kBom, 3) == 0 ? 3 : 0;
}

// The records of bytes held in memory, in one run.
template <class Sink>
void walk_memory(const InputBuffer& input, uint8_t delim, Sink& sink) {
  const size_t skip = bom_length(input.data(), input.size());
  Cursor cur;
  RecordBuffer rec;
  read_records(input.data() + skip, input.data() + input.size(), skip, true, delim, cur, rec, sink);
}

// The records of a file from its current position, run after run; a record
// that a run ends inside of moves to the front for the next. The error
// number of a failed read, or 0.
template <class Sink>
int walk_file(int fd, size_t run_bytes, uint8_t delim, Sink& sink) {
  InputBuffer buf;
  buf.reserve(std::max<size_t>(run_bytes, 4));  // the first run holds a whole byte-order mark
  Cursor cur;
  RecordBuffer rec;
  uint64_t base = 0;  // input offset of buf[0]
  bool first = true, eof = false;
  for (;;) {
    while (buf.room() > 0 && !eof) {
      const ssize_t got = ::read(fd, buf.data() + buf.size(), buf.room());
      if (got < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (got == 0) eof = true;
      buf.add_size(static_cast<size_t>(got));
    }
    buf.pad();
    const size_t skip = first ? bom_length(buf.data(), buf.size()) : 0;
    first = false;
    const RunEnd end = read_records(buf.data() + skip, buf.data() + buf.size(), base + skip, eof, delim, cur, rec, sink);
    if (end.stopped || eof) return 0;
    // The unread record to the front; a record longer than the buffer
    // doubles it.
    const auto used = static_cast<size_t>(end.next - buf.data());
    const size_t left = buf.size() - used;
    std::memmove(buf.data(), end.next, left);
    buf.set_size(left);
    base += used;
    if (buf.room() == 0) buf.reserve(2 * left);
  }
}

// Whether the bytes read so far complete a first record: a line break
// after something other than line breaks (quotes are not looked at).
bool holds_first_record(const InputBuffer& b) {
  const uint8_t* p = b.data();
  size_t i = 0;
  while (i < b.size() && (p[i] == '\r' || p[i] == '\n')) ++i;
  for (; i < b.size(); ++i)
    if (p[i] == '\r' || p[i] == '\n') return true;
  return false;
}

// Reads the records of the input and builds the frame: `input` holds the
// bytes, or else they come from `fd` (a regular file of `file_size` bytes,
// at its start).
Result<CsvColumns> parse(const InputBuffer* input, int fd, uint64_t file_size, size_t run_bytes,
                        const ReadCsvOptions& options, const TokenSet& na, std::span<const DateColumn> dates) {
  ReadSink sink(na, options.has_header, input ? input->size() : file_size, dates);
  if (input) {
    walk_memory(*input, options.delimiter, sink);
  } else if (const int err = walk_file(fd, run_bytes, options.delimiter, sink)) {
    return fail(ErrorKind::InvalidValue, "{}{}", sink.in_header() ? "bad CSV header: " : "bad CSV record: ",
                os_error(err));
  }
  if (sink.error()) return std::unexpected(std::move(*sink.error()));

  auto& cols = sink.columns();
  if (std::any_of(cols.begin(), cols.end(), [](const ColumnBuilder& c) { return c.text_from() > 0; })) {
    PrefixSink prefix(cols, sink.header_done());
    if (input) {
      walk_memory(*input, options.delimiter, prefix);
    } else {
      if (::lseek(fd, 0, SEEK_SET) != 0) return fail(ErrorKind::InvalidValue, "bad CSV record: {}", os_error(errno));
      if (const int err = walk_file(fd, run_bytes, options.delimiter, prefix))
        return fail(ErrorKind::InvalidValue, "bad CSV record: {}", os_error(err));
    }
    if (!prefix.complete())
      return fail(ErrorKind::InvalidValue, "bad CSV record: the file changed while it was read");
  }

  std::vector<std::string> names = std::move(sink.names());
  std::vector<Column> columns;
  columns.reserve(cols.size());
  for (auto& c : cols) {
    columns.push_back(c.finish(sink.rows(), na));
    c = ColumnBuilder();  // release what the column no longer needs
  }
  return CsvColumns{std::move(names), std::move(columns)};
}


Result<DataFrame> frame_of(Result<CsvColumns> read) {
  if (!read) return std::unexpected(std::move(read).error());
  return DataFrame::create(std::move(read->names), std::move(read->columns));
}

}  // namespace

Result<DataFrame> read_csv_text(std::string_view text, const ReadCsvOptions& options,
                                 std::span<const DateColumn> dates) {
  const TokenSet na(options);
  InputBuffer input;
  input.reserve(text.size());
  if (!text.empty()) std::memcpy(input.data(), text.data(), text.size());
  input.add_size(text.size());
  input.pad();
  return frame_of(parse(&input, -1, 0, 0, options, na, dates));
}

Result<DataFrame> read_csv(std::string_view path, const ReadCsvOptions& options, std::span<const DateColumn> dates) {
  return frame_of(read_csv_columns(path, options, dates, kFileRun));
}

Result<DataFrame> read_csv_in_runs(std::string_view path, const ReadCsvOptions& options,
                                   std::span<const DateColumn> dates, size_t run_bytes) {
  return frame_of(read_csv_columns(path, options, dates, run_bytes));
}

Result<CsvColumns> read_csv_columns(std::string_view path, const ReadCsvOptions& options,
                                    std::span<const DateColumn> dates, size_t run_bytes) {
  const TokenSet na(options);
  if (path.find('\0') != std::string_view::npos)
    return fail(ErrorKind::InvalidValue, "cannot open CSV {}: file name contained an unexpected NUL byte",
                text::quote_debug(path));
  const std::string cpath(path);
  Fd file;
  do {
    file.fd = ::open(cpath.c_str(), O_RDONLY | O_CLOEXEC);
  } while (file.fd < 0 && errno == EINTR);
  if (file.fd < 0)
    return fail(ErrorKind::InvalidValue, "cannot open CSV {}: {}", text::quote_debug(path), os_error(errno));
  // A regular file is read run by run (and again from its start should
  // some column need the text of its first rows); pipes and the like are
  // read whole first, as they cannot be read twice.
  struct stat st;
  if (::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode))
    return parse(nullptr, file.fd, static_cast<uint64_t>(st.st_size), std::max<size_t>(run_bytes, 1), options, na,
                 dates);
  InputBuffer input;
  input.reserve(kReadPiece);
  for (;;) {
    if (input.room() == 0) input.reserve(2 * input.size());
    const ssize_t got = ::read(file.fd, input.data() + input.size(), input.room());
    if (got < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      const bool header = options.has_header && !holds_first_record(input);
      return fail(ErrorKind::InvalidValue, "{}{}", header ? "bad CSV header: " : "bad CSV record: ", os_error(err));
    }
    if (got == 0) break;
    input.add_size(static_cast<size_t>(got));
  }
  input.pad();
  return parse(&input, -1, 0, 0, options, na, dates);
}

}  // namespace tarvo::io
