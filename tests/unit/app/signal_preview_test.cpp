// The dry run of a signal's execution against the order execution then sends, its lack of side
// effects, and the partial close of a position on the broker's grid, on the scriptable terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "unit/app/executable_signal.hpp"

namespace kelvoran_trading::app::test {
namespace {

class SignalPreviewTest : public ExecutableSignalTest {
 protected:
  std::string token() { return api.analyze(SIGNAL_SYMBOL)["signal_token"]; }

  // Every file of the scenarios' folder with its size: the journal and the scenario store.
  std::map<std::string, std::uintmax_t> trade_files() const {
    std::map<std::string, std::uintmax_t> files;
    const std::filesystem::path trade = folder.path() / "trade";
    if (!std::filesystem::exists(trade)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(trade))
      if (entry.is_regular_file()) files[entry.path().string()] = entry.file_size();
    return files;
  }
};

TEST_F(SignalPreviewTest, TheDryRunShowsTheOrderThatExecutionThenSends) {
  connect();
  const std::string signal_token = token();
  const nlohmann::ordered_json preview = api.execute_signal_preview(SIGNAL_SYMBOL, "BUY", signal_token);
  ASSERT_EQ(preview["ok"], true) << preview.dump();
  EXPECT_EQ(preview["side"], "BUY");
  EXPECT_EQ(preview["authorization_required"], false);
  const double stop = preview["stop_loss"];
  const double volume = preview["volume"];
  EXPECT_LT(stop, preview["entry"].get<double>());
  EXPECT_GT(preview["take_profit"].get<double>(), preview["entry"].get<double>());
  // Sized for the limit per position, on the grid: never above it.
  EXPECT_GT(preview["risk_cash"].get<double>(), 0.0);
  EXPECT_LE(preview["risk_percent"].get<double>(), preview["risk_limit_percent"].get<double>() + 1e-9);

  const nlohmann::ordered_json executed = api.execute_signal(SIGNAL_SYMBOL, "BUY", signal_token);
  ASSERT_EQ(executed["ok"], true) << executed.dump();
  for (const char* key : {"entry", "stop_loss", "take_profit", "volume"})
    EXPECT_EQ(executed[key], preview[key]) << key;
  ASSERT_EQ(fake->positions().size(), 1U);
  const terminal::Position position = fake->positions().front();
  EXPECT_DOUBLE_EQ(*position.sl, stop);
  EXPECT_DOUBLE_EQ(*position.tp, preview["take_profit"].get<double>());
  EXPECT_DOUBLE_EQ(*position.volume, volume);
}

TEST_F(SignalPreviewTest, TheDryRunChangesNothing) {
  // A real account not yet authorised: execution would switch AUTO off and record the question;
  // the dry run only says that the authorization comes first.
  connect_real();
  const nlohmann::ordered_json status_before = peer._auto_status();
  const auto lines_before = peer.logs().lines();
  const auto files_before = trade_files();
  const std::string signal_token = token();
  for (int run = 0; run < 3; ++run) {
    const nlohmann::ordered_json preview = api.execute_signal_preview(SIGNAL_SYMBOL, "BUY", signal_token);
    ASSERT_EQ(preview["ok"], true) << preview.dump();
    EXPECT_EQ(preview["authorization_required"], true);
  }
  EXPECT_EQ(peer._auto_status(), status_before);
  EXPECT_EQ(peer.logs().lines(), lines_before);
  EXPECT_EQ(trade_files(), files_before);
  EXPECT_TRUE(fake->checked_requests().empty());
  EXPECT_TRUE(fake->sent_requests().empty());
  EXPECT_TRUE(peer.memory().pending_auto_scenarios.empty());
  EXPECT_TRUE(peer.memory().cooldowns.empty());

  // Execution still asks for the authorization, as before.
  EXPECT_EQ(api.execute_signal(SIGNAL_SYMBOL, "BUY", signal_token)["needs_real_confirmation"], true);
}

TEST_F(SignalPreviewTest, APartialCloseKeepsTheRestOnTheGridAndAtLeastTheMinimum) {
  connect();
  terminal::Tick tick;
  tick.bid = tick.ask = 100.0;
  fake->set_tick(SIGNAL_SYMBOL, tick);
  struct Case {
    const char* label;
    double minimum;
    std::optional<double> close;
    bool ok;
    std::string message;
    std::optional<double> rest;  // the position's volume after, absent when it is gone
  };
  const std::vector<Case> cases = {
      {"off grid, floored to the step", 0.01, 0.035, true,
       "Fermeture partielle #7 confirmee; volume restant 0.07", 0.07},
      {"rest under the minimum", 0.05, 0.07, false,
       "Fermeture partielle impossible: volume restant sous le minimum broker", 0.1},
      {"below the minimum", 0.05, 0.02, false, "Volume de fermeture inferieur au minimum broker", 0.1},
      {"more than the position", 0.01, 0.2, false, "Volume de fermeture invalide", 0.1},
      {"nothing", 0.01, 0.0, false, "Volume de fermeture invalide", 0.1},
      {"all of it, as a volume", 0.01, 0.1, true, "", std::nullopt},
      {"no volume: the whole position", 0.01, std::nullopt, true, "", std::nullopt},
  };
  for (const Case& c : cases) {
    terminal::SymbolInfo info = tradable_symbol(SIGNAL_SYMBOL);
    info.digits = 2;
    info.point = info.trade_tick_size = 0.01;
    info.volume_min = c.minimum;
    fake->set_symbol_info(info);
    fake->set_positions({open_position(7, SIGNAL_SYMBOL, gateway::MT5Gateway::MANUAL_MAGIC, 90.0)});
    const nlohmann::ordered_json reply = api.close_position(7, c.close);
    EXPECT_EQ(reply["ok"], c.ok) << c.label << ": " << reply.dump();
    if (!c.message.empty()) {
      EXPECT_EQ(reply["message"], c.message) << c.label;
    }
    const auto positions = fake->positions();
    if (c.rest) {
      ASSERT_EQ(positions.size(), 1U) << c.label;
      EXPECT_NEAR(*positions.front().volume, *c.rest, 1e-9) << c.label;
    } else {
      EXPECT_TRUE(positions.empty()) << c.label;
    }
  }
}

}  // namespace
}  // namespace kelvoran_trading::app::test
