/*
 * Builds the API, takes it down again and records the status of the automatic mode. Construction
 * fills in whichever services and tick passes were not supplied before any worker may start.
 * Shutdown runs the other way: workers stop first, then the lock is taken, automatic trading is
 * switched off and the gateway is closed.
 */
#include "app/trading_api.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/time_text.hpp"

namespace kelvoran_trading::app {

namespace {

bool environment_value_present(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

// Members are initialised in the order the class declares them, so clock_ is already chosen when
// the default updater is built on it. Moving updater_ above clock_ in the class would break this.
TradingApi::TradingApi(WorkerStart start_worker, double requested_interval, TradingApiServices services)
    : clock_(services.clock ? std::move(services.clock) : platform::system_clock()),
      store_(services.store ? std::move(*services.store) : config::ConfigStore()),
      gateway_factory_(std::move(services.gateway_factory)),
      updater_(services.updater ? std::move(services.updater) : make_system_updater(clock_)),
      evaluation_reuse_(services.evaluation_reuse),
      passes_(std::move(services.passes)) {
  auto_mode_.logs.set_clock(clock_);
  // The default passes capture this, which stays valid because a TradingApi can be neither copied
  // nor moved.
  if (!passes_.protect_positions) passes_.protect_positions = [this] { return _protect_positions_locked(); };
  if (!passes_.auto_cycle) passes_.auto_cycle = [this] { _auto_cycle_locked(); };
  if (!passes_.spike_protection)
    passes_.spike_protection = [this] { return _spike_protection_messages_locked(); };
  // A NaN interval would make every cycle due at once; it falls back to the floor as well.
  auto_mode_.auto_interval = std::isnan(requested_interval)
                                 ? MINIMUM_AUTO_INTERVAL
                                 : std::max(MINIMUM_AUTO_INTERVAL, requested_interval);
  // Starting comes last, since a worker could tick at once and needs the passes and the interval
  // in place.
  if (start_worker == WorkerStart::start) start_workers();
}

TradingApi::~TradingApi() {
  try {
    shutdown();
  } catch (...) {
    // A destructor must not throw; shutdown already dropped the gateway whatever happened.
  }
}

bool TradingApi::workers_finished() const { return scheduler_.finished(); }

nlohmann::ordered_json TradingApi::integrations() const {
  const bool cloud = environment_value_present("KELVORAN_CLOUD_API_URL") &&
                     environment_value_present("KELVORAN_CLOUD_TOKEN");
  return {{"cloud", cloud}};
}

void TradingApi::shutdown() {
  // A worker may itself call shutdown (through an operation it runs); it never waits for itself.
  scheduler_.stop(WORKER_JOIN_SECONDS);

  // Taken only after the stop: a tick needs this lock, so holding it while waiting could keep a
  // worker from finishing.
  std::lock_guard guard(lock_);
  auto_mode_.auto_trade = false;
  _clear_real_auto_authorization_locked();
  if (session_.gateway) {
    // Moving the pointer out leaves the session without a gateway at once, so a second call skips
    // this block.
    std::unique_ptr<ActiveGateway> closing = std::move(session_.gateway);
    session_.connected = false;
    // The gateway is dropped and the API disconnected whether or not its shutdown fails.
    closing->shutdown();
  }
}

void TradingApi::_clear_real_auto_authorization_locked() { real_authorization_.clear(); }

std::string TradingApi::_timestamp() const { return platform::format_iso_z(clock_->utc_now()); }

void TradingApi::_set_auto_status(AutoState state, std::string_view message,
                                  const AutoStatusDetails& details) {
  // The mutex is recursive, so callers that already hold it may record a status.
  std::lock_guard guard(lock_);
  AutoStatus& record = auto_mode_.status;
  // Must be computed before the fields are overwritten. A repeated status still refreshes the
  // confidence and check time but adds no log line, even when the confidence differs.
  const bool changed = record.state != state || record.message != message || record.symbol != details.symbol;
  record.enabled = auto_mode_.auto_trade;
  record.operational = details.operational;
  record.state = state;
  record.message = message;
  record.symbol = details.symbol;
  record.confidence = whole_confidence(details.confidence);
  record.last_check_at = clock_->utc_now();
  record.watchlist_count = static_cast<std::int64_t>(memory_.watch_list.candidates().size());
  if (details.journal == StatusJournal::add_line && changed) {
    LogEntry line =
        gateway::log_line(LogKind::automatic_state,
                          details.symbol.empty() ? "AUTO: " + std::string(message)
                                                 : "AUTO " + details.symbol + ": " + std::string(message));
    line.terminal_words = details.terminal_words;
    auto_mode_.logs.add(std::move(line));
  }
}

}  // namespace kelvoran_trading::app
