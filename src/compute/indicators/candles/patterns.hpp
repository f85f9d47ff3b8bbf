/*
 * Declares the entry points through which callers run a candlestick pattern over a whole price
 * history. Each takes open, high, low and close as separate series and returns a new vector, so
 * results of different patterns can be compared bar by bar. A function takes no state from an
 * earlier call through its arguments. The seven that need a penetration depth take it as a last
 * argument with no default, so the caller must choose it.
 */
#pragma once
// The 61 recognisers. Each returns one value per bar of `close`: NaN during
// its warm-up, then 0 where the pattern is absent and its signed strength
// where it is present.
#include "compute/indicators/candles/candles.hpp"

namespace tarvo::indicators::candles {

// From here to cdl_takuri the patterns judge a single bar. Their first value is at bar 10, or at
// bar 11 for the hammer, hanging man, inverted hammer and shooting star, which also read the bar
// before.
std::vector<double> cdl_belthold(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_closingmarubozu(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_doji(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_dragonflydoji(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_gravestonedoji(Prices open, Prices high, Prices low, Prices close);
// Gives 0 or 100 only. cdl_hangingman tests the same bar shape near the previous high instead of
// the previous low and gives 0 or -100.
std::vector<double> cdl_hammer(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_hangingman(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_highwave(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_invertedhammer(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_longleggeddoji(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_longline(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_marubozu(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_rickshawman(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_shootingstar(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_shortline(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_spinningtop(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_takuri(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_counterattack(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_darkcloudcover(Prices open, Prices high, Prices low, Prices close, double penetration);
std::vector<double> cdl_dojistar(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_engulfing(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_harami(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_haramicross(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_homingpigeon(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_inneck(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_kicking(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_kickingbylength(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_matchinglow(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_onneck(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_piercing(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_separatinglines(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_thrusting(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_2crows(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_3blackcrows(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_3inside(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_3outside(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_3starsinsouth(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_3whitesoldiers(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_abandonedbaby(Prices open, Prices high, Prices low, Prices close, double penetration);
std::vector<double> cdl_advanceblock(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_eveningdojistar(Prices open, Prices high, Prices low, Prices close, double penetration);
std::vector<double> cdl_eveningstar(Prices open, Prices high, Prices low, Prices close, double penetration);
std::vector<double> cdl_gapsidesidewhite(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_identical3crows(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_morningdojistar(Prices open, Prices high, Prices low, Prices close, double penetration);
std::vector<double> cdl_morningstar(Prices open, Prices high, Prices low, Prices close, double penetration);
std::vector<double> cdl_stalledpattern(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_sticksandwich(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_tasukigap(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_tristar(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_unique3river(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_upsidegap2crows(Prices open, Prices high, Prices low, Prices close);
// The sign follows the first three bars: three white ones undone by a black bar give 100, the
// reverse gives -100. Values start at bar 8.
std::vector<double> cdl_3linestrike(Prices open, Prices high, Prices low, Prices close);
// The sign opposes the first bar: a white one gives -100. Values start at bar 14, where the first
// of the five bars is bar 10 and has ten bars before it to average.
std::vector<double> cdl_breakaway(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_concealbabyswall(Prices open, Prices high, Prices low, Prices close);
// Gives 100 or -100 on the bar that completes a pattern and 200 or -200 on a later confirming
// close. A pattern at bar 10 can be confirmed at bars 11 ... 13, once, unless a new pattern
// replaces it first.
std::vector<double> cdl_hikkake(Prices open, Prices high, Prices low, Prices close);
// Needs two inside bars in a row, and the first of them must close near its low for 100 or near
// its high for -100. Confirmation works as in cdl_hikkake.
std::vector<double> cdl_hikkakemod(Prices open, Prices high, Prices low, Prices close);
std::vector<double> cdl_ladderbottom(Prices open, Prices high, Prices low, Prices close);
// `penetration` is a fraction of the first body. If that runs from 100 to 110 and the fraction is
// 0.5, the bodies of the third and fourth bars must have their bottoms above 105 and below 110.
std::vector<double> cdl_mathold(Prices open, Prices high, Prices low, Prices close, double penetration);
std::vector<double> cdl_risefall3methods(Prices open, Prices high, Prices low, Prices close);
// Uses no averages, so values start at bar 2, the first with two bars before it.
std::vector<double> cdl_xsidegap3methods(Prices open, Prices high, Prices low, Prices close);

}  // namespace tarvo::indicators::candles
