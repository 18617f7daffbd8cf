// A live trade's story on the built-in simulator: the order, the user's stop, the protection's
// stop and the user's close, told in that order with their authors, and read back by the page's
// operation.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/trading_api.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"
#include "unit/app/trading_api_test_peer.hpp"

namespace kelvoran_trading::app {
namespace {

using management::StoryAuthor;
constexpr std::uint64_t kSeed = 11;
using management::StoryKind;

struct Told {
  StoryKind kind;
  StoryAuthor author;
  bool operator==(const Told&) const = default;
};

bool has_protection_stop(const management::TradeStory& story) {
  for (const auto& event : story.events)
    if (event.kind == StoryKind::stop_change && event.author == StoryAuthor::protection) return true;
  return false;
}

TEST(TradeStorySimulator, OrderUserStopProtectionStopAndCloseAreToldInOrderWithTheirAuthors) {
  testing::TemporaryFolder folder;
  testing::EnvironmentOverride roaming("APPDATA", folder.path().c_str());
  testing::EnvironmentOverride local("LOCALAPPDATA", folder.path().c_str());
  // A fixed market: with a new simulator's random seed, both positions were now and then stopped
  // out before the protection had moved a stop.
  const auto books_folder = platform::configuration_folder() / "simulator";
  std::filesystem::create_directories(books_folder);
  platform::write_file_atomically(books_folder / "simulator.json", nlohmann::json{{"seed", kSeed}}.dump());
  auto clock = std::make_shared<testing::ManualClock>();
  TradingApi api(WorkerStart::none, 2.0, {.clock = clock});
  ASSERT_EQ(api.connect({{"platform", "MT5"},
                         {"server", "Kelvoran-Demo"},
                         {"login", 1001},
                         {"password", "demo"},
                         {"account_mode", "demo"}})["connected"],
            true);
  TradingApiTestPeer peer(api);
  gateway::MT5Gateway* mt5 = nullptr;
  {
    std::lock_guard guard(peer.lock());
    mt5 = peer.gateway()->terminal_gateway();
  }
  ASSERT_NE(mt5, nullptr);

  // One position each way with a tight stop: whichever way the price goes, one of them gains
  // enough for the protection to move its stop, the other is stopped out.
  const std::string symbol = "Volatility 100 Index";
  std::vector<std::uint64_t> tickets;
  {
    std::lock_guard guard(peer.lock());
    const gateway::TicketTerms terms = mt5->ticket_terms(symbol);
    const double distance = terms.ask * 0.002;
    for (const bool buy : {true, false}) {
      const double stop = buy ? terms.ask - distance : terms.bid + distance;
      const gateway::OrderResult order = mt5->place_market(buy ? "BUY" : "SELL", symbol, terms.volume_min,
                                                           stop, 0.0, gateway::OrderOrigin::automatic);
      ASSERT_TRUE(order.accepted && order.ticket) << order.message;
      tickets.push_back(*order.ticket);
      // The user tightens it a little from the page.
      const double tighter = buy ? stop + 0.1 * distance : stop - 0.1 * distance;
      ASSERT_EQ(api.modify_position(static_cast<std::int64_t>(*order.ticket), tighter, 0.0)["ok"], true);
    }
  }

  std::optional<std::uint64_t> trailed;
  for (int second = 0; second < 4 * 3600 && !trailed; ++second) {
    clock->advance(1.0);
    api.drive_auto_worker_tick();
    for (const std::uint64_t ticket : tickets) {
      const auto story = api.trade_story_record(ticket);
      if (story && story->open && has_protection_stop(*story)) trailed = ticket;
    }
  }
  ASSERT_TRUE(trailed) << "no protection stop within four simulated hours";
  ASSERT_EQ(api.close_position(static_cast<std::int64_t>(*trailed))["ok"], true);

  const auto story = api.trade_story_record(*trailed);
  ASSERT_TRUE(story);
  EXPECT_FALSE(story->open);
  std::vector<Told> told;
  for (const auto& event : story->events)
    if (event.kind != StoryKind::management &&
        (told.empty() || !(told.back() == Told{event.kind, event.author})))
      told.push_back({event.kind, event.author});
  const std::vector<Told> expected = {{StoryKind::entry, StoryAuthor::program},
                                      {StoryKind::stop_change, StoryAuthor::user},
                                      {StoryKind::stop_change, StoryAuthor::protection},
                                      {StoryKind::exit, StoryAuthor::user}};
  EXPECT_EQ(told, expected);
  for (const auto& event : story->events) {
    if (event.author == StoryAuthor::protection) {
      EXPECT_FALSE(event.label.empty()) << event.text;
    }
  }
  ASSERT_TRUE(story->exit);
  EXPECT_EQ(story->exit->reason, "MANUAL_CLOSE");
  EXPECT_GE(story->stop_steps.size(), 3u);

  const nlohmann::ordered_json reply = api.trade_story(static_cast<std::int64_t>(*trailed));
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["story"]["status"], "CLOSED");
  EXPECT_EQ(reply["story"]["events"].back()["author"], "user");
  EXPECT_EQ(api.trade_story(987654321)["message"], "Aucune histoire pour la position 987654321");
}

}  // namespace
}  // namespace kelvoran_trading::app
