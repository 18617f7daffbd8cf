#include "terminal/remote/remote_terminal.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "terminal/remote/link_json.hpp"
#include "terminal/remote/link_protocol.hpp"
#include "terminal/remote/link_records.hpp"
#include "terminal/remote/link_table_text.hpp"

namespace kelvoran_trading::terminal::remote {

namespace {

using Json = nlohmann::json;

const TerminalError SUCCESS{RES_S_OK, "Success"};

std::string milliseconds_text(std::chrono::milliseconds duration) {
  return std::to_string(duration.count()) + " ms";
}

}  // namespace

RemoteTerminal::RemoteTerminal(RemoteTerminalOptions options) : options_(std::move(options)) {}

// ---- the link ---------------------------------------------------------------------------------

void RemoteTerminal::lose_locked(std::string_view operation, const std::string& reason) {
  link_.reset();
  lost_reason_ = reason;
  std::string description = "lien MT5 perdu: " + reason;
  // The request may have reached the terminal before the link broke: it is not sent again, and the
  // user is told the order may exist.
  if (operation == "order_send") description += "; l'ordre a pu etre execute, verifiez les positions";
  last_error_ = {LINK_LOST, std::move(description)};
}

std::optional<Json> RemoteTerminal::exchange_locked(std::string_view operation, const Json& arguments,
                                                    std::chrono::milliseconds timeout,
                                                    const QuickReader& quick_reader) {
  if (!link_) {
    last_error_ = {LINK_LOST, lost_reason_.empty()
                                  ? "lien MT5 non ouvert: initialize d'abord"
                                  : "lien MT5 perdu: " + lost_reason_ + "; reconnectez le compte"};
    return std::nullopt;
  }
  const std::int64_t id = next_id_++;
  const std::string request = Json{{"id", id}, {"op", operation}, {"args", arguments}}.dump(
      -1, ' ', false, Json::error_handler_t::replace);
  if (!link_->write_line(request, timeout)) {
    lose_locked(operation, "envoi impossible");
    return std::nullopt;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    switch (link_->read_line(line, std::max(left, std::chrono::milliseconds(0)), MAX_REPLY_BYTES)) {
      case ReadStatus::line:
        break;
      case ReadStatus::timed_out:
        lose_locked(operation, "pas de reponse en " + milliseconds_text(timeout));
        return std::nullopt;
      case ReadStatus::closed:
        lose_locked(operation, "connexion fermee par l'autre bout");
        return std::nullopt;
      case ReadStatus::too_long:
        lose_locked(operation, "reponse trop longue");
        return std::nullopt;
      case ReadStatus::failed:
        lose_locked(operation, "erreur de lecture");
        return std::nullopt;
    }
    if (quick_reader && quick_reader(line, id)) {
      last_error_ = SUCCESS;
      return Json(nullptr);
    }
    LinkJson read = read_link_json(line);
    Json& reply = read.value;
    if (read.fault != LineFault::none || !reply.is_object()) {
      lose_locked(operation, "reponse illisible");
      return std::nullopt;
    }
    // A reply with another id answers nothing we are waiting for; one without any is the server's
    // refusal of a line it could not read.
    if (const auto sent = reply.find("id"); sent != reply.end() && !sent->is_null() && *sent != Json(id))
      continue;
    if (const auto error = reply.find("error"); error != reply.end()) {
      try {
        last_error_ = error->get<TerminalError>();
      } catch (const std::exception&) {
        last_error_ = {LINK_LOST, "lien MT5: erreur illisible pour " + std::string(operation)};
      }
      return std::nullopt;
    }
    if (!reply.contains("result")) {
      last_error_ = {LINK_LOST, "lien MT5: reponse sans resultat pour " + std::string(operation)};
      return std::nullopt;
    }
    last_error_ = SUCCESS;
    return std::move(reply["result"]);
  }
}

template <typename Answer>
std::optional<Answer> RemoteTerminal::fetch(std::string_view operation, const Json& arguments) {
  std::lock_guard lock(mutex_);
  if constexpr (is_record_list<Answer>) {
    // A table is read straight from its text when it has the plain form; otherwise as JSON below.
    Answer records;
    bool quick = false;
    auto result = exchange_locked(
        operation, arguments, options_.call_timeout,
        [&](std::string_view line, std::int64_t id) { return quick = read_table_reply(line, id, records); });
    if (!result) return std::nullopt;
    if (quick) return records;
    return read_answer<Answer>(operation, *result);
  } else {
    auto result = exchange_locked(operation, arguments, options_.call_timeout);
    if (!result) return std::nullopt;
    return read_answer<Answer>(operation, *result);
  }
}

template <typename Answer>
std::optional<Answer> RemoteTerminal::read_answer(std::string_view operation, const Json& result) {
  try {
    return answer_from_json<Answer>(result);
  } catch (const std::exception& error) {
    last_error_ = {LINK_BAD_ARGUMENTS,
                   "lien MT5: reponse invalide a " + std::string(operation) + " (" + error.what() + ")"};
    return std::nullopt;
  }
}

bool RemoteTerminal::accepted(std::string_view operation, const Json& arguments,
                              std::chrono::milliseconds extra_wait) {
  std::lock_guard lock(mutex_);
  const auto result = exchange_locked(operation, arguments, options_.call_timeout + extra_wait);
  if (!result) return false;
  if (*result == true) return true;
  last_error_ = {LINK_BAD_ARGUMENTS, "lien MT5: reponse invalide a " + std::string(operation)};
  return false;
}

bool RemoteTerminal::open_locked(std::string_view path) {
  link_.reset();
  lost_reason_.clear();
  const auto address = parse_link_path(path);
  if (!address) {
    last_error_ = {RES_E_INTERNAL_FAIL_INIT, "adresse du lien MT5 invalide: " + std::string(path)};
    return false;
  }
  const TokenRead token =
      read_link_token(options_.token_file.empty() ? link_token_path() : options_.token_file);
  if (!token.token) {
    last_error_ = {RES_E_INTERNAL_FAIL_INIT, token.problem};
    return false;
  }
  std::string problem;
  link_ = LineConnection::connect_to(address->host, address->port, options_.connect_timeout, problem);
  if (!link_) {
    last_error_ = {RES_E_INTERNAL_FAIL_CONNECT, "lien MT5 injoignable: " + problem};
    return false;
  }
  const auto hello = exchange_locked("hello", Json{{"token", *token.token}, {"protocol", PROTOCOL_VERSION}},
                                     options_.call_timeout);
  if (!hello) {
    if (link_) last_error_.description = "lien MT5 refuse: " + last_error_.description;
    link_.reset();
    lost_reason_ = last_error_.description;
    return false;
  }
  return check_hello_locked(*hello);
}

bool RemoteTerminal::check_hello_locked(const Json& hello) {
  std::string problem;
  if (!hello.is_object() || hello.value("protocol", Json()) != Json(PROTOCOL_VERSION)) {
    problem = "version du protocole differente de " + std::to_string(PROTOCOL_VERSION);
  } else {
    const Json constants = hello.value("constants", Json::object());
    for (const auto& [name, value] : link_constants()) {
      const auto sent = constants.find(name);
      if (sent != constants.end() && *sent != Json(value)) {
        problem =
            "constante " + name + " du terminal " + sent->dump() + ", attendue " + std::to_string(value);
        break;
      }
    }
  }
  if (!problem.empty()) {
    link_.reset();
    lost_reason_ = problem;
    last_error_ = {RES_E_INTERNAL_FAIL_INIT, "lien MT5 incompatible: " + problem};
    return false;
  }
  const Json supports = hello.value("supports", Json::object());
  supports_history_orders_ = supports.value("history_orders", false) == true;
  supports_order_calc_profit_ = supports.value("order_calc_profit", false) == true;
  return true;
}

// ---- the operations ---------------------------------------------------------------------------

bool RemoteTerminal::initialize(const InitializeRequest& request) {
  {
    std::lock_guard lock(mutex_);
    if (!open_locked(request.path)) return false;
  }
  // The terminal may take its own time-out to log in before it answers.
  return accepted("initialize", Json(request), std::chrono::milliseconds(request.timeout_ms.value_or(0)));
}

void RemoteTerminal::shutdown() {
  std::lock_guard lock(mutex_);
  if (link_) exchange_locked("shutdown", Json::object(), options_.call_timeout);
  link_.reset();
  lost_reason_.clear();
  last_error_ = SUCCESS;
}

TerminalError RemoteTerminal::last_error() {
  std::lock_guard lock(mutex_);
  return last_error_;
}

std::optional<AccountInfo> RemoteTerminal::account_info() {
  return fetch<AccountInfo>("account_info", Json::object());
}

std::optional<TerminalInfo> RemoteTerminal::terminal_info() {
  return fetch<TerminalInfo>("terminal_info", Json::object());
}

std::optional<std::vector<SymbolEntry>> RemoteTerminal::symbols_get() {
  return fetch<std::vector<SymbolEntry>>("symbols_get", Json::object());
}

bool RemoteTerminal::symbol_select(const std::string& name, SymbolVisibility visibility) {
  return accepted("symbol_select", {{"symbol", name}, {"enable", visibility == SymbolVisibility::shown}});
}

std::optional<SymbolInfo> RemoteTerminal::symbol_info(const std::string& name) {
  return fetch<SymbolInfo>("symbol_info", {{"symbol", name}});
}

std::optional<Tick> RemoteTerminal::symbol_info_tick(const std::string& name) {
  return fetch<Tick>("symbol_info_tick", {{"symbol", name}});
}

std::optional<std::vector<RateRow>> RemoteTerminal::copy_rates_from_pos(const std::string& symbol,
                                                                        int timeframe, int start, int count) {
  return fetch<std::vector<RateRow>>(
      "copy_rates_from_pos",
      {{"symbol", symbol}, {"timeframe", timeframe}, {"start", start}, {"count", count}});
}

std::optional<std::vector<Position>> RemoteTerminal::positions_get(const PositionFilter& filter) {
  return fetch<std::vector<Position>>("positions_get", Json(filter));
}

std::optional<std::vector<Deal>> RemoteTerminal::history_deals_get(platform::UtcTime from,
                                                                   platform::UtcTime to) {
  return fetch<std::vector<Deal>>("history_deals_get", {{"from", platform::to_epoch_seconds(from)},
                                                        {"to", platform::to_epoch_seconds(to)}});
}

std::optional<std::vector<Deal>> RemoteTerminal::history_deals_get_for_position(std::uint64_t position) {
  return fetch<std::vector<Deal>>("history_deals_get", {{"position", position}});
}

bool RemoteTerminal::supports_history_orders() const {
  std::lock_guard lock(mutex_);
  return supports_history_orders_;
}

std::optional<std::vector<HistoryOrder>> RemoteTerminal::history_orders_get(std::uint64_t position) {
  return fetch<std::vector<HistoryOrder>>("history_orders_get", {{"position", position}});
}

bool RemoteTerminal::supports_order_calc_profit() const {
  std::lock_guard lock(mutex_);
  return supports_order_calc_profit_;
}

std::optional<double> RemoteTerminal::order_calc_profit(int order_type, const std::string& symbol,
                                                        double volume, double price_open,
                                                        double price_close) {
  return fetch<double>("order_calc_profit", {{"action", order_type},
                                             {"symbol", symbol},
                                             {"volume", volume},
                                             {"price_open", price_open},
                                             {"price_close", price_close}});
}

std::optional<CheckResult> RemoteTerminal::order_check(const TradeRequest& request) {
  return fetch<CheckResult>("order_check", {{"request", request}});
}

std::optional<SendResult> RemoteTerminal::order_send(const TradeRequest& request) {
  return fetch<SendResult>("order_send", {{"request", request}});
}

}  // namespace kelvoran_trading::terminal::remote
