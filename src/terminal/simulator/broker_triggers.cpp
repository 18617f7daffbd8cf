// The pass that keeps the books current with the market: every tick since the last pass, in time
// order across symbols, is checked against the stops and targets of the positions on its symbol,
// then against the margin level of each account. A pass over a long absence runs hour by hour so
// that the ticks it holds stay few. The caller holds the broker's mutex.
#include <algorithm>
#include <chrono>
#include <set>

#include "platform/format.hpp"
#include "terminal/simulator/simulated_broker.hpp"

namespace kelvoran_trading::terminal::simulator {

namespace {

std::int64_t trigger_milliseconds(platform::UtcTime time) {
  return std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count();
}

struct StampedTick {
  std::size_t symbol = 0;
  PriceTick tick;
};

// Why a position closes on this tick: "sl", "tp" or nothing.
const char* trigger_of(const OpenPosition& position, const PriceTick& tick) {
  if (position.side == TradeSide::buy) {
    if (position.sl > 0.0 && tick.bid <= position.sl) return "sl";
    if (position.tp > 0.0 && tick.bid >= position.tp) return "tp";
  } else {
    if (position.sl > 0.0 && tick.ask >= position.sl) return "sl";
    if (position.tp > 0.0 && tick.ask <= position.tp) return "tp";
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> SimulatedBroker::symbols_with_positions_locked() const {
  std::set<std::string> names;
  for (const auto& account : state_.accounts) {
    for (const auto& position : account.positions) names.insert(position.symbol);
  }
  return {names.begin(), names.end()};
}

void SimulatedBroker::process_until_locked(platform::UtcTime until) {
  if (until <= state_.processed_until) return;
  // Ticks fall on whole seconds: within the second already processed no price can have moved, so
  // a replay stepping its clock by fractions of a second pays nothing until the next second.
  if (std::chrono::floor<std::chrono::seconds>(until) ==
      std::chrono::floor<std::chrono::seconds>(state_.processed_until)) {
    state_.processed_until = until;
    return;
  }
  const auto symbols = symbols_with_positions_locked();
  bool changed = false;
  if (!symbols.empty()) {
    Prices prices;
    for (const auto& symbol : symbols) price_of_locked(prices, symbol, state_.processed_until);
    auto from = state_.processed_until;
    while (from < until) {
      const auto to = std::min(until, from + std::chrono::hours{1});
      changed = process_window_locked(symbols, from, to, prices) || changed;
      from = to;
    }
  }
  state_.processed_until = until;
  if (changed) save_locked();
}

bool SimulatedBroker::process_window_locked(const std::vector<std::string>& symbols,
                                            platform::UtcTime from, platform::UtcTime to,
                                            Prices& prices) {
  std::vector<StampedTick> ticks;
  for (std::size_t index = 0; index < symbols.size(); ++index) {
    market_->for_each_tick(symbols[index], from, to, [&](const PriceTick& tick) {
      ticks.push_back({index, tick});
      return true;
    });
  }
  if (symbols.size() > 1) {
    std::stable_sort(ticks.begin(), ticks.end(), [](const StampedTick& left, const StampedTick& right) {
      return left.tick.time < right.tick.time;
    });
  }
  std::vector<MarginTrack> tracks;
  for (auto& account : state_.accounts) {
    if (!account.positions.empty()) tracks.push_back(track_locked(account, prices, from));
  }
  bool changed = false;
  for (const auto& stamped : ticks) {
    const std::string& symbol = symbols[stamped.symbol];
    prices.ticks[symbol] = stamped.tick;
    for (auto& track : tracks) {
      if (track.account->positions.empty()) continue;
      if (trigger_stops_locked(*track.account, symbol, stamped.tick)) {
        track = track_locked(*track.account, prices, stamped.tick.time);
        changed = true;
      } else {
        refresh_track_locked(track, symbol, stamped.tick);
      }
      changed = stop_out_locked(track, prices, stamped.tick.time) || changed;
    }
  }
  return changed;
}

bool SimulatedBroker::trigger_stops_locked(Account& account, const std::string& symbol,
                                           const PriceTick& tick) {
  const std::int64_t tick_time = trigger_milliseconds(tick.time);
  const SymbolSpec* spec = market_->find(symbol);
  bool closed_any = false;
  std::size_t index = 0;
  while (index < account.positions.size()) {
    const OpenPosition& position = account.positions[index];
    // A position only sees the ticks after the one it was filled on.
    const char* trigger = position.symbol == symbol && tick_time > position.time_msc
                              ? trigger_of(position, tick)
                              : nullptr;
    if (trigger == nullptr) {
      ++index;
      continue;
    }
    const double level = std::string_view(trigger) == "sl" ? position.sl : position.tp;
    const std::string comment = std::string("[") + trigger + " " +
                                platform::format_fixed(level, spec != nullptr ? spec->digits : 5) + "]";
    const double price = position.side == TradeSide::buy ? tick.bid : tick.ask;
    close_volume_locked(account, index, position.volume, price, tick.time, position.magic, comment,
                        std::string_view(trigger) == "sl" ? DEAL_REASON_SL : DEAL_REASON_TP);
    closed_any = true;
  }
  return closed_any;
}

SimulatedBroker::MarginTrack SimulatedBroker::track_locked(Account& account, Prices& prices,
                                                           platform::UtcTime at) {
  MarginTrack track;
  track.account = &account;
  track.margin = used_margin_locked(account, at);
  for (const auto& position : account.positions) {
    const PriceTick* tick = price_of_locked(prices, position.symbol, at);
    const double profit = tick != nullptr ? position_profit_locked(position, *tick, at) : 0.0;
    track.profits[position.ticket] = profit;
    track.floating += profit;
  }
  return track;
}

void SimulatedBroker::refresh_track_locked(MarginTrack& track, const std::string& symbol,
                                           const PriceTick& tick) {
  for (const auto& position : track.account->positions) {
    if (position.symbol != symbol) continue;
    const double profit = position_profit_locked(position, tick, tick.time);
    double& known = track.profits[position.ticket];
    track.floating += profit - known;
    known = profit;
  }
}

// At a margin level of 50 % or less the most losing position closes, again while the level stays
// there. The deal says "[so {level}%]".
bool SimulatedBroker::stop_out_locked(MarginTrack& track, Prices& prices, platform::UtcTime at) {
  bool closed_any = false;
  Account& account = *track.account;
  while (track.margin > 0.0 && !account.positions.empty()) {
    const double level = (account.balance + track.floating) / track.margin * 100.0;
    if (level > STOP_OUT_LEVEL) break;
    std::size_t worst = 0;
    for (std::size_t index = 1; index < account.positions.size(); ++index) {
      if (track.profits[account.positions[index].ticket] <
          track.profits[account.positions[worst].ticket]) {
        worst = index;
      }
    }
    const OpenPosition& position = account.positions[worst];
    const PriceTick* tick = price_of_locked(prices, position.symbol, at);
    if (tick == nullptr) break;
    const double price = position.side == TradeSide::buy ? tick->bid : tick->ask;
    const std::string comment = "[so " + platform::format_fixed(level, 2) + "%]";
    close_volume_locked(account, worst, position.volume, price, at, position.magic, comment, DEAL_REASON_SO);
    track = track_locked(account, prices, at);
    closed_any = true;
  }
  return closed_any;
}

}  // namespace kelvoran_trading::terminal::simulator
