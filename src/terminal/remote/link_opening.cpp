/*
 * Opens a session step by step: address, token, connection, then `hello`, `initialize` and
 * `account_info` on the new channel. A step that fails fills `opened.error` and ends the opening;
 * the caller receives the channel only once the whole sequence has held. While the exchanges run,
 * `LinkInterrupt` holds a pointer to the local channel under its mutex, which lets another thread
 * end them. The account helpers compare and describe identities in which either part may be
 * unknown.
 */
#include "terminal/remote/link_opening.hpp"

#include <exception>
#include <utility>

#include "terminal/remote/link_protocol.hpp"
#include "terminal/remote/link_records.hpp"

namespace kelvoran_trading::terminal::remote {

namespace {

using Json = nlohmann::json;

// Why the hello's answer cannot open a session; empty when it can.
std::string hello_problem(const Json& hello) {
  // The type is tested first because `value` throws on anything but an object. A missing protocol
  // reads as null, which differs from the number and is refused like a wrong version.
  if (!hello.is_object() || hello.value("protocol", Json()) != Json(PROTOCOL_VERSION)) {
    return "version du protocole differente de " + std::to_string(PROTOCOL_VERSION);
  }
  const auto constants = hello.find("constants");
  // Constants are optional in the answer: without them the session opens unchecked.
  if (constants == hello.end() || !constants->is_object()) return "";
  for (const auto& [name, value] : link_constants()) {
    const auto sent = constants->find(name);
    // A constant the terminal leaves out is passed over; only one sent with a different value
    // refuses the session.
    if (sent != constants->end() && *sent != Json(value)) {
      return "constante " + name + " du terminal " + sent->dump() + ", attendue " + std::to_string(value);
    }
  }
  return "";
}

LinkSupports supports_of(const Json& hello) {
  const Json supports = hello.value("supports", Json::object());
  // Supports of another type count as nothing supported, as a missing member does.
  if (!supports.is_object()) return {};
  return {supports.value("history_orders", false) == true,
          supports.value("order_calc_profit", false) == true};
}

// An error reply or an unreadable account gives no identity instead of a failure: the session can
// open without knowing its account.
std::optional<AccountIdentity> identity_of(const LinkChannel::Exchange& answer) {
  if (!answer.result) return std::nullopt;
  try {
    const auto account = answer.result->get<AccountInfo>();
    return AccountIdentity{account.login, account.server};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The session's exchanges on an open channel; false with `opened.error` set.
bool open_session(LinkChannel& channel, const OpeningPlan& plan, const std::string& token,
                  OpenedLink& opened) {
  const auto hello =
      channel.exchange("hello", {{"token", token}, {"protocol", PROTOCOL_VERSION}}, plan.call_timeout);
  if (!hello.result) {
    opened.error = hello.error;
    // An empty `lost` means the channel still holds and the other end answered with an error, so
    // the text says refused; a lost channel keeps its own description.
    if (hello.lost.empty()) opened.error.description = "lien MT5 refuse: " + opened.error.description;
    return false;
  }
  if (const std::string problem = hello_problem(*hello.result); !problem.empty()) {
    opened.error = {RES_E_INTERNAL_FAIL_INIT, "lien MT5 incompatible: " + problem};
    return false;
  }
  opened.supports = supports_of(*hello.result);
  // The terminal may take its own time-out to log in before it answers.
  const auto login_wait = std::chrono::milliseconds(plan.request.timeout_ms.value_or(0));
  // With a call time-out of 10 s and a `timeout_ms` of 15000 the wait is 25 s; without a
  // `timeout_ms` nothing is added.
  const auto initialized = channel.exchange("initialize", Json(plan.request), plan.call_timeout + login_wait);
  if (!initialized.result) {
    opened.error = initialized.error;
    return false;
  }
  // Only the JSON value true is accepted; 1, null or a text ends the opening.
  if (*initialized.result != true) {
    opened.error = {LINK_BAD_ARGUMENTS, "lien MT5: reponse invalide a initialize"};
    return false;
  }
  const auto account = channel.exchange("account_info", Json::object(), plan.call_timeout);
  // Only a lost channel fails the opening here; an error reply leaves `opened.account` absent.
  if (!account.lost.empty()) {
    opened.error = account.error;
    return false;
  }
  opened.account = identity_of(account);
  return true;
}

}  // namespace

// The arguments are not interchangeable: an expected login 4242 does not match an identity without
// a login, while an identity expected without a login matches 4242.
bool same_account(const AccountIdentity& expected, const AccountIdentity& found) {
  return (!expected.login || expected.login == found.login) &&
         (!expected.server || expected.server == found.server);
}

std::string describe_account(const AccountIdentity& account) {
  return "login " + (account.login ? std::to_string(*account.login) : std::string("?")) + " sur " +
         account.server.value_or("?");
}

void LinkInterrupt::interrupt() {
  std::lock_guard lock(mutex_);
  interrupted_ = true;
  // Called with the lock held, so `leave` cannot return, and the channel cannot be moved or
  // destroyed, before this call is over.
  if (active_ != nullptr) active_->interrupt();
}

void LinkInterrupt::reset() {
  std::lock_guard lock(mutex_);
  interrupted_ = false;
}

bool LinkInterrupt::enter(LinkChannel* channel) {
  std::lock_guard lock(mutex_);
  // The flag outlasts the call that set it: an interruption that came during the connection, when
  // no channel was registered, takes effect here.
  if (interrupted_) return false;
  active_ = channel;
  return true;
}

void LinkInterrupt::leave() {
  std::lock_guard lock(mutex_);
  active_ = nullptr;
}

OpenedLink open_link(const OpeningPlan& plan, LinkInterrupt* interrupt) {
  OpenedLink opened;
  const auto address = parse_link_path(plan.request.path);
  if (!address) {
    opened.error = {RES_E_INTERNAL_FAIL_INIT, "adresse du lien MT5 invalide: " + plan.request.path};
    return opened;
  }
  // Read before connecting, so a token problem is reported without any network wait.
  const TokenRead token = read_link_token(plan.token_file.empty() ? link_token_path() : plan.token_file);
  if (!token.token) {
    opened.error = {RES_E_INTERNAL_FAIL_INIT, token.problem};
    return opened;
  }
  std::string problem;
  auto line = LineConnection::connect_to(address->host, address->port, plan.connect_timeout, problem);
  if (!line) {
    opened.error = {RES_E_INTERNAL_FAIL_CONNECT, "lien MT5 injoignable: " + problem};
    return opened;
  }
  LinkChannel channel(std::move(*line));
  if (interrupt != nullptr && !interrupt->enter(&channel)) {
    opened.error = {LINK_LOST, "lien MT5 perdu: tentative interrompue"};
    return opened;
  }
  const bool open = open_session(channel, plan, *token.token, opened);
  // The pointer is withdrawn before the channel is moved out and the local one destroyed;
  // otherwise a late `interrupt` would reach an object that is gone.
  if (interrupt != nullptr) interrupt->leave();
  if (open) opened.channel.emplace(std::move(channel));
  return opened;
}

}  // namespace kelvoran_trading::terminal::remote
