/*
 * Turns CSV text into either one error message or a printed form of its typed columns.
 * reference_read drops a leading byte order mark, has ref::records split the text into fields,
 * then walks the records in order and stops at the first error. Names and dtypes are settled only
 * after that walk, so a failed read carries neither names nor a description. Each column is then
 * classed from its trimmed cells with is_int, is_float and lower, and its cells are printed in the
 * form of the dtype chosen.
 */
#pragma once
// A plain, slow reading of CSV text written straight from the rules (one
// byte at a time, one owned string per cell, the dtype rules tried in
// order), used as the oracle of the fast reader. Its outcome is the error
// text or the frame in the form of testing::describe.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/text.hpp"
#include "io/csv_reader.hpp"

namespace tarvo::io::testing {

struct Reference {
  std::optional<std::string> error;
  std::vector<std::string> names;
  std::string description;  // describe() of the frame when there is no error
};

namespace ref {

struct Record {
  uint64_t line = 0, byte = 0;
  std::vector<std::string> fields;
  // Set when the text ends inside quotes. The open field is not in fields, so fields.size() is
  // then its index.
  bool unterminated = false;
};

// A state machine over bytes. A newline in StartRecord is skipped, so blank lines give no record
// and the \n of a \r\n does not start one. Lines count from 1 and bytes from base.
inline std::vector<Record> records(std::string_view s, uint64_t base, char delim) {
  std::vector<Record> out;
  enum { StartRecord, StartField, InField, InQuoted, QuoteInQuoted } st = StartRecord;
  uint64_t line = 1;
  std::string field;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool lf_counts = c == '\n' && !(i > 0 && s[i - 1] == '\r');
    const bool newline = c == '\r' || c == '\n';
    auto end_field = [&] { out.back().fields.push_back(std::exchange(field, {})); };
    switch (st) {
      case StartRecord:
        if (newline) break;
        out.push_back({line, base + i, {}, false});
        st = StartField;
        [[fallthrough]];
      case StartField:
        // A quote opens a quoted field only as the first byte of the field; further in, as in a"b,
        // it is kept as text.
        if (c == '"') {
          st = InQuoted;
          break;
        }
        st = InField;
        [[fallthrough]];
      case InField:
        if (c == delim) end_field(), st = StartField;
        else if (newline) end_field(), st = StartRecord;
        else field += c;
        break;
      case InQuoted:
        if (c == '"') st = QuoteInQuoted;
        else field += c;
        break;
      case QuoteInQuoted:
        // A doubled quote stands for one quote. Other text after the closing quote is appended as
        // unquoted text, so "ab"c reads as abc.
        if (c == '"') field += c, st = InQuoted;
        else if (c == delim) end_field(), st = StartField;
        else if (newline) end_field(), st = StartRecord;
        else field += c, st = InField;
        break;
    }
    if (c == '\r' || lf_counts) ++line;
  }
  // The text may end without a newline. Ending right after a delimiter leaves StartField, so "a,"
  // still yields two fields, the second one empty.
  if (st == InQuoted) out.back().unterminated = true;
  else if (st != StartRecord) out.back().fields.push_back(field);
  return out;
}

// Code points, or the offset of the first byte that does not decode.
inline std::optional<size_t> bad_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    // n is 0 for a stray continuation byte and for a lead byte from 0xF8 up. The offset returned
    // is that of the sequence's first byte, even when a later byte is at fault.
    if (n == 0 || i + n > s.size()) return i;
    uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<uint8_t>(s[i + k]);
      if ((c & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (c & 0x3F);
    }
    const uint32_t min = n == 1 ? 0 : n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    // Rejects overlong forms and surrogates: C0 80 decodes to 0, below the two-byte minimum of
    // 0x80, and ED A0 80 decodes to 0xD800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += n;
  }
  return std::nullopt;
}

inline bool is_int(std::string_view t) {
  size_t i = t.size() > 0 && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  // Catches empty text as well as a lone sign, so t[0] can be read further down.
  if (i == t.size()) return false;
  for (size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return false;
  // Within int64: compare digit strings without leading zeros.
  std::string_view d = t.substr(i);
  while (d.size() > 1 && d[0] == '0') d.remove_prefix(1);
  // At equal length, comparing the strings compares the numbers. The negative limit is one larger:
  // -9223372036854775808 is an int, 9223372036854775808 is not, though it still passes is_float.
  const std::string_view limit = t[0] == '-' ? "9223372036854775808" : "9223372036854775807";
  return d.size() < limit.size() || (d.size() == limit.size() && d <= limit);
}

inline std::string lower(std::string_view t) {
  std::string s(t);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

inline bool is_float(std::string_view t) {
  size_t i = t.size() > 0 && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  const std::string w = lower(t.substr(i));
  if (w == "inf" || w == "infinity" || w == "nan") return true;
  size_t digits = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) ++digits;
  if (i < t.size() && t[i] == '.')
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) ++digits;
  // Digits on both sides of the point are counted together, so "1." and ".5" pass while "." fails.
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const size_t s = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == s) return false;
  }
  // Leftover text fails here, which keeps out forms that strtod would take, such as the
  // hexadecimal 0x1p3.
  return i == t.size();
}

}  // namespace ref

inline Reference reference_read(std::string_view text, const ReadCsvOptions& o) {
  Reference out;
  uint64_t base = 0;
  if (text.starts_with("\xef\xbb\xbf")) {
    text.remove_prefix(3);
    // Keeps the reported byte offsets relative to the text with its mark.
    base = 3;
  }
  const auto recs = ref::records(text, base, static_cast<char>(o.delimiter));
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header;
  for (size_t i = 0; i < recs.size(); ++i) {
    const auto& r = recs[i];
    const std::string what = o.has_header && i == 0 ? "bad CSV header: " : "bad CSV record: ";
    if (r.unterminated) {
      out.error = fmt::format("{}CSV parse error: record {} (line {}, field: {}, byte: {}): unterminated quoted field",
                              what, i, r.line, r.fields.size(), r.byte);
      return out;
    }
    // Earlier records have all matched record 0, so its count is also the previous record's. The
    // index i counts the header but not blank lines.
    if (i > 0 && r.fields.size() != recs[0].fields.size()) {
      out.error = fmt::format(
          "{}CSV error: record {} (line: {}, byte: {}): found record with {} fields, but the previous record has {} "
          "fields",
          what, i, r.line, r.byte, r.fields.size(), recs[0].fields.size());
      return out;
    }
    for (size_t f = 0; f < r.fields.size(); ++f) {
      if (auto at = ref::bad_utf8(r.fields[f])) {
        out.error = fmt::format(
            "{}CSV parse error: record {} (line {}, field: {}, byte: {}): invalid utf-8: invalid UTF-8 in field {} "
            "near byte index {}",
            what, i, r.line, f, r.byte, f, *at);
        return out;
      }
    }
    if (o.has_header && i == 0) header = r.fields;
    else rows.push_back(r.fields);
  }
  const size_t ncols = recs.empty() ? 0 : recs[0].fields.size();

  if (o.has_header) {
    std::set<std::string> taken;
    std::map<std::string, uint64_t> last;
    for (size_t i = 0; i < header.size(); ++i) {
      std::string n = header[i].empty() ? fmt::format("Unnamed: {}", i) : header[i];
      // A repeated name takes the next free suffix: a,a.1,a becomes a, a.1, a.2, as .1 is taken.
      // last then holds 2 for a, so another a starts from 3.
      if (taken.count(n)) {
        uint64_t k = last[n];
        do ++k;
        while (taken.count(fmt::format("{}.{}", n, k)));
        last[n] = k;
        n = fmt::format("{}.{}", n, k);
      }
      taken.insert(n);
      out.names.push_back(n);
    }
  } else {
    for (size_t i = 0; i < ncols; ++i) out.names.push_back(fmt::format("{}", i));
  }

  std::set<std::string> tokens(o.na_values.begin(), o.na_values.end());
  if (o.keep_default_na) {
    tokens.insert("");
    for (auto t : kDefaultNaTokens) tokens.insert(std::string(t));
  }
  std::vector<std::string> parts;
  for (size_t c = 0; c < ncols; ++c) {
    std::vector<std::string> cells, trimmed;
    std::vector<bool> missing;
    for (const auto& r : rows) {
      cells.push_back(r[c]);
      trimmed.emplace_back(text::trim_white_space(r[c]));
      missing.push_back(tokens.count(trimmed.back()) > 0);
    }
    const size_t n = cells.size();
    // A column of only missing cells keeps int_or_missing but never sets any_present, so it falls
    // through to float64 and shows NaN.
    bool all_int = n > 0, int_or_missing = true, any_present = false, floats = true, bools = true;
    for (size_t r = 0; r < n; ++r) {
      const bool i = !missing[r] && ref::is_int(trimmed[r]);
      all_int = all_int && i;
      int_or_missing = int_or_missing && (missing[r] || i);
      any_present = any_present || !missing[r];
      floats = floats && (missing[r] || ref::is_float(trimmed[r]));
      const std::string l = ref::lower(trimmed[r]);
      // Missing cells get no allowance here, so True beside NA is not a bool column and ends up as
      // str.
      bools = bools && (l == "true" || l == "false");
    }
    std::vector<std::string> shown;
    std::string dtype;
    if (n == 0) {
      dtype = "str";
    } else if (all_int || (int_or_missing && any_present)) {
      dtype = "int64";
      for (size_t r = 0; r < n; ++r)
        shown.push_back(missing[r] ? "NA(0)" : fmt::format("{}", std::strtoll(trimmed[r].c_str(), nullptr, 10)));
    } else if (floats) {
      dtype = "float64";
      for (size_t r = 0; r < n; ++r)
        shown.push_back(missing[r] ? "NaN" : text::format_f64(std::strtod(trimmed[r].c_str(), nullptr)));
    } else if (bools) {
      dtype = "bool";
      for (size_t r = 0; r < n; ++r) shown.push_back(ref::lower(trimmed[r]) == "true" ? "1" : "0");
    } else {
      dtype = "str";
      for (size_t r = 0; r < n; ++r) {
        // Text columns show the cell untrimmed, unlike the other dtypes, and a missing cell keeps
        // its own text inside NA().
        const std::string q = text::quote_debug(cells[r]);
        shown.push_back(missing[r] ? "NA(" + q + ")" : q);
      }
    }
    // A column a holding 1 and a missing cell gives a:int64[1,NA(0)].
    parts.push_back(fmt::format("{}:{}[{}]", out.names[c], dtype, fmt::join(shown, ",")));
  }
  out.description = fmt::format("{}", fmt::join(parts, " | "));
  return out;
}

}  // namespace tarvo::io::testing
