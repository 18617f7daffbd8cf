/*
 * Serves the gateway operations by exchanging small files with a terminal through one bridge
 * folder: account state, positions and prices are read from it, and a close command is written to
 * it. The files are read afresh on each call, so nothing read is kept. connect turns an unreadable
 * status into a not-connected answer, whereas snapshot and the market reads let the exception
 * reach the caller. Operations with no file behind them give a fixed or empty result, a refusal or
 * a ValidationError. The clock judges how fresh the status is and stamps the close command.
 */
#include "gateway/mt4_gateway.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "gateway/bridge_files.hpp"
#include "platform/csv.hpp"
#include "platform/errors.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace kelvoran_trading::gateway {

namespace {

// These names are shared with the program at the other end of the folder, so a change here needs
// the same change there.
constexpr const char* STATUS_FILE = "status.csv";
constexpr const char* POSITIONS_FILE = "positions.csv";
constexpr const char* MARKET_FILE = "market.csv";
constexpr const char* COMMAND_FILE = "command.csv";

// Fewest fields a row needs to be used. Shorter rows are skipped, and extra fields are ignored.
constexpr std::size_t POSITION_FIELDS = 9;
constexpr std::size_t MARKET_FIELDS = 2;
constexpr std::int64_t MICROSECONDS_PER_SECOND = 1'000'000;

// The first row of "status.csv" as `connect` reads it.
struct BridgeStatus {
  // The zeros are only starting values: parse_status either fills every field or throws, so a
  // half-filled status does not get out.
  std::int64_t refreshed_at = 0;  // UTC epoch seconds
  std::int64_t login = 0;
  std::string server;
  double balance = 0.0;
  double equity = 0.0;
};

// The first record of the file; absent when the file holds none.
std::optional<platform::CsvRecord> first_record(const std::filesystem::path& path) {
  std::vector<platform::CsvRecord> records = read_bridge_records(path);
  if (records.empty()) return std::nullopt;
  return std::move(records.front());
}

// Columns are 1-based here. A short record throws from bridge_field, and connect turns that into
// its "illisible" message.
BridgeStatus parse_status(const platform::CsvRecord& record) {
  BridgeStatus status;
  status.refreshed_at = parse_bridge_whole_number(bridge_field(record, 1));
  status.login = parse_bridge_whole_number(bridge_field(record, 2));
  status.server = bridge_field(record, 3);
  status.balance = parse_bridge_number(bridge_field(record, 4));
  status.equity = parse_bridge_number(bridge_field(record, 5));
  return status;
}

// True when the refresh lies more than `STATUS_FRESHNESS_SECONDS` before `now`; exactly at the
// limit, or in the future, the bridge still counts as running. Whole-number arithmetic on
// microseconds, so any refresh value, however absurd, compares without overflow.
bool is_stale(std::int64_t refreshed_at, platform::UtcTime now) {
  constexpr auto limit = static_cast<std::int64_t>(MT4Gateway::STATUS_FRESHNESS_SECONDS *
                                                   MICROSECONDS_PER_SECOND);
  // Subtracts on the clock's side instead of multiplying the file's value, which could overflow.
  const std::int64_t threshold = now.time_since_epoch().count() - limit;
  // refreshed_at * 1e6 < threshold  <=>  refreshed_at < ceil(threshold / 1e6)
  std::int64_t threshold_seconds = threshold / MICROSECONDS_PER_SECOND;
  // Rounds up for a positive remainder; for a negative threshold the division has already cut
  // toward zero, which is upward. With a threshold of 10,500,000 microseconds the limit is 11
  // seconds, so a refresh at 10 is stale and one at 11 is not.
  if (threshold % MICROSECONDS_PER_SECOND > 0) ++threshold_seconds;
  return refreshed_at < threshold_seconds;
}

// Indexes from 0 without a bounds check, so the caller must first make sure that the record has
// POSITION_FIELDS fields.
PositionView parse_position(const platform::CsvRecord& record) {
  PositionView position;
  position.ticket = parse_bridge_ticket(record[0]);
  position.symbol = record[1];
  position.side = record[2];
  position.volume = parse_bridge_number(record[3]);
  position.entry = parse_bridge_number(record[4]);
  position.current = parse_bridge_number(record[5]);
  position.stop_loss = parse_bridge_number(record[6]);
  position.take_profit = parse_bridge_number(record[7]);
  position.profit = parse_bridge_number(record[8]);
  return position;
}

// The error_code form does not throw on a file system error; a path that cannot be examined counts
// as absent.
bool file_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

MT4Gateway::MT4Gateway(std::shared_ptr<platform::Clock> clock)
    : _clock(std::move(clock)),
      _bridge_folder(platform::roaming_data_folder() / "MetaQuotes" / "Terminal" / "Common" /
                     "Files" / "KelvoranAI") {
  // Tests the member, because the parameter has already been moved from.
  if (!_clock) throw std::invalid_argument("MT4Gateway: horloge absente");
}

std::filesystem::path MT4Gateway::_status_path() const { return _bridge_folder / STATUS_FILE; }

// Checks run from the most basic to the most specific: file present, readable, fresh, then the
// right account. The first failure decides the message, so a stopped bridge is reported as
// inactive even when its last login also differs. The password is not used, since the terminal has
// already logged in by itself.
ConnectionStatus MT4Gateway::connect(const config::BrokerConfig& config,
                                     const std::string& /*password*/) {
  if (!file_exists(_status_path()))
    return {false, "Installer KelvoranBridge sur MT4 et activer AutoTrading"};
  BridgeStatus status;
  try {
    // Read inside the try block because the file can vanish or change after the existence test.
    const std::optional<platform::CsvRecord> record = first_record(_status_path());
    // An empty file has nothing to say, so the message ends after its colon.
    if (!record) return {false, "Etat MT4 illisible: "};
    status = parse_status(*record);
  } catch (const std::exception& error) {
    return {false, std::string("Etat MT4 illisible: ") + error.what()};
  }
  if (is_stale(status.refreshed_at, _clock->utc_now()))
    return {false, "Passerelle MT4 detectee mais inactive"};
  if (status.login != config.login)
    return {false, "Le compte MT4 ouvert ne correspond pas a l'identifiant saisi"};
  return {true, "Connexion MT4 validee", status.balance, status.equity, status.server};
}

// Nothing to release: no file stays open between calls.
void MT4Gateway::shutdown() {}

// Unlike connect, it has no status value to carry a failure, so an empty or unreadable file
// throws.
LiveSnapshot MT4Gateway::snapshot() {
  const std::optional<platform::CsvRecord> record = first_record(_status_path());
  if (!record) throw std::runtime_error("Etat MT4 vide: status.csv ne contient aucune ligne");
  LiveSnapshot snapshot;
  snapshot.balance = parse_bridge_number(bridge_field(*record, 4));
  snapshot.equity = parse_bridge_number(bridge_field(*record, 5));
  snapshot.margin_free = parse_bridge_number(bridge_field(*record, 6));

  const std::filesystem::path positions_path = _bridge_folder / POSITIONS_FILE;
  // No positions file means no open positions, and the account figures are still returned.
  if (!file_exists(positions_path)) return snapshot;
  for (const platform::CsvRecord& row : read_bridge_records(positions_path)) {
    // A short row is dropped alone, but a row of full length with a bad number throws and loses
    // the whole snapshot.
    if (row.size() < POSITION_FIELDS) continue;
    snapshot.positions.push_back(parse_position(row));
  }
  return snapshot;
}

// Fixed zeros rather than an empty object, so a reader still finds these keys. They are not
// computed from any trades.
nlohmann::ordered_json MT4Gateway::performance_metrics(int /*days*/) {
  return {{"net_profit", 0.0}, {"win_rate", 0.0}, {"profit_factor", 0.0},
          {"drawdown", 0.0},   {"roi", 0.0},      {"trades", 0.0}};
}

nlohmann::ordered_json MT4Gateway::account_metadata() { return nlohmann::ordered_json::object(); }

// Offers at most one name, the one default_symbol finds in the market file.
std::vector<std::string> MT4Gateway::available_symbols() {
  std::string symbol = default_symbol();
  if (symbol.empty()) return {};
  return {std::move(symbol)};
}

// There is no symbol list to match against, so the text comes back unchanged and must already be
// the exact name that market_series compares with.
std::string MT4Gateway::resolve_symbol(const std::string& query) { return query; }

std::string MT4Gateway::default_symbol() {
  const std::filesystem::path market_path = _bridge_folder / MARKET_FILE;
  if (!file_exists(market_path)) return "";
  const std::optional<platform::CsvRecord> record = first_record(market_path);
  // Tests the record as well as its presence, since front() on an empty record would be undefined.
  if (!record || record->empty()) return "";
  return record->front();
}

std::vector<double> MT4Gateway::market_series(const std::string& symbol, int count) {
  const std::filesystem::path market_path = _bridge_folder / MARKET_FILE;
  // A count of zero or less must stop here: cast to an unsigned size, a negative one would become
  // huge and keep every price.
  if (count <= 0 || !file_exists(market_path)) return {};
  std::vector<double> prices;
  for (const platform::CsvRecord& row : read_bridge_records(market_path)) {
    if (row.size() < MARKET_FIELDS || row[0] != symbol) continue;
    prices.push_back(parse_bridge_number(row[1]));
  }
  const std::size_t kept = std::min(prices.size(), static_cast<std::size_t>(count));
  // Drops from the front to keep the last rows in file order. With five prices and a count of 3,
  // the first two go; with two prices nothing is erased.
  prices.erase(prices.begin(), prices.end() - static_cast<std::ptrdiff_t>(kept));
  return prices;
}

std::vector<ChartBar> MT4Gateway::chart_candles(const std::string& /*symbol*/,
                                                const std::string& /*timeframe*/, int /*count*/) {
  return {};
}

// An empty map fits the interface's rule that a timeframe without data has no key.
market::MarketMap MT4Gateway::analysis_candles(const std::string& /*symbol*/, int /*count*/) {
  return {};
}

// Throws because a returned number could be taken for a real volume.
double MT4Gateway::risk_volume(const std::string& /*symbol*/, double /*entry*/,
                               double /*stop_loss*/, double /*risk_percent*/) {
  throw platform::ValidationError("Calcul automatique du volume disponible sur MT5 uniquement");
}

// Refuses whatever the limits are, so a caller that respects the guard opens no automatic entry
// through this gateway.
Outcome MT4Gateway::risk_guard(double /*daily_loss_percent*/,
                               std::int64_t /*max_consecutive_losses*/,
                               std::int64_t /*max_daily_auto_trades*/,
                               std::int64_t /*daily_win_target*/,
                               std::int64_t /*max_daily_auto_losses*/) {
  return {false, "Garde-fous AUTO disponibles sur MT5 uniquement"};
}

// A true outcome means that the command was handed over, not that the position is closed; a later
// snapshot shows the effect. The reason, volume and retry count do not reach the file.
Outcome MT4Gateway::close_position(std::int64_t ticket, const std::string& /*reason*/,
                                   std::optional<double> /*volume*/, int /*max_retries*/) {
  const auto seconds =
      std::chrono::floor<std::chrono::seconds>(_clock->utc_now()).time_since_epoch().count();
  // Ticket 123 at 1,700,000,000.9 seconds gives "CLOSE;123;1700000000", since the time is rounded
  // down to whole UTC seconds.
  const std::string command = "CLOSE;" + std::to_string(ticket) + ";" + std::to_string(seconds);
  // Written atomically so that the reader does not pick up half a command.
  platform::write_file_atomically(_bridge_folder / COMMAND_FILE, command);
  return {true, "Commande de fermeture transmise a MT4"};
}

// Answers with a refusal rather than an exception, as the interface asks of trading calls, and
// writes no command.
OrderResult MT4Gateway::place_market(const std::string& /*side*/, const std::string& /*symbol*/,
                                     double /*volume*/, double /*stop_loss*/, double /*take_profit*/,
                                     OrderOrigin /*origin*/) {
  return OrderResult::refused("Les ordres du Centre de commande ne sont pas encore disponibles sur MT4",
                              RefusalReason::other);
}

Outcome MT4Gateway::modify_position(std::int64_t /*ticket*/, double /*stop_loss*/,
                                    double /*take_profit*/) {
  return {false, "La modification SL / TP depuis Kelvoran est disponible sur MT5 uniquement"};
}

// Changes no position and reports none.
std::vector<std::string> MT4Gateway::protect_profitable_positions() { return {}; }

}  // namespace kelvoran_trading::gateway
