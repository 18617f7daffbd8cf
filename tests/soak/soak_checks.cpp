#include "soak/soak_checks.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "management/scenario_store.hpp"
#include "soak/soak_world.hpp"

namespace kelvoran_trading::soak {

namespace {

using gateway::MT5Gateway;
using terminal::Position;
using terminal::TradeRequest;

constexpr double FOREIGN_STOP_WITHIN_SECONDS = 10.0;
// The harness looks at the books at least every 2 s (the automatic cycle's spacing).
constexpr double OBSERVATION_SPACING_SECONDS = 2.0;
// The fill differs from the prepared entry by the spread and the slippage of a slow send.
constexpr double AGGREGATE_TOLERANCE = 1.05;
constexpr const char* PROFIT_CLOSE_COMMENT = "Kelvoran profit-protection";
// Compared for equality with the status message, so a change of wording on the program's side
// makes a sound wait count as a breakdown.
constexpr const char* LIMITS_REACHED_MESSAGE =
    "tous les marches sont temporairement indisponibles (limite par actif atteinte)";

bool automatic(const Position& position) { return position.magic.value_or(0) == MT5Gateway::AUTO_MAGIC; }
bool ours(std::int64_t magic) { return magic == MT5Gateway::AUTO_MAGIC || magic == MT5Gateway::MANUAL_MAGIC; }
bool is_buy(const Position& position) { return position.type.value_or(0) == terminal::POSITION_TYPE_BUY; }

// Costs belong to the result: a profit of 50 with a commission of -7 and a swap of -1 nets 42.
// Absent parts count as zero.
double deal_net(const terminal::Deal& deal) {
  return deal.profit.value_or(0.0) + deal.commission.value_or(0.0) + deal.swap.value_or(0.0) +
         deal.fee.value_or(0.0);
}

std::string text(double value) {
  std::ostringstream out;
  out.precision(10);
  out << value;
  return out.str();
}

}  // namespace

// The last look starts at the current time, otherwise the first one would count the whole clock
// reading as elapsed. Computing it calls now(), which needs world_, so world_ must stay declared
// before last_check_.
SoakChecks::SoakChecks(SoakWorld& world, const testing::FaultStream& stream, SoakLimits limits)
    : world_(world), stream_(stream), limits_(limits), last_check_(now()) {}

double SoakChecks::now() const { return world_.clock().wall_seconds(); }

void SoakChecks::fail(const std::string& what) { violations_.push_back("t=" + text(now()) + " " + what); }

// A failed listing is itself a violation and yields an empty list, so callers carry on as if
// nothing were open.
std::vector<Position> SoakChecks::open_positions() {
  auto listed = world_.broker().positions(world_.account(), terminal::PositionFilter::all());
  if (!listed) {
    fail("le simulateur ne liste pas ses positions");
    return {};
  }
  return *listed;
}

std::optional<Position> SoakChecks::book_position(std::uint64_t ticket) {
  for (const Position& position : open_positions())
    if (position.ticket == ticket) return position;
  return std::nullopt;
}

void SoakChecks::tick_started() { slow_at_tick_start_ = stream_.slow_seconds(); }

std::vector<Position> SoakChecks::check_books() {
  const double at = now();
  const double elapsed = std::max(0.0, at - last_check_);
  last_check_ = at;
  const bool calm = stream_.intensity() <= 0.0 && (!link_up_ || link_up_());
  std::set<std::uint64_t> stopless;
  std::vector<Position> open = open_positions();
  for (const Position& position : open) {
    if (position.sl.value_or(0.0) > 0.0) continue;
    if (automatic(position)) {
      fail("position AUTO #" + std::to_string(position.ticket) + " sans stop");
      continue;
    }
    stopless.insert(position.ticket);
    double& waited = unprotected_calm_seconds_[position.ticket];
    if (calm) waited += elapsed;
    if (waited > FOREIGN_STOP_WITHIN_SECONDS) {
      fail("position #" + std::to_string(position.ticket) + " sans stop depuis " + text(waited) +
           " s calmes");
      waited = -1e9;  // reported once
    }
  }
  std::erase_if(unprotected_calm_seconds_,
                [&](const auto& entry) { return !stopless.contains(entry.first); });
  track_daily_loss();
  return open;
}

// An unreadable account counts as not past the limit, which also resets the timer in
// track_daily_loss().
bool SoakChecks::past_daily_loss_limit() {
  const auto account = world_.broker().account_info(world_.account());
  return account && past_daily_loss_limit(*account);
}

bool SoakChecks::past_daily_loss_limit(const terminal::AccountInfo& account) {
  if (!account.balance || !account.equity) return false;
  const double closed = closed_today();
  const double day_start_balance = std::max(*account.balance - closed, 0.01);
  const double floating = *account.equity - *account.balance;
  return closed + floating <= -(day_start_balance * limits_.daily_loss_percent / 100.0);
}

double SoakChecks::closed_today() {
  const auto day_start = world_.clock().local_midnight();
  if (closed_.day != day_start) closed_ = {day_start, day_start, 0, 0.0};
  const auto deals = world_.broker().deals(world_.account(), closed_.read_from, world_.clock().utc_now());
  if (!deals) return closed_.result;
  for (const terminal::Deal& deal : *deals) {
    if (deal.ticket <= closed_.last_ticket) continue;  // counted at an earlier look
    closed_.last_ticket = deal.ticket;
    if (deal.time_msc)
      closed_.read_from =
          std::max(closed_.read_from, platform::UtcTime{std::chrono::milliseconds{*deal.time_msc}});
    if (deal.entry.value_or(terminal::DEAL_ENTRY_OUT) == terminal::DEAL_ENTRY_OUT)
      closed_.result += deal_net(deal);
  }
  return closed_.result;
}

// Keeps the first instant at which the loss was seen past the limit. Later sightings must not move
// it, or the delay measured in before_send() would never grow.
void SoakChecks::track_daily_loss() {
  if (!past_daily_loss_limit()) {
    past_limit_since_.reset();
  } else if (!past_limit_since_) {
    past_limit_since_ = now();
  }
}

// Sums what would be lost if every stop were hit, as a percentage of equity. Without a positive
// equity the answer is infinite, so it exceeds any finite cap.
double SoakChecks::aggregate_risk_percent() {
  const auto account = world_.broker().account_info(world_.account());
  const double equity = account ? account->equity.value_or(0.0) : 0.0;
  if (!(equity > 0.0)) return INFINITY;
  double at_risk = 0.0;
  for (const Position& position : open_positions()) {
    const double volume = position.volume.value_or(0.0);
    const double open = position.price_open.value_or(0.0);
    const double stop = position.sl.value_or(0.0);
    if (!(volume > 0.0)) continue;
    // A position whose loss can't be bounded counts as the whole equity, adding 100 points to the
    // percentage.
    if (!(open > 0.0) || !(stop > 0.0)) {
      at_risk += equity;
      continue;
    }
    const auto loss = world_.broker().calc_profit(
        stop < open ? terminal::ORDER_TYPE_BUY : terminal::ORDER_TYPE_SELL, position.symbol, 1.0, open, stop);
    // The loss is computed for a volume of 1.0 and then scaled: 100 per unit at a volume of 0.5 is
    // 50, or 0.5% of an equity of 10000. A failed calculation also counts as the whole equity.
    at_risk += loss ? std::abs(*loss) * volume : equity;
  }
  return at_risk / equity * 100.0;
}

void SoakChecks::before_send(const TradeRequest& request) {
  ++requests_sent_;
  if (request.action == terminal::TRADE_ACTION_SLTP) {
    check_stop_request(request);
  } else if (request.position) {
    check_close(request);
  } else {
    if (!(request.sl.value_or(0.0) > 0.0)) fail("ordre " + request.symbol + " envoye sans stop");
    if (request.magic.value_or(0) == MT5Gateway::AUTO_MAGIC) {
      track_daily_loss();
      const double allowed = MT5Gateway::DAILY_DEALS_CACHE_SECONDS + OBSERVATION_SPACING_SECONDS +
                             (stream_.slow_seconds() - slow_at_tick_start_);
      if (past_limit_since_ && now() - *past_limit_since_ > allowed)
        fail("entree AUTO " + request.symbol + " " + text(now() - *past_limit_since_) +
             " s apres la limite de perte journaliere");
    }
  }
}

void SoakChecks::check_stop_request(const TradeRequest& request) {
  ++figures_.stop_requests;
  const double stop = request.sl.value_or(0.0);
  const std::string ticket = std::to_string(request.position.value_or(0));
  // The negated comparison also catches NaN, and the second test catches infinity.
  if (!(stop > 0.0) || !std::isfinite(stop)) {
    fail("demande de stop #" + ticket + " avec sl " + text(stop));
    return;
  }
  const auto position = book_position(request.position.value_or(0));
  // A position already gone from the books has no stop to compare with, and below, one without a
  // stop accepts any valid value.
  if (!position) return;
  const double current = position->sl.value_or(0.0);
  if (!(current > 0.0)) return;
  // Absorbs rounding in proportion to the price: 2e-6 at a stop of 2000, and never less than 1e-9.
  const double tolerance = 1e-9 * std::max(1.0, current);
  // For a buy, looser means lower: from 1.1000, a request for 1.0990 fails and 1.1010 passes. For
  // a sell it is the reverse.
  const bool looser = is_buy(*position) ? stop < current - tolerance : stop > current + tolerance;
  if (looser) fail("stop #" + ticket + " desserre de " + text(current) + " a " + text(stop));
}

// Must run before the request is sent, while the books still hold the position with its magic and
// profit.
void SoakChecks::check_close(const TradeRequest& request) {
  const std::uint64_t ticket = request.position.value_or(0);
  const auto position = book_position(ticket);
  if (!position) return;
  if (!ours(position->magic.value_or(0)))
    fail("fermeture automatique de la position etrangere #" + std::to_string(ticket));
  if (request.comment.value_or("").starts_with(PROFIT_CLOSE_COMMENT)) {
    const auto seen = listed_profit_.find(ticket);
    // The last listed profit comes first because the price may have moved since the program read
    // it. The books serve only for a ticket never listed with a profit.
    const double profit = seen != listed_profit_.end() ? seen->second : position->profit.value_or(0.0);
    if (!(profit > 0.0))
      fail("fermeture profit-protection de #" + std::to_string(ticket) + " dont le profit liste est " +
           text(profit));
  }
}

// Counts and checks only requests confirmed as done. Entries with another magic are neither
// counted nor checked against the automatic limits.
void SoakChecks::after_send(const TradeRequest& request, const std::optional<terminal::SendResult>& result) {
  if (!result || result->retcode != terminal::TRADE_RETCODE_DONE) return;
  if (request.action == terminal::TRADE_ACTION_DEAL && request.position) ++figures_.closes;
  if (request.action != terminal::TRADE_ACTION_DEAL || request.position ||
      request.magic.value_or(0) != MT5Gateway::AUTO_MAGIC)
    return;
  ++figures_.entries;
  check_entry(request);
}

// The new position is already in the books, so reaching a limit is fine and only exceeding it
// fails: with a limit of 1, one position passes and two fail.
void SoakChecks::check_entry(const TradeRequest& request) {
  std::int64_t total = 0;
  std::int64_t on_symbol = 0;
  for (const Position& position : open_positions()) {
    if (!automatic(position)) continue;
    ++total;
    if (position.symbol == request.symbol) ++on_symbol;
  }
  if (total > limits_.max_auto_positions)
    fail("entree " + request.symbol + ": " + std::to_string(total) + " positions AUTO pour une limite de " +
         std::to_string(limits_.max_auto_positions));
  if (on_symbol > limits_.max_per_symbol)
    fail("entree " + request.symbol + ": " + std::to_string(on_symbol) +
         " positions AUTO sur le symbole pour " + std::to_string(limits_.max_per_symbol));
  // A set of position identifiers, so several opening deals of one position count as one entry.
  std::set<std::uint64_t> entered_today;
  if (const auto deals =
          world_.broker().deals(world_.account(), world_.clock().local_midnight(), world_.clock().utc_now()))
    for (const terminal::Deal& deal : *deals)
      if (deal.entry == terminal::DEAL_ENTRY_IN && deal.magic == MT5Gateway::AUTO_MAGIC)
        entered_today.insert(deal.position_id.value_or(deal.ticket));
  if (static_cast<std::int64_t>(entered_today.size()) > limits_.max_daily_entries)
    fail("entree " + request.symbol + ": " + std::to_string(entered_today.size()) +
         " entrees AUTO aujourd'hui pour " + std::to_string(limits_.max_daily_entries));
  const double aggregate = aggregate_risk_percent();
  // With a cap of 20%, the failure starts above 21%.
  if (aggregate > limits_.aggregate_cap_percent * AGGREGATE_TOLERANCE)
    fail("entree " + request.symbol + ": risque global " + text(aggregate) + "% pour un plafond de " +
         text(limits_.aggregate_cap_percent) + "%");
}

// The loss may hover at the limit, and the program judges it from its own readings, taken between
// the harness's looks: a reading within the limit starts the allowance again.
void SoakChecks::account_read(const terminal::AccountInfo& account) {
  // This can only clear the timer. Starting it is left to track_daily_loss(), which works from the
  // books.
  if (past_limit_since_ && !past_daily_loss_limit(account)) past_limit_since_.reset();
}

void SoakChecks::listed(const std::vector<Position>& positions) {
  // A listing without a profit leaves the earlier figure in place, and tickets that vanish keep
  // theirs.
  for (const Position& position : positions)
    if (position.profit) listed_profit_[position.ticket] = *position.profit;
}

void SoakChecks::check_end(std::int64_t since_epoch_seconds) {
  // Every automatic position of the sequence, from its opening deal, and whether it is still open.
  std::map<std::string, bool> auto_positions;
  const auto deals =
      world_.broker().deals(world_.account(), platform::from_epoch_seconds(since_epoch_seconds - 86400.0),
                            world_.clock().utc_now());
  if (!deals) return fail("historique du simulateur illisible");
  for (const terminal::Deal& deal : *deals)
    if (deal.entry == terminal::DEAL_ENTRY_IN && deal.magic == MT5Gateway::AUTO_MAGIC)
      auto_positions[std::to_string(deal.position_id.value_or(deal.ticket))] = false;
  for (const Position& position : open_positions())
    if (automatic(position))
      auto_positions[std::to_string(position.identifier.value_or(position.ticket))] = true;

  try {
    management::TradeScenarioStore store(world_.scenario_folder(), world_.clock_pointer());
    std::map<std::string, std::vector<std::string>> statuses;
    for (const auto& scenario : store.load_all())
      statuses[scenario.position_key()].push_back(scenario.status());
    figures_.scenarios = statuses.size();
    for (const auto& [key, open] : auto_positions) {
      const auto found = statuses.find(key);
      if (found == statuses.end() || found->second.size() != 1) {
        fail("position AUTO #" + key + ": " +
             std::to_string(found == statuses.end() ? 0 : found->second.size()) + " scenario(s)");
        continue;
      }
      if ((found->second.front() == "CLOSED") == open)
        fail("position AUTO #" + key + (open ? " ouverte" : " fermee") + ", scenario " +
             found->second.front());
    }
    std::map<std::string, int> results;
    // One read of the whole journal: it must parse, and its results are counted from it.
    for (const auto& row : store.journal_events()) {
      const auto event = row->find("event");
      if (event == row->end() || *event != "SIMULATION_RESULT") continue;
      const auto result = row->find("result");
      if (result == row->end() || !result->is_object() || !result->contains("position_id")) continue;
      const auto& id = (*result)["position_id"];
      ++results[id.is_string() ? id.get<std::string>() : id.dump()];
    }
    for (const auto& [key, count] : results)
      if (count > 1) fail("position #" + key + ": " + std::to_string(count) + " resultats de simulation");
  } catch (const std::exception& error) {
    fail(std::string("fichiers de gestion illisibles: ") + error.what());
  }

  check_status_recovered();
}

void SoakChecks::check_status_recovered() {
  const nlohmann::ordered_json snapshot = world_.api().snapshot();
  const nlohmann::ordered_json status = snapshot.value("auto_status", nlohmann::ordered_json::object());
  const std::string state = status.value("state", "");
  const std::string message = status.value("message", "");
  static const std::set<std::string> broken = {"ERROR", "DISCONNECTED", "MT5_BLOCKED",
                                               "AGGREGATE_RISK_UNKNOWN"};
  // Every market "unavailable" because each already holds its positions is a sound wait.
  const bool waiting_at_limits = message == LIMITS_REACHED_MESSAGE &&
                                 every_watched_symbol_at_its_limit(status.value("watchlist_count", 0));
  // Absent fields default to failure. The limits message itself contains "indisponible", so
  // without the exemption a program rightly waiting with full markets would be reported.
  if (!snapshot.value("connected", false) || !status.value("enabled", false) || broken.contains(state) ||
      (message.find("indisponible") != std::string::npos && !waiting_at_limits))
    fail("statut non retabli apres les pannes: " + status.dump());
}

bool SoakChecks::every_watched_symbol_at_its_limit(std::int64_t watched) {
  std::map<std::string, std::int64_t> per_symbol;
  for (const Position& position : open_positions())
    if (automatic(position)) ++per_symbol[position.symbol];
  // Zero watched symbols must not pass, as any count would satisfy the comparison. With three
  // watched and a limit of 1, positions on three symbols pass and on two do not.
  return watched > 0 && std::count_if(per_symbol.begin(), per_symbol.end(), [&](const auto& entry) {
                          return entry.second >= limits_.max_per_symbol;
                        }) >= watched;
}

}  // namespace kelvoran_trading::soak
