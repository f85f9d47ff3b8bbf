#pragma once
// Bar periods: the 17 time frames from one second to one year, which text
// names them, which fold into which, and which period an instant falls in.
//
// A period is a run of consecutive instants whose wall clock in the zone
// falls in one bucket of the frame (one local minute, hour, day, ...). Its
// first instant is both its key and the label of its bar. When a fall-back
// repeats a whole bucket (the repeated hour for 1h bars, and every smaller
// bucket inside it), each pass is a period of its own, in order and with its
// own label; a bucket that holds the repeated hour and more (a day) stays
// one longer period.
//
//   Period p = TimeFrame::period_of(TimeFrame::H1, ns, tz);   // [p.start, p.end)
//   bool same = TimeFrame::unify_tz(tf, a, tz) == TimeFrame::unify_tz(tf, b, tz);
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "core/tz.hpp"

namespace tarvo::time {

// The half-open span of instants of one period, in epoch nanoseconds. A
// start before the earliest representable instant is kNoStart; an end past
// the latest is INT64_MAX.
struct Period {
  static constexpr int64_t kNoStart = INT64_MIN;
  int64_t start = 0;
  int64_t end = 0;
  bool contains(int64_t ns) const { return ns >= start && ns < end; }
  bool operator==(const Period&) const = default;
};

struct TimeFrame {
  enum Code : uint8_t { s1, m1, m3, m5, m15, m30, H1, H2, H4, H6, H8, H12, D1, D3, W1, M1, Y1 };
  static constexpr size_t kCount = 17;

  Code code = s1;

  constexpr TimeFrame() = default;
  constexpr TimeFrame(Code c) : code(c) {}
  static std::optional<TimeFrame> from_code(uint8_t code) {
    if (code >= kCount) return std::nullopt;
    return TimeFrame(static_cast<Code>(code));
  }
  bool operator==(const TimeFrame&) const = default;

  // "1s" .. "1y", the text form.
  std::string_view label() const;
  // The class constant's name: "s1" .. "Y1".
  std::string_view constant_name() const;
  // Fixed length in seconds; none for the calendar month and year.
  std::optional<int64_t> seconds() const;

  // Whether bars of `from` fold whole into bars of `to`.
  static bool can_coarsen(TimeFrame from, TimeFrame to);
  // The period of an instant (not NaT) in the zone.
  static Period period_of(TimeFrame tf, int64_t ns, core::Tz tz);
  // The period key of an instant (not NaT): the first instant of its period.
  // Meant for equality only; two instants share a period exactly when their
  // keys are equal.
  static int64_t unify_tz(TimeFrame tf, int64_t ns, core::Tz tz);
};

// Every frame in code order.
std::array<TimeFrame, TimeFrame::kCount> all_time_frames();

// A time frame from its label text, matched whole and exactly; other text is
// the invalid-value error `"{}" is an invalid time frame`.
Result<TimeFrame> resolve_time_frame(std::string_view text);
// The error for a `time_frame` argument that is neither a time frame nor text.
TarvoError time_frame_type_error();

// Periods of one frame and zone for instants that mostly arrive in order:
// the last period and the zone's current offset stretch are kept, so an
// instant inside them costs a comparison.
class PeriodFinder {
 public:
  PeriodFinder(TimeFrame tf, core::Tz tz) : tf_(tf), tz_(tz) {}
  TimeFrame time_frame() const { return tf_; }
  core::Tz tz() const { return tz_; }
  // The period of an instant that is not NaT.
  const Period& at(int64_t ns) {
    if (!last_.contains(ns)) last_ = compute(ns);
    return last_;
  }

 private:
  struct Run {
    int32_t offset = 0;
    int64_t begin = INT64_MIN;  // first second, INT64_MIN when unbounded
    int64_t end = INT64_MAX;    // first second after, INT64_MAX when unbounded
  };
  const Run& run_at(int64_t secs);
  Period compute(int64_t ns);

  TimeFrame tf_;
  core::Tz tz_;
  Period last_{0, 0};  // empty: holds no instant
  Run run_{};
  bool have_run_ = false;
};

}  // namespace tarvo::time
