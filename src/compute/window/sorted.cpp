// Window kernels over the present values of the window kept in ascending
// order in one buffer: each row removes the leaving value and inserts the
// entering one at its lower-bound slot (one binary search and one block move).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "compute/window/detail.hpp"
#include "compute/window/window.hpp"

namespace tarvo::window {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class SortedWindow {
 public:
  explicit SortedWindow(size_t capacity) : s_(capacity) {}

  void insert(double v) {
    const size_t pos = lower(v);
    std::memmove(s_.data() + pos + 1, s_.data() + pos, (c_ - pos) * sizeof(double));
    s_[pos] = v;
    ++c_;
  }

  void remove(double v) {
    const size_t pos = lower(v);
    if (pos == c_ || !(s_[pos] == v)) return;  // cannot happen for a value inserted before
    std::memmove(s_.data() + pos, s_.data() + pos + 1, (c_ - pos - 1) * sizeof(double));
    --c_;
  }

  Values view() const { return Values(s_.data(), c_); }
  size_t size() const { return c_; }
  size_t lower(double v) const { return std::lower_bound(s_.data(), s_.data() + c_, v) - s_.data(); }
  size_t upper(double v) const { return std::upper_bound(s_.data(), s_.data() + c_, v) - s_.data(); }

 private:
  std::vector<double> s_;
  size_t c_ = 0;
};

// Calls emit(window, own value) for every row with enough present values.
template <class Emit>
std::vector<double> sorted_pass(Values values, size_t window, size_t min_periods, Emit emit) {
  const size_t n = values.size();
  const size_t need = detail::need(min_periods);
  std::vector<double> out(n, kNaN);
  if (n == 0 || detail::empty_window(window)) return out;
  SortedWindow w(detail::span_of(n, window));
  for (size_t i = 0; i < n; ++i) {
    if (detail::has_leaver(i, window) && !std::isnan(values[i - window])) w.remove(values[i - window]);
    const double v = values[i];
    if (!std::isnan(v)) w.insert(v);
    if (w.size() >= need) out[i] = emit(w, v);
  }
  return out;
}

// Value at fractional position p of s, interpolated linearly; an exact
// position or equal neighbours give the value itself (an infinite value
// stays infinite instead of becoming inf - inf).
double linear_at(Values s, double p) {
  const double lo = std::floor(p);
  const size_t l = static_cast<size_t>(lo);
  const size_t h = static_cast<size_t>(std::ceil(p));
  const double f = p - lo;
  const double a = s[l], b = s[h];
  if (f == 0.0 || a == b) return a;
  return a + f * (b - a);
}

}  // namespace

std::vector<double> median(Values values, size_t window, size_t min_periods) {
  return sorted_pass(values, window, min_periods, [](const SortedWindow& w, double) {
    return linear_at(w.view(), static_cast<double>(w.size() - 1) * 0.5);
  });
}

std::vector<double> quantile(Values values, size_t window, size_t min_periods, double q,
                             std::string_view interpolation) {
  if (!(q >= 0.0 && q <= 1.0)) return std::vector<double>(values.size(), kNaN);
  enum class Rule { Lower, Higher, Nearest, Midpoint, Linear };
  const Rule rule = interpolation == "lower"      ? Rule::Lower
                    : interpolation == "higher"   ? Rule::Higher
                    : interpolation == "nearest"  ? Rule::Nearest
                    : interpolation == "midpoint" ? Rule::Midpoint
                                                  : Rule::Linear;
  return sorted_pass(values, window, min_periods, [q, rule](const SortedWindow& w, double) {
    const Values s = w.view();
    const double p = q * static_cast<double>(s.size() - 1);
    if (rule == Rule::Linear) return linear_at(s, p);
    const double lo = std::floor(p);
    const size_t l = static_cast<size_t>(lo);
    const size_t h = static_cast<size_t>(std::ceil(p));
    const double f = p - lo;
    switch (rule) {
      case Rule::Lower: return s[l];
      case Rule::Higher: return s[h];
      case Rule::Nearest: return (f > 0.5 || (f == 0.5 && l % 2 == 1)) ? s[h] : s[l];
      default: return s[l] == s[h] ? s[l] : (s[l] + s[h]) * 0.5;
    }
  });
}

std::vector<double> rank(Values values, size_t window, size_t min_periods, std::string_view method,
                         bool ascending, bool pct) {
  enum class Rule { Min, Max, Average };
  const Rule rule = method == "min" ? Rule::Min : method == "max" ? Rule::Max : Rule::Average;
  return sorted_pass(values, window, min_periods, [=](const SortedWindow& w, double v) {
    if (std::isnan(v)) return kNaN;
    const double c = static_cast<double>(w.size());
    const double below = static_cast<double>(w.lower(v));     // values < v
    const double upto = static_cast<double>(w.upper(v));      // values <= v
    double r;
    switch (rule) {
      case Rule::Min: r = ascending ? below + 1.0 : c - upto + 1.0; break;
      case Rule::Max: r = ascending ? upto : c - below; break;
      default: r = ascending ? ((below + 1.0) + upto) * 0.5 : ((c - upto + 1.0) + (c - below)) * 0.5; break;
    }
    return pct ? r / c : r;
  });
}

std::vector<double> mode(Values values, size_t window, size_t min_periods) {
  return sorted_pass(values, window, min_periods, [](const SortedWindow& w, double) {
    const Values s = w.view();
    double best = s[0];
    size_t best_len = 0;
    for (size_t k = 0; k < s.size();) {
      size_t e = k + 1;
      while (e < s.size() && s[e] == s[k]) ++e;
      if (e - k > best_len) {  // strictly longer: ties keep the smaller value
        best_len = e - k;
        best = s[k];
      }
      k = e;
    }
    return best;
  });
}

}  // namespace tarvo::window
