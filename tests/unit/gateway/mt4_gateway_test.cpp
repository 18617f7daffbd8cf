/*
 * Checks the gateway that exchanges files with a MetaTrader 4 expert through a shared folder. It
 * reads the account from status.csv, open trades from positions.csv and prices from market.csv,
 * and writes close requests to command.csv. The fixture points APPDATA at a temporary folder
 * before the gateway is built, because the gateway fixes its folder at construction. Tests write a
 * file, call the gateway and compare the result, with a manual clock deciding how old a status row
 * is. Malformed status content becomes a refusal message in connect but an exception in snapshot.
 */
#include "gateway/mt4_gateway.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/errors.hpp"
#include "platform/files.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::gateway::test {
namespace {

using testing::EnvironmentOverride;
using testing::ManualClock;
using testing::TemporaryFolder;

constexpr std::int64_t LOGIN = 5551234;

// The login is what connect compares with the status row; a different server name there does not
// cause a refusal.
config::BrokerConfig mt4_configured(std::int64_t login = LOGIN) {
  config::BrokerConfig config;
  config.platform = "MT4";
  config.login = login;
  config.server = "Broker-Live";
  return config;
}

// Member order matters: the folder must exist before APPDATA is pointed at it, and both that
// variable and the clock must be ready before the gateway is built. Destruction runs the other
// way, so the gateway goes first and the folder last.
class MT4GatewayTest : public ::testing::Test {
 protected:
  // Spelled out here on its own, not taken from the gateway, so that a change of the path the
  // expert shares makes the tests fail.
  std::filesystem::path folder() const {
    return home.path() / "MetaQuotes" / "Terminal" / "Common" / "Files" / "KelvoranAI";
  }

  // The bridge folder does not exist at first and nothing in the fixture creates it, so the first
  // write depends on the writer making the missing folders.
  void write(const std::string& name, const std::string& content) const {
    platform::write_file_atomically(folder() / name, content);
  }

  // Rounds down to whole seconds, the resolution of the time stamps in the bridge files.
  std::int64_t now_seconds() const {
    return std::chrono::floor<std::chrono::seconds>(clock->utc_now()).time_since_epoch().count();
  }

  // A status row refreshed `age` seconds ago for `login`.
  std::string status_row(std::int64_t age, std::int64_t login = LOGIN) const {
    // Six fields: refresh time, login, server, balance, equity and free margin. With the defaults,
    // connect reports 1000.5 and 990.25, and snapshot also gives 800 as the free margin.
    return std::to_string(now_seconds() - age) + ";" + std::to_string(login) +
           ";Broker-Live;1000.5;990.25;800";
  }

  TemporaryFolder home;
  EnvironmentOverride appdata{"APPDATA", home.path().c_str()};
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  MT4Gateway gateway{clock};
};

TEST_F(MT4GatewayTest, BridgeFolderIsFixedAtConstructionWithoutTouchingFiles) {
  EXPECT_EQ(gateway.bridge_folder(), folder());
  // Building the gateway must not create the folder: a missing one is how an expert that was never
  // installed shows itself.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "MetaQuotes"));

  // Without APPDATA the home folder takes its place.
  TemporaryFolder other_home;
  // A null value stands for the variable being unset. Both overrides must precede the construction
  // of the second gateway, which reads them there.
  EnvironmentOverride no_appdata("APPDATA", nullptr);
  EnvironmentOverride home_variable("HOME", other_home.path().c_str());
  EXPECT_EQ(MT4Gateway(clock).bridge_folder(),
            other_home.path() / "MetaQuotes" / "Terminal" / "Common" / "Files" / "KelvoranAI");
}

TEST_F(MT4GatewayTest, ConnectValidatesAFreshStatusOfTheConfiguredLogin) {
  // The second line would fail the login and freshness checks, so success proves that the first
  // line alone is used.
  write("status.csv", status_row(3) + "\n0;0;ignored;0;0;0\n");

  EXPECT_EQ(gateway.connect(mt4_configured(), "unused"),
            (ConnectionStatus{true, "Connexion MT4 validee", 1000.5, 990.25, "Broker-Live"}));
}

TEST_F(MT4GatewayTest, ConnectRefusals) {
  struct Case {
    const char* name;
    std::string status;  // content of status.csv
    std::string expected;
  };
  // This message differs from the one for a missing file: here the expert has written a status,
  // but too long ago.
  const std::string inactive = "Passerelle MT4 detectee mais inactive";
  const std::string illegible = "Etat MT4 illisible: ";
  // Both fields are quoted, and the server contains the separator. It is built before the loop and
  // still fresh afterwards, since nothing here moves the manual clock.
  const std::string quoted_login = std::to_string(now_seconds()) + ";\"" + std::to_string(LOGIN) +
                                   "\";\"Broker;Live\";1;2;3";
  // Columns in the messages count from 1: a row of time, login, server and balance lacks column 5,
  // the equity. An empty first line is not skipped in favour of the next one but counts as a row
  // with no columns. An empty file and one with only a byte-order mark give the same bare message
  // with no detail after the colon.
  const Case cases[] = {
      {"refreshed 16 s ago", status_row(16), inactive},
      {"refreshed 40 min ago", status_row(2400), inactive},
      {"login of another account, same server", status_row(0, LOGIN + 1),
       "Le compte MT4 ouvert ne correspond pas a l'identifiant saisi"},
      {"empty file", "", illegible},
      {"only a byte-order mark", "\xEF\xBB\xBF", illegible},
      {"fractional login", std::to_string(now_seconds()) + ";12.0;S;1;2;3",
       illegible + "nombre entier invalide: '12.0'"},
      {"balance not a number", std::to_string(now_seconds()) + ";5551234;S;abc;2;3",
       illegible + "valeur numerique invalide: 'abc'"},
      {"decimal comma", std::to_string(now_seconds()) + ";5551234;S;1,5;2;3",
       illegible + "valeur numerique invalide: '1,5'"},
      {"equity missing", std::to_string(now_seconds()) + ";5551234;S;1", illegible +
       "champ manquant en colonne 5"},
      {"empty first line", "\n" + status_row(0), illegible + "champ manquant en colonne 1"},
      {"not UTF-8", status_row(0) + "\xFF", illegible + "status.csv: texte UTF-8 invalide"},
      {"time not a number", "now;5551234;S;1;2;3", illegible + "nombre entier invalide: 'now'"},
  };
  for (const auto& test_case : cases) {
    write("status.csv", test_case.status);
    const ConnectionStatus status = gateway.connect(mt4_configured(), "");
    EXPECT_FALSE(status.connected) << test_case.name;
    EXPECT_EQ(status.message, test_case.expected) << test_case.name;
  }

  // A quoted login is still a number; a quoted server keeps its semicolon.
  write("status.csv", quoted_login);
  // The reported server comes from the file, not from the configuration, which holds another name.
  EXPECT_EQ(gateway.connect(mt4_configured(), "").server, "Broker;Live");
}

// With no file at all there is no age to judge, so the answer asks for the expert to be installed
// and not for it to be woken up.
TEST_F(MT4GatewayTest, MissingStatusAsksToInstallTheExpert) {
  EXPECT_EQ(gateway.connect(mt4_configured(), ""),
            (ConnectionStatus{false, "Installer KelvoranBridge sur MT4 et activer AutoTrading"}));
}

TEST_F(MT4GatewayTest, FreshnessLimitIsFifteenSecondsInclusive) {
  const std::int64_t refreshed = now_seconds();
  write("status.csv", std::to_string(refreshed) + ";5551234;S;1;2;3");

  // Advancing the clock while the file stays the same ages the row, as when the expert stops
  // writing.
  clock->advance(15.0);
  EXPECT_TRUE(gateway.connect(mt4_configured(), "").connected) << "exactly 15 s";
  // The half second has to count: with a clock starting on a whole second, an age cut to whole
  // seconds would still read 15 and pass.
  clock->advance(0.5);
  EXPECT_EQ(gateway.connect(mt4_configured(), "").message, "Passerelle MT4 detectee mais inactive")
      << "15.5 s";

  // A refresh time ahead of this machine's clock counts as running.
  write("status.csv", std::to_string(now_seconds() + 3600) + ";5551234;S;1;2;3");
  // The age is negative here, -3600 s, and only ages above the limit are refused, so a clock
  // difference between the two programs does not block the connection.
  EXPECT_TRUE(gateway.connect(mt4_configured(), "").connected);
}

TEST_F(MT4GatewayTest, ByteOrderMarkIsSkipped) {
  // The row also ends in a carriage return and a line feed; the return must not stay attached to
  // the last number.
  write("status.csv", "\xEF\xBB\xBF" + status_row(1) + "\r\n");
  EXPECT_EQ(gateway.connect(mt4_configured(), "").message, "Connexion MT4 validee");

  // The hexadecimal escape ends at BF because the X that follows is no hexadecimal digit. If the
  // mark were kept, it would become part of the symbol's name.
  write("market.csv", "\xEF\xBB\xBFXAUUSD;2400.5\n");
  EXPECT_EQ(gateway.default_symbol(), "XAUUSD");
}

TEST_F(MT4GatewayTest, SnapshotReadsAccountAndPositionRows) {
  write("status.csv", status_row(3600));  // no freshness check here
  // A row needs at least nine fields. Shorter and blank lines are passed over, fields beyond the
  // ninth are ignored, and a quoted symbol may contain the separator. Of the five lines here three
  // remain, in file order.
  write("positions.csv",
        "101;EURUSD;BUY;0.1;1.1;1.2;1.05;0;12.5\n"
        "102;GBPUSD;SELL;0.2;1.3;1.25;1.35;1.2\n"  // 8 fields: skipped
        "103;\"US 30;cash\";SELL;1;39000;38900;39100;38500;100;extra;fields\n"
        "\n"
        "104;XAUUSD;buy;0.01;2400;2399;0;0;-1\n");

  const LiveSnapshot snapshot = gateway.snapshot();

  EXPECT_EQ(snapshot.balance, 1000.5);
  EXPECT_EQ(snapshot.equity, 990.25);
  EXPECT_EQ(snapshot.margin_free, 800.0);
  ASSERT_EQ(snapshot.positions.size(), 3u);
  EXPECT_EQ(snapshot.positions[0],
            (PositionView{101, "EURUSD", "BUY", 0.1, 1.1, 1.2, 1.05, 0.0, 12.5, std::nullopt}));
  EXPECT_EQ(snapshot.positions[1].ticket, 103u);
  EXPECT_EQ(snapshot.positions[1].symbol, "US 30;cash");
  EXPECT_EQ(snapshot.positions[1].profit, 100.0);
  EXPECT_EQ(snapshot.positions[2].side, "buy");  // taken as written
}

TEST_F(MT4GatewayTest, SnapshotWithoutPositionsFile) {
  // A missing positions file means no open trades, whereas a missing status file makes the
  // snapshot fail.
  write("status.csv", status_row(0));
  const LiveSnapshot snapshot = gateway.snapshot();
  EXPECT_TRUE(snapshot.positions.empty());
  EXPECT_EQ(snapshot.equity, 990.25);
}

TEST_F(MT4GatewayTest, SnapshotFailsOnMissingOrMalformedFiles) {
  EXPECT_THROW(gateway.snapshot(), std::runtime_error);  // no status file

  write("status.csv", "");
  EXPECT_THROW(gateway.snapshot(), std::runtime_error);

  // Five fields: the balance and equity are there, but the snapshot also needs the sixth.
  write("status.csv", std::to_string(now_seconds()) + ";5551234;S;1;2");  // no free margin
  EXPECT_THROW(gateway.snapshot(), std::runtime_error);

  // A valid status is put back so that the failures below can come from the position rows alone.
  write("status.csv", status_row(0));
  struct Case {
    std::string row;
    std::string message;
  };
  // A row that is long enough but holds a bad value fails the whole snapshot; dropping it would
  // hide an open trade. Tickets are unsigned whole numbers, so -5 and 7.0 are both refused, and
  // the text nan is not accepted as a volume.
  const Case cases[] = {
      {"1;EURUSD;BUY;0.1;1.1;1.2;1.05;0;n/a", "valeur numerique invalide: 'n/a'"},
      {"-5;EURUSD;BUY;0.1;1.1;1.2;1.05;0;1", "nombre entier invalide: '-5'"},
      {"7.0;EURUSD;BUY;0.1;1.1;1.2;1.05;0;1", "nombre entier invalide: '7.0'"},
      {"7;EURUSD;BUY;nan;1.1;1.2;1.05;0;1", "valeur numerique invalide: 'nan'"},
  };
  for (const auto& test_case : cases) {
    write("positions.csv", test_case.row);
    // Caught by hand because EXPECT_THROW checks the type but not the text. Reaching the line
    // after the call means that nothing was thrown.
    try {
      gateway.snapshot();
      ADD_FAILURE() << test_case.row;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), test_case.message);
    }
  }
}

TEST_F(MT4GatewayTest, NumbersInTheInvariantForm) {
  // A leading plus, an exponent and a missing leading zero are all accepted: 1e3 reads as 1000,
  // +2.5 as 2.5 and .5 as 0.5. Text is not trimmed, so the server keeps its spaces.
  write("status.csv", std::to_string(now_seconds()) + ";+5551234; S ; 1e3 ;+2.5;.5");
  const ConnectionStatus status = gateway.connect(mt4_configured(), "");
  EXPECT_EQ(status, (ConnectionStatus{true, "Connexion MT4 validee", 1000.0, 2.5, " S "}));
  EXPECT_EQ(gateway.snapshot().margin_free, 0.5);
}

TEST_F(MT4GatewayTest, DefaultSymbolIsTheFirstFieldOfMarketFile) {
  // A missing and an empty market file both give an empty name and an empty list, not an
  // exception.
  EXPECT_EQ(gateway.default_symbol(), "");
  EXPECT_TRUE(gateway.available_symbols().empty());

  write("market.csv", "");
  EXPECT_EQ(gateway.default_symbol(), "");
  EXPECT_TRUE(gateway.available_symbols().empty());

  write("market.csv", "\"Volatility 75 Index\";1234.5\nXAUUSD;2400\n");
  EXPECT_EQ(gateway.default_symbol(), "Volatility 75 Index");
  // Only the symbol of the first row is offered, although XAUUSD is in the file too.
  EXPECT_EQ(gateway.available_symbols(), std::vector<std::string>{"Volatility 75 Index"});
  // The name comes back as given, without being matched to the longer one in the file.
  EXPECT_EQ(gateway.resolve_symbol("volatility 75"), "volatility 75");
}

TEST_F(MT4GatewayTest, MarketSeriesKeepsTheLastRowsOfTheSymbolOldestFirst) {
  EXPECT_TRUE(gateway.market_series("EURUSD").empty());  // no file

  // Six of these rows name EURUSD exactly, and five of them carry a price. Asking for 3 keeps the
  // end of 1.1, 1.2, 1.3, 1.4, 1.5, which is 1.3, 1.4, 1.5, still in file order.
  write("market.csv",
        "EURUSD;1.1\n"
        "GBPUSD;1.3\n"
        "EURUSD;1.2\n"
        "EURUSD\n"  // no price: skipped
        "eurusd;9\n"  // the symbol must match exactly
        "EURUSD;1.3\n"
        "EURUSD;1.4;extra\n"
        "EURUSD;1.5\n");

  EXPECT_EQ(gateway.market_series("EURUSD", 3), (std::vector<double>{1.3, 1.4, 1.5}));
  EXPECT_EQ(gateway.market_series("EURUSD"), (std::vector<double>{1.1, 1.2, 1.3, 1.4, 1.5}));
  EXPECT_EQ(gateway.market_series("GBPUSD", 3), std::vector<double>{1.3});
  EXPECT_TRUE(gateway.market_series("EURUSD", 0).empty());
  EXPECT_TRUE(gateway.market_series("USDJPY").empty());

  // A row without a price is skipped, but a price that is no number fails the whole series, even
  // though 1.1 before it could be read.
  write("market.csv", "EURUSD;1.1\nEURUSD;bad\n");
  EXPECT_THROW(gateway.market_series("EURUSD"), std::runtime_error);
}

TEST_F(MT4GatewayTest, CloseCommandReplacesTheWholeFile) {
  clock->advance(0.75);  // the time stamp is cut to whole seconds
  const std::string first_time = std::to_string(now_seconds());
  // Accepted means that the command was written for the expert to pick up; nothing here confirms
  // that the trade was closed.
  EXPECT_EQ(gateway.close_position(101),
            (Outcome{true, "Commande de fermeture transmise a MT4"}));
  EXPECT_EQ(platform::read_file(folder() / "command.csv"), "CLOSE;101;" + first_time);

  clock->advance(2.0);
  // The second command replaces the first: the file holds one request at a time, and 101 is no
  // longer in it.
  EXPECT_TRUE(gateway.close_position(202).accepted);
  EXPECT_EQ(platform::read_file(folder() / "command.csv"),
            "CLOSE;202;" + std::to_string(now_seconds()));

  // Only the command file is left behind.
  std::vector<std::string> names;
  // A temporary file left over from the atomic write would show up in this listing.
  for (const auto& entry : std::filesystem::directory_iterator(folder()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"command.csv"});
}

// Each operation without an MT4 form answers in its own return type: an outcome with a message, an
// empty list or object, or zeros. The volume calculation throws instead, so that a caller cannot
// take a number for a valid volume.
TEST_F(MT4GatewayTest, MetaTrader5OnlyOperationsRefuse) {
  EXPECT_EQ(gateway.place_market("BUY", "EURUSD", 0.1, 1.0, 1.2),
            (Outcome{false, "Les ordres du Centre de commande ne sont pas encore disponibles sur MT4",
                     RefusalReason::other}));
  EXPECT_EQ(gateway.modify_position(101, 1.0, 1.2),
            (Outcome{false,
                     "La modification SL / TP depuis Kelvoran est disponible sur MT5 uniquement"}));
  EXPECT_EQ(gateway.risk_guard(5.0),
            (Outcome{false, "Garde-fous AUTO disponibles sur MT5 uniquement"}));
  try {
    gateway.risk_volume("EURUSD", 1.1, 1.0, 1.0);
    ADD_FAILURE() << "risk_volume must refuse";
  } catch (const platform::ValidationError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Calcul automatique du volume disponible sur MT5 uniquement");
  }
  EXPECT_TRUE(gateway.protect_profitable_positions().empty());
  EXPECT_TRUE(gateway.chart_candles("EURUSD").empty());
  EXPECT_TRUE(gateway.analysis_candles("EURUSD").empty());
  EXPECT_EQ(gateway.account_metadata(), nlohmann::ordered_json::object());
  // Comparing the dumped text also fixes the order of the keys and the decimal form of the zeros,
  // the trade count included.
  EXPECT_EQ(gateway.performance_metrics().dump(),
            R"({"net_profit":0.0,"win_rate":0.0,"profit_factor":0.0,"drawdown":0.0,"roi":0.0,)"
            R"("trades":0.0})");
  gateway.shutdown();
  EXPECT_FALSE(std::filesystem::exists(home.path() / "MetaQuotes"));  // nothing was written
}

}  // namespace
}  // namespace kelvoran_trading::gateway::test
