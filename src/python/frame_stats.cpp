// Statistics tables of a frame: per-column quantiles, the summary table of
// describe() and the pairwise correlation and covariance matrices.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "core/stats.hpp"
#include "python/classes.hpp"
#include "python/frame.hpp"
#include "python/frame_reduce.hpp"
#include "python/series_reduce.hpp"

namespace tarvo::python {
namespace {

using core::Column;
using frame_reduce::Uses;
using series_reduce::FloatView;
namespace stats = core::stats;

constexpr Sig kQuantile{"quantile", Borrow::Shared, Arg<double>{"q", 0.5}};
PyResult<Ref> quantile(FrameObj& self, double q) {
  TRY(self.state.stale_guard());
  const core::DataFrame rows = self.state.visible();
  std::vector<std::string> names;
  std::vector<double> out;
  for (size_t i = 0; i < rows.width(); ++i) {
    const Column& c = rows.columns()[i];
    if (!frame_reduce::uses(Uses::Numeric, c.dtype())) continue;
    names.push_back(rows.names()[i]);
    out.push_back(TRY(series_reduce::quantile_f64(c, q)));
  }
  return frame_reduce::by_column(std::move(names), Column::f64(std::move(out)));
}

// A table of float64 columns over a new string index of `labels`.
PyResult<Ref> table(std::vector<std::string> names, std::vector<Column> columns, std::vector<std::string> labels) {
  return PyDataFrame::wrap(TRY(core::DataFrame::create(std::move(names), std::move(columns),
                                                       core::Index::str(std::move(labels)))));
}

constexpr Sig kDescribe{"describe", Borrow::Shared};
PyResult<Ref> describe(FrameObj& self) {
  TRY(self.state.stale_guard());
  const core::DataFrame rows = self.state.visible();
  std::vector<std::string> names;
  std::vector<Column> columns;
  for (size_t i = 0; i < rows.width(); ++i) {
    const Column& c = rows.columns()[i];
    if (!frame_reduce::uses(Uses::FloatInt, c.dtype())) continue;
    const auto v = series_reduce::describe_values(c);
    names.push_back(rows.names()[i]);
    columns.push_back(Column::f64({v.begin(), v.end()}));
  }
  auto labels = columns.empty() ? std::vector<std::string>{} : series_support::describe_labels();
  return table(std::move(names), std::move(columns), std::move(labels));
}

// ---- correlation and covariance ----

enum class PairStat : uint8_t { Corr, Cov };

// The centred sums of every pair of columns without a NaN, in one pass over
// the rows: acc[a * k + b] = sum of (x_a - mean_a) * (x_b - mean_b), each sum
// accumulated in row order as stats::cov and stats::corr do over those
// rows, so the results are theirs bit for bit. Means are the row-order sum
// over the row count, as theirs.
// One block of rows for G pairs at once: independent chains hide the add
// latency, and each chain still adds in row order.
template <size_t G>
void pair_block(const double* const* x, const double* const* y, double* s, size_t m) {
  double acc[G];
  for (size_t g = 0; g < G; ++g) acc[g] = s[g];
  for (size_t j = 0; j < m; ++j)
    for (size_t g = 0; g < G; ++g) acc[g] += x[g][j] * y[g][j];
  for (size_t g = 0; g < G; ++g) s[g] = acc[g];
}

std::vector<double> centred_sums(const std::vector<std::span<const double>>& cols, size_t n) {
  const size_t k = cols.size();
  std::vector<double> mean(k);
  for (size_t a = 0; a < k; ++a) {
    double s = 0.0;
    for (double x : cols[a]) s += x;
    mean[a] = s / static_cast<double>(n);
  }
  // Rows in blocks: each block's deviations are formed once, then every
  // pair's sum runs over the block.
  constexpr size_t kBlock = 1024;
  std::vector<double> dev(k * kBlock);
  std::vector<const double*> xs, ys;
  for (size_t a = 0; a < k; ++a)
    for (size_t b = a; b < k; ++b) {
      xs.push_back(dev.data() + a * kBlock);
      ys.push_back(dev.data() + b * kBlock);
    }
  std::vector<double> sums(xs.size(), 0.0);
  for (size_t r0 = 0; r0 < n; r0 += kBlock) {
    const size_t m = std::min(kBlock, n - r0);
    for (size_t a = 0; a < k; ++a) {
      const double* x = cols[a].data() + r0;
      double* d = dev.data() + a * kBlock;
      for (size_t j = 0; j < m; ++j) d[j] = x[j] - mean[a];
    }
    size_t p = 0;
    for (; p + 8 <= sums.size(); p += 8) pair_block<8>(&xs[p], &ys[p], &sums[p], m);
    for (; p + 4 <= sums.size(); p += 4) pair_block<4>(&xs[p], &ys[p], &sums[p], m);
    for (; p < sums.size(); ++p) pair_block<1>(&xs[p], &ys[p], &sums[p], m);
  }
  std::vector<double> acc(k * k);
  size_t p = 0;
  for (size_t a = 0; a < k; ++a)
    for (size_t b = a; b < k; ++b, ++p) acc[a * k + b] = acc[b * k + a] = sums[p];
  return acc;
}

bool has_nan(std::span<const double> v) {
  bool nan = false;
  for (double x : v) nan |= std::isnan(x);
  return nan;
}

template <PairStat Stat>
PyResult<Ref> corr_cov(FrameObj& self) {
  TRY(self.state.stale_guard());
  const core::DataFrame rows = self.state.visible();
  std::vector<std::string> names;
  std::vector<FloatView> views;
  for (size_t i = 0; i < rows.width(); ++i) {
    const Column& c = rows.columns()[i];
    if (!frame_reduce::uses(Uses::FloatInt, c.dtype())) continue;
    names.push_back(rows.names()[i]);
    views.emplace_back(c);
  }
  const size_t k = views.size(), n = rows.height();
  // Columns without a NaN share one pass; a pair with a NaN forms its own rows.
  std::vector<size_t> dense_at(k, SIZE_MAX);
  std::vector<std::span<const double>> dense;
  std::vector<uint8_t> flat;  // a dense column of one finite value has no spread
  for (size_t a = 0; a < k; ++a)
    if (!has_nan(views[a].values())) {
      dense_at[a] = dense.size();
      dense.push_back(views[a].values());
      flat.push_back(Stat == PairStat::Corr && stats::finite_constant(views[a].values()));
    }
  const std::vector<double> acc = n >= 2 ? centred_sums(dense, n) : std::vector<double>{};
  const size_t kd = dense.size();
  std::vector<std::vector<double>> out(k, std::vector<double>(k));
  for (size_t a = 0; a < k; ++a)
    for (size_t b = a; b < k; ++b) {
      double v;
      if (dense_at[a] != SIZE_MAX && dense_at[b] != SIZE_MAX && n >= 2) {
        const size_t i = dense_at[a], j = dense_at[b];
        const double sxy = acc[i * kd + j];
        if constexpr (Stat == PairStat::Cov) {
          v = sxy / (static_cast<double>(n) - 1.0);
        } else {
          const double sxx = acc[i * kd + i], syy = acc[j * kd + j];
          const bool spread = sxx != 0.0 && syy != 0.0 && !flat[i] && !flat[j];
          v = spread ? std::clamp(sxy / std::sqrt(syy * sxx), -1.0, 1.0) : std::nan("");
        }
      } else {
        v = Stat == PairStat::Cov ? stats::cov(views[a].values(), views[b].values())
                                  : stats::corr(views[a].values(), views[b].values());
      }
      out[b][a] = out[a][b] = v;
    }
  std::vector<Column> columns;
  columns.reserve(k);
  for (auto& col : out) columns.push_back(Column::f64(std::move(col)));
  std::vector<std::string> labels = names;
  return table(std::move(names), std::move(columns), std::move(labels));
}

constexpr Sig kCorr{"corr", Borrow::Shared};
constexpr Sig kCov{"cov", Borrow::Shared};

const host::Block block(cls::DataFrame, [](host::BlockDef& b) {
  b.method<quantile, kQuantile>("Per-column `q`-quantile (pandas `df.quantile(q)`).");
  b.method<describe, kDescribe>(
      "Per-column summary statistics over the numeric columns (pandas `describe`):\n"
      "a frame indexed by `count / mean / std / min / 25% / 50% / 75% / max`.");
  b.method<corr_cov<PairStat::Corr>, kCorr>(
      "Pairwise Pearson correlation matrix over the numeric columns (pandas\n"
      "`corr`): a square frame indexed and labelled by those column names.");
  b.method<corr_cov<PairStat::Cov>, kCov>(
      "Pairwise sample covariance matrix over the numeric columns (pandas `cov`).");
});

}  // namespace
}  // namespace tarvo::python
