// The evaluator on a frame of bars whose open, high, low, close and volume
// all differ, so a kernel fed the wrong series gives other numbers.
#include "batch_engine.hpp"
#include "directive/exec.hpp"
#include "directive/exec_resume.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/candles/candles.hpp"
#include "compute/indicators/cycle/cycle.hpp"
#include "compute/indicators/cycle/mama.hpp"
#include "compute/indicators/ma/cascade.hpp"
#include "compute/indicators/ma/kama.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/ma/mavp_runs.hpp"
#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/stochastic.hpp"
#include "compute/indicators/statistic/stretches.hpp"
#include "compute/indicators/statistic/statistic.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/indicators/transform/transform.hpp"
#include "compute/indicators/trend/directional.hpp"
#include "compute/indicators/trend/macd.hpp"
#include "compute/indicators/trend/sar.hpp"
#include "compute/indicators/trend/trend.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/indicators/volume/flow.hpp"
#include "compute/indicators/volume/volume.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/window/window.hpp"
#include "directive/bind.hpp"
#include "directive/command_table.hpp"
#include "directive/parser.hpp"
#include "exec_fixture.hpp"

namespace tarvo::directive::exec {
namespace {

using oracle::CommandCall;
using oracle::exec_bare_command;
using oracle::execute;
using oracle::execute_with_state;
using oracle::prepare_call;

namespace I = tarvo::indicators;
using core::DType;
using testing::Bars;
using testing::bars;
using Line = I::Line;
// Stands on the expected side of the quantile cases. Their command texts carry at most a window
// and a fraction, as in "quantile:6,0.25@open", with no way shown of naming an interpolation, so
// the evaluator has to arrive at Linear by itself for the rows to agree.
constexpr auto kLinear = window::Interpolation::Linear;
// Plays the same part for the rank cases: "rank:5" gives a window and nothing else, so the tie
// method is fixed here, and a command that ranked ties by another method would differ from the
// direct call on windows that hold equal values.
constexpr auto kAverage = window::RankMethod::Average;

// Bit-equal values, NaN equal to NaN.
::testing::AssertionResult same_line(const Column& got, const Line& want) {
  // The alternative held by the expected line decides which column type is acceptable. get_if
  // gives null when the variant holds something else, so this one test both picks the float path
  // and yields the pointer used through the rest of it; a flag line falls through to the code
  // after the block.
  if (auto* f = std::get_if<std::vector<double>>(&want)) {
    // The type has to be settled before the column's data is unpacked, because std::get throws
    // when the variant holds another alternative. Checking first turns a wrongly typed result into
    // a failure message that names the type, and the test can go on to the next case.
    if (got.dtype() != DType::F64) return ::testing::AssertionFailure() << "dtype " << core::dtype_name(got.dtype());
    // The comparison works on the stored numbers and does not consult the column's validity on
    // this path, so a row without a result agrees with the kernel by holding NaN where the kernel
    // holds NaN.
    auto v = std::get<Column::F64>(got.data).values.view();
    // Lengths must agree before the loop, which indexes both sides by the column's size. With a
    // shorter expected line it would read past the end of that vector, and with a longer one the
    // surplus rows would go unnoticed. Two empty lines pass this check, skip the loop and count as
    // equal.
    if (v.size() != f->size()) return ::testing::AssertionFailure() << "length " << v.size() << " vs " << f->size();
    // NaN is unequal even to itself, so a row passes either by == or by being NaN on both sides;
    // NaN against a number fails. There is no tolerance: 0.1 + 0.2 does not match 0.3, and a
    // kernel reached with slightly different arguments shows up in the last digits. The one
    // looseness of == is that 0.0 and -0.0 agree. The first row that differs ends the comparison
    // and is reported with both values.
    for (size_t i = 0; i < v.size(); ++i)
      if (!(v[i] == (*f)[i] || (std::isnan(v[i]) && std::isnan((*f)[i]))))
        return ::testing::AssertionFailure() << "row " << i << ": " << v[i] << " vs " << (*f)[i];
    return ::testing::AssertionSuccess();
  }
  // A line that is not floating point must be a vector of flag bytes. std::get enforces this by
  // throwing std::bad_variant_access, so a further alternative added to the line type would need a
  // branch of its own in this function.
  const auto& b = std::get<std::vector<uint8_t>>(want);
  // As on the float path, the type check precedes the unpacking. It also keeps a column of 0.0 and
  // 1.0 from passing for flags: the numbers might look alike, but a boolean command has to return
  // a boolean column.
  if (got.dtype() != DType::Bool) return ::testing::AssertionFailure() << "dtype " << core::dtype_name(got.dtype());
  auto v = std::get<Column::Bool>(got.data).values.view();
  // A vector of bytes has no means of marking a row as missing, so a flag column that carries a
  // validity could not be equal to it whatever its bytes say. The first operand guards the second:
  // validity() is tested before it is dereferenced, and a column with none at all is accepted.
  if (got.validity() && got.validity()->present()) return ::testing::AssertionFailure() << "bool result has a validity";
  // The form of std::equal that takes both ends compares lengths as well, which is why no size
  // check stands before it. Bytes are compared as numbers, so a true row has to be stored as the
  // same byte on both sides; 1 against 2 would count as different. The message gives no row
  // number, unlike the float path.
  if (!std::equal(v.begin(), v.end(), b.begin(), b.end())) return ::testing::AssertionFailure() << "bool rows differ";
  return ::testing::AssertionSuccess();
}

// Builds by hand the flag series that the text "(close > open)" describes, so the repeat cases can
// call their kernel without going through the evaluator for the operand. The second series must be
// at least as long as the first, since the length is taken from the first alone. The comparison is
// strict and false for NaN: {3, 2, 5} against {2, 2, NaN} gives {1, 0, 0}.
std::vector<uint8_t> above(std::span<const double> a, std::span<const double> b) {
  // Bytes are used and not std::vector<bool>, which packs its elements into bits and so cannot be
  // viewed as a contiguous run of flags. An empty first series gives an empty result.
  std::vector<uint8_t> out(a.size());
  // The bool from the comparison converts to exactly 0 or 1, the form in which the flags are
  // handed to the repeat kernel.
  for (size_t i = 0; i < a.size(); ++i) out[i] = a[i] > b[i];
  return out;
}

// One expectation stated twice: as command text for the evaluators and as a kernel call that
// bypasses them. The two halves are tied together by nothing but the author of the row, so a
// change to the arguments or operands in one must be made in the other. In
// "macd.signal:5,9,4@high", for instance, 5, 9 and 4 reappear in the lambda and high becomes b.h.
struct KernelCase {
  // Written as name, optional line after a dot, arguments after a colon and operands after @.
  // Operands are positional, and a slot left empty or left off keeps its default:
  // "kdj.k:5,2,30@,,open" still reads high and low and puts open in the place of close. The same
  // string is parsed, is handed whole to the second evaluator, and labels the failure messages, so
  // it should be distinct enough to find the row by.
  std::string text;
  // Computes the expected line afresh on each call from the bars it is given. The lambdas spell
  // out their Line return type so that a kernel giving numbers and one giving flags both convert
  // to the same variant and fit this one signature.
  std::function<Line(const Bars&)> direct;
};

// Every command and line, with its defaults and with other arguments and
// operands, beside a direct call of its kernel.
std::vector<KernelCase> kernel_cases() {
  using namespace I;
  using Fit = statistic::FitRead;
  // Defaults are written out on the kernel side, so a changed default in the command table fails
  // here: "macd" must equal macd(b.c, 12, 26). Kernel parameters need not follow operand order.
  // Keltner operands run high, low, close while its kernel takes close first, so "@low,high,open"
  // becomes (b.o, b.l, b.h). A line may also read part of its operands: "aroon.d:5@open,close"
  // uses just close, the one in the low slot. Swapped operands such as low for high make an
  // exchange of two series visible. In "hv:10,4h,365", 4h must reach the kernel as 240.
  return {
      {"ma:5", [](const Bars& b) -> Line { return ma::by_type(b.c, 5, 0); }},
      {"ma:7,3@open", [](const Bars& b) -> Line { return ma::by_type(b.o, 7, 3); }},
      {"ema:5", [](const Bars& b) -> Line { return ma::ema(b.c, 5); }},
      {"ema:9@high", [](const Bars& b) -> Line { return ma::ema(b.h, 9); }},
      {"smma:5", [](const Bars& b) -> Line { return ma::smma(b.c, 5); }},
      {"smma:8@low", [](const Bars& b) -> Line { return ma::smma(b.l, 8); }},
      {"apo", [](const Bars& b) -> Line { return momentum::apo(b.c, 12, 26, 0); }},
      {"apo:5,9,1@open", [](const Bars& b) -> Line { return momentum::apo(b.o, 5, 9, 1); }},
      {"ppo", [](const Bars& b) -> Line { return momentum::ppo(b.c, 12, 26, 0); }},
      {"ppo:5,9,2@high", [](const Bars& b) -> Line { return momentum::ppo(b.h, 5, 9, 2); }},
      {"macdext", [](const Bars& b) -> Line { return trend::macdext(b.c, 12, 0, 26, 0); }},
      {"macdext:5,1,9,2@open", [](const Bars& b) -> Line { return trend::macdext(b.o, 5, 1, 9, 2); }},
      {"macdext.histogram", [](const Bars& b) -> Line { return trend::macdext_histogram(b.c, 12, 0, 26, 0, 9, 0); }},
      {"macdext.h:5,1,9,2,4,3@low",
       [](const Bars& b) -> Line { return trend::macdext_histogram(b.l, 5, 1, 9, 2, 4, 3); }},
      {"macdext.signal", [](const Bars& b) -> Line { return trend::macdext_signal(b.c, 12, 0, 26, 0, 9, 0); }},
      {"macdext.s:5,1,9,2,4,3", [](const Bars& b) -> Line { return trend::macdext_signal(b.c, 5, 1, 9, 2, 4, 3); }},
      {"macdfix", [](const Bars& b) -> Line { return trend::macd(b.c, 12, 26); }},
      {"macdfix@open", [](const Bars& b) -> Line { return trend::macd(b.o, 12, 26); }},
      {"macdfix.histogram", [](const Bars& b) -> Line { return trend::macd_histogram(b.c, 12, 26, 9); }},
      {"macdfix.h:5", [](const Bars& b) -> Line { return trend::macd_histogram(b.c, 12, 26, 5); }},
      {"macdfix.signal", [](const Bars& b) -> Line { return trend::macd_signal(b.c, 12, 26, 9); }},
      {"macdfix.signal:4@high", [](const Bars& b) -> Line { return trend::macd_signal(b.h, 12, 26, 4); }},
      {"wma:5", [](const Bars& b) -> Line { return ma::wma(b.c, 5); }},
      {"wma:8@open", [](const Bars& b) -> Line { return ma::wma(b.o, 8); }},
      {"dema:5", [](const Bars& b) -> Line { return ma::dema(b.c, 5); }},
      {"dema:3@low", [](const Bars& b) -> Line { return ma::dema(b.l, 3); }},
      {"tema:5", [](const Bars& b) -> Line { return ma::tema(b.c, 5); }},
      {"tema:4@volume", [](const Bars& b) -> Line { return ma::tema(b.v, 4); }},
      {"trima:5", [](const Bars& b) -> Line { return ma::trima(b.c, 5); }},
      {"trima:6@high", [](const Bars& b) -> Line { return ma::trima(b.h, 6); }},
      {"t3:5", [](const Bars& b) -> Line { return ma::t3(b.c, 5, 0.7); }},
      {"t3:4,0.5@open", [](const Bars& b) -> Line { return ma::t3(b.o, 4, 0.5); }},
      {"kama:10", [](const Bars& b) -> Line { return ma::kama(b.c, 10); }},
      {"kama:5@low", [](const Bars& b) -> Line { return ma::kama(b.l, 5); }},
      {"mavp:2,30@,periods", [](const Bars& b) -> Line { return ma::mavp(b.c, b.p, 2, 30, 0); }},
      {"mavp:3,20,1@open,periods", [](const Bars& b) -> Line { return ma::mavp(b.o, b.p, 3, 20, 1); }},
      {"sar", [](const Bars& b) -> Line { return trend::sar(b.h, b.l, 0.02, 0.2); }},
      {"sar:0.03,0.3@low,high", [](const Bars& b) -> Line { return trend::sar(b.l, b.h, 0.03, 0.3); }},
      {"sarext",
       [](const Bars& b) -> Line { return trend::sarext(b.h, b.l, 0, 0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2); }},
      {"sarext:0.5,0.01,0.03,0.04,0.3,0.01,0.02,0.25",
       [](const Bars& b) -> Line { return trend::sarext(b.h, b.l, 0.5, 0.01, 0.03, 0.04, 0.3, 0.01, 0.02, 0.25); }},
      {"accbands", [](const Bars& b) -> Line { return bands::accbands_middle(b.c, 20); }},
      {"accbands:10@open", [](const Bars& b) -> Line { return bands::accbands_middle(b.o, 10); }},
      {"accbands.lower", [](const Bars& b) -> Line { return bands::accbands_line(b.h, b.l, 20, false); }},
      {"accbands.l:10@low,high", [](const Bars& b) -> Line { return bands::accbands_line(b.l, b.h, 10, false); }},
      {"accbands.upper", [](const Bars& b) -> Line { return bands::accbands_line(b.h, b.l, 20, true); }},
      {"accbands.u:10@open", [](const Bars& b) -> Line { return bands::accbands_line(b.o, b.l, 10, true); }},
      {"macd", [](const Bars& b) -> Line { return trend::macd(b.c, 12, 26); }},
      {"macd:5,9@open", [](const Bars& b) -> Line { return trend::macd(b.o, 5, 9); }},
      {"macd.histogram", [](const Bars& b) -> Line { return trend::macd_histogram(b.c, 12, 26, 9); }},
      {"macd.h:5,9,4", [](const Bars& b) -> Line { return trend::macd_histogram(b.c, 5, 9, 4); }},
      {"macd.signal", [](const Bars& b) -> Line { return trend::macd_signal(b.c, 12, 26, 9); }},
      {"macd.signal:5,9,4@high", [](const Bars& b) -> Line { return trend::macd_signal(b.h, 5, 9, 4); }},
      {"boll", [](const Bars& b) -> Line { return bands::accbands_middle(b.c, 20); }},
      {"boll:10@low", [](const Bars& b) -> Line { return bands::accbands_middle(b.l, 10); }},
      {"boll.lower", [](const Bars& b) -> Line { return bands::boll_line(b.c, 20, 2.0, bands::BollRead::lower); }},
      {"boll.lower:10,1.5@open",
       [](const Bars& b) -> Line { return bands::boll_line(b.o, 10, 1.5, bands::BollRead::lower); }},
      {"boll.upper", [](const Bars& b) -> Line { return bands::boll_line(b.c, 20, 2.0, bands::BollRead::upper); }},
      {"boll.u:10,2.5", [](const Bars& b) -> Line { return bands::boll_line(b.c, 10, 2.5, bands::BollRead::upper); }},
      {"bbw", [](const Bars& b) -> Line { return bands::boll_line(b.c, 20, 2.0, bands::BollRead::width); }},
      {"bbw:10@high", [](const Bars& b) -> Line { return bands::boll_line(b.h, 10, 2.0, bands::BollRead::width); }},
      {"rsv:9", [](const Bars& b) -> Line { return oscillators::rsv(b.h, b.l, b.c, 9); }},
      {"rsv:5@low,high,open", [](const Bars& b) -> Line { return oscillators::rsv(b.l, b.h, b.o, 5); }},
      {"kdj.d", [](const Bars& b) -> Line { return oscillators::kdj_d(b.h, b.l, b.c, 9, 3, 3, 50.0); }},
      {"kdj.d:5,2,4,30", [](const Bars& b) -> Line { return oscillators::kdj_d(b.h, b.l, b.c, 5, 2, 4, 30.0); }},
      {"kdj.j", [](const Bars& b) -> Line { return oscillators::kdj_j(b.h, b.l, b.c, 9, 3, 3, 50.0); }},
      {"kdj.j:5,2,4,30@open", [](const Bars& b) -> Line { return oscillators::kdj_j(b.o, b.l, b.c, 5, 2, 4, 30.0); }},
      {"kdj.k", [](const Bars& b) -> Line { return oscillators::kdj_k(b.h, b.l, b.c, 9, 3, 50.0); }},
      {"kdj.k:5,2,30@,,open", [](const Bars& b) -> Line { return oscillators::kdj_k(b.h, b.l, b.o, 5, 2, 30.0); }},
      {"rsi:14", [](const Bars& b) -> Line { return oscillators::rsi(b.c, 14); }},
      {"rsi:5@open", [](const Bars& b) -> Line { return oscillators::rsi(b.o, 5); }},
      {"bbi", [](const Bars& b) -> Line { return ma::bbi(b.c, 3, 6, 12, 24); }},
      {"bbi:2,4,8,16@high", [](const Bars& b) -> Line { return ma::bbi(b.h, 2, 4, 8, 16); }},
      {"psy", [](const Bars& b) -> Line { return momentum::psy(b.c, 12); }},
      {"psy:5@open", [](const Bars& b) -> Line { return momentum::psy(b.o, 5); }},
      {"pvt", [](const Bars& b) -> Line { return volume::pvt(b.c, b.v); }},
      {"pvt@open,high", [](const Bars& b) -> Line { return volume::pvt(b.o, b.h); }},
      {"nvi", [](const Bars& b) -> Line { return volume::volume_index(b.c, b.v, true); }},
      {"nvi@open", [](const Bars& b) -> Line { return volume::volume_index(b.o, b.v, true); }},
      {"pvi", [](const Bars& b) -> Line { return volume::volume_index(b.c, b.v, false); }},
      {"pvi@,high", [](const Bars& b) -> Line { return volume::volume_index(b.c, b.h, false); }},
      {"dpo:10", [](const Bars& b) -> Line { return oscillators::dpo(b.c, 10); }},
      {"dpo:5@low", [](const Bars& b) -> Line { return oscillators::dpo(b.l, 5); }},
      {"cmf", [](const Bars& b) -> Line { return volume::cmf(b.h, b.l, b.c, b.v, 20); }},
      {"cmf:10@low,high,open,close", [](const Bars& b) -> Line { return volume::cmf(b.l, b.h, b.o, b.c, 10); }},
      {"chop:14", [](const Bars& b) -> Line { return volatility::chop(b.h, b.l, b.c, 14); }},
      {"chop:5@low,high", [](const Bars& b) -> Line { return volatility::chop(b.l, b.h, b.c, 5); }},
      {"kst", [](const Bars& b) -> Line { return momentum::kst(b.c); }},
      {"kst@open", [](const Bars& b) -> Line { return momentum::kst(b.o); }},
      {"emv:14", [](const Bars& b) -> Line { return volume::emv(b.h, b.l, b.v, 14); }},
      {"emv:5@low,high,close", [](const Bars& b) -> Line { return volume::emv(b.l, b.h, b.c, 5); }},
      {"mass_index", [](const Bars& b) -> Line { return volatility::mass_index(b.h, b.l, 25); }},
      {"mass_index:9@low,high", [](const Bars& b) -> Line { return volatility::mass_index(b.l, b.h, 9); }},
      {"efi", [](const Bars& b) -> Line { return volume::efi(b.c, b.v, 13); }},
      {"efi:5@open,high", [](const Bars& b) -> Line { return volume::efi(b.o, b.h, 5); }},
      {"tsi", [](const Bars& b) -> Line { return momentum::tsi(b.c, 25, 13); }},
      {"tsi:10,5@open", [](const Bars& b) -> Line { return momentum::tsi(b.o, 10, 5); }},
      {"crsi", [](const Bars& b) -> Line { return oscillators::crsi(b.c, 3, 2, 100); }},
      {"crsi:4,3,50@high", [](const Bars& b) -> Line { return oscillators::crsi(b.h, 4, 3, 50); }},
      {"bias", [](const Bars& b) -> Line { return momentum::bias(b.c, 6); }},
      {"bias:10@open", [](const Bars& b) -> Line { return momentum::bias(b.o, 10); }},
      {"dma", [](const Bars& b) -> Line { return trend::macdext(b.c, 10, 0, 50, 0); }},
      {"dma:5,20@low", [](const Bars& b) -> Line { return trend::macdext(b.l, 5, 0, 20, 0); }},
      {"dma.ama", [](const Bars& b) -> Line { return trend::macdext_signal(b.c, 10, 0, 50, 0, 10, 0); }},
      {"dma.ama:5,20,4", [](const Bars& b) -> Line { return trend::macdext_signal(b.c, 5, 0, 20, 0, 4, 0); }},
      {"vortex.minus", [](const Bars& b) -> Line { return trend::vortex(b.h, b.l, b.c, 14, false); }},
      {"vortex.m:7@low,high,open", [](const Bars& b) -> Line { return trend::vortex(b.l, b.h, b.o, 7, false); }},
      {"vortex.plus", [](const Bars& b) -> Line { return trend::vortex(b.h, b.l, b.c, 14, true); }},
      {"vortex.p:7@low,high,open", [](const Bars& b) -> Line { return trend::vortex(b.l, b.h, b.o, 7, true); }},
      {"brar.ar", [](const Bars& b) -> Line { return momentum::brar_ar(b.o, b.h, b.l, 26); }},
      {"brar.ar:10@close,high,low", [](const Bars& b) -> Line { return momentum::brar_ar(b.c, b.h, b.l, 10); }},
      {"brar.br", [](const Bars& b) -> Line { return momentum::brar_br(b.h, b.l, b.c, 26); }},
      {"brar.br:10@high,low,open", [](const Bars& b) -> Line { return momentum::brar_br(b.h, b.l, b.o, 10); }},
      {"vr", [](const Bars& b) -> Line { return volume::vr(b.c, b.v, 26); }},
      {"vr:10@open", [](const Bars& b) -> Line { return volume::vr(b.o, b.v, 10); }},
      {"coppock", [](const Bars& b) -> Line { return momentum::coppock(b.c, 10, 14, 11); }},
      {"coppock:5,8,6@high", [](const Bars& b) -> Line { return momentum::coppock(b.h, 5, 8, 6); }},
      {"relative_vigor", [](const Bars& b) -> Line { return momentum::relative_vigor(b.o, b.h, b.l, b.c, 10); }},
      {"relative_vigor:5@close,high,low,open",
       [](const Bars& b) -> Line { return momentum::relative_vigor(b.c, b.h, b.l, b.o, 5); }},
      {"relative_vigor.signal",
       [](const Bars& b) -> Line { return momentum::relative_vigor_signal(b.o, b.h, b.l, b.c, 10); }},
      {"relative_vigor.signal:4",
       [](const Bars& b) -> Line { return momentum::relative_vigor_signal(b.o, b.h, b.l, b.c, 4); }},
      {"dkx", [](const Bars& b) -> Line { return trend::dkx(b.o, b.h, b.l, b.c); }},
      {"dkx@close,high,low,open", [](const Bars& b) -> Line { return trend::dkx(b.c, b.h, b.l, b.o); }},
      {"dkx.ma", [](const Bars& b) -> Line { return trend::dkx_ma(b.o, b.h, b.l, b.c, 10); }},
      {"dkx.ma:5", [](const Bars& b) -> Line { return trend::dkx_ma(b.o, b.h, b.l, b.c, 5); }},
      {"wvad", [](const Bars& b) -> Line { return volume::wvad(b.o, b.h, b.l, b.c, b.v, 24); }},
      {"wvad:10@close,high,low,open", [](const Bars& b) -> Line { return volume::wvad(b.c, b.h, b.l, b.o, b.v, 10); }},
      {"cdp", [](const Bars& b) -> Line { return transform::cdp(b.h, b.l, b.c, 0); }},
      {"cdp@low,high", [](const Bars& b) -> Line { return transform::cdp(b.l, b.h, b.c, 0); }},
      {"cdp.ah", [](const Bars& b) -> Line { return transform::cdp(b.h, b.l, b.c, 1); }},
      {"cdp.nh", [](const Bars& b) -> Line { return transform::cdp(b.h, b.l, b.c, 2); }},
      {"cdp.nl", [](const Bars& b) -> Line { return transform::cdp(b.h, b.l, b.c, 3); }},
      {"cdp.al@,,open", [](const Bars& b) -> Line { return transform::cdp(b.h, b.l, b.o, 4); }},
      {"mike.weakr:10", [](const Bars& b) -> Line { return transform::mike(b.h, b.l, b.c, 10, 0); }},
      {"mike.midr:10", [](const Bars& b) -> Line { return transform::mike(b.h, b.l, b.c, 10, 1); }},
      {"mike.strongr:10", [](const Bars& b) -> Line { return transform::mike(b.h, b.l, b.c, 10, 2); }},
      {"mike.weaks:10", [](const Bars& b) -> Line { return transform::mike(b.h, b.l, b.c, 10, 3); }},
      {"mike.mids:10", [](const Bars& b) -> Line { return transform::mike(b.h, b.l, b.c, 10, 4); }},
      {"mike.strongs:7@low,high", [](const Bars& b) -> Line { return transform::mike(b.l, b.h, b.c, 7, 5); }},
      {"keltner", [](const Bars& b) -> Line { return ma::ema(b.c, 20); }},
      {"keltner.m:10@open", [](const Bars& b) -> Line { return ma::ema(b.o, 10); }},
      {"keltner.lower", [](const Bars& b) -> Line { return bands::keltner_band(b.c, b.h, b.l, 20, 10, 2.0, false); }},
      {"keltner.l:10,5,1.5@low,high,open",
       [](const Bars& b) -> Line { return bands::keltner_band(b.o, b.l, b.h, 10, 5, 1.5, false); }},
      {"keltner.upper", [](const Bars& b) -> Line { return bands::keltner_band(b.c, b.h, b.l, 20, 10, 2.0, true); }},
      {"keltner.u:10,5,1.5@open", [](const Bars& b) -> Line { return bands::keltner_band(b.c, b.o, b.l, 10, 5, 1.5, true); }},
      {"stoch_momentum", [](const Bars& b) -> Line { return oscillators::stoch_momentum(b.h, b.l, b.c, 10, 3); }},
      {"stoch_momentum:5,2@low,high",
       [](const Bars& b) -> Line { return oscillators::stoch_momentum(b.l, b.h, b.c, 5, 2); }},
      {"stoch_momentum.signal",
       [](const Bars& b) -> Line { return oscillators::stoch_momentum_signal(b.h, b.l, b.c, 10, 3, 3); }},
      {"stoch_momentum.signal:5,2,4",
       [](const Bars& b) -> Line { return oscillators::stoch_momentum_signal(b.h, b.l, b.c, 5, 2, 4); }},
      {"ttm_squeeze", [](const Bars& b) -> Line { return bands::ttm_squeeze_momentum(b.h, b.l, b.c, 20); }},
      {"ttm_squeeze:10@low,high", [](const Bars& b) -> Line { return bands::ttm_squeeze_momentum(b.l, b.h, b.c, 10); }},
      {"ttm_squeeze.on", [](const Bars& b) -> Line { return bands::ttm_squeeze_on(b.h, b.l, b.c, 20, 2.0, 1.5); }},
      {"ttm_squeeze.on:10,1.5,2", [](const Bars& b) -> Line { return bands::ttm_squeeze_on(b.h, b.l, b.c, 10, 1.5, 2); }},
      {"pivot_points", [](const Bars& b) -> Line { return transform::pivot_points(b.h, b.l, b.c, 0); }},
      {"pivot_points.pp@low,high", [](const Bars& b) -> Line { return transform::pivot_points(b.l, b.h, b.c, 0); }},
      {"pivot_points.r1", [](const Bars& b) -> Line { return transform::pivot_points(b.h, b.l, b.c, 1); }},
      {"pivot_points.s1", [](const Bars& b) -> Line { return transform::pivot_points(b.h, b.l, b.c, 2); }},
      {"pivot_points.r2", [](const Bars& b) -> Line { return transform::pivot_points(b.h, b.l, b.c, 3); }},
      {"pivot_points.s2", [](const Bars& b) -> Line { return transform::pivot_points(b.h, b.l, b.c, 4); }},
      {"pivot_points.r3", [](const Bars& b) -> Line { return transform::pivot_points(b.h, b.l, b.c, 5); }},
      {"pivot_points.s3@,,open", [](const Bars& b) -> Line { return transform::pivot_points(b.h, b.l, b.o, 6); }},
      {"ichimoku.tenkan", [](const Bars& b) -> Line { return trend::ichimoku(b.h, b.l, b.c, 9, 26, 52, 0); }},
      {"ichimoku.tenkan:5,10,20@low,high",
       [](const Bars& b) -> Line { return trend::ichimoku(b.l, b.h, b.c, 5, 10, 20, 0); }},
      {"ichimoku.kijun", [](const Bars& b) -> Line { return trend::ichimoku(b.h, b.l, b.c, 9, 26, 52, 1); }},
      {"ichimoku.base:5,10,20", [](const Bars& b) -> Line { return trend::ichimoku(b.h, b.l, b.c, 5, 10, 20, 1); }},
      {"ichimoku.senkou_a", [](const Bars& b) -> Line { return trend::ichimoku(b.h, b.l, b.c, 9, 26, 52, 2); }},
      {"ichimoku.span_a:5,10,20", [](const Bars& b) -> Line { return trend::ichimoku(b.h, b.l, b.c, 5, 10, 20, 2); }},
      {"ichimoku.senkou_b", [](const Bars& b) -> Line { return trend::ichimoku(b.h, b.l, b.c, 9, 26, 52, 3); }},
      {"ichimoku.span_b:5,10,20", [](const Bars& b) -> Line { return trend::ichimoku(b.h, b.l, b.c, 5, 10, 20, 3); }},
      {"ichimoku.chikou", [](const Bars& b) -> Line { return trend::ichimoku(b.h, b.l, b.c, 9, 26, 52, 4); }},
      {"ichimoku.lagging@,,open", [](const Bars& b) -> Line { return trend::ichimoku(b.h, b.l, b.o, 9, 26, 52, 4); }},
      {"wad", [](const Bars& b) -> Line { return trend::wad(b.h, b.l, b.c); }},
      {"wad@low,high,open", [](const Bars& b) -> Line { return trend::wad(b.l, b.h, b.o); }},
      {"asi", [](const Bars& b) -> Line { return trend::asi(b.o, b.h, b.l, b.c, 3.0); }},
      {"asi:5@close,high,low,open", [](const Bars& b) -> Line { return trend::asi(b.c, b.h, b.l, b.o, 5.0); }},
      {"supertrend", [](const Bars& b) -> Line { return trend::supertrend(b.h, b.l, b.c, 10, 3.0, false); }},
      {"supertrend.line:5,2@low,high",
       [](const Bars& b) -> Line { return trend::supertrend(b.l, b.h, b.c, 5, 2.0, false); }},
      {"supertrend.direction", [](const Bars& b) -> Line { return trend::supertrend(b.h, b.l, b.c, 10, 3.0, true); }},
      {"supertrend.d:5,2", [](const Bars& b) -> Line { return trend::supertrend(b.h, b.l, b.c, 5, 2.0, true); }},
      {"tr", [](const Bars& b) -> Line { return volatility::tr(b.h, b.l, b.c); }},
      {"tr@low,high,open", [](const Bars& b) -> Line { return volatility::tr(b.l, b.h, b.o); }},
      {"atr:14", [](const Bars& b) -> Line { return volatility::atr(b.h, b.l, b.c, 14); }},
      {"atr:5@low,high", [](const Bars& b) -> Line { return volatility::atr(b.l, b.h, b.c, 5); }},
      {"llv:5", [](const Bars& b) -> Line { return kernels::rolling_min(b.l, 5); }},
      {"llv:3@close", [](const Bars& b) -> Line { return kernels::rolling_min(b.c, 3); }},
      {"hhv:5", [](const Bars& b) -> Line { return statistic::hhv(b.h, 5); }},
      {"hhv:3@close", [](const Bars& b) -> Line { return statistic::hhv(b.c, 3); }},
      {"donchian:20", [](const Bars& b) -> Line { return bands::donchian(b.h, b.l, 20); }},
      {"donchian:5@low,high", [](const Bars& b) -> Line { return bands::donchian(b.l, b.h, 5); }},
      {"donchian.lower:20", [](const Bars& b) -> Line { return kernels::rolling_min(b.l, 20); }},
      {"donchian.l:5@close", [](const Bars& b) -> Line { return kernels::rolling_min(b.c, 5); }},
      {"donchian.upper:20", [](const Bars& b) -> Line { return statistic::hhv(b.h, 20); }},
      {"donchian.u:5@close", [](const Bars& b) -> Line { return statistic::hhv(b.c, 5); }},
      {"hv:20", [](const Bars& b) -> Line { return volatility::hv(b.c, 20, 1440, 252); }},
      {"hv:10,4h,365@open", [](const Bars& b) -> Line { return volatility::hv(b.o, 10, 240, 365); }},
      {"increase", [](const Bars& b) -> Line { return statistic::increase(b.c, 1, 1); }},
      {"increase:3,-1@open", [](const Bars& b) -> Line { return statistic::increase(b.o, 3, -1); }},
      {"style.bullish", [](const Bars& b) -> Line { return candles::style(false, b.o, b.c); }},
      {"cdl.bullish@close,open", [](const Bars& b) -> Line { return candles::style(false, b.c, b.o); }},
      {"style.bearish", [](const Bars& b) -> Line { return candles::style(true, b.o, b.c); }},
      {"style.bearish@high", [](const Bars& b) -> Line { return candles::style(true, b.h, b.c); }},
      {"repeat@(close > open)", [](const Bars& b) -> Line { return statistic::repeat(above(b.c, b.o), 1); }},
      {"repeat:3@(close > open)", [](const Bars& b) -> Line { return statistic::repeat(above(b.c, b.o), 3); }},
      {"change", [](const Bars& b) -> Line { return momentum::change(b.c, 2); }},
      {"change:5@open", [](const Bars& b) -> Line { return momentum::change(b.o, 5); }},
      {"mom:10", [](const Bars& b) -> Line { return momentum::mom(b.c, 10); }},
      {"mom:3@open", [](const Bars& b) -> Line { return momentum::mom(b.o, 3); }},
      {"roc:10", [](const Bars& b) -> Line { return momentum::roc(b.c, 10); }},
      {"roc:3@high", [](const Bars& b) -> Line { return momentum::roc(b.h, 3); }},
      {"rocp:10", [](const Bars& b) -> Line { return momentum::rocp(b.c, 10); }},
      {"rocp:3@low", [](const Bars& b) -> Line { return momentum::rocp(b.l, 3); }},
      {"rocr:10", [](const Bars& b) -> Line { return momentum::rocr(b.c, 10); }},
      {"rocr:3@open", [](const Bars& b) -> Line { return momentum::rocr(b.o, 3); }},
      {"rocr100:10", [](const Bars& b) -> Line { return momentum::rocr100(b.c, 10); }},
      {"rocr100:3@volume", [](const Bars& b) -> Line { return momentum::rocr100(b.v, 3); }},
      {"willr:14", [](const Bars& b) -> Line { return momentum::willr(b.h, b.l, b.c, 14); }},
      {"willr:5@low,high", [](const Bars& b) -> Line { return momentum::willr(b.l, b.h, b.c, 5); }},
      {"cmo:14", [](const Bars& b) -> Line { return oscillators::cmo(b.c, 14); }},
      {"cmo:5@open", [](const Bars& b) -> Line { return oscillators::cmo(b.o, 5); }},
      {"cci:14", [](const Bars& b) -> Line { return momentum::cci(b.h, b.l, b.c, 14); }},
      {"cci:5@low,high", [](const Bars& b) -> Line { return momentum::cci(b.l, b.h, b.c, 5); }},
      {"trix:15", [](const Bars& b) -> Line { return momentum::trix(b.c, 15); }},
      {"trix:5@open", [](const Bars& b) -> Line { return momentum::trix(b.o, 5); }},
      {"imi:14", [](const Bars& b) -> Line { return momentum::imi(b.o, b.c, 14); }},
      {"imi:5@close,open", [](const Bars& b) -> Line { return momentum::imi(b.c, b.o, 5); }},
      {"mfi:14", [](const Bars& b) -> Line { return momentum::mfi(b.h, b.l, b.c, b.v, 14); }},
      {"mfi:5@low,high,open,close", [](const Bars& b) -> Line { return momentum::mfi(b.l, b.h, b.o, b.c, 5); }},
      {"ultosc", [](const Bars& b) -> Line { return momentum::ultosc(b.h, b.l, b.c, 7, 14, 28); }},
      {"ultosc:3,6,9@low,high", [](const Bars& b) -> Line { return momentum::ultosc(b.l, b.h, b.c, 3, 6, 9); }},
      {"stoch.d", [](const Bars& b) -> Line { return oscillators::stoch_slow_d(b.h, b.l, b.c, 5, 3, 0, 3, 0); }},
      {"stoch.d:5,3,0,3", [](const Bars& b) -> Line { return oscillators::stoch_slow_d(b.h, b.l, b.c, 5, 3, 0, 3, 0); }},
      {"stoch.d:5,3,0,3,1",
       [](const Bars& b) -> Line { return oscillators::stoch_slow_d(b.h, b.l, b.c, 5, 3, 0, 3, 1); }},
      {"stoch.slowd:9,4,1,5,2@low,high",
       [](const Bars& b) -> Line { return oscillators::stoch_slow_d(b.l, b.h, b.c, 9, 4, 1, 5, 2); }},
      {"stoch.k", [](const Bars& b) -> Line { return oscillators::stoch_slow_k(b.h, b.l, b.c, 5, 3, 0); }},
      {"stoch.k:9,4,1@low,high", [](const Bars& b) -> Line { return oscillators::stoch_slow_k(b.l, b.h, b.c, 9, 4, 1); }},
      {"stochf.d", [](const Bars& b) -> Line { return oscillators::stochf_d(b.h, b.l, b.c, 5, 3, 0); }},
      {"stochf.d:9,4,1", [](const Bars& b) -> Line { return oscillators::stochf_d(b.h, b.l, b.c, 9, 4, 1); }},
      {"stochf.k", [](const Bars& b) -> Line { return oscillators::stoch_fastk(b.h, b.l, b.c, 5); }},
      {"stochf.fastk:9@,,open", [](const Bars& b) -> Line { return oscillators::stoch_fastk(b.h, b.l, b.o, 9); }},
      {"stochrsi.d", [](const Bars& b) -> Line { return oscillators::stochrsi_d(b.c, 14, 5, 3, 0); }},
      {"stochrsi.d:10,4,2,1@open", [](const Bars& b) -> Line { return oscillators::stochrsi_d(b.o, 10, 4, 2, 1); }},
      {"stochrsi.k", [](const Bars& b) -> Line { return oscillators::stochrsi_fastk(b.c, 14, 5); }},
      {"stochrsi.k:10,4@open", [](const Bars& b) -> Line { return oscillators::stochrsi_fastk(b.o, 10, 4); }},
      {"plus_dm:14", [](const Bars& b) -> Line { return trend::plus_dm(b.h, b.l, 14); }},
      {"plus_dm:5@low,high", [](const Bars& b) -> Line { return trend::plus_dm(b.l, b.h, 5); }},
      {"minus_dm:14", [](const Bars& b) -> Line { return trend::minus_dm(b.h, b.l, 14); }},
      {"minus_dm:5@low,high", [](const Bars& b) -> Line { return trend::minus_dm(b.l, b.h, 5); }},
      {"plus_di:14", [](const Bars& b) -> Line { return trend::plus_di(b.h, b.l, b.c, 14); }},
      {"plus_di:5@low,high", [](const Bars& b) -> Line { return trend::plus_di(b.l, b.h, b.c, 5); }},
      {"minus_di:14", [](const Bars& b) -> Line { return trend::minus_di(b.h, b.l, b.c, 14); }},
      {"minus_di:5@,,open", [](const Bars& b) -> Line { return trend::minus_di(b.h, b.l, b.o, 5); }},
      {"dx:14", [](const Bars& b) -> Line { return trend::dx(b.h, b.l, b.c, 14); }},
      {"dx:5@low,high", [](const Bars& b) -> Line { return trend::dx(b.l, b.h, b.c, 5); }},
      {"adx:14", [](const Bars& b) -> Line { return trend::adx(b.h, b.l, b.c, 14); }},
      {"adx:5@low,high", [](const Bars& b) -> Line { return trend::adx(b.l, b.h, b.c, 5); }},
      {"adxr:14", [](const Bars& b) -> Line { return trend::adxr(b.h, b.l, b.c, 14); }},
      {"adxr:5@low,high", [](const Bars& b) -> Line { return trend::adxr(b.l, b.h, b.c, 5); }},
      {"aroon.down:14", [](const Bars& b) -> Line { return momentum::aroon_down(b.l, 14); }},
      {"aroon.d:5@open,close", [](const Bars& b) -> Line { return momentum::aroon_down(b.c, 5); }},
      {"aroon.up:14", [](const Bars& b) -> Line { return momentum::aroon_up(b.h, 14); }},
      {"aroon.u:5@open,close", [](const Bars& b) -> Line { return momentum::aroon_up(b.o, 5); }},
      {"aroonosc:14", [](const Bars& b) -> Line { return momentum::aroonosc(b.h, b.l, 14); }},
      {"aroonosc:5@low,high", [](const Bars& b) -> Line { return momentum::aroonosc(b.l, b.h, 5); }},
      {"sum:5", [](const Bars& b) -> Line { return statistic::sum(b.c, 5); }},
      {"sum:3@open", [](const Bars& b) -> Line { return statistic::sum(b.o, 3); }},
      {"maxindex:5", [](const Bars& b) -> Line { return statistic::maxindex(b.c, 5); }},
      {"maxindex:3@open", [](const Bars& b) -> Line { return statistic::maxindex(b.o, 3); }},
      {"minindex:5", [](const Bars& b) -> Line { return statistic::minindex(b.c, 5); }},
      {"minindex:3@open", [](const Bars& b) -> Line { return statistic::minindex(b.o, 3); }},
      {"minmax.max:5", [](const Bars& b) -> Line { return statistic::hhv(b.c, 5); }},
      {"minmax.max:3@low", [](const Bars& b) -> Line { return statistic::hhv(b.l, 3); }},
      {"minmax.min:5", [](const Bars& b) -> Line { return kernels::rolling_min(b.c, 5); }},
      {"minmax.min:3@high", [](const Bars& b) -> Line { return kernels::rolling_min(b.h, 3); }},
      {"minmaxindex.max:5", [](const Bars& b) -> Line { return statistic::maxindex(b.c, 5); }},
      {"minmaxindex.max:3@low", [](const Bars& b) -> Line { return statistic::maxindex(b.l, 3); }},
      {"minmaxindex.min:5", [](const Bars& b) -> Line { return statistic::minindex(b.c, 5); }},
      {"minmaxindex.min:3@high", [](const Bars& b) -> Line { return statistic::minindex(b.h, 3); }},
      {"natr:14", [](const Bars& b) -> Line { return volatility::natr(b.h, b.l, b.c, 14); }},
      {"natr:5@low,high", [](const Bars& b) -> Line { return volatility::natr(b.l, b.h, b.c, 5); }},
      {"bop", [](const Bars& b) -> Line { return momentum::bop(b.o, b.h, b.l, b.c); }},
      {"bop@close,high,low,open", [](const Bars& b) -> Line { return momentum::bop(b.c, b.h, b.l, b.o); }},
      {"midpoint:5", [](const Bars& b) -> Line { return statistic::midpoint(b.c, 5); }},
      {"midpoint:3@open", [](const Bars& b) -> Line { return statistic::midpoint(b.o, 3); }},
      {"midprice:5", [](const Bars& b) -> Line { return statistic::midprice(b.h, b.l, 5); }},
      {"midprice:3@low,high", [](const Bars& b) -> Line { return statistic::midprice(b.l, b.h, 3); }},
      {"linearreg:14", [](const Bars& b) -> Line { return statistic::linearreg(b.c, 14); }},
      {"linearreg:5@open", [](const Bars& b) -> Line { return statistic::linearreg(b.o, 5); }},
      {"linearreg_slope:14", [](const Bars& b) -> Line { return statistic::fit_line(b.c, 14, Fit::Slope); }},
      {"linearreg_slope:5@open", [](const Bars& b) -> Line { return statistic::fit_line(b.o, 5, Fit::Slope); }},
      {"linearreg_intercept:14", [](const Bars& b) -> Line { return statistic::fit_line(b.c, 14, Fit::Intercept); }},
      {"linearreg_intercept:5@open", [](const Bars& b) -> Line { return statistic::fit_line(b.o, 5, Fit::Intercept); }},
      {"linearreg_angle:14", [](const Bars& b) -> Line { return statistic::fit_line(b.c, 14, Fit::Angle); }},
      {"linearreg_angle:5@open", [](const Bars& b) -> Line { return statistic::fit_line(b.o, 5, Fit::Angle); }},
      {"tsf:14", [](const Bars& b) -> Line { return statistic::fit_line(b.c, 14, Fit::At, true); }},
      {"tsf:5@open", [](const Bars& b) -> Line { return statistic::fit_line(b.o, 5, Fit::At, true); }},
      {"var:14", [](const Bars& b) -> Line { return statistic::rolling_var(b.c, 14); }},
      {"var:5@open", [](const Bars& b) -> Line { return statistic::rolling_var(b.o, 5); }},
      {"stddev:5", [](const Bars& b) -> Line { return statistic::stddev(b.c, 5, 1.0); }},
      {"stddev:7,2@open", [](const Bars& b) -> Line { return statistic::stddev(b.o, 7, 2.0); }},
      {"correl:20@,open", [](const Bars& b) -> Line { return statistic::correl(b.c, b.o, 20); }},
      {"correl:10@high,low", [](const Bars& b) -> Line { return statistic::correl(b.h, b.l, 10); }},
      {"beta:20@,open", [](const Bars& b) -> Line { return statistic::beta(b.c, b.o, 20); }},
      {"beta:10@high,low", [](const Bars& b) -> Line { return statistic::beta(b.h, b.l, 10); }},
      {"median:5", [](const Bars& b) -> Line { return window::median(b.c, 5, 5); }},
      {"median:4@open", [](const Bars& b) -> Line { return window::median(b.o, 4, 4); }},
      {"quantile:5", [](const Bars& b) -> Line { return window::quantile(b.c, 5, 5, 0.5, kLinear); }},
      {"quantile:6,0.25@open", [](const Bars& b) -> Line { return window::quantile(b.o, 6, 6, 0.25, kLinear); }},
      {"rank:5", [](const Bars& b) -> Line { return window::rank(b.c, 5, 5, kAverage, true, true); }},
      {"rank:4@open", [](const Bars& b) -> Line { return window::rank(b.o, 4, 4, kAverage, true, true); }},
      {"skew:5", [](const Bars& b) -> Line { return window::skew(b.c, 5, 5); }},
      {"skew:7@open", [](const Bars& b) -> Line { return window::skew(b.o, 7, 7); }},
      {"kurt:5", [](const Bars& b) -> Line { return window::kurt(b.c, 5, 5); }},
      {"kurt:7@open", [](const Bars& b) -> Line { return window::kurt(b.o, 7, 7); }},
      {"sem:5", [](const Bars& b) -> Line { return window::sem(b.c, 5, 5, 1); }},
      {"sem:7@open", [](const Bars& b) -> Line { return window::sem(b.o, 7, 7, 1); }},
      {"dev:5", [](const Bars& b) -> Line { return window::dev(b.c, 5, 5); }},
      {"dev:7@open", [](const Bars& b) -> Line { return window::dev(b.o, 7, 7); }},
      {"mode:5", [](const Bars& b) -> Line { return window::mode(b.c, 5, 5); }},
      {"mode:3@volume", [](const Bars& b) -> Line { return window::mode(b.v, 3, 3); }},
      {"vwma:5", [](const Bars& b) -> Line { return ma::vwma(b.c, b.v, 5); }},
      {"vwma:5@open,high", [](const Bars& b) -> Line { return ma::vwma(b.o, b.h, 5); }},
      {"alma:9", [](const Bars& b) -> Line { return ma::alma(b.c, 9, 0.85, 6.0); }},
      {"alma:9,0.5,3@open", [](const Bars& b) -> Line { return ma::alma(b.o, 9, 0.5, 3.0); }},
      {"hma:9", [](const Bars& b) -> Line { return ma::hma(b.c, 9); }},
      {"hma:5@open", [](const Bars& b) -> Line { return ma::hma(b.o, 5); }},
      {"swma", [](const Bars& b) -> Line { return ma::swma(b.c); }},
      {"swma@open", [](const Bars& b) -> Line { return ma::swma(b.o); }},
      {"cog:10", [](const Bars& b) -> Line { return oscillators::cog(b.c, 10); }},
      {"cog:5@open", [](const Bars& b) -> Line { return oscillators::cog(b.o, 5); }},
      {"rci:9", [](const Bars& b) -> Line { return oscillators::rci(b.c, 9); }},
      {"rci:5@open", [](const Bars& b) -> Line { return oscillators::rci(b.o, 5); }},
      {"iii", [](const Bars& b) -> Line { return volume::iii(b.h, b.l, b.c, b.v); }},
      {"iii@low,high,open,close", [](const Bars& b) -> Line { return volume::iii(b.l, b.h, b.o, b.c); }},
      {"kcw", [](const Bars& b) -> Line { return bands::kcw(b.c, b.h, b.l, 20, 10, 2.0); }},
      {"kcw:10,5,1.5@low,high,open", [](const Bars& b) -> Line { return bands::kcw(b.o, b.l, b.h, 10, 5, 1.5); }},
      {"pivothigh:3,2", [](const Bars& b) -> Line { return statistic::pivot(b.h, 3, 2, true); }},
      {"pivothigh:2,1@close", [](const Bars& b) -> Line { return statistic::pivot(b.c, 2, 1, true); }},
      {"pivotlow:3,2", [](const Bars& b) -> Line { return statistic::pivot(b.l, 3, 2, false); }},
      {"pivotlow:2,1@close", [](const Bars& b) -> Line { return statistic::pivot(b.c, 2, 1, false); }},
      {"obv", [](const Bars& b) -> Line { return volume::obv(b.c, b.v); }},
      {"obv@open,high", [](const Bars& b) -> Line { return volume::obv(b.o, b.h); }},
      {"ad", [](const Bars& b) -> Line { return volume::ad(b.h, b.l, b.c, b.v); }},
      {"ad@low,high,open,close", [](const Bars& b) -> Line { return volume::ad(b.l, b.h, b.o, b.c); }},
      {"adosc", [](const Bars& b) -> Line { return volume::adosc(b.h, b.l, b.c, b.v, 3, 10); }},
      {"adosc:2,5@low,high", [](const Bars& b) -> Line { return volume::adosc(b.l, b.h, b.c, b.v, 2, 5); }},
      {"avgprice", [](const Bars& b) -> Line { return transform::avgprice(b.o, b.h, b.l, b.c); }},
      {"avgprice@close,high,low,open", [](const Bars& b) -> Line { return transform::avgprice(b.c, b.h, b.l, b.o); }},
      {"medprice", [](const Bars& b) -> Line { return transform::medprice(b.h, b.l); }},
      {"medprice@open", [](const Bars& b) -> Line { return transform::medprice(b.o, b.l); }},
      {"typprice", [](const Bars& b) -> Line { return transform::typprice(b.h, b.l, b.c); }},
      {"typprice@,,open", [](const Bars& b) -> Line { return transform::typprice(b.h, b.l, b.o); }},
      {"wclprice", [](const Bars& b) -> Line { return transform::wclprice(b.h, b.l, b.c); }},
      {"wclprice@low,high", [](const Bars& b) -> Line { return transform::wclprice(b.l, b.h, b.c); }},
      {"ht_dcperiod", [](const Bars& b) -> Line { return cycle::ht_dcperiod(b.c); }},
      {"ht_dcperiod@open", [](const Bars& b) -> Line { return cycle::ht_dcperiod(b.o); }},
      {"ht_dcphase", [](const Bars& b) -> Line { return cycle::ht_dcphase(b.c); }},
      {"ht_dcphase@open", [](const Bars& b) -> Line { return cycle::ht_dcphase(b.o); }},
      {"ht_phasor", [](const Bars& b) -> Line { return cycle::ht_phasor_line(b.c, false); }},
      {"ht_phasor.i@open", [](const Bars& b) -> Line { return cycle::ht_phasor_line(b.o, false); }},
      {"ht_phasor.quadrature", [](const Bars& b) -> Line { return cycle::ht_phasor_line(b.c, true); }},
      {"ht_phasor.q@open", [](const Bars& b) -> Line { return cycle::ht_phasor_line(b.o, true); }},
      {"ht_sine", [](const Bars& b) -> Line { return cycle::ht_sine_line(b.c, false); }},
      {"ht_sine.sine@open", [](const Bars& b) -> Line { return cycle::ht_sine_line(b.o, false); }},
      {"ht_sine.leadsine", [](const Bars& b) -> Line { return cycle::ht_sine_line(b.c, true); }},
      {"ht_sine.lead@open", [](const Bars& b) -> Line { return cycle::ht_sine_line(b.o, true); }},
      {"ht_trendline", [](const Bars& b) -> Line { return cycle::ht_trendline(b.c); }},
      {"ht_trendline@open", [](const Bars& b) -> Line { return cycle::ht_trendline(b.o); }},
      {"ht_trendmode", [](const Bars& b) -> Line { return cycle::ht_trendmode(b.c); }},
      {"ht_trendmode@open", [](const Bars& b) -> Line { return cycle::ht_trendmode(b.o); }},
      {"mama", [](const Bars& b) -> Line { return cycle::mama_line(b.c, false, 0.5, 0.05); }},
      {"mama:0.4,0.1@open", [](const Bars& b) -> Line { return cycle::mama_line(b.o, false, 0.4, 0.1); }},
      {"mama.fama", [](const Bars& b) -> Line { return cycle::mama_line(b.c, true, 0.5, 0.05); }},
      {"mama.fama:0.4,0.1@open", [](const Bars& b) -> Line { return cycle::mama_line(b.o, true, 0.4, 0.1); }},
  };
}

// The candle patterns: each with its defaults and on swapped bars, and the
// penetration patterns with another penetration.
std::vector<KernelCase> pattern_cases() {
  // These cases are generated from the pattern table, so a pattern added there is tested with no
  // edit here. Each row yields two cases, one on the default operands and one with open and close
  // exchanged; a table of 61 patterns therefore gives 122 cases.
  std::vector<KernelCase> out;
  // The loop takes rows by reference, but the lambdas built in it capture copies of what they need
  // from a row, never the row itself, as they are called long after the loop has moved on.
  for (const auto& row : I::candles::pattern_table()) {
    // An owned string lets the prefixes and suffixes below be joined to the name with +, and the
    // finished text then holds its own characters independently of the table.
    const std::string name(row.name);
    // A pattern's function is one of two kinds that differ in signature: one takes a penetration
    // after the four prices, the other takes the prices alone. The variant tells which, and the
    // call has to match, so the two kinds need separate lambdas.
    if (const auto* w = std::get_if<I::candles::WithPenetration>(&row.pattern.func)) {
      // Copied into a local so that the lambdas can capture it by value; w points into the table
      // row and is meaningful just inside this branch.
      auto fn = w->fn;
      // The default is read from the table here and passed to the function explicitly, whereas the
      // matching text leaves the argument out. The case therefore holds if the evaluator fills in
      // this same default for the pattern when none is written.
      const double def = w->default_penetration;
      // No operands are written, so the evaluator must supply open, high, low and close in that
      // order by itself. Capturing def by value matters, since the local is gone by the time the
      // test calls the lambda.
      out.push_back({"cdl." + name, [fn, def](const Bars& b) -> Line { return fn(b.o, b.h, b.l, b.c, def); }});
      // Covers three things at once: the "style." spelling of the command, an explicit
      // penetration, and operands in another order. Exchanging open and close turns a bar that
      // opens at 10 and closes at 12 into one that opens at 12 and closes at 10, while high and
      // low keep their places. The 0.7 shows that the written argument is used as long as it
      // differs from the pattern's own default.
      out.push_back({"style." + name + ":0.7@close,high,low,open",
                     [fn](const Bars& b) -> Line { return fn(b.c, b.h, b.l, b.o, 0.7); }});
    } else {
      // The other kind of pattern. std::get throws if the row holds neither kind, so a third kind
      // added to the table would stop the test here and not be skipped in silence.
      auto fn = std::get<I::candles::Plain>(row.pattern.func).fn;
      // With no penetration to pass, the call is the four prices alone, and the text likewise
      // carries no argument after the name.
      out.push_back({"cdl." + name, [fn](const Bars& b) -> Line { return fn(b.o, b.h, b.l, b.c); }});
      // The upper-case prefix checks that the command is recognised whatever the case of its name.
      // The operands are exchanged as in the penetration branch, so a pattern that ignored the
      // written operands and read the default bars would give itself away wherever the direction
      // of a bar matters.
      out.push_back({"CDL." + name + "@close,high,low,open",
                     [fn](const Bars& b) -> Line { return fn(b.c, b.h, b.l, b.o); }});
    }
  }
  return out;
}

// Takes each case through two evaluators and compares both with the direct kernel call, then
// checks that the cases reach the whole indicator table. Parse, bind and evaluation errors use
// ASSERT, since the value is dereferenced next, and so end the whole test at the first bad text.
// Wrong rows use EXPECT, so a single run lists the commands whose numbers differ.
TEST(Execute, EveryCommandMatchesItsKernel) {
  // One set of bars serves all the cases. Its frame feeds the evaluators and its separate series
  // feed the kernels, so the two have to describe the same data: the mavp cases, for example, name
  // a column "periods" in the text and read b.p in the direct call.
  const Bars b = bars(320, 11);
  auto cases = kernel_cases();
  // The vector returned by pattern_cases() lives until the loop ends, so its elements can be moved
  // from, which spares copying the strings and the stored callables. Patterns are appended last,
  // and therefore a text that fails an ASSERT among the hand-written cases keeps them from being
  // run.
  for (auto& p : pattern_cases()) cases.push_back(std::move(p));
  // Collects command and line as the parser or binder reports them, not as the text spells them.
  // Being a set, it absorbs repeats: "ema:5" and "ema:9@high" differ in argument and operand and
  // add a single entry.
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& c : cases) {
    // The result holds either a tree or an error, so it must be tested before it is dereferenced.
    // The message carries the case text along with the parser's own words, as the line of the
    // failing macro is the same for all cases.
    auto tree = parse(c.text);
    ASSERT_TRUE(tree) << c.text << ": " << tree.error().text;
    // A command written bare ("apo") is a name until evaluation binds it.
    Command bare;
    // Gives null when the root of the tree is some other kind of node. The pointer aims into the
    // tree, or later at bare, and both last until the end of this pass of the loop.
    const auto* cmd = (*tree)->as<Command>();
    // A case text has to parse to a command or to a plain name. With any other root, such as a
    // comparison, neither this test nor the cast above would match, and cmd would still be null
    // when the coverage set reads it.
    if (auto* name = (*tree)->as<Node::Name>()) {
      // Binds the name with no line, no arguments and no operands, which is what a bare spelling
      // says. The result is used here just to learn the command and line for the coverage set; the
      // evaluation further down is given the original tree and does its own binding.
      auto bound = bind_command(name->text, std::nullopt, {}, {});
      ASSERT_TRUE(bound) << c.text << ": " << bound.error().text;
      // The bound command is moved into a variable of the loop body because bound itself ends with
      // this block. Pointing cmd at *bound would leave it dangling by the time it is read.
      bare = std::move(*bound);
      cmd = &bare;
    }
    // A command without a line is recorded under the empty string, so that it can be looked up
    // with the table's line text as it stands. The pair must match the table's spelling exactly
    // for the coverage check at the end to find it.
    seen.emplace(cmd->name, cmd->sub.value_or(""));
    // Evaluates the parsed tree against the frame, which exercises the binding of arguments and
    // the choice of columns as well as the kernel call.
    auto got = execute(b.frame, **tree);
    ASSERT_TRUE(got) << c.text << ": " << got.error().text;
    // Compares with a fresh kernel result. A mismatch points at what lies between text and kernel,
    // such as a wrong default, operands in the wrong order or the wrong line of the command,
    // because the kernel and the bars are the same on both sides.
    EXPECT_TRUE(same_line(*got, c.direct(b))) << c.text;
    // df.exec's evaluator reads the same line.
    auto live = exec_resume::evaluate_as_stands(b.frame, c.text);
    // This evaluator is handed the text and not the tree, so it reads the command for itself, and
    // a text accepted by the parse above may still be refused here. Its failure is fatal for the
    // same reason as the others: the value is dereferenced on the next step.
    ASSERT_TRUE(live) << c.text << ": " << live.error().text;
    // Compared with the kernel again and not with got, so that the two evaluators are judged
    // independently. If both were wrong in the same way, comparing them with each other would
    // pass; here both checks fail.
    EXPECT_TRUE(same_line(*live, c.direct(b))) << c.text;
  }
  // Every line of the indicator table, and so every command, is covered.
  std::set<std::string> commands;
  // Walks the table and not the cases, which is what makes a newly added line fail until a case is
  // written for it. The names are turned into std::string to form the set's key type.
  for (const auto& e : I::indicator_table()) {
    // EXPECT lets the loop continue, so all uncovered lines are listed in one run. The check goes
    // one way: a case whose command and line are absent from the table is not reported here.
    EXPECT_TRUE(seen.contains({std::string(e.command), std::string(e.line)})) << e.command << "." << e.line;
    // The table has a row for each line of a command, so several rows can share a name. The set
    // reduces them to one: macd, with its histogram and signal lines, counts as a single command.
    commands.emplace(e.command);
  }
  // Pins the number of distinct commands. The loop above cannot notice a command that has dropped
  // out of the table, as it visits just the rows that remain; this count can. It has to be updated
  // along with the table whenever a command is added or removed.
  EXPECT_EQ(commands.size(), 140u);
  // The pattern cases are generated from this same table, so a pattern lost from it would take its
  // own cases away and nothing else would fail. The fixed count is what reveals the loss, and it
  // too changes whenever a pattern is added.
  EXPECT_EQ(I::candles::pattern_table().size(), 61u);
}

}  // namespace
}  // namespace tarvo::directive::exec
