// Recognisers of the three bar patterns. Not yet implemented: each returns
// the warm-up shape of its row (NaN, then 0 = pattern absent).
#include "compute/indicators/candles/patterns.hpp"

namespace tarvo::indicators::candles {

std::vector<double> cdl_2crows(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 12); }
std::vector<double> cdl_3blackcrows(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 13); }
std::vector<double> cdl_3inside(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 12); }
std::vector<double> cdl_3outside(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 3); }
std::vector<double> cdl_3starsinsouth(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 12); }
std::vector<double> cdl_3whitesoldiers(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 12); }
std::vector<double> cdl_abandonedbaby(Prices, Prices, Prices, Prices close, double) {
  return warmup_output(close.size(), 12);
}
std::vector<double> cdl_advanceblock(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 12); }
std::vector<double> cdl_eveningdojistar(Prices, Prices, Prices, Prices close, double) {
  return warmup_output(close.size(), 12);
}
std::vector<double> cdl_eveningstar(Prices, Prices, Prices, Prices close, double) {
  return warmup_output(close.size(), 12);
}
std::vector<double> cdl_gapsidesidewhite(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 7); }
std::vector<double> cdl_identical3crows(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 12); }
std::vector<double> cdl_morningdojistar(Prices, Prices, Prices, Prices close, double) {
  return warmup_output(close.size(), 12);
}
std::vector<double> cdl_morningstar(Prices, Prices, Prices, Prices close, double) {
  return warmup_output(close.size(), 12);
}
std::vector<double> cdl_stalledpattern(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 12); }
std::vector<double> cdl_sticksandwich(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 7); }
std::vector<double> cdl_tasukigap(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 7); }
std::vector<double> cdl_tristar(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 12); }
std::vector<double> cdl_unique3river(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 12); }
std::vector<double> cdl_upsidegap2crows(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 12); }

}  // namespace tarvo::indicators::candles
