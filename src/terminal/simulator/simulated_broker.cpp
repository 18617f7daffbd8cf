// Construction, sessions, flags and persistence of the simulated broker.
#include "terminal/simulator/simulated_broker.hpp"

#include <chrono>
#include <cstring>

#include "platform/crypto.hpp"
#include "terminal/simulator/password_hash.hpp"

namespace kelvoran_trading::terminal::simulator {

namespace {

// How far before the day of its first start a new file-backed state's history begins.
constexpr int HISTORY_DAYS = 400;

std::uint64_t random_seed() {
  const std::string bytes = platform::random_bytes(sizeof(std::uint64_t));
  std::uint64_t seed = 0;
  std::memcpy(&seed, bytes.data(), sizeof(seed));
  return seed;
}

TerminalError authorization_failed() { return {RES_E_AUTH_FAILED, "Authorization failed"}; }

}  // namespace

SimulatedBroker::SimulatedBroker(std::filesystem::path folder, std::shared_ptr<platform::Clock> clock)
    : clock_(std::move(clock)) {
  std::filesystem::create_directories(folder);
  settings_ = load_simulator_settings(folder);
  store_.emplace(folder);
  // The clock is read once, so the load, the origin and the catch-up all work from the same
  // instant.
  const auto start = now();
  std::lock_guard lock(mutex_);
  if (auto loaded = store_->load(start)) {
    state_ = std::move(*loaded);
  } else {
    // The optional is tested, not the number, so a configured seed of 0 is used as given.
    state_.seed = settings_.seed ? *settings_.seed : random_seed();
    // Flooring to the day puts the origin at midnight UTC: a first start on 10 May at 15:30 gives
    // midnight 400 days before 10 May. A loaded state skips this and keeps its own origin.
    state_.origin = std::chrono::floor<std::chrono::days>(start) - std::chrono::days{HISTORY_DAYS};
    // A new state counts as processed up to now, so its catch-up has no past interval to go
    // through.
    state_.processed_until = start;
    store_->fold(state_);
  }
  start_locked(start, std::nullopt);
}

// store_ stays empty here, and that is what save_locked and login test to tell a memory-only
// broker from one with files.
SimulatedBroker::SimulatedBroker(MemoryOnlySetup setup, std::shared_ptr<platform::Clock> clock)
    : clock_(std::move(clock)), settings_(std::move(setup.settings)) {
  const auto start = now();
  std::lock_guard lock(mutex_);
  state_.seed = settings_.seed ? *settings_.seed : random_seed();
  state_.origin = setup.origin;
  state_.processed_until = start;
  start_locked(start, std::move(setup.symbols));
}

// Expects the seed, origin and processed_until of state_ to be set, and the caller to hold mutex_.
// The market must exist before the pass at the end, which needs its prices.
void SimulatedBroker::start_locked(platform::UtcTime start, CatalogueFilter symbols) {
  market_ = std::make_unique<SimulatedMarket>(state_.seed, state_.origin, std::move(symbols));
  for (const auto& spec : market_->catalogue()) {
    visible_[spec.name] = spec.visible;
  }
  // The catch-up: stops and targets reached while the program was closed fill now, in time order.
  process_until_locked(start);
}

SimulatedBroker::~SimulatedBroker() = default;

platform::UtcTime SimulatedBroker::now() const { return clock_->utc_now(); }

// The clock is read after the lock is taken, so a caller that had to wait processes up to the
// moment it gets in, not the moment it arrived.
void SimulatedBroker::keep_current() {
  std::lock_guard lock(mutex_);
  process_until_locked(now());
}

std::size_t SimulatedBroker::market_memory_bytes() const {
  std::lock_guard lock(mutex_);
  return market_->memory_bytes();
}

void SimulatedBroker::save_locked() {
  if (store_) store_->record(state_);
}

std::vector<std::string> SimulatedBroker::catalogue_names() { return catalogue_symbol_names(); }

// The pointer leads into the accounts vector, and login may append to that vector, so it is valid
// only while the caller keeps holding the lock. Null means no such account.
Account* SimulatedBroker::find_account_locked(const AccountKey& key) {
  for (auto& account : state_.accounts) {
    if (account.key == key) return &account;
  }
  return nullptr;
}

std::vector<std::string> SimulatedBroker::servers() const {
  std::vector<std::string> names = {DEMO_SERVER, CONTEST_SERVER};
  if (settings_.real_mode_server) names.emplace_back(REAL_SIMULATION_SERVER);
  return names;
}

bool SimulatedBroker::server_allowed(const std::string& server) const {
  for (const auto& name : servers()) {
    if (name == server) return true;
  }
  return false;
}

// Any name other than the contest and real ones counts as demo; login refuses unlisted servers
// before an account can be created on them.
int SimulatedBroker::trade_mode_of(const std::string& server) const {
  if (server == CONTEST_SERVER) return ACCOUNT_TRADE_MODE_CONTEST;
  if (server == REAL_SIMULATION_SERVER) return ACCOUNT_TRADE_MODE_REAL;
  return ACCOUNT_TRADE_MODE_DEMO;
}

// The password hash is checked or made outside the lock: it takes a noticeable fraction of a
// second by design, and other handles should not wait on it.
LoginOutcome SimulatedBroker::login(std::int64_t login, const std::optional<std::string>& password,
                                    const std::string& server) {
  // Bad input gets the same error as a wrong password, before any hashing is done.
  if (!server_allowed(server) || login <= 0 || !password || password->empty()) {
    return {std::nullopt, authorization_failed()};
  }
  const AccountKey key{server, login};
  // The hash is copied out, not the account pointer, because another login may grow the accounts
  // vector once the lock is released.
  std::optional<std::string> stored_hash;
  {
    std::lock_guard lock(mutex_);
    if (const Account* account = find_account_locked(key)) stored_hash = account->password_hash;
  }
  if (stored_hash) {
    // A refused login returns before running_session_ is touched, so the earlier session stays in
    // place.
    if (!password_matches(*stored_hash, *password)) return {std::nullopt, authorization_failed()};
    std::lock_guard lock(mutex_);
    running_session_ = key;
    return {key, {RES_S_OK, "Success"}};
  }
  // A broker that keeps no file never stores the hash anywhere: its backtest account needs no
  // defence against offline guessing, and the interactive cost (64 MB for a moment) would be the
  // largest allocation of a whole backtest.
  const std::string new_hash =
      hash_password(*password, store_ ? HashStrength::interactive : HashStrength::minimal);
  // The account is looked up a second time because two first logins with the same key can both
  // have found nothing above; without this, both would append an account.
  std::lock_guard lock(mutex_);
  if (Account* existing = find_account_locked(key)) {
    // Another handle opened it meanwhile: its password decides.
    if (!password_matches(existing->password_hash, *password)) {
      return {std::nullopt, authorization_failed()};
    }
  } else {
    // A first login with an unknown number opens the account, and the password given then becomes
    // its password.
    Account account;
    account.key = key;
    account.password_hash = new_hash;
    account.balance = settings_.starting_balance;
    account.leverage = settings_.leverage;
    state_.accounts.push_back(std::move(account));
    save_locked();
  }
  // The running session is kept outside state_, so a restarted broker begins without one until
  // someone logs in.
  running_session_ = key;
  return {key, {RES_S_OK, "Success"}};
}

std::optional<AccountKey> SimulatedBroker::running_session() const {
  std::lock_guard lock(mutex_);
  return running_session_;
}

TerminalInfo SimulatedBroker::terminal_info() const {
  std::lock_guard lock(mutex_);
  TerminalInfo info;
  info.name = "Kelvoran Simulated Terminal";
  info.company = BROKER_COMPANY;
  info.path = "simulator";
  info.connected = true;
  info.trade_allowed = terminal_trade_allowed_;
  info.tradeapi_disabled = tradeapi_disabled_;
  return info;
}

}  // namespace kelvoran_trading::terminal::simulator
