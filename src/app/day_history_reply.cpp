// `trade_history(range)`: the trades of today, of 7 or of 30 days for the page, from the MT5
// gateway's deal history. The closed positions are the history table; the positions still open with
// a deal in the range only mark their entries on the chart. A day starts at local midnight, as the
// daily risk guard's.
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/account_text.hpp"
#include "app/optional_json.hpp"
#include "app/terminal_gateway.hpp"
#include "app/trading_api.hpp"
#include "gateway/mt5_gateway/exit_reason.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"

namespace kelvoran_trading::app {
namespace {

nlohmann::ordered_json trade_row(const gateway::DayTrade& trade) {
  return {{"position", trade.position},
          {"position_id", trade.position},
          {"symbol", trade.symbol},
          {"side", trade.side},
          {"automatic", trade.automatic},
          {"volume", trade.volume},
          {"entry_price", optional_json(trade.entry_price)},
          {"entry_time", optional_json(trade.entry_time)},
          {"exit_price", optional_json(trade.exit_price)},
          {"exit_time", optional_json(trade.exit_time)},
          {"result", trade.result},
          {"exit_reason", trade.exit_reason},
          {"exit_reason_text", gateway::exit_reason_text(trade.exit_reason)}};
}

// Local days of a range the page offers; absent for any other text.
std::optional<int> range_days(const std::string& range) {
  if (range.empty() || range == "today") return 1;
  if (range == "7d") return 7;
  if (range == "30d") return 30;
  return std::nullopt;
}

}  // namespace

nlohmann::ordered_json TradingApi::trade_history(const std::string& range) {
  const std::optional<int> days = range_days(range);
  if (!days) return {{"ok", false}, {"message", "Periode inconnue: " + range}};
  std::lock_guard guard(lock_);
  if (!session_.gateway) return {{"ok", false}, {"message", "Compte deconnecte"}};
  gateway::MT5Gateway* mt5 = terminal_gateway(session_.gateway.get());
  if (!mt5) return {{"ok", false}, {"message", "Historique des trades disponible sur MT5 uniquement"}};
  const auto trades = mt5->day_trades(*days);
  if (!trades) return {{"ok", false}, {"message", "Historique des trades MT5 indisponible"}};

  nlohmann::ordered_json closed = nlohmann::ordered_json::array();
  nlohmann::ordered_json open = nlohmann::ordered_json::array();
  double net_result = 0.0;
  for (const auto& trade : *trades) {
    if (trade.closed) {
      closed.push_back(trade_row(trade));
      net_result += trade.result;
    } else {
      open.push_back(trade_row(trade));
    }
  }
  const nlohmann::ordered_json account = session_.gateway->account_metadata();
  return {{"ok", true},
          {"range", range.empty() ? "today" : range},
          {"trades", std::move(closed)},
          {"open", std::move(open)},
          {"net_result", net_result},
          {"currency", account_currency(account)}};
}

}  // namespace kelvoran_trading::app
