#include "time/time_frame.hpp"

#include <utility>

#include "core/datetime_civil.hpp"

namespace tarvo::time {

namespace {

using core::Tz;
namespace civil = core::civil;

constexpr int64_t kNsPerSec = 1'000'000'000;
constexpr int64_t kDay = 86400;

struct Row {
  std::string_view label;
  std::string_view constant;
  int64_t seconds;  // 0: calendar length
};

constexpr std::array<Row, TimeFrame::kCount> kRows = {{
    {"1s", "s1", 1},
    {"1m", "m1", 60},
    {"3m", "m3", 180},
    {"5m", "m5", 300},
    {"15m", "m15", 900},
    {"30m", "m30", 1800},
    {"1h", "H1", 3600},
    {"2h", "H2", 7200},
    {"4h", "H4", 14400},
    {"6h", "H6", 21600},
    {"8h", "H8", 28800},
    {"12h", "H12", 43200},
    {"1d", "D1", 86400},
    {"3d", "D3", 259200},
    {"1w", "W1", 604800},
    {"1M", "M1", 0},
    {"1y", "Y1", 0},
}};

// Every accepted spelling. Minutes take only the lower-case unit and the
// month only the upper-case one; the other units take both.
constexpr std::pair<std::string_view, TimeFrame::Code> kSpellings[] = {
    {"1s", TimeFrame::s1},   {"1S", TimeFrame::s1},   {"1m", TimeFrame::m1},   {"3m", TimeFrame::m3},
    {"5m", TimeFrame::m5},   {"15m", TimeFrame::m15}, {"30m", TimeFrame::m30}, {"1h", TimeFrame::H1},
    {"1H", TimeFrame::H1},   {"2h", TimeFrame::H2},   {"2H", TimeFrame::H2},   {"4h", TimeFrame::H4},
    {"4H", TimeFrame::H4},   {"6h", TimeFrame::H6},   {"6H", TimeFrame::H6},   {"8h", TimeFrame::H8},
    {"8H", TimeFrame::H8},   {"12h", TimeFrame::H12}, {"12H", TimeFrame::H12}, {"1d", TimeFrame::D1},
    {"1D", TimeFrame::D1},   {"3d", TimeFrame::D3},   {"3D", TimeFrame::D3},   {"1w", TimeFrame::W1},
    {"1W", TimeFrame::W1},   {"1M", TimeFrame::M1},   {"1y", TimeFrame::Y1},   {"1Y", TimeFrame::Y1},
};

// One bucket of the wall clock: [w0, w1) in local seconds since the epoch.
struct Bucket {
  int64_t w0;
  int64_t w1;
};

Bucket bucket_of(TimeFrame tf, int64_t local) {
  auto fixed = [&](int64_t len, int64_t shift) {
    const int64_t w0 = civil::floor_div(local + shift, len) * len - shift;
    return Bucket{w0, w0 + len};
  };
  switch (tf.code) {
    case TimeFrame::M1:
    case TimeFrame::Y1: {
      const civil::Date d = civil::civil_from_days(civil::floor_div(local, kDay));
      if (tf.code == TimeFrame::M1) {
        const bool dec = d.month == 12;
        return {civil::days_from_civil(d.year, d.month, 1) * kDay,
                civil::days_from_civil(dec ? d.year + 1 : d.year, dec ? 1 : d.month + 1, 1) * kDay};
      }
      return {civil::days_from_civil(d.year, 1, 1) * kDay, civil::days_from_civil(d.year + 1, 1, 1) * kDay};
    }
    // 1970-01-01 is a Thursday: three days on, weeks start on Monday.
    case TimeFrame::W1: return fixed(7 * kDay, 3 * kDay);
    // Minute buckets divide the hour and hour buckets the day, so counting
    // from the epoch restarts them at every local hour and midnight.
    default: return fixed(kRows[tf.code].seconds, 0);
  }
}

// Seconds to nanoseconds, with the ends of the range as Period marks them.
int64_t to_ns(int64_t secs) {
  int64_t out = 0;
  if (__builtin_mul_overflow(secs, kNsPerSec, &out)) return secs < 0 ? Period::kNoStart : INT64_MAX;
  return out;
}

// Offset changes inside one period are few (a year has two); more steps
// than this only follow damaged zone data, and the walk then stops at the
// stretch it has reached.
constexpr int kMaxSteps = 64;

}  // namespace

std::string_view TimeFrame::label() const { return kRows[code].label; }
std::string_view TimeFrame::constant_name() const { return kRows[code].constant; }

std::optional<int64_t> TimeFrame::seconds() const {
  if (kRows[code].seconds == 0) return std::nullopt;
  return kRows[code].seconds;
}

bool TimeFrame::can_coarsen(TimeFrame from, TimeFrame to) {
  if (from == to) return true;
  if (to.code == W1 || to.code == M1) return from.code <= D1;
  if (to.code == Y1) return from.code <= D1 || from.code == M1;
  if (to.code == s1) return false;
  if (from.code == M1 || from.code == Y1) return false;
  const int64_t f = *from.seconds(), t = *to.seconds();
  return t > f && t % f == 0;
}

Period TimeFrame::period_of(TimeFrame tf, int64_t ns, Tz tz) { return PeriodFinder(tf, tz).at(ns); }

int64_t TimeFrame::unify_tz(TimeFrame tf, int64_t ns, Tz tz) { return period_of(tf, ns, tz).start; }

std::array<TimeFrame, TimeFrame::kCount> all_time_frames() {
  std::array<TimeFrame, TimeFrame::kCount> out;
  for (size_t i = 0; i < out.size(); ++i) out[i] = TimeFrame(static_cast<TimeFrame::Code>(i));
  return out;
}

Result<TimeFrame> resolve_time_frame(std::string_view text) {
  for (const auto& [spelling, code] : kSpellings)
    if (text == spelling) return TimeFrame(code);
  return fail(ErrorKind::InvalidValue, "\"{}\" is an invalid time frame", text);
}

TarvoError time_frame_type_error() {
  return TarvoError::type_mismatch("time_frame must be a TimeFrame or a label string like '5m'");
}

const PeriodFinder::Run& PeriodFinder::run_at(int64_t secs) {
  if (have_run_ && secs >= run_.begin && secs < run_.end) return run_;
  const Tz::OffsetRun r = Tz::offset_run_at(tz_, secs);
  run_ = {r.offset, r.begin.value_or(INT64_MIN), r.end.value_or(INT64_MAX)};
  have_run_ = true;
  return run_;
}

// The run of instants around `ns` whose wall clock stays in the bucket of
// `ns`. Within one offset stretch the wall clock only moves forward, so the
// run's ends are the bucket's edges seen through the stretch's offset,
// unless the stretch ends first; then the neighbouring stretch decides
// whether the run goes on. A fall-back that repeats exactly the bucket (the
// clock reaches the bucket's end and is set back to its start) begins a new
// run, so each pass of the bucket is a period of its own.
Period PeriodFinder::compute(int64_t ns) {
  const int64_t secs = civil::floor_div(ns, kNsPerSec);
  const Run here = run_at(secs);
  const Bucket b = bucket_of(tf_, secs + here.offset);
  auto fetch = [&](int64_t s) {
    const Tz::OffsetRun r = Tz::offset_run_at(tz_, s);
    return Run{r.offset, r.begin.value_or(INT64_MIN), r.end.value_or(INT64_MAX)};
  };

  int64_t start = 0;
  Run cur = here;
  for (int step = 0;; ++step) {
    const int64_t s = b.w0 - cur.offset;
    if (s > cur.begin) {
      start = s;
      break;
    }
    // The stretch begins at or after the bucket's start: its first second
    // begins the run unless the clock before it was in the same bucket.
    const Run prev = fetch(cur.begin - 1);
    const bool other = bucket_of(tf_, cur.begin - 1 + prev.offset).w0 != b.w0;
    const bool repeated = s == cur.begin && cur.begin + prev.offset == b.w1;
    if (step == kMaxSteps || other || repeated) {
      start = cur.begin;
      break;
    }
    cur = prev;
  }

  int64_t end = 0;
  cur = here;
  for (int step = 0;; ++step) {
    const int64_t e = b.w1 - cur.offset;
    if (e < cur.end) {
      end = e;
      break;
    }
    const Run next = fetch(cur.end);
    const int64_t wall = cur.end + next.offset;
    const bool other = bucket_of(tf_, wall).w0 != b.w0;
    const bool repeated = e == cur.end && wall == b.w0;
    if (step == kMaxSteps || other || repeated) {
      end = cur.end;
      break;
    }
    cur = next;
  }
  return {to_ns(start), to_ns(end)};
}

}  // namespace tarvo::time
