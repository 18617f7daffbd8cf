// A `TradingApi` (with scripted tick passes) connected through the MT5 gateway to a scriptable
// terminal, with its configuration files, the simulator's folder and the secret key in a temporary
// folder. The terminal holds account 1001 on "Kelvoran-Demo" with EURUSD and "Boom 1000 Index".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/trading_api.hpp"
#include "config/config_store.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "support/fake_terminal.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"
#include "unit/app/recording_api.hpp"
#include "unit/app/trading_api_test_peer.hpp"

namespace kelvoran_trading::app::test {

inline constexpr std::int64_t ACCOUNT_LOGIN = 1001;
inline constexpr const char* ACCOUNT_SERVER = "Kelvoran-Demo";

inline terminal::AccountInfo terminal_account(int trade_mode, std::int64_t login = ACCOUNT_LOGIN) {
  terminal::AccountInfo account = testing::demo_account();
  account.login = login;
  account.server = ACCOUNT_SERVER;
  account.company = "Kelvoran Markets";
  account.trade_mode = trade_mode;
  return account;
}

inline terminal::SymbolInfo tradable_symbol(std::string name) {
  terminal::SymbolInfo info;
  info.name = std::move(name);
  info.visible = true;
  info.digits = 5;
  info.point = 0.00001;
  info.trade_tick_size = 0.00001;
  info.trade_tick_value = 1.0;
  info.volume_min = 0.01;
  info.volume_max = 100.0;
  info.volume_step = 0.01;
  return info;
}

class ConnectedApiTest : public ::testing::Test {
 protected:
  ConnectedApiTest()
      : roaming("APPDATA", folder.path().c_str()),
        local("LOCALAPPDATA", folder.path().c_str()),
        clock(std::make_shared<testing::ManualClock>()),
        fake(std::make_shared<testing::FakeTerminal>(clock)),
        api(WorkerStart::none, 2.0,
            {.clock = clock,
             .store = config::ConfigStore(folder.path() / "configuration"),
             .gateway_factory = [this](const config::BrokerConfig&) -> std::unique_ptr<gateway::Gateway> {
               ++gateways_created;
               return std::make_unique<gateway::MT5Gateway>(fake, clock);
             }}) {
    fake->set_account(terminal_account(terminal::ACCOUNT_TRADE_MODE_DEMO));
    // The first connection logs in, so its password is checked and saved; a reconnection reuses it.
    fake->set_session_open(false);
    terminal::TerminalInfo flags;
    flags.connected = true;
    flags.trade_allowed = true;
    flags.tradeapi_disabled = false;
    fake->set_terminal(flags);
    fake->set_symbol_info(tradable_symbol("EURUSD"));
    fake->set_symbol_info(tradable_symbol("Boom 1000 Index"));
  }

  // The connection form of account 1001 with the declared mode and extra keys.
  static nlohmann::ordered_json form(const std::string& declared_mode = "demo",
                                     const nlohmann::ordered_json& extra = nlohmann::ordered_json::object()) {
    nlohmann::ordered_json payload = {{"platform", "MT5"},        {"broker", "Kelvoran Markets"},
                                      {"server", ACCOUNT_SERVER}, {"login", ACCOUNT_LOGIN},
                                      {"account_mode", declared_mode}, {"password", "secret"}};
    for (const auto& [key, value] : extra.items()) payload[key] = value;
    return payload;
  }

  // Connects through the page's operation and checks that it worked.
  nlohmann::ordered_json connect(const std::string& declared_mode = "demo",
                                 const nlohmann::ordered_json& extra = nlohmann::ordered_json::object()) {
    nlohmann::ordered_json reply = api.connect(form(declared_mode, extra));
    EXPECT_EQ(reply.value("connected", false), true) << reply.dump();
    return reply;
  }

  // Connects a real account (declared and reported real).
  void connect_real(const nlohmann::ordered_json& extra = nlohmann::ordered_json::object()) {
    fake->set_account(terminal_account(terminal::ACCOUNT_TRADE_MODE_REAL));
    connect("real", extra);
  }

  // The grant with the right phrase and the given extra keys.
  gateway::Outcome authorize(const nlohmann::ordered_json& extra = nlohmann::ordered_json::object()) {
    nlohmann::ordered_json request = {{"acknowledged", true}, {"phrase", "ACTIVER AUTO REEL 1001"}};
    for (const auto& [key, value] : extra.items()) request[key] = value;
    std::lock_guard guard(peer.lock());
    return peer._authorize_real_auto_locked(request);
  }

  testing::TemporaryFolder folder;
  testing::EnvironmentOverride roaming;
  testing::EnvironmentOverride local;
  std::shared_ptr<testing::ManualClock> clock;
  std::shared_ptr<testing::FakeTerminal> fake;
  RecordingApi api;
  TradingApiTestPeer peer{api};
  int gateways_created = 0;
};

}  // namespace kelvoran_trading::app::test
