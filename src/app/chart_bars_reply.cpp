// `chart_bars(symbol, timeframe, before, count)`: chart bars older than the snapshot's 120, so that
// the page can draw a trade of an earlier day around its entry and exit. The bars are the
// snapshot's candle records; the reply names the symbol and timeframe actually served.
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/terminal_gateway.hpp"
#include "app/trading_api.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/time_text.hpp"

namespace kelvoran_trading::app {
namespace {

constexpr std::int64_t kFewestChartBars = 1;
constexpr std::int64_t kMostChartBars = 1000;

// When the bars must have opened: before a time, or at any time up to now.
struct BarsLimit {
  bool readable = false;
  std::optional<platform::UtcTime> before;  // absent: the newest bars, the forming one included
};

// `before` as the page sends it: ISO-8601 text, epoch seconds (a number or its text), or nothing
// (null, "" or 0) for now.
BarsLimit bars_limit(const nlohmann::ordered_json& before) {
  const auto from_seconds = [](double seconds) -> BarsLimit {
    if (!std::isfinite(seconds) || seconds < 0.0) return {};
    if (seconds == 0.0) return {true, std::nullopt};
    return {true, platform::UtcTime{std::chrono::seconds{static_cast<std::int64_t>(std::ceil(seconds))}}};
  };
  if (before.is_null()) return {true, std::nullopt};
  if (before.is_number()) return from_seconds(before.get<double>());
  if (!before.is_string()) return {};
  const std::string text = before.get<std::string>();
  if (text.empty()) return {true, std::nullopt};
  if (const auto time = platform::parse_iso_time(text)) return {true, time->utc()};
  std::size_t used = 0;
  try {
    const double seconds = std::stod(text, &used);
    if (used == text.size()) return from_seconds(seconds);
  } catch (const std::exception&) {
    // Neither a time nor a number: refused below.
  }
  return {};
}

std::string before_text(const nlohmann::ordered_json& before) {
  return before.is_string() ? before.get<std::string>() : before.dump();
}

}  // namespace

nlohmann::ordered_json TradingApi::chart_bars(const std::string& symbol, const std::string& timeframe,
                                              const nlohmann::ordered_json& before, std::int64_t count) {
  if (count < kFewestChartBars || count > kMostChartBars)
    return {{"ok", false}, {"message", "Nombre de barres invalide: de 1 a 1000"}};
  std::lock_guard guard(lock_);
  if (!session_.gateway) return {{"ok", false}, {"message", "Compte deconnecte"}};
  gateway::MT5Gateway* mt5 = terminal_gateway(session_.gateway.get());
  if (!mt5) return {{"ok", false}, {"message", "Historique des barres disponible sur MT5 uniquement"}};
  const BarsLimit limit = bars_limit(before);
  if (!limit.readable) return {{"ok", false}, {"message", "Date invalide: " + before_text(before)}};

  const gateway::ChartTimeframe frame = gateway::MT5Gateway::chart_timeframe(timeframe);
  const std::string name = mt5->resolve_symbol(symbol);
  const auto bars = mt5->chart_bars_before(name, frame, limit.before, static_cast<int>(count));
  if (!bars) return {{"ok", false}, {"message", "Barres MT5 indisponibles pour " + name}};
  nlohmann::ordered_json candles = nlohmann::ordered_json::array();
  for (const gateway::ChartBar& bar : *bars) candles.push_back(bar);
  return {{"ok", true}, {"symbol", name}, {"timeframe", frame.name}, {"candles", std::move(candles)}};
}

}  // namespace kelvoran_trading::app
