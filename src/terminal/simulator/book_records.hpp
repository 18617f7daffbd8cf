// The simulated broker's books: accounts with their open positions, deals and orders, as the broker
// keeps and persists them. Plain values; `SimulatedBroker` owns them and changes them under its
// mutex. Times are milliseconds since 1970-01-01 UTC; money is in the account currency.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "terminal/simulator/market/simulated_market.hpp"

namespace kelvoran_trading::terminal::simulator {

struct OpenPosition {
  std::uint64_t ticket = 0;  // also its identifier: the ticket of the order that opened it
  std::string symbol;
  TradeSide side = TradeSide::buy;
  std::int64_t magic = 0;
  double volume = 0.0;
  double price_open = 0.0;
  double sl = 0.0;  // 0: none
  double tp = 0.0;  // 0: none
  std::int64_t time_msc = 0;
  std::int64_t time_update_msc = 0;
  std::string comment;
  bool operator==(const OpenPosition&) const = default;
};

struct DealRecord {
  std::uint64_t ticket = 0;
  std::uint64_t order = 0;
  std::uint64_t position_id = 0;
  std::string symbol;
  int type = DEAL_TYPE_BUY;
  int entry = DEAL_ENTRY_IN;
  std::int64_t magic = 0;
  double volume = 0.0;
  double price = 0.0;
  double profit = 0.0;
  double commission = 0.0;
  double swap = 0.0;
  double fee = 0.0;
  std::int64_t time_msc = 0;
  std::string comment;
  std::optional<int> reason;  // DEAL_REASON_*; absent from books written before it was kept
};

struct OrderRecord {
  std::uint64_t ticket = 0;
  std::uint64_t position_id = 0;
  std::string symbol;
  int type = ORDER_TYPE_BUY;
  std::int64_t magic = 0;
  double volume = 0.0;
  double price = 0.0;
  double sl = 0.0;
  double tp = 0.0;
  std::int64_t time_setup_msc = 0;
  std::int64_t time_done_msc = 0;
  std::string comment;
};

struct AccountKey {
  std::string server;
  std::int64_t login = 0;
  bool operator==(const AccountKey&) const = default;
};

struct Account {
  AccountKey key;
  std::string password_hash;  // libsodium crypto_pwhash_str; never the password itself
  std::string currency = "USD";
  double balance = 0.0;
  double credit = 0.0;
  int leverage = 500;
  bool trade_allowed = true;
  bool trade_expert = true;
  std::vector<OpenPosition> positions;
  std::vector<DealRecord> deals;  // appended, never changed
  std::vector<OrderRecord> orders;
  // Derived, never written: how many leading deals are known to be in time order. Deals are made at
  // the clock's now, so all of them are, unless a clock was set back; while they are, a range of
  // time is found by bisection instead of a walk through the whole history.
  std::size_t deals_in_time_order = 0;
};

// Everything the state files hold.
struct BrokerState {
  std::uint64_t seed = 0;
  platform::UtcTime origin;
  // Ticks up to this instant have been checked against every stop and target.
  platform::UtcTime processed_until;
  std::uint64_t next_order = 1;
  std::uint64_t next_deal = 1;
  std::vector<Account> accounts;
};

inline int position_type(TradeSide side) {
  return side == TradeSide::buy ? POSITION_TYPE_BUY : POSITION_TYPE_SELL;
}

}  // namespace kelvoran_trading::terminal::simulator
