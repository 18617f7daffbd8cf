/*
 * Turns the terminal's account, positions and closed deals into the records and JSON the API
 * returns. Each call asks the terminal again; only the digits per symbol are kept, in
 * `_symbol_digits`. Without an account the answers differ: `snapshot` throws, `account_metadata`
 * returns an empty object, `execution_status` refuses, and `performance_metrics` still computes,
 * from a zero balance.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::gateway {
namespace {

// No account, no mode and an unlisted mode all give "unknown", so `is_demo_account` is true only
// when the terminal explicitly reports a demo account.
std::string mode_of(const std::optional<terminal::AccountInfo>& account) {
  if (!account || !account->trade_mode) return "unknown";
  switch (*account->trade_mode) {
    case terminal::ACCOUNT_TRADE_MODE_DEMO:
      return "demo";
    case terminal::ACCOUNT_TRADE_MODE_CONTEST:
      return "contest";
    case terminal::ACCOUNT_TRADE_MODE_REAL:
      return "real";
    default:
      return "unknown";
  }
}

// Absent figures become 0.0, so a view with `sl` 0.0 may mean that none was reported. Any type
// other than buy shows as "SELL".
PositionView view_of(const terminal::Position& position, std::optional<int> digits) {
  const bool buy = position.type == terminal::POSITION_TYPE_BUY;
  return PositionView{position.ticket,
                      position.symbol,
                      buy ? "BUY" : "SELL",
                      position.volume.value_or(0.0),
                      position.price_open.value_or(0.0),
                      position.price_current.value_or(0.0),
                      position.sl.value_or(0.0),
                      position.tp.value_or(0.0),
                      position.profit.value_or(0.0),
                      digits};
}

// A missing or non-finite figure shows as 0.0.
double figure(const std::optional<double>& value) {
  // The finite check matters because the JSON library writes NaN and infinities as null, where the
  // reader expects a number.
  return value && std::isfinite(*value) ? *value : 0.0;
}

}  // namespace

LiveSnapshot MT5Gateway::snapshot() {
  const auto account = _terminal->account_info();
  if (!account) throw platform::ValidationError("Compte MT5 deconnecte");
  LiveSnapshot snapshot{account->balance.value_or(0.0),
                        account->equity.value_or(0.0),
                        account->margin_free.value_or(0.0),
                        {}};
  // An absent list leaves `positions` empty without failing the snapshot.
  if (const auto positions = _terminal->positions_get()) {
    snapshot.positions.reserve(positions->size());
    for (const auto& position : *positions)
      snapshot.positions.push_back(view_of(position, _digits_of(position.symbol)));
  }
  return snapshot;
}

std::optional<int> MT5Gateway::_digits_of(const std::string& symbol) {
  if (const auto known = _symbol_digits.find(symbol); known != _symbol_digits.end()) return known->second;
  const auto info = _terminal->symbol_info(symbol);
  if (!info) return std::nullopt;
  // Only a successful lookup is stored, so an unknown symbol is asked for again next time.
  return _symbol_digits[symbol] = info->digits;
}

nlohmann::ordered_json MT5Gateway::performance_metrics(int days) {
  const platform::UtcTime now = _clock->utc_now();
  const auto deals = _terminal->history_deals_get(now - std::chrono::days{days}, now);
  std::vector<double> results;
  if (deals) {
    for (const auto& deal : *deals) {
      // Each exit deal is one result: a position closed in two such deals counts as two trades.
      if (deal.entry != terminal::DEAL_ENTRY_OUT) continue;
      results.push_back(deal.profit.value_or(0.0) + deal.commission.value_or(0.0) +
                        deal.swap.value_or(0.0));
    }
  }
  // Results are walked in the order the terminal gave them, which the drawdown depends on. For
  // +100, -40, -30, +50: net 80, peak 100, drawdown 70, gains 150, losses -70, two wins. The peak
  // starts at 0, so an opening loss already counts as drawdown.
  double net = 0.0, peak = 0.0, drawdown = 0.0, gains = 0.0, losses = 0.0;
  std::size_t wins = 0;
  for (const double result : results) {
    net += result;
    peak = std::max(peak, net);
    drawdown = std::max(drawdown, peak - net);
    if (result > 0) {
      gains += result;
      ++wins;
    } else if (result < 0) {
      losses += result;
    }
  }
  const auto account = _terminal->account_info();
  const double balance = account ? account->balance.value_or(0.0) : 0.0;
  // Takes the period's net back out of the balance to get the starting capital: 1080 - 80 = 1000,
  // hence a drawdown of 7% and a roi of 8%. The floor of 0.01 keeps the divisions below from
  // meeting zero or a negative base.
  const double base = std::max(balance - net, 0.01);
  const double trades = static_cast<double>(results.size());

  nlohmann::ordered_json metrics = nlohmann::ordered_json::object();
  metrics["net_profit"] = net;
  metrics["win_rate"] = results.empty() ? 0.0 : static_cast<double>(wins) / trades * 100.0;
  // With no losing trade the factor is the gains themselves, which avoids dividing by zero.
  metrics["profit_factor"] = losses < 0 ? gains / std::abs(losses) : gains;
  metrics["drawdown"] = drawdown / base * 100.0;
  metrics["roi"] = net / base * 100.0;
  metrics["trades"] = trades;
  return metrics;
}

nlohmann::ordered_json MT5Gateway::account_metadata() {
  const auto account = _terminal->account_info();
  const auto info = _terminal->terminal_info();
  if (!account) return nlohmann::ordered_json::object();
  const std::string mode = mode_of(account);
  nlohmann::ordered_json metadata = nlohmann::ordered_json::object();
  metadata["login"] = account->login.value_or(0);
  metadata["server"] = account->server.value_or("");
  metadata["company"] = account->company.value_or("");
  metadata["currency"] = account->currency.value_or("");
  metadata["trade_allowed"] = info ? info->trade_allowed.value_or(false) : false;
  metadata["leverage"] = account->leverage.value_or(0);
  metadata["balance"] = figure(account->balance);
  metadata["credit"] = figure(account->credit);
  metadata["equity"] = figure(account->equity);
  metadata["margin"] = figure(account->margin);
  metadata["margin_free"] = figure(account->margin_free);
  metadata["margin_level"] = figure(account->margin_level);
  metadata["account_mode"] = mode;
  metadata["is_demo"] = mode == "demo";
  return metadata;
}

std::string MT5Gateway::account_mode() { return mode_of(_terminal->account_info()); }

bool MT5Gateway::is_demo_account() { return account_mode() == "demo"; }

// Checks run from terminal to account and the first refusal gives the message. An absent terminal
// `trade_allowed` refuses, whereas the account flags refuse only when explicitly false.
Outcome MT5Gateway::execution_status() {
  const auto info = _terminal->terminal_info();
  const auto account = _terminal->account_info();
  if (!info || !account) return {false, "Terminal ou compte MT5 indisponible"};
  if (info->tradeapi_disabled.value_or(false)) {
    return {false, "L'API de trading est desactivee dans MT5"};
  }
  if (!info->trade_allowed.value_or(false))
    return {false, "Activez le bouton Algo Trading dans MT5"};
  if (!account->trade_allowed.value_or(true)) {
    return {false, "Le broker interdit le trading sur ce compte"};
  }
  if (!account->trade_expert.value_or(true)) {
    return {false, "Le compte interdit les ordres des Expert Advisors"};
  }
  return {true, "Execution MT5 autorisee"};
}

}  // namespace kelvoran_trading::gateway
