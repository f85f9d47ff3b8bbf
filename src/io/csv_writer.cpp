#include "io/csv_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/column.hpp"
#include "core/datetime.hpp"
#include "core/datetime_civil.hpp"
#include "core/tz.hpp"

namespace tarvo::io {
namespace {

using core::Column;
using core::Tz;

constexpr int64_t kNsPerSec = 1'000'000'000;

std::string os_error(int err) {
  char buf[256];
  // The GNU form returns the message, possibly not in buf.
  const char* msg = strerror_r(err, buf, sizeof buf);
  return fmt::format("{} (os error {})", msg, err);
}

// The output, grown in large steps; fields are written at its end and
// quoted in place when they must be.
class Out {
 public:
  explicit Out(size_t guess) { s_.reserve(guess); }

  std::string take() { return std::move(s_); }
  size_t size() const { return s_.size(); }
  void add(std::string_view t) { s_.append(t); }
  void add(char c) { s_.push_back(c); }
  // Room for `n` more bytes to be written at `at()`, then `commit(end)`.
  char* room(size_t n) {
    const size_t at = s_.size();
    s_.resize(at + n);
    return s_.data() + at;
  }
  void commit(const char* end) { s_.resize(static_cast<size_t>(end - s_.data())); }
  // The field written since `start` between quotes, inner quotes doubled,
  // when it holds the separator, a quote, CR or LF (or always, when
  // `always` says the separator is found in every text).
  void quote_since(size_t start, std::string_view sep, bool always) {
    const std::string_view f(s_.data() + start, s_.size() - start);
    if (!always && f.find_first_of("\"\n\r") == std::string_view::npos && (sep.empty() || f.find(sep) == f.npos)) return;
    const std::string field(f);
    s_.resize(start);
    s_.push_back('"');
    for (char c : field) {
      if (c == '"') s_.push_back('"');
      s_.push_back(c);
    }
    s_.push_back('"');
  }

 private:
  std::string s_;
};

// Wall clocks of instants in one zone, "YYYY-MM-DD HH:MM:SS[.fff]". Keeps the
// text of the last day and, in a named zone, the stretch of one UTC offset
// the last instant fell in.
class WallText {
 public:
  explicit WallText(Tz tz) : tz_(tz) {}

  // Appends the wall clock of `ns` (not NaT); with `mark_folds`, a wall
  // clock the zone shows twice also carries its offset.
  void put(Out& out, int64_t ns, bool mark_folds) {
    const int64_t secs = core::civil::floor_div(ns, kNsPerSec);
    const auto sub = static_cast<uint32_t>(ns - secs * kNsPerSec);
    const int32_t off = offset_at(secs);
    const int64_t local = secs + off;
    const int64_t days = core::civil::floor_div(local, 86'400);
    const int64_t sod = local - days * 86'400;
    if (days != day_ || !have_day_) {
      const core::civil::Date d = core::civil::civil_from_days(days);
      if (d.year < 0 || d.year > 9999) {
        out.add(core::datetime::format_ns_tz(ns, tz_));
        return;
      }
      char* w = core::datetime::put_digits(day_text_, static_cast<uint64_t>(d.year), 4);
      *w++ = '-';
      w = core::datetime::put_digits(w, d.month, 2);
      *w++ = '-';
      core::datetime::put_digits(w, d.day, 2);
      day_ = days;
      have_day_ = true;
    }
    char* w = out.room(64);
    std::memcpy(w, day_text_, 10);
    w += 10;
    *w++ = ' ';
    w = core::datetime::put_digits(w, static_cast<uint64_t>(sod / 3600), 2);
    *w++ = ':';
    w = core::datetime::put_digits(w, static_cast<uint64_t>(sod / 60 % 60), 2);
    *w++ = ':';
    w = core::datetime::put_digits(w, static_cast<uint64_t>(sod % 60), 2);
    if (sub) {
      *w++ = '.';
      if (sub % 1'000'000 == 0) w = core::datetime::put_digits(w, sub / 1'000'000, 3);
      else if (sub % 1'000 == 0) w = core::datetime::put_digits(w, sub / 1'000, 6);
      else w = core::datetime::put_digits(w, sub, 9);
    }
    if (mark_folds && is_fold(secs, days, sod)) w = put_offset(w, off);
    out.commit(w);
  }

 private:
  int32_t offset_at(int64_t secs) {
    switch (tz_.kind) {
      case Tz::Naive:
      case Tz::Utc: return 0;
      case Tz::Fixed: return tz_.offset;
      default:
        if (secs < run_lo_ || secs >= run_hi_) {
          const Tz::OffsetRun run = Tz::offset_run_at(tz_, secs);
          constexpr int64_t kFar = std::numeric_limits<int64_t>::max() / 4;
          offset_ = run.offset;
          run_lo_ = run.begin ? *run.begin : -kFar;
          run_hi_ = run.end ? *run.end : kFar;
        }
        return offset_;
    }
  }
  // Whether the zone shows this wall clock at another instant too. Offsets
  // differ by less than a day, so an instant two days inside its stretch of
  // one offset has no twin.
  bool is_fold(int64_t secs, int64_t days, int64_t sod) const {
    if (tz_.kind != Tz::Named) return false;
    constexpr int64_t kMargin = 2 * 86'400;
    if (secs - run_lo_ >= kMargin && run_hi_ - secs > kMargin) return false;
    const core::civil::Date d = core::civil::civil_from_days(days);
    return !Tz::wall_to_utc_ns(tz_, static_cast<int32_t>(d.year), d.month, d.day, static_cast<uint32_t>(sod / 3600),
                               static_cast<uint32_t>(sod / 60 % 60), static_cast<uint32_t>(sod % 60));
  }
  // "+HH:MM", or for an offset with seconds "+HH:MM:SS".
  static char* put_offset(char* w, int32_t off) {
    *w++ = off < 0 ? '-' : '+';
    const auto a = static_cast<uint64_t>(off < 0 ? -int64_t{off} : int64_t{off});
    w = core::datetime::put_digits(w, a / 3600, 2);
    *w++ = ':';
    w = core::datetime::put_digits(w, a / 60 % 60, 2);
    if (a % 60) {
      *w++ = ':';
      w = core::datetime::put_digits(w, a % 60, 2);
    }
    return w;
  }

  Tz tz_;
  char day_text_[16] = {};
  int64_t day_ = 0;
  bool have_day_ = false;
  int64_t run_lo_ = 1, run_hi_ = 0;
  int32_t offset_ = 0;
};

// The shortest round-trip text of a float as the writer shows it.
template <class F>
void put_shortest(Out& out, F v) {
  const double mag = std::fabs(static_cast<double>(v));
  if (std::isinf(mag) || (mag != 0.0 && (mag < 1e-4 || mag >= 1e16))) {
    out.add(format::shortest(v));
    return;
  }
  char* w = out.room(48);  // below 1e16 the plain form is short
  const auto r = std::to_chars(w, w + 48, v, std::chars_format::fixed);
  char* end = r.ptr;
  if (!std::memchr(w, '.', static_cast<size_t>(end - w))) {
    *end++ = '.';
    *end++ = '0';
  }
  out.commit(end);
}

void put_formatted(Out& out, const format::FloatFormat& ff, double v) {
  // The fixed forms straight into the output; the rest as the formatter writes them.
  const bool fixed = ff.kind == 'f' || (ff.kind == 'g' && ff.precision);
  const uint32_t digits = ff.precision.value_or(6);
  if (fixed && std::isfinite(v) && digits <= 32) {
    char* w = out.room(400);  // 309 integer digits at most, a sign, a point and the decimals
    const auto r = std::to_chars(w, w + 400, v, std::chars_format::fixed, static_cast<int>(digits));
    out.commit(r.ptr);
    return;
  }
  out.add(format::fmt_f64_with(ff, v));
}

template <class T>
void put_int(Out& out, T v) {
  char* w = out.room(24);
  out.commit(std::to_chars(w, w + 24, v).ptr);
}

// One column as the writer reads it.
struct Cells {
  const Column* column;
  std::optional<WallText> wall;  // datetime columns: UTC wall clocks
};

}  // namespace

std::string write_csv(const core::DataFrame& frame, std::span<const size_t> positions, const CsvWriteOptions& o) {
  const size_t rows = frame.height();
  const std::string_view sep = o.sep;
  // With an empty separator every field holds it. Otherwise numbers and
  // wall clocks need no quoting unless the separator can be part of one.
  const bool quote_all = sep.empty();
  const bool plain_numbers = !quote_all && sep.find_first_of("0123456789+-.: eEinfINFaTrueFalse\"\r\n") == std::string_view::npos &&
                             o.na_rep.find_first_of("\"\r\n") == std::string::npos && o.na_rep.find(sep) == std::string::npos;

  std::vector<Cells> cells;
  cells.reserve(positions.size());
  for (size_t p : positions) {
    const Column& c = frame.columns()[p];
    cells.push_back({&c, c.dtype() == core::DType::Datetime ? std::optional<WallText>(WallText(Tz::utc())) : std::nullopt});
  }
  const core::Index& index = frame.index();
  std::optional<WallText> labels;
  if (const auto* dt = std::get_if<core::IndexKind::Datetime>(&index.kind.data)) labels.emplace(dt->tz);

  Out out(rows * (positions.size() * 10 + (o.index ? 20 : 1)) + 64);
  auto end_field = [&](size_t start, bool may_need_quotes) {
    if (may_need_quotes || quote_all) out.quote_since(start, sep, quote_all);
  };

  if (o.header) {
    bool first = true;
    if (o.index) {
      const size_t start = out.size();
      out.add(index.name.value_or(""));
      end_field(start, true);
      first = false;
    }
    for (size_t p : positions) {
      if (!first) out.add(sep);
      first = false;
      const size_t start = out.size();
      out.add(frame.names()[p]);
      end_field(start, true);
    }
    out.add('\n');
  }

  for (size_t r = 0; r < rows; ++r) {
    bool first = true;
    if (o.index) {
      const size_t start = out.size();
      bool text = false;
      std::visit(
          [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, core::IndexKind::Range>) {
              put_int(out, static_cast<uint64_t>(r));
            } else if constexpr (std::is_same_v<K, core::IndexKind::I64>) {
              put_int(out, k.labels[r]);
            } else if constexpr (std::is_same_v<K, core::IndexKind::Str>) {
              out.add(k.labels[r]);
              text = true;
            } else {
              if (k.labels[r] == core::kNaT) {
                out.add(o.na_rep);
                text = true;
              } else {
                labels->put(out, k.labels[r], true);
              }
            }
          },
          index.kind.data);
      end_field(start, text || !plain_numbers);
      first = false;
    }
    for (Cells& cell : cells) {
      if (!first) out.add(sep);
      first = false;
      const size_t start = out.size();
      bool text = false;
      const Column& c = *cell.column;
      switch (c.dtype()) {
        case core::DType::F64: {
          const double v = std::get<Column::F64>(c.data).values[r];
          if (std::isnan(v)) out.add(o.na_rep);
          else if (o.float_format) put_formatted(out, *o.float_format, v);
          else put_shortest(out, v);
          break;
        }
        case core::DType::F32: {
          const float v = std::get<Column::F32>(c.data).values[r];
          if (std::isnan(v)) out.add(o.na_rep);
          else if (o.float_format) put_formatted(out, *o.float_format, static_cast<double>(v));
          else put_shortest(out, v);
          break;
        }
        case core::DType::I64: {
          const auto& x = std::get<Column::I64>(c.data);
          if (x.validity.is_valid(r)) put_int(out, x.values[r]);
          else out.add(o.na_rep);
          break;
        }
        case core::DType::I32: {
          const auto& x = std::get<Column::I32>(c.data);
          if (x.validity.is_valid(r)) put_int(out, x.values[r]);
          else out.add(o.na_rep);
          break;
        }
        case core::DType::Bool: {
          const auto& x = std::get<Column::Bool>(c.data);
          if (x.validity.is_valid(r)) out.add(x.values[r] ? std::string_view("True") : std::string_view("False"));
          else out.add(o.na_rep);
          break;
        }
        case core::DType::Datetime: {
          const int64_t v = std::get<Column::Datetime>(c.data).values[r];
          if (v == core::kNaT) out.add(o.na_rep);
          else cell.wall->put(out, v, false);
          break;
        }
        case core::DType::Str: {
          const auto& x = std::get<Column::Str>(c.data);
          out.add(x.validity.is_valid(r) ? x.values.get(r) : std::string_view(o.na_rep));
          text = true;
          break;
        }
      }
      end_field(start, text || !plain_numbers);
    }
    out.add('\n');
  }
  return out.take();
}

Result<void> write_file(std::string_view path, std::string_view text) {
  if (path.find('\0') != std::string_view::npos)
    return fail(ErrorKind::InvalidValue, "file name contained an unexpected NUL byte");
  const std::string cpath(path);
  int fd;
  do {
    fd = ::open(cpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(ErrorKind::InvalidValue, "{}", os_error(errno));
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(ErrorKind::InvalidValue, "{}", os_error(err));
    }
    if (n == 0) {
      ::close(fd);
      return fail(ErrorKind::InvalidValue, "failed to write whole buffer");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) return fail(ErrorKind::InvalidValue, "{}", os_error(errno));
  return {};
}

}  // namespace tarvo::io
