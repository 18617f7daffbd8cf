/*
 * Opens, checks and closes the gateway's session with the MetaTrader 5 terminal. Construction
 * fails without a terminal or a clock, so the methods use both with no null test. `connect`
 * attaches without credentials first and keeps the session it finds when the account matches;
 * otherwise it closes that session and logs in. `link_state` compares the terminal's reconnection
 * count with the last one seen, which decides when the cached history is dropped.
 */
#include <stdexcept>
#include <utility>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "terminal/simulator_control.hpp"

namespace kelvoran_trading::gateway {
namespace {

constexpr int kAttachTimeoutMs = 8000;
constexpr int kLoginTimeoutMs = 15000;
constexpr const char* kStartFailure = "Le composant MetaTrader5 ne peut pas demarrer: ";

std::shared_ptr<terminal::Terminal> required(std::shared_ptr<terminal::Terminal> terminal) {
  if (!terminal) throw std::runtime_error(std::string(kStartFailure) + "terminal absent");
  return terminal;
}

std::shared_ptr<terminal::Terminal> load(
    const std::function<std::shared_ptr<terminal::Terminal>()>& load_terminal) {
  std::shared_ptr<terminal::Terminal> terminal;
  try {
    // Calling an empty `std::function` would throw its own exception; skipping it leaves the
    // pointer null, which `required` then reports under the usual prefix.
    if (load_terminal) terminal = load_terminal();
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string(kStartFailure) + error.what());
  }
  // Outside the try block, so the message of `required` is not prefixed twice.
  return required(std::move(terminal));
}

ConnectionStatus refused(std::string message) {
  return ConnectionStatus{false, std::move(message), 0.0, 0.0, ""};
}

ConnectionStatus connected_status(std::string message, const terminal::AccountInfo& account) {
  return ConnectionStatus{true, std::move(message), account.balance.value_or(0.0),
                          account.equity.value_or(0.0), account.server.value_or("")};
}

}  // namespace

MT5Gateway::MT5Gateway(std::shared_ptr<terminal::Terminal> terminal, std::shared_ptr<platform::Clock> clock)
    : _terminal(required(std::move(terminal))), _clock(std::move(clock)) {
  if (!_clock) throw std::invalid_argument("MT5Gateway needs a clock");
}

MT5Gateway::MT5Gateway(const std::function<std::shared_ptr<terminal::Terminal>()>& load_terminal,
                       std::shared_ptr<platform::Clock> clock)
    : MT5Gateway(load(load_terminal), std::move(clock)) {}

MT5Gateway::~MT5Gateway() = default;

std::string MT5Gateway::_last_error_text() { return terminal::describe(_terminal->last_error()); }

bool MT5Gateway::_reply_lost() { return _terminal->last_error().code == terminal::REQUEST_REPLY_LOST; }

bool MT5Gateway::_algo_trading_off() {
  const auto info = _terminal->terminal_info();
  // Off only when the terminal says so: missing information or an unset flag counts as not off.
  return info && info->trade_allowed.has_value() && !*info->trade_allowed;
}

ConnectionStatus MT5Gateway::connect(const config::BrokerConfig& config, const std::string& password) {
  std::string path;
  if (!config.terminal_path.empty()) path = config.terminal_path;

  // A terminal already logged into the configured account is reused as it is.
  terminal::InitializeRequest attach;
  // Login, password and server are left unset: this attempt takes whatever account the terminal
  // has.
  attach.path = path;
  attach.timeout_ms = kAttachTimeoutMs;
  if (_terminal->initialize(attach)) {
    const auto account = _terminal->account_info();
    // Both must match, since the same login number can exist on another server.
    if (account && account->login == config.login && account->server == config.server) {
      std::string message = "Session MT5 ouverte reutilisee";
      if (_algo_trading_off()) {
        message += " - connexion valide, mais Algo Trading est desactive dans MT5";
      }
      ConnectionStatus status = connected_status(std::move(message), *account);
      // No login took place: the password typed was not checked by anyone.
      status.password_check = PasswordCheck::unverified;
      return status;
    }
    // The account is another one or cannot be read, so this session is closed before the login
    // below starts its own.
    _terminal->shutdown();
  }

  terminal::InitializeRequest login;
  login.path = path;
  login.login = config.login;
  login.password = password;
  login.server = config.server;
  login.timeout_ms = kLoginTimeoutMs;
  if (!_terminal->initialize(login)) {
    ConnectionStatus status = refused("Connexion refusee: " + _last_error_text());
    status.terminal_words = _terminal->last_error().description;
    return status;
  }
  const auto account = _terminal->account_info();
  if (!account) {
    // The login worked but the account cannot be read: without this call a refused result would
    // leave the session open.
    _terminal->shutdown();
    return refused("Informations du compte indisponibles");
  }
  std::string message = "Connexion MT5 validee";
  if (_algo_trading_off()) {
    message += " - activez Algo Trading dans MT5 avant toute execution";
  }
  return connected_status(std::move(message), *account);
}

void MT5Gateway::shutdown() { _terminal->shutdown(); }

std::optional<terminal::LinkState> MT5Gateway::link_state() {
  auto state = _terminal->link_state();
  // Any difference counts, not just a higher number. Without a state, the caches and the count
  // stay as they are.
  if (state && state->reconnections != _reconnections_seen) {
    _reconnections_seen = state->reconnections;
    // Stops may have been hit and deals made during the outage: the kept deal history and bars
    // are read afresh. Positions and the orders accepted but not listed are read at every use.
    _daily_deals_cache.reset();
    _management_candles.clear();
    _strategy_bars.clear();
  }
  return state;
}

terminal::SimulatorControl* MT5Gateway::simulator_control() { return _terminal->simulator_control(); }

std::function<void()> MT5Gateway::simulator_warm_up(std::vector<std::string> names) {
  // The result may be an empty function, which the caller must test before calling.
  if (!_terminal->simulator_control() || names.empty()) return {};
  // The task holds its own share of the terminal instead of `this`, so it can outlive the gateway.
  return [terminal = _terminal, names = std::move(names)] {
    if (auto* control = terminal->simulator_control()) control->prepare_symbols(names);
  };
}

}  // namespace kelvoran_trading::gateway
