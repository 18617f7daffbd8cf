/*
 * Judges whether the market still supports an open trade and recommends holding, reducing or
 * closing it. One `Detection` carries the scenario, the market, the last close and a growing list
 * of signals through two stages. `structure_checks` runs first and can settle the matter alone;
 * otherwise `confirmation_checks` adds softer signals to the same list. Repeated names are then
 * dropped, and the number left is compared with `minimum_opposite_signals` to choose the
 * recommendation.
 */
#include "management/invalidation_detection.hpp"

#include <algorithm>
#include <optional>

#include "management/constants.hpp"
#include "management/pivots.hpp"
#include "platform/ascii.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::management {

namespace {

struct Detection {
  const TradeScenario& scenario;
  const TypedMarket& market;
  bool buy;
  double close;
  std::vector<std::string> signals;

  // The comparison is strict and an absent level is never crossed. With a level of 100, a buy
  // needs a close below it, such as 99.9, and a sell one above it, such as 100.1; a close of
  // exactly 100 crosses for neither.
  bool crossed(const std::optional<double>& level) const {
    if (!level) return false;
    return buy ? close < *level : close > *level;
  }
  bool flag(std::initializer_list<std::string_view> names) const { return market.flag(names); }
  bool trend_against(const std::string& trend) const {
    return buy ? (trend == "BEARISH" || trend == "SELL") : (trend == "BULLISH" || trend == "BUY");
  }
};

// Checks 1 to 5: levels and structure breaks, each of which can end detection at once.
std::optional<std::string> structure_checks(Detection& d, const InvalidationOptions& options) {
  // The order decides the reason: the first break whose option is on returns at once, and the
  // later checks add no signal. With the option off, the break stays in the list and counts
  // towards the minimum like a softer signal.
  const TradeScenario& s = d.scenario;
  if (d.crossed(s.invalidation_level())) {
    d.signals.push_back("INVALIDATION_LEVEL_BROKEN");
    if (options.close_on_invalidation_level) return "INVALIDATION_LEVEL_BROKEN";
  }
  if (d.crossed(s.protected_structure_level())) {
    d.signals.push_back("PROTECTED_STRUCTURE_BROKEN");
    if (options.close_on_structure_break) return "STRUCTURE_INVALIDATED";
  }
  if (d.crossed(d.buy ? s.support_level() : s.resistance_level())) {
    d.signals.push_back(d.buy ? "STRUCTURAL_SUPPORT_BROKEN" : "STRUCTURAL_RESISTANCE_BROKEN");
    if (options.close_on_structure_break) return "STRUCTURE_INVALIDATED";
  }
  // A buy is held against the block's first price and a sell against its second. For a block of
  // (100, 102), a buy needs a close under 100 and a sell one over 102.
  if (const auto block = s.order_block(); block && d.crossed(d.buy ? block->first : block->second)) {
    d.signals.push_back("ENTRY_ORDER_BLOCK_BROKEN");
    if (options.close_on_structure_break) return "STRUCTURE_INVALIDATED";
  }
  const std::string side_word = d.buy ? "bearish" : "bullish";
  // The joined names are temporaries seen through `string_view`; they live until this condition
  // has been evaluated, so the list must not be kept beyond it.
  if (d.flag({"opposite_bos_confirmed", side_word + "_bos_confirmed", "bos_" + side_word + "_confirmed"})) {
    d.signals.push_back("OPPOSITE_BOS");
    if (options.close_on_structure_break) return "OPPOSITE_BOS";
  }
  return std::nullopt;
}

// Checks 6 to 15: the softer signals, which only count.
void confirmation_checks(Detection& d, std::span<const market::Candle> working) {
  const std::string side_word = d.buy ? "bearish" : "bullish";
  if (d.flag({"opposite_choch_confirmed", side_word + "_choch_confirmed", "choch_" + side_word + "_confirmed"}))
    d.signals.push_back("OPPOSITE_CHOCH");
  const auto pivots = find_confirmed_pivots(working);
  const auto highs = pivots_of_kind(pivots, "HIGH");
  const auto lows = pivots_of_kind(pivots, "LOW");
  // Compares just the last two pivots of the kind, and equal prices give no signal. Highs of 110
  // then 108 count against a buy as LOWER_HIGH; 108 then 110 count against a sell as HIGHER_HIGH.
  if (highs.size() >= 2) {
    const double last = highs.back().price, previous = highs[highs.size() - 2].price;
    if (d.buy && last < previous) d.signals.push_back("LOWER_HIGH");
    if (!d.buy && last > previous) d.signals.push_back("HIGHER_HIGH");
  }
  if (lows.size() >= 2) {
    const double last = lows.back().price, previous = lows[lows.size() - 2].price;
    if (d.buy && last < previous) d.signals.push_back("LOWER_LOW");
    if (!d.buy && last > previous) d.signals.push_back("HIGHER_LOW");
  }
  if (d.flag({"opposite_engulfing_confirmed"}) || internal::_opposite_engulfing(d.scenario.direction(), working))
    d.signals.push_back("OPPOSITE_ENGULFING");
  // Three steps between closes need four candles, and all three must go against the trade. For a
  // buy, closes of 10, 9, 8, 7 qualify; 10, 9, 9, 8 do not, because an equal close breaks the run.
  if (working.size() >= 4) {
    bool against = true;
    for (std::size_t i = working.size() - 3; i < working.size(); ++i) {
      const double before = working[i - 1].close(), now = working[i].close();
      against = against && (d.buy ? now < before : now > before);
    }
    if (against) d.signals.push_back("MOMENTUM_LOSS");
  }
  // Shares its name with the candle run above. When both hold, the name is pushed twice and
  // `distinct_in_order` later makes it count once.
  if (d.flag({"opposite_momentum_confirmed", "momentum_reversal_confirmed"})) d.signals.push_back("MOMENTUM_LOSS");
  if (d.flag({"ema_reversal_confirmed", "opposite_ema_confirmed"})) d.signals.push_back("EMA_REVERSAL");
  if (d.flag({"rsi_divergence_confirmed", "opposite_divergence_confirmed"})) d.signals.push_back("RSI_DIVERGENCE");
  if (d.flag({"opposite_zone_rejection_confirmed", "violent_rejection_confirmed"}))
    d.signals.push_back("KEY_ZONE_REJECTION");
  if (d.flag({"opposite_volume_confirmed", "abnormal_opposite_volume"})) d.signals.push_back("OPPOSITE_VOLUME");
  // Both timeframes must be against the trade; one alone adds nothing.
  if (d.trend_against(d.market.trend("M5")) && d.trend_against(d.market.trend("M15")))
    d.signals.push_back("M5_M15_REVERSAL");
}

}  // namespace

// Compares the bodies of the last two candles and ignores their wicks; touching edges are enough.
// Against a buy, a candle from 10 up to 12 followed by one from 12.5 down to 9.5 qualifies, since
// 12.5 >= 12 and 9.5 <= 10. Any direction other than BUY, in whatever letter case, is treated as a
// sell.
bool internal::_opposite_engulfing(const std::string& direction, std::span<const market::Candle> candles) {
  if (candles.size() < 2) return false;
  const market::Candle& previous = candles[candles.size() - 2];
  const market::Candle& last = candles.back();
  if (platform::ascii_upper(direction) == "BUY")
    return previous.close() > previous.open() && last.close() < last.open() && last.open() >= previous.close() &&
           last.close() <= previous.open();
  return previous.close() < previous.open() && last.close() > last.open() && last.open() <= previous.close() &&
         last.close() >= previous.open();
}

InvalidationResult internal::_strong_result(const std::string& reason, const std::vector<std::string>& signals,
                                  platform::UtcTime detected_at) {
  std::vector<std::string> distinct = distinct_in_order(signals);
  // Taken before the list is moved into the result. The floor of 1 keeps a closing result from
  // reporting zero signals when the caller passes an empty list.
  const int count = std::max(1, static_cast<int>(distinct.size()));
  return InvalidationResult(true, std::string(SEVERITY_HIGH), reason, count, std::string(ACTION_CLOSE),
                            std::move(distinct), detected_at);
}

InvalidationResult detect_trade_invalidation(const TradeScenario& scenario, const ManagementMarket& market,
                                             const platform::Clock& clock, const InvalidationOptions& options) {
  return detect_trade_invalidation(scenario, TypedMarket::parse(market, clock), clock, options);
}

InvalidationResult detect_trade_invalidation(const TradeScenario& scenario, const TypedMarket& market,
                                             const platform::Clock& clock,
                                             const InvalidationOptions& options) {
  // A minimum of 0 would make a trade with no signal at all equal the threshold below and be
  // reduced.
  if (options.minimum_opposite_signals < 1)
    throw platform::ValidationError("minimum_opposite_signals doit etre positif");
  const platform::UtcTime now = clock.utc_now();
  const auto entry_candles = market.candles(scenario.entry_timeframe());
  const auto structure_candles = market.candles(scenario.structure_timeframe());
  // Missing data is no evidence against the trade, so the answer is to hold. Past this point at
  // least one list has candles, which `working.back()` relies on.
  if (entry_candles.empty() && structure_candles.empty())
    return InvalidationResult(false, std::string(SEVERITY_LOW), "MARKET_DATA_UNAVAILABLE_HARD_SL_RETAINED", 0,
                              std::string(ACTION_HOLD), {}, now);
  // The structure timeframe is preferred, and entry candles stand in when it has none. The same
  // choice supplies the close tested against the levels and the candles for pivots, engulfing and
  // momentum.
  const auto working = structure_candles.empty() ? entry_candles : structure_candles;
  Detection detection{scenario, market, scenario.is_buy(), working.back().close(), {}};
  if (const auto reason = structure_checks(detection, options)) return internal::_strong_result(*reason, detection.signals, now);
  confirmation_checks(detection, working);

  std::vector<std::string> signals = distinct_in_order(detection.signals);
  const int count = static_cast<int>(signals.size());
  // With a minimum of 2, no signal or one holds, exactly two reduce, and three or more close.
  // Breaks that did not end detection earlier are included in the count.
  if (count < options.minimum_opposite_signals)
    return InvalidationResult(false, std::string(SEVERITY_LOW),
                              count == 0 ? "NO_CONFIRMED_INVALIDATION" : "SINGLE_OPPOSITE_SIGNAL", count,
                              std::string(ACTION_HOLD), std::move(signals), now);
  if (count == options.minimum_opposite_signals)
    return InvalidationResult(true, std::string(SEVERITY_MEDIUM), "MULTIPLE_OPPOSITE_SIGNALS", count,
                              std::string(ACTION_REDUCE), std::move(signals), now);
  return InvalidationResult(true, std::string(SEVERITY_HIGH), "MULTIPLE_OPPOSITE_SIGNALS", count,
                            std::string(ACTION_CLOSE), std::move(signals), now);
}

}  // namespace kelvoran_trading::management
