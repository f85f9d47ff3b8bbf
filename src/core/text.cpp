/*
 * Formats floats, trims Unicode white space and quotes strings for display. Trimming and quoting
 * both rest on decode_utf8, whose result of 0 marks bytes that are not valid UTF-8: trimming stops
 * there, while quoting writes the byte as a hex escape and goes on. The functions keep no state
 * between calls.
 */
#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

namespace tarvo::text {
namespace {

template <class F>
std::string format_float(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Fixed notation without a precision is the shortest round-trip form; the
  // widest double (5e-324) needs a little over 330 characters.
  std::array<char, 400> buf;
  // Writes no terminator, so the string is built up to r.ptr.
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  return std::string(buf.data(), r.ptr);
}

constexpr std::pair<uint32_t, uint32_t> kNonPrintable[] = {
#include "core/nonprintable_table.inc"
};

bool is_printable(uint32_t cp) {
  // Finds the first range starting after cp, so the one before it is the only candidate. This
  // needs ranges sorted by start and not overlapping; both ends are inclusive.
  auto it = std::upper_bound(std::begin(kNonPrintable), std::end(kNonPrintable), cp,
                             [](uint32_t c, const auto& r) { return c < r.first; });
  if (it == std::begin(kNonPrintable)) return true;
  --it;
  return cp > it->second;
}

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid.
size_t decode_utf8(std::string_view s, size_t i, uint32_t& cp) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  size_t n;
  uint32_t min;
  if (c < 0x80) { cp = c; return 1; }
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; min = 0x10000; }
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past the Unicode range. The bytes C0 80 decode
  // to 0, below the two-byte minimum 0x80, so they fail here.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool is_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

size_t white_space_prefix(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {  // the common ASCII case without decoding
      if (!is_white_space(b)) break;
      ++i;
      continue;
    }
    uint32_t cp = 0;
    const size_t n = decode_utf8(s, i, cp);
    if (n == 0 || !is_white_space(cp)) break;
    i += n;
  }
  return i;
}

std::string_view trim_white_space(std::string_view s) {
  s.remove_prefix(white_space_prefix(s));
  while (!s.empty()) {
    // Step back over continuation bytes to the start of the last code point.
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    uint32_t cp = 0;
    const size_t n = decode_utf8(s, start, cp);
    // The sequence must end exactly where the string does. For a space followed by a stray 0x80,
    // start lands on the space and n is 1 with 2 bytes left, so nothing is trimmed.
    if (n != s.size() - start || !is_white_space(cp)) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string format_f64(double v) { return format_float(v); }
std::string format_f32(float v) { return format_float(v); }

std::string quote_debug(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    size_t n = decode_utf8(s, i, cp);
    if (n == 0) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(s[i]));
      // Moves on by a single byte, so a valid character right after a broken sequence is still
      // decoded.
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (is_printable(cp)) out.append(s.substr(i, n));
        else out += fmt::format("\\u{{{:x}}}", cp);
    }
    i += n;
  }
  out.push_back('"');
  return out;
}

}  // namespace tarvo::text
