/*
 * Turns the bars of a market map into one report with a direction, a score and price levels. A
 * mandatory timeframe with too few bars ends the work early with a waiting report; later steps
 * index backwards into the bars and rely on that test. Each usable timeframe votes 1, -1 or 0 from
 * two moving averages, and the sign of the sum picks the side. The M5 bars supply the
 * confirmations scored for that side, and a sell also goes through a rule gate that can cap its
 * score. Levels and details are written last, from the final direction.
 */
#include "market/rules_engine.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>
#include <string>
#include <vector>

#include "market/analysis.hpp"
#include "market/strategy_rules.hpp"
#include "market/systematic_strategy.hpp"
#include "platform/errors.hpp"
#include "platform/format.hpp"

namespace kelvoran_trading::market {

namespace {

constexpr std::array<std::string_view, 7> MANDATORY_TIMEFRAMES = {
    timeframe::D1, timeframe::H4, timeframe::H1, timeframe::M30, timeframe::M15, timeframe::M5, timeframe::M1};
constexpr int FAST_PERIOD = 20;
constexpr int SLOW_PERIOD = 50;
constexpr int RSI_PERIOD = 14;
constexpr int ATR_PERIOD = 14;
// This window and the volume window both end just before the newest bar, so read_reference needs
// at least 21 bars.
constexpr std::size_t STRUCTURE_BARS = 20;
constexpr std::size_t MOMENTUM_DISTANCE = 5;
constexpr std::size_t VOLUME_BARS = 20;
constexpr int RSI_CAP = 84;
// Must stay below MINIMUM_SCORE: a refused sell that scored 90 drops to 69 and becomes a wait.
// RSI_CAP lies above that minimum, so an RSI outside its band limits the score without blocking
// the side.
constexpr int SELL_GATE_CAP = 69;
constexpr int MINIMUM_SCORE = 70;

const std::string WAIT = "ATTENDRE";

std::vector<double> closes_of(std::span<const Candle> candles) {
  std::vector<double> closes;
  closes.reserve(candles.size());
  for (const Candle& candle : candles) closes.push_back(candle.close());
  return closes;
}

// Last EMA 20 and last EMA of period min(50, count); the caller guarantees 30 closes or more.
std::pair<double, double> fast_and_slow(std::span<const double> closes) {
  // With 35 closes the slow period becomes 35 and its single output is the plain mean of them all.
  // Without this limit, fewer than 50 closes would give no output and back() would read an empty
  // vector.
  const int slow_period = static_cast<int>(std::min<std::size_t>(SLOW_PERIOD, closes.size()));
  return {ema(closes, FAST_PERIOD).back(), ema(closes, slow_period).back()};
}

// The vote of one timeframe. Equal averages give 0, as do NaN ones, since both comparisons are
// then false.
int direction_of(std::span<const Candle> candles) {
  const auto [fast, slow] = fast_and_slow(closes_of(candles));
  if (fast > slow) return 1;
  if (fast < slow) return -1;
  return 0;
}

// Everything the engine reads from the M5 reference series.
struct Reference {
  double current = 0.0;
  double fast = 0.0;
  double slow = 0.0;
  // Kept when there are too few closes for an RSI; 50 lies outside both bands of confirm(), so it
  // confirms neither side.
  double rsi_value = 50.0;
  double atr = 0.0;
  bool buy_break = false;
  bool sell_break = false;
  double momentum = 0.0;
  bool volume_above = false;
};

Reference read_reference(std::span<const Candle> bars) {
  const std::vector<double> closes = closes_of(bars);
  const std::size_t count = bars.size();
  Reference reference;
  reference.current = closes.back();
  std::tie(reference.fast, reference.slow) = fast_and_slow(closes);
  if (const std::vector<double> values = rsi(closes, RSI_PERIOD); !values.empty())
    reference.rsi_value = values.back();
  reference.atr = internal::_atr(bars, ATR_PERIOD);

  // The 20 bars before the newest: indexes 9 to 28 out of 30. The newest is left out because its
  // close can't exceed its own high or fall below its own low, so including it would rule out any
  // break.
  const std::span<const Candle> prior = bars.subspan(count - 1 - STRUCTURE_BARS, STRUCTURE_BARS);
  double highest = prior.front().high();
  double lowest = prior.front().low();
  for (const Candle& candle : prior) {
    highest = std::max(highest, candle.high());
    lowest = std::min(lowest, candle.low());
  }
  reference.buy_break = reference.current > highest;
  reference.sell_break = reference.current < lowest;
  // For 30 bars this is closes[29] - closes[24].
  reference.momentum = closes[count - 1] - closes[count - 1 - MOMENTUM_DISTANCE];

  double volume_sum = 0.0;
  for (const Candle& candle : bars.subspan(count - 1 - VOLUME_BARS, VOLUME_BARS)) volume_sum += candle.volume();
  // The average excludes the newest bar, which would otherwise shift its own threshold. An equal
  // volume does not count, so a series of zero volumes gives false.
  reference.volume_above = bars.back().volume() > volume_sum / static_cast<double>(VOLUME_BARS);
  return reference;
}

EngineReport missing_data_report(std::string_view symbol, const std::vector<std::string_view>& missing) {
  std::string detail = "Timeframes obligatoires manquants: ";
  for (std::size_t index = 0; index < missing.size(); ++index) {
    if (index > 0) detail += ", ";
    detail += missing[index];
  }
  // The values are matched to the fields of EngineReport by position, so a change in its field
  // order must be carried over here.
  return EngineReport{std::string(symbol), WAIT, 0, std::nullopt, std::nullopt, std::nullopt, {}, 0.0,
                      "Intraday", {detail}};
}

// The sell gate with D1, H1 and M5 analysed (H4 is left out, so its test passes).
RuleResult sell_gate(const MarketMap& market) {
  AnalysisMap analyses;
  for (std::string_view code : {timeframe::D1, timeframe::H1, timeframe::M5}) {
    try {
      analyses.emplace(std::string(code), analyze_timeframe(code, bars_of(market, code)));
    } catch (const platform::ValidationError&) {
      // Not analysable: the gate treats it as missing.
    }
  }
  return validate_sell(analyses, market);
}

// What the side makes of the reference series and the timeframe directions.
struct Confirmations {
  int aligned = 0;
  bool structure = false;
  bool momentum = false;
  bool rsi_valid = false;
  bool ema_aligned = false;
};

Confirmations confirm(const std::string& side, const Reference& reference, const std::vector<int>& directions) {
  // Any side other than BUY takes the selling tests, including "ATTENDRE" when the votes cancel
  // out; the result then still feeds the score and the details.
  const bool buying = side == "BUY";
  Confirmations result;
  result.aligned = static_cast<int>(std::count(directions.begin(), directions.end(), buying ? 1 : -1));
  result.structure = buying ? reference.buy_break : reference.sell_break;
  result.momentum = buying ? reference.momentum > 0 : reference.momentum < 0;
  // The bounds are strict: 50 fits neither side, and neither does the 100 that the RSI formula
  // gives for a series without losses.
  result.rsi_valid = buying ? (reference.rsi_value > 50 && reference.rsi_value < 70)
                            : (reference.rsi_value > 30 && reference.rsi_value < 50);
  result.ema_aligned = buying ? reference.fast > reference.slow : reference.fast < reference.slow;
  return result;
}

// The score before the sell gate: the sum of the confirmations held to 100, and to 84 with an
// RSI outside the side's band.
int score_of(const Confirmations& confirmed, const Reference& reference, int direction_sum) {
  // Seven agreeing timeframes with all but the RSI confirmed give 35 + 20 + 20 + 15 + 10 + 10 + 0
  // + 5 = 115, which the return line cuts to 100 and then to 84. Cancelled votes still earn the 10
  // points of a weak sum.
  const int score = 5 * confirmed.aligned + (std::abs(direction_sum) >= 4 ? 20 : 10) +
                    (confirmed.structure ? 20 : 0) + (confirmed.momentum ? 15 : 0) +
                    (reference.volume_above ? 10 : 0) + (confirmed.ema_aligned ? 10 : 0) +
                    (confirmed.rsi_valid ? 5 : 0) + (reference.atr > 0 ? 5 : 0);
  return std::min(std::min(score, 100), confirmed.rsi_valid ? 100 : RSI_CAP);
}

void set_levels(EngineReport& report, const Reference& reference) {
  // Expects a BUY or SELL direction, already set in the report. For a BUY at 100 with an ATR of 2,
  // the risk is 3, the stop 97, the targets 103, 106 and 109, and the zone 99.6 to 100.4.
  const double sign = report.direction == "BUY" ? 1.0 : -1.0;
  const double risk = 1.5 * reference.atr;
  const double current = reference.current;
  report.entry = current;
  report.stop_loss = current - sign * risk;
  report.take_profits = {current + sign * risk * 1.0, current + sign * risk * 2.0, current + sign * risk * 3.0};
  // No sign is applied, so the pair stays in (low, high) order for a sell too.
  report.zone = std::pair{current - 0.2 * reference.atr, current + 0.2 * reference.atr};
  report.ratio = 3.0;
}

std::vector<std::string> details_of(const Confirmations& confirmed, const Reference& reference,
                                    int direction_sum, std::size_t usable, bool validated) {
  // Follows the vote sum, whereas `aligned` counts only the votes for the side: five up, one down
  // and one flat read "5/7" and "haussiere".
  const std::string trend = direction_sum > 0 ? "haussiere" : direction_sum < 0 ? "baissiere" : "range";
  return {
      "Tendance : alignement " + std::to_string(confirmed.aligned) + "/" + std::to_string(usable) +
          " unites, primaire " + trend,
      std::string("Structure : ") + (confirmed.structure ? "BOS confirme" : "BOS non confirme") +
          "; CHOCH exige avant entree inverse",
      std::string("Momentum : ") + (confirmed.momentum ? "confirme" : "insuffisant"),
      std::string("Volume : ") + (reference.volume_above ? "superieur" : "inferieur") + " a la moyenne",
      "Liquidite : surveiller les derniers Swing High et Swing Low",
      "Actualites : calendrier economique a verifier avant toute execution",
      "Order Blocks / FVG : confluence requise, jamais signal unique",
      std::string("EMA : ") + (confirmed.ema_aligned ? "alignees" : "non alignees"),
      "RSI : " + platform::format_fixed(reference.rsi_value, 1) + " (" +
          (confirmed.rsi_valid ? "valide" : "non valide") + ")",
      "ATR : " + platform::format_fixed(reference.atr, 5),
      std::string("Conclusion : ") + (validated ? "configuration validee" : "ATTENDRE les confirmations manquantes"),
  };
}

}  // namespace

double internal::_atr(std::span<const Candle> candles, int period) {
  // One bar more than the period is required because the first range also uses the close before
  // it. The 0.0 returned otherwise earns no ATR points in score_of.
  if (period < 1 || candles.size() <= static_cast<std::size_t>(period)) return 0.0;
  const std::size_t first = candles.size() - static_cast<std::size_t>(period);
  double sum = 0.0;
  for (std::size_t index = first; index < candles.size(); ++index) {
    const Candle& bar = candles[index];
    const double previous_close = candles[index - 1].close();
    // The previous close brings jumps between bars into the range: after a close of 100, a bar
    // from 103 to 105 counts 5, not 2.
    sum += std::max({bar.high() - bar.low(), std::abs(bar.high() - previous_close),
                     std::abs(bar.low() - previous_close)});
  }
  return sum / period;
}

EngineReport evaluate_engine(std::string_view symbol, const MarketMap& market) {
  std::vector<std::string_view> missing;
  // bars_of gives an empty span for an absent code, so absent and short series are reported alike.
  for (std::string_view code : MANDATORY_TIMEFRAMES)
    if (bars_of(market, code).size() < ENGINE_MINIMUM_BARS) missing.push_back(code);
  if (!missing.empty()) return missing_data_report(symbol, missing);

  std::vector<std::string_view> usable;
  std::vector<int> directions;
  for (std::string_view code : ENGINE_TIMEFRAMES) {
    // The mandatory timeframes have passed this test already, so only another code can be skipped
    // here; it then neither votes nor counts in the alignment total.
    if (bars_of(market, code).size() < ENGINE_MINIMUM_BARS) continue;
    usable.push_back(code);
    directions.push_back(direction_of(bars_of(market, code)));
  }
  const int direction_sum = std::accumulate(directions.begin(), directions.end(), 0);
  const std::string side = direction_sum > 0 ? "BUY" : direction_sum < 0 ? "SELL" : WAIT;

  const Reference reference = read_reference(bars_of(market, timeframe::M5));
  const Confirmations confirmed = confirm(side, reference, directions);
  int score = score_of(confirmed, reference, direction_sum);
  const RuleResult gate = side == "SELL" ? sell_gate(market) : RuleResult{};
  // Applied before the direction is chosen, so that a refused sell falls under the minimum in the
  // next statement.
  if (!gate.allowed) score = std::min(score, SELL_GATE_CAP);

  // A side that scores too low becomes "ATTENDRE" but keeps its score as the confidence, and its
  // price fields stay empty.
  EngineReport report{std::string(symbol), (side == WAIT || score < MINIMUM_SCORE) ? WAIT : side, score,
                      std::nullopt, std::nullopt, std::nullopt, {}, 0.0, "Intraday", {}};
  if (report.direction != WAIT) set_levels(report, reference);
  report.details = details_of(confirmed, reference, direction_sum, usable.size(), report.direction != WAIT);
  // The gate's reasons come after the conclusion line, so that line is not necessarily the last
  // detail.
  report.details.insert(report.details.end(), gate.reasons.begin(), gate.reasons.end());

  const auto is_usable = [&usable](std::string_view code) {
    return std::find(usable.begin(), usable.end(), code) != usable.end();
  };
  report.duration = is_usable(timeframe::M1) && is_usable(timeframe::M5) ? "Scalping" : "Intraday";
  return report;
}

}  // namespace kelvoran_trading::market
