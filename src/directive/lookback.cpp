#include "directive/lookback.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include "compute/indicators/candles/candles.hpp"
#include "core/text.hpp"
#include "directive/bind.hpp"

namespace tarvo::directive::lookback {
namespace {

// Formulas are evaluated in 128 bits (no formula of 64-bit periods comes
// near that range) and clamped once at the end.
using Wide = unsigned __int128;
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

uint64_t clamp(Wide v) { return v > kMax ? kMax : static_cast<uint64_t>(v); }
uint64_t sat_add(uint64_t a, uint64_t b) { return clamp(Wide{a} + b); }
Wide dec(Wide v) { return v == 0 ? 0 : v - 1; }

enum class F {
  Zero, One, Three, Nineteen, TwentyFive, ThirtyTwo, FortyFour, SixtyThree,
  A0m1, A0, A1m1, A0p2, A0p5, A0p15, A0p18, A0p24, A2p1, Twice_A0m1, Thrice_A0m1, Six_A0m1, Thrice_A0,
  Twice_A0_m1, Thrice_A0_m2, A0pA1m1, A0pA1, A1pA2m2, Twice_A1_m1, A1pA2m1, MaxA0A1m1, MaxA0A1pA2m2,
  MaxA0m1A1, MaxA0A1A2, MaxA0A1A2A3, StochMom, StochMomSignal, Hma, Ma, MaA1A2, Macdext, MacdextLine,
  StochK, StochD, StochrsiD, Style,
};

// Keyed by "name" (every line of the command) or "name.sub".
const absl::flat_hash_map<std::string, F>& formulas() {
  static const auto* m = [] {
    auto* t = new absl::flat_hash_map<std::string, F>;
    auto put = [&](F f, std::initializer_list<const char*> keys) {
      for (auto k : keys) (*t)[k] = f;
    };
    put(F::Zero, {"pvt", "nvi", "pvi", "wad", "asi", "bop", "iii", "obv", "ad", "avgprice", "medprice", "typprice",
                  "wclprice", "ichimoku.chikou"});
    put(F::One, {"tr", "sar", "sarext", "cdp", "pivot_points"});
    put(F::Three, {"swma"});
    put(F::Nineteen, {"dkx"});
    put(F::TwentyFive, {"macdfix"});
    put(F::ThirtyTwo, {"ht_dcperiod", "ht_phasor", "ht_phasor.quadrature", "mama", "mama.fama"});
    put(F::FortyFour, {"kst"});
    put(F::SixtyThree, {"ht_dcphase", "ht_sine", "ht_sine.leadsine", "ht_trendline", "ht_trendmode"});
    put(F::A0m1, {"ema", "smma", "wma", "trima", "bias", "vwma", "alma", "accbands", "boll", "bbw", "rsv", "psy",
                  "dpo", "cmf", "brar.ar", "wvad", "keltner", "llv", "hhv", "donchian", "increase", "repeat",
                  "change", "willr", "cci", "imi", "stochf.k", "plus_dm", "minus_dm", "sum", "maxindex",
                  "minindex", "minmax.max", "minmax.min", "minmaxindex.max", "minmaxindex.min", "midpoint",
                  "midprice", "linearreg", "linearreg_slope", "linearreg_intercept", "linearreg_angle", "tsf",
                  "var", "stddev", "correl", "median", "quantile", "rank", "skew", "kurt", "sem", "cog", "dev",
                  "rci", "mode", "mike", "ichimoku.tenkan"});
    put(F::A0, {"kama", "rsi", "cmo", "atr", "natr", "hv", "mom", "roc", "rocp", "rocr", "rocr100", "mfi", "chop",
                "emv", "efi", "vr", "vortex.plus", "vortex.minus", "brar.br", "ttm_squeeze.on", "supertrend",
                "plus_di", "minus_di", "dx", "aroon.up", "aroon.down", "aroonosc", "beta"});
    put(F::A1m1, {"dma", "ichimoku.kijun"});
    put(F::A0p2, {"relative_vigor"});
    put(F::A0p5, {"relative_vigor.signal"});
    put(F::A0p15, {"mass_index"});
    put(F::A0p18, {"dkx.ma"});
    put(F::A0p24, {"macdfix.histogram", "macdfix.signal"});
    put(F::A2p1, {"crsi"});
    put(F::Twice_A0m1, {"dema", "ttm_squeeze"});
    put(F::Thrice_A0m1, {"tema"});
    put(F::Six_A0m1, {"t3"});
    put(F::Thrice_A0, {"kdj"});
    put(F::Twice_A0_m1, {"adx"});
    put(F::Thrice_A0_m2, {"trix", "adxr"});
    put(F::A0pA1m1, {"tsi", "coppock", "stochrsi.k"});
    put(F::A0pA1, {"pivothigh", "pivotlow"});
    put(F::A1pA2m2, {"dma.ama"});
    put(F::Twice_A1_m1, {"ichimoku.senkou_a"});
    put(F::A1pA2m1, {"ichimoku.senkou_b"});
    put(F::MaxA0A1m1, {"macd", "kcw", "adosc"});
    put(F::MaxA0A1pA2m2, {"macd.histogram", "macd.signal"});
    put(F::MaxA0m1A1, {"keltner.lower", "keltner.upper"});
    put(F::MaxA0A1A2, {"ultosc"});
    put(F::MaxA0A1A2A3, {"bbi"});
    put(F::StochMom, {"stoch_momentum"});
    put(F::StochMomSignal, {"stoch_momentum.signal"});
    put(F::Hma, {"hma"});
    put(F::Ma, {"ma"});
    put(F::MaA1A2, {"apo", "ppo", "mavp"});
    put(F::Macdext, {"macdext"});
    put(F::MacdextLine, {"macdext.histogram", "macdext.signal"});
    put(F::StochK, {"stoch.k", "stochf.d"});
    put(F::StochD, {"stoch.d"});
    put(F::StochrsiD, {"stochrsi.d"});
    put(F::Style, {"style"});
    return t;
  }();
  return *m;
}

// The argument as its variant and value, for the internal error.
std::string debug_form(std::span<const ArgValue> args, size_t pos) {
  if (pos >= args.size()) return fmt::format("no argument at position {}", pos);
  const ArgValue& v = args[pos];
  switch (v.index()) {
    case 0: return fmt::format("Usize({})", std::get<uint64_t>(v));
    case 1: return fmt::format("I64({})", std::get<int64_t>(v));
    case 2: return fmt::format("F64({})", text::format_f64(std::get<double>(v)));
    default: return fmt::format("Str({})", text::quote_debug(std::get<std::string>(v)));
  }
}

// Round half away from zero of sqrt(x) in double precision.
Wide round_sqrt(uint64_t x) { return static_cast<Wide>(std::round(std::sqrt(static_cast<double>(x)))); }

}  // namespace

uint64_t ma_lookback(uint64_t n, uint64_t matype) {
  Wide m1 = dec(n);
  switch (matype) {
    case 3: return clamp(2 * m1);
    case 4: return clamp(3 * m1);
    case 6: return n;
    case 7: return 32;
    case 8: return clamp(6 * m1);
    default: return clamp(m1);
  }
}

Result<uint64_t> arg(std::span<const ArgValue> args, size_t pos) {
  if (pos < args.size())
    if (auto* v = std::get_if<uint64_t>(&args[pos])) return *v;
  return std::unexpected(internal_error(fmt::format("argument is not a usize: {}", debug_form(args, pos))));
}

Result<uint64_t> own_lookback(std::string_view name, std::optional<std::string_view> sub,
                              std::span<const ArgValue> args) {
  const auto& m = formulas();
  auto it = m.end();
  if (sub) it = m.find(fmt::format("{}.{}", name, *sub));
  if (it == m.end()) it = m.find(std::string(name));
  if (it == m.end())
    return std::unexpected(internal_error("every bound command has a lookback arm"));
  F f = it->second;

  if (f == F::Style) {
    if (!sub) return 0;
    auto p = indicators::candles::candle_pattern(*sub);
    return p ? p->lookback : 0;
  }
  // Read the periods the formula needs; a bound command always has them.
  size_t need = 0;
  switch (f) {
    case F::Zero: case F::One: case F::Three: case F::Nineteen: case F::TwentyFive: case F::ThirtyTwo:
    case F::FortyFour: case F::SixtyThree: need = 0; break;
    case F::A0m1: case F::A0: case F::A0p2: case F::A0p5: case F::A0p15: case F::A0p18: case F::A0p24:
    case F::Twice_A0m1: case F::Thrice_A0m1: case F::Six_A0m1: case F::Thrice_A0: case F::Twice_A0_m1:
    case F::Thrice_A0_m2: case F::Hma: need = 1; break;
    case F::A1m1: case F::A0pA1m1: case F::A0pA1: case F::Twice_A1_m1: case F::MaxA0A1m1: case F::MaxA0m1A1:
    case F::Ma: need = 2; break;
    case F::A2p1: case F::A1pA2m2: case F::A1pA2m1: case F::MaxA0A1pA2m2: case F::MaxA0A1A2: case F::StochMom:
    case F::StochMomSignal: case F::MaA1A2: case F::StochK: need = 3; break;
    case F::MaxA0A1A2A3: case F::Macdext: case F::StochrsiD: need = 4; break;
    case F::StochD: need = 5; break;
    case F::MacdextLine: need = 6; break;
    case F::Style: break;
  }
  Wide a[6] = {};
  for (size_t i = 0; i < need; ++i) {
    // Only the positions a formula names are periods; a formula that skips
    // a position never reads it.
    bool unused = (i == 0 && (f == F::A1m1 || f == F::A2p1 || f == F::A1pA2m2 || f == F::Twice_A1_m1 ||
                              f == F::MaA1A2)) ||
                  (i == 1 && f == F::A2p1);
    if (unused) continue;
    auto v = arg(args, i);
    if (!v) return std::unexpected(std::move(v.error()));
    a[i] = *v;
  }
  auto ma = [](Wide n, Wide t) { return Wide{ma_lookback(static_cast<uint64_t>(n), static_cast<uint64_t>(t))}; };
  Wide r = 0;
  switch (f) {
    case F::Zero: r = 0; break;
    case F::One: r = 1; break;
    case F::Three: r = 3; break;
    case F::Nineteen: r = 19; break;
    case F::TwentyFive: r = 25; break;
    case F::ThirtyTwo: r = 32; break;
    case F::FortyFour: r = 44; break;
    case F::SixtyThree: r = 63; break;
    case F::A0m1: r = dec(a[0]); break;
    case F::A0: r = a[0]; break;
    case F::A1m1: r = dec(a[1]); break;
    case F::A0p2: r = a[0] + 2; break;
    case F::A0p5: r = a[0] + 5; break;
    case F::A0p15: r = a[0] + 15; break;
    case F::A0p18: r = a[0] + 18; break;
    case F::A0p24: r = a[0] + 24; break;
    case F::A2p1: r = a[2] + 1; break;
    case F::Twice_A0m1: r = 2 * dec(a[0]); break;
    case F::Thrice_A0m1: r = 3 * dec(a[0]); break;
    case F::Six_A0m1: r = 6 * dec(a[0]); break;
    case F::Thrice_A0: r = 3 * a[0]; break;
    case F::Twice_A0_m1: r = dec(2 * a[0]); break;
    case F::Thrice_A0_m2: r = dec(dec(3 * a[0])); break;
    case F::A0pA1m1: r = dec(a[0] + a[1]); break;
    case F::A0pA1: r = a[0] + a[1]; break;
    case F::A1pA2m2: r = dec(dec(a[1] + a[2])); break;
    case F::Twice_A1_m1: r = dec(2 * a[1]); break;
    case F::A1pA2m1: r = dec(a[1] + a[2]); break;
    case F::MaxA0A1m1: r = dec(std::max(a[0], a[1])); break;
    case F::MaxA0A1pA2m2: r = dec(dec(std::max(a[0], a[1]) + a[2])); break;
    case F::MaxA0m1A1: r = std::max(dec(a[0]), a[1]); break;
    case F::MaxA0A1A2: r = std::max({a[0], a[1], a[2]}); break;
    case F::MaxA0A1A2A3: r = std::max({a[0], a[1], a[2], a[3]}); break;
    case F::StochMom: r = dec(a[0]) + 2 * dec(a[1]); break;
    case F::StochMomSignal: r = dec(a[0]) + 2 * dec(a[1]) + dec(a[2]); break;
    case F::Hma: r = dec(a[0]) + dec(round_sqrt(static_cast<uint64_t>(a[0]))); break;
    case F::Ma: r = ma(a[0], a[1]); break;
    case F::MaA1A2: r = ma(a[1], a[2]); break;
    case F::Macdext: r = std::max(ma(a[0], a[1]), ma(a[2], a[3])); break;
    case F::MacdextLine: r = std::max(ma(a[0], a[1]), ma(a[2], a[3])) + ma(a[4], a[5]); break;
    case F::StochK: r = dec(a[0]) + ma(a[1], a[2]); break;
    case F::StochD: r = dec(a[0]) + ma(a[1], a[2]) + ma(a[3], a[4]); break;
    case F::StochrsiD: r = dec(a[0] + a[1]) + ma(a[2], a[3]); break;
    case F::Style: break;
  }
  return clamp(r);
}

Result<uint64_t> lookback(const Node& node) {
  if (node.as<Node::Number>()) return 0;
  if (auto* u = node.as<Node::Unary>()) return lookback(*u->operand);
  if (auto* b = node.as<Node::Binary>()) {
    auto l = lookback(*b->left);
    if (!l) return l;
    auto r = lookback(*b->right);
    if (!r) return r;
    return std::max(*l, *r);
  }
  if (auto* n = node.as<Node::Name>()) {
    // A bare command name counts as that command with its defaults; any
    // other name (a column, or a command that cannot stand bare) counts 0.
    auto c = bind_command(n->text, std::nullopt, {}, {});
    if (!c) return 0;
    std::optional<std::string_view> sub;
    if (c->sub) sub = *c->sub;
    return own_lookback(c->name, sub, c->args);
  }
  const auto& c = std::get<Command>(node.v);
  std::optional<std::string_view> sub;
  if (c.sub) sub = *c.sub;
  auto own = own_lookback(c.name, sub, c.args);
  if (!own) return own;
  uint64_t deepest = 0;
  for (const auto& s : c.series) {
    auto l = lookback(s);
    if (!l) return l;
    deepest = std::max(deepest, *l);
  }
  return sat_add(*own, deepest);
}

}  // namespace tarvo::directive::lookback
