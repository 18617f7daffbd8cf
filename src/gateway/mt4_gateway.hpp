// `MT4Gateway`: the MetaTrader 4 terminal reached through the files of the bridge expert
// "KelvoranBridge" in the terminals' common files folder (APPDATA, else the home folder, then
// MetaQuotes/Terminal/Common/Files/KelvoranAI, fixed at construction).
//
// The expert writes "status.csv" (refresh time, login, server, balance, equity, free margin),
// "positions.csv" (one open position a row) and "market.csv" (symbol and price rows, newest last);
// the gateway writes "command.csv", one close command replacing the file whole. The bridge gives
// account state, positions, a price list and closing by ticket; orders, stop edits, sizing, guards,
// candles and the automatic features answer that they are MetaTrader 5 only.
//
// The gateway owns nothing but the folder path and the clock (UTC for the freshness of the status
// and the command time stamp). It holds no lock: the API calls it under its own lock. Only
// `connect` turns file problems into a message; the reading operations fail with std::runtime_error
// carrying the read or conversion error, and `risk_volume` with a platform::ValidationError.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "config/broker_config.hpp"
#include "gateway/gateway.hpp"
#include "gateway/records.hpp"
#include "market/domain.hpp"
#include "platform/clock.hpp"

namespace kelvoran_trading::gateway {

class MT4Gateway : public Gateway {
 public:
  // A status refreshed longer ago than this is a bridge that stopped (the expert refreshes faster).
  static constexpr double STATUS_FRESHNESS_SECONDS = 15.0;

  // Fixes the bridge folder from the environment; touches no file.
  explicit MT4Gateway(std::shared_ptr<platform::Clock> clock);

  const std::filesystem::path& bridge_folder() const { return _bridge_folder; }

  // Checks that the expert runs (fresh status) on the configured login; the password is not used.
  ConnectionStatus connect(const config::BrokerConfig& config, const std::string& password) override;
  // Nothing to release: the bridge holds no handle.
  void shutdown() override;

  // Balance, equity and free margin of "status.csv" with the positions of "positions.csv" (rows of
  // fewer than 9 fields skipped); no freshness check.
  LiveSnapshot snapshot() override;
  // All six figures 0.0: the bridge carries no trade history.
  nlohmann::ordered_json performance_metrics(int days = 30) override;
  // An empty object.
  nlohmann::ordered_json account_metadata() override;

  // The default symbol alone, or nothing.
  std::vector<std::string> available_symbols() override;
  // The query unchanged.
  std::string resolve_symbol(const std::string& query) override;
  // First field of the first row of "market.csv"; empty when the file is missing or empty.
  std::string default_symbol() override;

  // Prices of the last `count` rows of "market.csv" for exactly this symbol, oldest first.
  std::vector<double> market_series(const std::string& symbol, int count = 100) override;
  // Empty: the bridge sends no bars.
  std::vector<ChartBar> chart_candles(const std::string& symbol, const std::string& timeframe = "M5",
                                      int count = 120) override;
  market::MarketMap analysis_candles(const std::string& symbol, int count = 220) override;

  // Fails with "Calcul automatique du volume disponible sur MT5 uniquement".
  double risk_volume(const std::string& symbol, double entry, double stop_loss,
                     double risk_percent) override;
  // false, "Garde-fous AUTO disponibles sur MT5 uniquement".
  Outcome risk_guard(double daily_loss_percent, std::int64_t max_consecutive_losses = 3,
                     std::int64_t max_daily_auto_trades = 0, std::int64_t daily_win_target = 0,
                     std::int64_t max_daily_auto_losses = 0) override;

  // ---- Trading operations the API calls on either platform ---------------------------------------

  // Writes "CLOSE;{ticket};{epoch seconds}" as the whole of "command.csv" (atomically, creating the
  // folder) and answers true, "Commande de fermeture transmise a MT4"; nothing waits for the expert.
  // The ticket is a whole number, so the command can never carry another field or line. The bridge
  // closes whole positions only and knows no reasons or retries: those arguments are ignored.
  Outcome close_position(std::int64_t ticket, const std::string& reason = "manual",
                         std::optional<double> volume = std::nullopt, int max_retries = 2) override;
  // false, "Les ordres du Centre de commande ne sont pas encore disponibles sur MT4".
  OrderResult place_market(const std::string& side, const std::string& symbol, double volume,
                           double stop_loss, double take_profit,
                           OrderOrigin origin = OrderOrigin::manual) override;
  // false, "La modification SL / TP depuis Kelvoran est disponible sur MT5 uniquement".
  Outcome modify_position(std::int64_t ticket, double stop_loss, double take_profit) override;
  // No messages: the bridge cannot move stops.
  std::vector<std::string> protect_profitable_positions();

 private:
  std::filesystem::path _status_path() const;

  std::shared_ptr<platform::Clock> _clock;
  std::filesystem::path _bridge_folder;
};

}  // namespace kelvoran_trading::gateway
