/*
 * Turns a market's bars into a trading plan through gates run in a fixed order, where the first
 * gate that fails ends the evaluation with a waiting plan. The M15 break picks the side, and the
 * later tests are mirrored by that side through extreme_of and beyond. The score climbs 0, 34, 67,
 * 100 as gates pass and the reasons grow with it, so a refusal still shows what was confirmed.
 * Each length check comes before the reads that rely on it, so the order of the steps matters.
 */
#include "market/systematic_strategy.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "market/analysis.hpp"
#include "market/indicators.hpp"
#include "platform/format.hpp"

namespace kelvoran_trading::market {

// Values follow the field order of StrategyProfile. XAUUSD thus buys with an RSI of 52 to 75,
// sells with 20 to 48, puts its second target at 2.0 times the risk and looks back 20 bars.
// Swapping two double fields of the struct would still compile and silently change the rules.
const std::map<std::string, StrategyProfile, std::less<>> PROFILES = {
    {"XAUUSD", {52.0, 75.0, 20.0, 48.0, 2.0, 20}},
    {"VOLATILITY75", {55.0, 78.0, 18.0, 45.0, 2.2, 20}},
    {"SYNTHETIC", {50.0, 78.0, 22.0, 50.0, 2.0, 20}},
};

namespace {

constexpr int M15_REQUIRED = 30;
// Must stay at least EMA_PERIOD and INVALIDATION_BARS and above STRATEGY_RSI_PERIOD: evaluate
// dereferences both indicators and takes the last 10 M5 bars with no further check.
constexpr int M5_REQUIRED = 60;
constexpr int M1_REQUIRED = 3;
constexpr int HIGHER_TIMEFRAME_REQUIRED = 30;
constexpr int STRATEGY_RSI_PERIOD = 14;
constexpr int EMA_PERIOD = 50;
constexpr std::size_t INVALIDATION_BARS = 10;
constexpr int WAITING_CEILING = 84;

std::string history_reason(std::string_view timeframe_code, std::size_t count, int required) {
  return "Historique " + std::string(timeframe_code) + " incomplet : " + std::to_string(count) + "/" +
         std::to_string(required) + " bougies valides";
}

// Highest high (buy) or lowest low (sell) of a non-empty block, the first value winning ties.
double extreme_of(std::span<const Candle> block, Signal side) {
  double result = side == Signal::BUY ? block.front().high() : block.front().low();
  for (const Candle& bar : block.subspan(1)) {
    if (side == Signal::BUY) {
      if (bar.high() > result) result = bar.high();
    } else if (bar.low() < result) {
      result = bar.low();
    }
  }
  return result;
}

// Strict on both sides: a price equal to the level is not a break.
bool beyond(double price, double level, Signal side) {
  return side == Signal::BUY ? price > level : price < level;
}

// The lookup result is dereferenced unchecked, so the key must exist in PROFILES; _profile passes
// only literals that do.
const StrategyProfile& profile_named(std::string_view key) { return PROFILES.find(key)->second; }

// D1, H4 and H1 whose swing trend agrees with the side. A series of at least 30 bars always passes
// the structure analysis' own checks, so its trend is read directly.
std::string aligned_bonus(const MarketMap& market, Signal side) {
  static constexpr std::array<std::string_view, 3> HIGHER = {timeframe::D1, timeframe::H4, timeframe::H1};
  const Trend wanted = side == Signal::BUY ? Trend::BULLISH : Trend::BEARISH;
  std::string list;
  int count = 0;
  for (const std::string_view code : HIGHER) {
    const auto bars = bars_of(market, code);
    // A short series is skipped without a reason, because these timeframes never block a plan.
    if (bars.size() < static_cast<std::size_t>(HIGHER_TIMEFRAME_REQUIRED)) continue;
    if (internal::_swing_trend(bars) != wanted) continue;
    if (count > 0) list += ", ";
    list += code;
    ++count;
  }
  // The empty text tells evaluate to add no reason. With D1 and H4 aligned, the count is 2 and the
  // list reads "D1, H4".
  if (count == 0) return {};
  return std::to_string(count) + " unite(s) superieure(s) alignee(s) (" + list + ") - bonus";
}

}  // namespace

std::vector<double> ema(std::span<const double> values, int period) {
  std::vector<double> result;
  // The guard keeps the unsigned subtraction from wrapping into a huge reservation. Five values
  // with a period of 3 reserve 3 outputs.
  if (period > 0 && values.size() >= static_cast<std::size_t>(period))
    result.reserve(values.size() - static_cast<std::size_t>(period) + 1);
  indicators::ema_pass(
      values.size(), period, [values](std::size_t i) { return values[i]; },
      [&result](double value) { result.push_back(value); });
  return result;
}

std::vector<double> rsi(std::span<const double> values, int period) {
  std::vector<double> result;
  // Strictly greater, unlike in ema, because 14 price changes need 15 values: 15 values with a
  // period of 14 give one output.
  if (period > 0 && values.size() > static_cast<std::size_t>(period))
    result.reserve(values.size() - static_cast<std::size_t>(period));
  indicators::rsi_pass(
      values.size(), period, [values](std::size_t i) { return values[i]; },
      [&result](double value) { result.push_back(value); });
  return result;
}

const StrategyProfile& internal::_profile(std::string_view symbol) {
  std::string normalised;
  normalised.reserve(symbol.size());
  for (const char c : symbol) {
    if (c == ' ' || c == '/') continue;
    normalised += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // Tested before the families, since this key also contains "VOLATILITY" and would otherwise get
  // the broader profile. "Volatility 75" stops here, while "Volatility 100" falls through to
  // SYNTHETIC.
  if (normalised.find("VOLATILITY75") != std::string::npos) return profile_named("VOLATILITY75");
  for (const char* family : {"VOLATILITY", "BOOM", "CRASH", "STEP", "JUMP"})
    if (normalised.find(family) != std::string::npos) return profile_named("SYNTHETIC");
  return profile_named("XAUUSD");
}

bool internal::_bos(std::span<const Candle> candles, Signal side, int lookback, int freshness) {
  const std::size_t count = candles.size();
  if (lookback <= 0 || count <= static_cast<std::size_t>(lookback)) return false;
  const auto width = static_cast<std::size_t>(lookback);
  const auto recent = static_cast<std::size_t>(std::max(1, freshness));
  // Starts at the oldest fresh bar that has a full window before it. With 30 bars, a lookback of
  // 20 and a freshness of 3, positions 27 to 29 are tested, the first against bars 7 to 26.
  const std::size_t first = std::max(width, count > recent ? count - recent : 0);
  const double last_close = candles.back().close();
  for (std::size_t position = first; position < count; ++position) {
    // The window ends just before the tested bar, so a bar is never measured against its own
    // extreme. The last close must clear this same level, so a break since given back does not
    // count.
    const double level = extreme_of(candles.subspan(position - width, width), side);
    if (beyond(candles[position].close(), level, side) && beyond(last_close, level, side)) return true;
  }
  return false;
}

StrategyPlan internal::_waiting(int score, std::vector<std::string> reasons) {
  StrategyPlan plan;
  plan.signal = Signal::NO_TRADE;
  // A full score of 100 can arrive here when the risk is zero; it leaves as 84, one below
  // EXECUTABLE_CONFIDENCE.
  plan.confidence = std::clamp(score, 0, WAITING_CEILING);
  plan.reasons = std::move(reasons);
  return plan;
}

StrategyPlan evaluate(std::string_view symbol, const MarketMap& market) {
  const auto m15 = bars_of(market, timeframe::M15);
  if (m15.size() < static_cast<std::size_t>(M15_REQUIRED))
    return internal::_waiting(0, {history_reason(timeframe::M15, m15.size(), M15_REQUIRED)});

  const StrategyProfile& profile = internal::_profile(symbol);
  const bool buy_break = internal::_bos(m15, Signal::BUY, profile.bos_lookback, 3);
  const bool sell_break = internal::_bos(m15, Signal::SELL, profile.bos_lookback, 3);
  // Equal flags mean that neither side broke, or both did, so there is no single direction to
  // follow.
  if (buy_break == sell_break) return internal::_waiting(0, {"BOS M15 absent"});
  const Signal side = buy_break ? Signal::BUY : Signal::SELL;
  std::vector<std::string> reasons;
  reasons.reserve(6);
  reasons.push_back("BOS M15 " + std::string(to_text(side)) + " confirme");
  int score = 34;

  const auto m5 = bars_of(market, timeframe::M5);
  if (m5.size() < static_cast<std::size_t>(M5_REQUIRED)) {
    reasons.push_back(history_reason(timeframe::M5, m5.size(), M5_REQUIRED));
    return internal::_waiting(score, std::move(reasons));
  }
  const auto close_at = [m5](std::size_t i) { return m5[i].close(); };
  const auto [last_ema, last_rsi] =
      indicators::last_ema_and_rsi(m5.size(), EMA_PERIOD, STRATEGY_RSI_PERIOD, close_at);
  const double last_close = m5.back().close();
  // The RSI bounds are inclusive, while the close must lie strictly beyond the EMA.
  const bool rsi_ok = side == Signal::BUY
                          ? *last_rsi >= profile.rsi_buy_min && *last_rsi <= profile.rsi_buy_max
                          : *last_rsi >= profile.rsi_sell_min && *last_rsi <= profile.rsi_sell_max;
  if (!rsi_ok || !beyond(last_close, *last_ema, side)) {
    reasons.emplace_back("RSI ou EMA50 M5 non confirme");
    return internal::_waiting(score, std::move(reasons));
  }
  reasons.push_back("RSI M5 valide (" + platform::format_fixed(*last_rsi, 1) + ")");
  reasons.emplace_back("EMA50 M5 confirmee");
  score = 67;

  const auto m1 = bars_of(market, timeframe::M1);
  if (m1.size() < static_cast<std::size_t>(M1_REQUIRED)) {
    reasons.push_back(history_reason(timeframe::M1, m1.size(), M1_REQUIRED));
    return internal::_waiting(score, std::move(reasons));
  }
  const Candle& previous_m1 = m1[m1.size() - 2];
  // The trigger compares only the last two bars: a buy needs the last close above the previous
  // high, a sell below the previous low.
  const double trigger_level = side == Signal::BUY ? previous_m1.high() : previous_m1.low();
  if (!beyond(m1.back().close(), trigger_level, side)) {
    reasons.emplace_back("declencheur M1 absent");
    return internal::_waiting(score, std::move(reasons));
  }
  reasons.emplace_back("cassure de bougie M1 confirmee");
  score = 100;

  // The bonus only shows in the reasons: the score is already at its ceiling of 100.
  if (std::string bonus = aligned_bonus(market, side); !bonus.empty()) reasons.push_back(std::move(bonus));

  const double entry = m1.back().close();
  const Signal opposite = side == Signal::BUY ? Signal::SELL : Signal::BUY;
  // Passing the opposite side yields the protective extreme: the lowest low of the last 10 M5 bars
  // for a buy, the highest high for a sell.
  const double invalidation = extreme_of(m5.last(INVALIDATION_BARS), opposite);
  const double risk = std::abs(entry - invalidation);
  // With no distance between entry and invalidation, both targets would collapse onto the entry.
  if (risk == 0.0) {
    reasons.emplace_back("invalidation impossible");
    return internal::_waiting(score, std::move(reasons));
  }
  const double direction = side == Signal::BUY ? 1.0 : -1.0;
  StrategyPlan plan;
  plan.signal = side;
  plan.confidence = score;
  plan.entry = entry;
  plan.invalidation = invalidation;
  // A buy at 100 with invalidation at 98 risks 2, so a reward_risk of 2.0 gives targets of 102 and
  // 104.
  plan.take_profits = {entry + direction * risk, entry + direction * risk * profile.reward_risk};
  plan.reasons = std::move(reasons);
  return plan;
}

}  // namespace kelvoran_trading::market
