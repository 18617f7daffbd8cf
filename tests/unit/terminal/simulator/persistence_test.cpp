// The simulator's state across restarts: a change appends one line to the change log and leaves the
// snapshot alone; a restart shows exactly the books the terminal showed before it, whatever state the
// files were left in by a crash (torn last line, snapshot written but log not yet emptied); a
// damaged line stops the reading there and is kept aside; a state file written before the change
// log existed still loads.
#include <algorithm>

#include "terminal/simulator/password_hash.hpp"

#include "simulator_fixture.hpp"

namespace kelvoran_trading::terminal::simulator {
namespace {

constexpr const char* SNAPSHOT = "simulator-state.json";
constexpr const char* CHANGE_LOG = "simulator-changes.jsonl";

template <typename Value>
nlohmann::json optional_json(const std::optional<Value>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json();
}

class PersistenceTest : public SimulatorTest {
 protected:
  std::string file(const char* name) const { return platform::read_file(folder.path() / name); }
  void write(const char* name, const std::string& content) const {
    platform::write_file_atomically(folder.path() / name, content);
  }
  std::vector<std::string> lines(const char* name) const {
    std::vector<std::string> result;
    std::istringstream stream(file(name));
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
  }

  // Everything the terminal shows of the books, as values that compare exactly.
  nlohmann::json books() {
    nlohmann::json view;
    const auto account = terminal->account_info();
    view["account"] = {account->balance.value(), account->equity.value(), account->margin.value(),
                       account->trade_allowed.value(), account->trade_expert.value()};
    const auto positions = terminal->positions_get(PositionFilter::all());
    for (const auto& position : *positions) {
      view["positions"].push_back({position.ticket, position.symbol, optional_json(position.type),
                                   optional_json(position.magic), optional_json(position.volume),
                                   optional_json(position.price_open), optional_json(position.sl),
                                   optional_json(position.tp), optional_json(position.time_msc),
                                   optional_json(position.time_update), optional_json(position.comment)});
    }
    const auto deals = terminal->history_deals_get(platform::UtcTime{}, clock->utc_now());
    for (const auto& deal : *deals) {
      view["deals"].push_back({deal.ticket, optional_json(deal.order), optional_json(deal.position_id),
                               optional_json(deal.type), optional_json(deal.entry), optional_json(deal.magic),
                               optional_json(deal.volume), optional_json(deal.price),
                               optional_json(deal.profit), optional_json(deal.commission),
                               optional_json(deal.time_msc), optional_json(deal.comment)});
      const auto orders = terminal->history_orders_get(*deal.position_id);
      for (const auto& order : *orders) {
        view["orders"][std::to_string(order.ticket)] = {optional_json(order.type),
                                                        optional_json(order.magic),
                                                        optional_json(order.volume_initial),
                                                        optional_json(order.price_open),
                                                        optional_json(order.sl),
                                                        optional_json(order.tp),
                                                        optional_json(order.time_setup_msc),
                                                        optional_json(order.comment)};
      }
    }
    return view;
  }

  // Logs kept aside as damaged, removed once counted.
  int logs_kept_aside() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      if (entry.path().filename().string().rfind("simulator-changes.jsonl.unreadable-", 0) == 0) {
        ++count;
        std::filesystem::remove(entry.path());
      }
    }
    return count;
  }

  void restart_and_log_in() {
    restart();
    ASSERT_TRUE(log_in());
  }

  // Opens, partly closes, moves stops, switches a flag, and lets a stop or target fill.
  void trade_a_little() {
    auto buy = market_order("Step Index", ORDER_TYPE_BUY, 0.5);
    buy.sl = *buy.price - 1.0;
    buy.tp = *buy.price + 1.0;
    const auto first = open(buy);
    const auto second = open(market_order("Volatility 75 Index", ORDER_TYPE_SELL, 0.004));
    clock->advance(5);
    auto reduce = market_order("Volatility 75 Index", ORDER_TYPE_BUY, 0.001);
    reduce.position = second;
    ASSERT_EQ(terminal->order_send(reduce)->retcode, TRADE_RETCODE_DONE);
    TradeRequest stops;
    stops.action = TRADE_ACTION_SLTP;
    stops.symbol = "Volatility 75 Index";
    stops.position = second;
    stops.sl = std::round(*terminal->symbol_info_tick("Volatility 75 Index")->ask * 1.5);
    ASSERT_EQ(terminal->order_send(stops)->retcode, TRADE_RETCODE_DONE);
    broker->set_account_trade_expert(false);
    clock->advance(3600);
    ASSERT_TRUE(terminal->positions_get(PositionFilter::of_ticket(first))->empty())
        << "no stop or target reached";
  }
};

TEST_F(PersistenceTest, AChangeAppendsOneLineAndLeavesTheSnapshotAlone) {
  start();
  ASSERT_TRUE(log_in());
  const std::string snapshot = file(SNAPSHOT);
  const std::size_t before = lines(CHANGE_LOG).size();
  open(market_order("Step Index", ORDER_TYPE_BUY, 0.5));
  EXPECT_EQ(file(SNAPSHOT), snapshot);
  const auto log = lines(CHANGE_LOG);
  ASSERT_EQ(log.size(), before + 1);
  const auto line = nlohmann::json::parse(log.back());
  EXPECT_EQ(line.at("accounts").size(), 1u);
  EXPECT_EQ(line.at("accounts")[0].at("deals").size(), 1u);
  // Only what changed: the balance is unchanged without commission, the password hash is not repeated.
  EXPECT_FALSE(line.at("accounts")[0].contains("password_hash"));
  EXPECT_EQ(
      std::filesystem::status(folder.path() / CHANGE_LOG).permissions() & std::filesystem::perms::group_all,
      std::filesystem::perms::none);
}

TEST_F(PersistenceTest, ARestartShowsExactlyTheBooksOfBefore) {
  start({{"commission_per_lot", 3.5}});
  ASSERT_TRUE(log_in());
  trade_a_little();
  ASSERT_TRUE(log_in(DEMO_LOGIN + 1, "deuxieme"));
  open(market_order("EURUSD", ORDER_TYPE_BUY, 0.2));
  ASSERT_TRUE(log_in());
  const auto before = books();
  ASSERT_TRUE(before.contains("positions"));
  restart_and_log_in();
  EXPECT_EQ(books(), before);
  // The restart folded the log into the snapshot; the books are the same after a second one.
  EXPECT_TRUE(lines(CHANGE_LOG).empty());
  restart_and_log_in();
  EXPECT_EQ(books(), before);
  EXPECT_FALSE(log_in(DEMO_LOGIN + 1, "autre"));
}

TEST_F(PersistenceTest, WhatACrashLeavesInTheLogIsReadBackSafely) {
  start();
  ASSERT_TRUE(log_in());
  open(market_order("Step Index", ORDER_TYPE_BUY, 0.5));
  restart_and_log_in();  // the log starts empty from here
  const auto before_changes = books();
  const std::string snapshot_before_changes = file(SNAPSHOT);
  open(market_order("Step Index", ORDER_TYPE_SELL, 0.3));
  const auto after_one = books();
  open(market_order("Volatility 75 Index", ORDER_TYPE_BUY, 0.002));
  const auto after_two = books();
  const auto log = lines(CHANGE_LOG);
  ASSERT_EQ(log.size(), 2u);

  struct Case {
    const char* label;
    std::string log;
    const nlohmann::json& expected;
    bool kept_aside;
  };
  const Case cases[] = {
      {"whole log", log[0] + "\n" + log[1] + "\n", after_two, false},
      {"torn last line", log[0] + "\n" + log[1].substr(0, log[1].size() / 2), after_one, false},
      {"last line damaged", log[0] + "\n" + "{\"sequence\": 1x\n", after_one, false},
      {"damaged line before the end", "{\"sequence\"\n" + log[1] + "\n", before_changes, true},
      {"a change missing", log[1] + "\n", before_changes, true},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.label);
    write(SNAPSHOT, snapshot_before_changes);
    write(CHANGE_LOG, item.log);
    restart_and_log_in();
    EXPECT_EQ(books(), item.expected);
    EXPECT_EQ(logs_kept_aside(), item.kept_aside ? 1 : 0);
    // Trading goes on from what was read, and survives the next restart.
    open(market_order("Step Index", ORDER_TYPE_BUY, 0.1));
    const auto continued = books();
    restart_and_log_in();
    EXPECT_EQ(books(), continued);
  }
}

// The snapshot is written before the log is emptied: a crash between the two leaves changes that the
// snapshot already holds, which must not be applied twice.
TEST_F(PersistenceTest, ChangesAlreadyInTheSnapshotAreNotAppliedTwice) {
  start();
  ASSERT_TRUE(log_in());
  open(market_order("Step Index", ORDER_TYPE_BUY, 0.5));
  open(market_order("Step Index", ORDER_TYPE_BUY, 0.2));
  const std::string log = file(CHANGE_LOG);
  ASSERT_FALSE(log.empty());
  restart_and_log_in();
  const auto before = books();
  write(CHANGE_LOG, log);
  restart_and_log_in();
  EXPECT_EQ(books(), before);
  EXPECT_EQ(logs_kept_aside(), 0);
}

// A user's file from before the change log: one document, version 1, no change number.
TEST_F(PersistenceTest, AStateFileOfTheFormerFormatStillLoads) {
  // As the former writer left it (one space of indent), the hash put in below.
  std::string state = R"({
 "version": 1, "seed": 20261216, "origin_msc": 1732060800000, "processed_until_msc": 1767614400000,
 "next_order": 8, "next_deal": 4,
 "accounts": [{
  "server": "Kelvoran-Demo", "login": 5550001, "password_hash": "HASH", "currency": "USD",
  "balance": 9876.54, "credit": 0.0, "leverage": 200, "trade_allowed": true, "trade_expert": false,
  "positions": [{"ticket": 7, "symbol": "Step Index", "side": "sell", "magic": 750024, "volume": 0.3,
   "price_open": 8450.1, "sl": 8460.0, "tp": 0.0, "time_msc": 1767600000000,
   "time_update_msc": 1767600000000, "comment": "Kelvoran manual trade"}],
  "deals": [{"ticket": 3, "order": 7, "position_id": 7, "symbol": "Step Index", "type": 1, "entry": 0,
   "magic": 750024, "volume": 0.3, "price": 8450.1, "profit": 0.0, "commission": 0.0, "swap": 0.0,
   "fee": 0.0, "time_msc": 1767600000000, "comment": "Kelvoran manual trade"}],
  "orders": [{"ticket": 7, "position_id": 7, "symbol": "Step Index", "type": 1, "magic": 750024,
   "volume": 0.3, "price": 8450.1, "sl": 8460.0, "tp": 0.0, "time_setup_msc": 1767600000000,
   "time_done_msc": 1767600000000, "comment": "Kelvoran manual trade"}]
 }]
})";
  state.replace(state.find("HASH"), 4, hash_password(DEMO_PASSWORD));
  write(SNAPSHOT, state);
  restart_and_log_in();
  const auto account = terminal->account_info();
  EXPECT_EQ(account->balance, 9876.54);
  EXPECT_EQ(account->leverage, 200);
  EXPECT_EQ(account->trade_expert, false);
  const auto positions = terminal->positions_get(PositionFilter::all());
  ASSERT_EQ(positions->size(), 1u);
  EXPECT_EQ(positions->front().ticket, 7u);
  EXPECT_EQ(positions->front().type, POSITION_TYPE_SELL);
  EXPECT_EQ(positions->front().sl, 8460.0);
  EXPECT_EQ(terminal->history_deals_get_for_position(7)->size(), 1u);
  EXPECT_EQ(terminal->history_orders_get(7)->front().sl, 8460.0);

  // Rewritten in the current form, and new tickets continue the old counters.
  EXPECT_EQ(nlohmann::json::parse(file(SNAPSHOT)).at("version"), 2);
  broker->set_account_trade_expert(true);
  EXPECT_EQ(open(market_order("Step Index", ORDER_TYPE_BUY, 0.1)), 8u);
  const auto before = books();
  restart_and_log_in();
  EXPECT_EQ(books(), before);
}

}  // namespace
}  // namespace kelvoran_trading::terminal::simulator
