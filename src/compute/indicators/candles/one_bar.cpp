// Recognisers of the one bar patterns. Not yet implemented: each returns
// the warm-up shape of its row (NaN, then 0 = pattern absent).
#include "compute/indicators/candles/patterns.hpp"

namespace tarvo::indicators::candles {

std::vector<double> cdl_belthold(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 10); }
std::vector<double> cdl_closingmarubozu(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 10); }
std::vector<double> cdl_doji(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 10); }
std::vector<double> cdl_dragonflydoji(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 10); }
std::vector<double> cdl_gravestonedoji(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 10); }
std::vector<double> cdl_hammer(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 11); }
std::vector<double> cdl_hangingman(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 11); }
std::vector<double> cdl_highwave(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 10); }
std::vector<double> cdl_invertedhammer(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 11); }
std::vector<double> cdl_longleggeddoji(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 10); }
std::vector<double> cdl_longline(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 10); }
std::vector<double> cdl_marubozu(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 10); }
std::vector<double> cdl_rickshawman(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 10); }
std::vector<double> cdl_shootingstar(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 11); }
std::vector<double> cdl_shortline(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 10); }
std::vector<double> cdl_spinningtop(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 10); }
std::vector<double> cdl_takuri(Prices, Prices, Prices, Prices close) { return warmup_output(close.size(), 10); }

}  // namespace tarvo::indicators::candles
