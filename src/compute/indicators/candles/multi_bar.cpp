// Recognisers of the multi bar patterns. Not yet implemented: each returns
// the warm-up shape of its row (NaN, then 0 = pattern absent).
#include "compute/indicators/candles/patterns.hpp"

namespace tarvo::indicators::candles {

std::vector<double> cdl_3linestrike(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 8); }
std::vector<double> cdl_breakaway(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 14); }
std::vector<double> cdl_concealbabyswall(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 13); }
std::vector<double> cdl_hikkake(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 5); }
std::vector<double> cdl_hikkakemod(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 10); }
std::vector<double> cdl_ladderbottom(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 14); }
std::vector<double> cdl_mathold(Prices, Prices, Prices, Prices close, double) {
  return warmup_output(close.size(), 14);
}
std::vector<double> cdl_risefall3methods(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 14); }
std::vector<double> cdl_xsidegap3methods(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 2); }

}  // namespace tarvo::indicators::candles
