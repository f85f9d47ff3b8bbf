// The window statistics' walks from row 0: the batch lines once a value that
// is not finite entered the batch kernels' sums.
#include <algorithm>

#include "compute/indicators/statistic/counted.hpp"
#include "compute/indicators/statistic/statistic.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::statistic {

namespace counted {
namespace {

// The walk's line over `out_len` rows (a pair's line is as long as its
// first series; rows past the second are NaN).
template <class W>
std::vector<double> line(W w, std::size_t out_len) {
  std::vector<double> out = kernels::nan_vector(out_len);
  walk::Driven<W> d{std::move(w)};
  const std::size_t len = d.w.rows();
  if (d.valid()) walk::walk_rows(std::move(d), len, out.data(), walk::as_is, walk::kNoEnd);
  return out;
}

}  // namespace

std::vector<double> sum_line(std::span<const double> x, std::size_t n) { return line(sum_walk(x, n), x.size()); }

std::vector<double> var_line(std::span<const double> x, std::size_t n) { return line(VarWalk{x, n}, x.size()); }

std::vector<double> fit_line(std::span<const double> x, std::size_t n, FitRead read, double at) {
  return line(FitWalk(x, n, read, at), x.size());
}

std::pair<std::vector<double>, std::vector<double>> fit_pair(std::span<const double> x, std::size_t n) {
  std::vector<double> slope = kernels::nan_vector(x.size()), intercept = kernels::nan_vector(x.size());
  if (n == 0) return {std::move(slope), std::move(intercept)};
  walk::Driven<FitWalk> d{FitWalk(x, n, FitRead::Slope, 0.0)};
  for (std::size_t b = d.w.first(); b < x.size(); ++b) {
    d.step(b, b);
    if (d.w.missing != 0) continue;
    slope[b] = d.w.slope();
    intercept[b] = d.w.intercept(slope[b]);
  }
  return {std::move(slope), std::move(intercept)};
}

}  // namespace counted

}  // namespace tarvo::indicators::statistic
