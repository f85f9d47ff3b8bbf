// Price oscillators over a window: centre of gravity, rank correlation index
// and the detrended price oscillator.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/volume/counted.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::oscillators {
namespace {

using kernels::kNaN;

}  // namespace

namespace {

// The centre of gravity's sums over the window: S weighted 1 (newest) to n
// (oldest) and T plain, over the finite values, with the values that are not
// finite counted apart (any of them makes -S / T NaN, so the window is NaN
// while one is inside and recovers once it has left). The first window and
// every n-th after it are summed from the newest value to the oldest; the
// bars between move the window in constant time.
struct CogWalk {
  std::size_t n;
  double s = 0.0, t = 0.0;
  std::size_t bad = 0;    // values in the window that are not finite
  std::size_t steps = 0;  // since the first output or the last anchor

  double value() const { return bad != 0 || t == 0.0 ? kNaN : -s / t; }
  void direct(const double* x, std::size_t i) {
    s = 0.0;
    t = 0.0;
    bad = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const double v = x[i - k];
      const bool fin = std::isfinite(v);
      const double f = fin ? v : 0.0;
      s += static_cast<double>(k + 1) * f;
      t += f;
      bad += !fin;
    }
  }
  void move(const double* x, std::size_t i) {
    const double in = x[i], gone = x[i - n];
    const bool fin = std::isfinite(in), fgone = std::isfinite(gone);
    const double a = fin ? in : 0.0, b = fgone ? gone : 0.0;
    s = a + ((t + s) - (static_cast<double>(n) + 1.0) * b);
    t = (t - b) + a;
    bad = bad + !fin - !fgone;
  }
  void step(const double* x, std::size_t i) {
    if (++steps == n) {
      steps = 0;
      direct(x, i);
    } else {
      move(x, i);
    }
  }
  ResumeState state() const {
    ResumeState st{s, t, static_cast<double>(bad), static_cast<double>(steps)};
    st.reserve(5);
    return st;
  }
};

}  // namespace

TARVO_CLONES
std::vector<double> cog(std::span<const double> x, std::size_t n) {
  const std::size_t len = x.size();
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0 || n > len) return out;
  const double nd = static_cast<double>(n);
  CogWalk w{n};
  w.direct(x.data(), n - 1);
  out[n - 1] = w.value();
  if (volume::all_finite(x)) {
    // Every value finite: the walk without its count, the same arithmetic.
    double s = w.s, t = w.t;
    auto put = [&](std::size_t i) { out[i] = t == 0.0 ? kNaN : -s / t; };
    kernels::anchored_steps(
        n - 1, len, n,
        [&](std::size_t i) {
          const double in = x[i], gone = x[i - n];
          s = in + ((t + s) - (nd + 1.0) * gone);
          t = (t - gone) + in;
          put(i);
        },
        [&](std::size_t i) {
          s = 0.0;
          t = 0.0;
          for (std::size_t k = 0; k < n; ++k) {
            const double v = x[i - k];
            s += static_cast<double>(k + 1) * v;
            t += v;
          }
          put(i);
        });
    return out;
  }
  kernels::anchored_steps(
      n - 1, len, n,
      [&](std::size_t i) {
        w.move(x.data(), i);
        out[i] = w.value();
      },
      [&](std::size_t i) {
        w.direct(x.data(), i);
        out[i] = w.value();
      });
  return out;
}

TARVO_CLONES
std::optional<ResumeState> cog_final_state(std::span<const double> x, std::size_t n) {
  const std::size_t len = x.size();
  if (n == 0 || n > len) return std::nullopt;
  CogWalk w{n};
  // From the last anchor on, as the batch walks it.
  const std::size_t a = n - 1 + (len - n) / n * n;
  w.direct(x.data(), a);
  for (std::size_t i = a + 1; i < len; ++i) w.step(x.data(), i);
  return w.state();
}

TARVO_CLONES
ResumeResult cog_resume(std::span<const double> x, std::size_t n, std::size_t start, const ResumeState& state) {
  const std::size_t len = x.size();
  if (n == 0 || start > len || start < n || state.size() < 4) return std::nullopt;
  const double nd = static_cast<double>(n);
  auto whole = [nd](double c, bool below) {
    return c >= 0.0 && (below ? c < nd : c <= nd) && c == std::floor(c);
  };
  if (!whole(state[2], false) || !whole(state[3], true)) return std::nullopt;
  CogWalk w{n, state[0], state[1], static_cast<std::size_t>(state[2]), static_cast<std::size_t>(state[3])};
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    w.step(x.data(), i);
    out[i - start] = w.value();
  }
  return kernels::Resumed{std::move(out), w.state()};
}

TARVO_CLONES
std::vector<double> rci(std::span<const double> x, std::size_t n) {
  const std::size_t len = x.size();
  std::vector<double> out = kernels::nan_vector(len);
  if (n < 2 || n > len) return out;
  const double c = (static_cast<double>(n) + 1.0) / 2.0;
  double stt = 0.0;
  for (std::size_t k = 1; k <= n; ++k) {
    const double d = static_cast<double>(k) - c;
    stt += d * d;
  }
  std::vector<std::size_t> order(n);
  std::vector<double> rank(n);
  std::size_t nan_in = 0;  // NaN values in the window ending at j - 1
  for (std::size_t i = 0; i + 1 < n; ++i) nan_in += std::isnan(x[i]);
  for (std::size_t j = n; j <= len; ++j) {
    nan_in += std::isnan(x[j - 1]);
    if (j > n) nan_in -= std::isnan(x[j - n - 1]);
    if (nan_in != 0) continue;
    const double* w = x.data() + (j - n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Ascending by value, ties in position order: a stable order without the
    // allocation of a stable sort.
    std::sort(order.begin(), order.end(),
              [w](std::size_t a, std::size_t b) { return w[a] < w[b] || (w[a] == w[b] && a < b); });
    for (std::size_t v = 0; v < n;) {
      std::size_t l = v + 1;
      while (l < n && w[order[l]] == w[order[v]]) ++l;
      const double r = static_cast<double>(v + 1 + l) / 2.0;
      for (std::size_t q = v; q < l; ++q) rank[order[q]] = r;
      v = l;
    }
    double str = 0.0, srr = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double dt = static_cast<double>(k + 1) - c, dr = rank[k] - c;
      str += dt * dr;
      srr += dr * dr;
    }
    const double prod = stt * srr;
    if (prod > 0.0) out[j - 1] = str / std::sqrt(prod) * 100.0;
  }
  return out;
}

TARVO_CLONES
std::vector<double> dpo(std::span<const double> values, std::size_t n) {
  auto out = kernels::sma(values, n);
  const std::size_t k = n / 2;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = i > k ? values[i - k - 1] - out[i] : kNaN;
  return out;
}

TARVO_CLONES
kernels::BatchState dpo_run(std::span<const double> values, std::size_t n) {
  auto [out, state] = ma::typed_run(values, n, 0);
  const std::size_t k = n / 2;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = i > k ? values[i - k - 1] - out[i] : kNaN;
  return {std::move(out), std::move(state)};
}

TARVO_CLONES
std::optional<ResumeState> dpo_final_state(std::span<const double> values, std::size_t n) {
  return ma::typed_final_state(values, n, 0);
}

TARVO_CLONES
ResumeResult dpo_resume(std::span<const double> values, std::size_t n, std::size_t start, const ResumeState& state,
                        std::size_t origin) {
  const std::size_t k = n / 2;
  // The shifted value of a new row would be a trimmed one.
  if (origin > 0 && start <= k) return std::nullopt;
  auto r = ma::typed_resume(values, n, 0, start, state, origin);
  if (!r) return std::nullopt;
  auto& out = r->first;
  for (std::size_t j = 0; j < out.size(); ++j) {
    const std::size_t i = start + j;
    out[j] = i > k ? values[i - k - 1] - out[j] : kNaN;
  }
  return r;
}

}  // namespace tarvo::indicators::oscillators
