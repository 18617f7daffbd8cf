// execute_signal_preview: the dry run of execute_signal. It analyses the market again and runs the
// same guards, levels and sizing through the same members, and stops where the order would be
// sent, so what the page shows before the user confirms is what execution would send at this
// price. It must change nothing: no order, no log line, no journal row, no status, no switch.
#include <mutex>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/account_text.hpp"
#include "app/auto_guards.hpp"
#include "app/optional_json.hpp"
#include "app/terminal_gateway.hpp"
#include "app/trading_api.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::app {

namespace {

nlohmann::ordered_json preview_refusal(std::string_view message) {
  return {{"ok", false}, {"message", message}};
}

}  // namespace

nlohmann::ordered_json TradingApi::execute_signal_preview(const std::string& symbol,
                                                          const std::string& expected_direction,
                                                          const std::string& signal_token) {
  std::lock_guard guard(lock_);
  // Execution would answer a real account not yet authorised with the authorization dialog (and
  // switch AUTO off); the dry run only says so, and goes on so the user sees whether the rest
  // would pass.
  const GuardVerdict admission = _signal_admission_locked();
  const bool authorization_required =
      admission && admission->reason == gateway::RefusalReason::real_authorization_required;
  if (admission && !authorization_required) return preview_refusal(admission->message);

  try {
    auto prepared = _prepared_signal_locked(symbol, expected_direction, signal_token);
    if (const auto* refused = std::get_if<GuardRefusal>(&prepared)) return preview_refusal(refused->message);
    gateway::MT5Gateway& mt5 = *terminal_gateway(session_.gateway.get());
    const PreparedSignalOrder& order = std::get<PreparedSignalOrder>(prepared);
    const gateway::TradePreparation& levels = order.preparation;
    const nlohmann::ordered_json account = session_.gateway->account_metadata();
    const int digits = mt5.ticket_terms(levels.symbol).digits;
    const StopRisk risk =
        _stop_risk_locked(mt5, levels.symbol, levels.entry, levels.stop_loss, order.volume, account);
    return {{"ok", true},
            {"message", "Signal executable"},
            {"symbol", levels.symbol},
            {"side", side_text(order.side)},
            {"digits", digits},
            {"entry", levels.entry},
            {"stop_loss", levels.stop_loss},
            {"take_profit", levels.take_profit},
            {"volume", order.volume},
            {"risk_cash", risk.cash},
            {"risk_percent", optional_json(risk.percent)},
            {"risk_limit_percent", order.risk_percent},
            {"currency", account_currency(account)},
            {"authorization_required", authorization_required}};
  } catch (const platform::ValidationError& refusal) {
    // Execution lets these reach the page as failed calls; before anything is asked of the user
    // they are the reason the button is not offered.
    return preview_refusal(refusal.what());
  }
}

}  // namespace kelvoran_trading::app
