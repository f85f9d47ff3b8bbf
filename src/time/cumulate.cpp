/*
 * Cuts fine bars into runs that share a period and turns finished runs into coarse bars. An append
 * joins the new rows to the held ones, aggregates every run but the last into `closed`, and keeps
 * the last run as raw rows in `forming`. Reading the result aggregates `forming` afresh and puts
 * that bar after the closed ones.
 */
#include "time/cumulate.hpp"

#include <vector>


namespace tarvo::time {

using core::DataFrame;

Result<void> Cumulator::append(const DataFrame& fine) {
  if (fine.height() == 0) return fail(ErrorKind::InvalidValue, "the data frame to be appended is empty");
  DataFrame work = fine.clone();
  if (forming) {
    // Work on a copy, so a failed check leaves `forming` untouched; joining first also makes the
    // order check span the seam between two calls.
    work = forming->clone();
    TRY(work.append(fine));
  }
  const auto* dt = work.index().as_datetime();
  if (!dt) return fail(ErrorKind::InvalidValue, "cumulation target must have a DatetimeIndex");
  const auto& ts = dt->labels;
  const size_t n = ts.size();

  // Runs of one period each; the period's first instant labels its bar. A
  // NaT anywhere is reported before rows out of order.
  bool ordered = true;
  std::vector<size_t> bounds{0};
  std::vector<int64_t> labels;
  PeriodFinder periods(time_frame, dt->tz);
  for (size_t i = 0; i < n; ++i) {
    if (ts[i] == core::kNaT)
      return fail(ErrorKind::InvalidValue,
                  "cannot cumulate over a DatetimeIndex containing NaT; drop or fill the missing index timestamps "
                  "first");
    if (i > 0 && ts[i] < ts[i - 1]) ordered = false;
    const int64_t start = periods.at(ts[i]).start;
    if (labels.empty() || start != labels.back()) {
      if (!labels.empty()) bounds.push_back(i);
      labels.push_back(start);
    }
  }
  if (!ordered)
    return fail(ErrorKind::InvalidValue,
                "cannot cumulate over a non-monotonic DatetimeIndex (bars out of order); sort the input by time first");
  // Folding 09:03, 09:04 and 09:05 into 5m gives bounds {0, 2, 3} and two labels: rows 0 and 1
  // close, row 2 stays forming.
  bounds.push_back(n);

  const size_t runs = labels.size();
  if (runs > 1) {
    if (labels.front() == Period::kNoStart) {
      // Only the earliest period can begin before the range; aggregating it
      // alone words the error.
      auto first = aggregate_period(work.slice(0, bounds[1]), spec, time_frame);
      return fail(first ? internal_error("an unrepresentable period start was accepted") : first.error());
    }
    // The open period gets no closed row: dropping its label leaves runs - 1 labels, matching the
    // first `runs` bounds.
    labels.pop_back();
    DataFrame done = TRY(aggregate_runs(work, std::span(bounds).first(runs), std::move(labels), spec));
    if (closed) TRY(closed->append(done));
    else closed = std::move(done);
  }
  forming = work.slice(bounds[runs - 1], n);
  return {};
}

Result<DataFrame> Cumulator::frame() const {
  if (!forming) return closed ? closed->clone() : DataFrame{};
  DataFrame last = TRY(aggregate_period(*forming, spec, time_frame));
  if (!closed) return last;
  DataFrame out = closed->clone();
  TRY(out.append(last));
  return out;
}

Result<DataFrame> Cumulator::into_frame() && {
  if (!forming) return closed ? std::move(*closed) : DataFrame{};
  // Aggregated before `closed` is moved from, so an error here leaves the closed bars in place.
  DataFrame last = TRY(aggregate_period(*forming, spec, time_frame));
  if (!closed) return last;
  DataFrame out = std::move(*closed);
  // A moved-from optional still holds a value, so it is emptied explicitly.
  closed.reset();
  TRY(out.append(last));
  return out;
}

}  // namespace tarvo::time
