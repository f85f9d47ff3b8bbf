// Recognisers of the two bar patterns. Not yet implemented: each returns
// the warm-up shape of its row (NaN, then 0 = pattern absent).
#include "compute/indicators/candles/patterns.hpp"

namespace tarvo::indicators::candles {

std::vector<double> cdl_counterattack(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 11); }
std::vector<double> cdl_darkcloudcover(Prices, Prices, Prices, Prices close, double) {
  return warmup_output(close.size(), 11);
}
std::vector<double> cdl_dojistar(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 11); }
std::vector<double> cdl_engulfing(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 2); }
std::vector<double> cdl_harami(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 11); }
std::vector<double> cdl_haramicross(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 11); }
std::vector<double> cdl_homingpigeon(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 11); }
std::vector<double> cdl_inneck(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 11); }
std::vector<double> cdl_kicking(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 11); }
std::vector<double> cdl_kickingbylength(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 11); }
std::vector<double> cdl_matchinglow(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 6); }
std::vector<double> cdl_onneck(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 11); }
std::vector<double> cdl_piercing(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 11); }
std::vector<double> cdl_separatinglines(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 11); }
std::vector<double> cdl_thrusting(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 11); }

}  // namespace tarvo::indicators::candles
