// The one converter of a `TradeStory` into the JSON the page and the backtest's stories.jsonl read:
// keys in a fixed order, times as ISO-8601 UTC texts ("2026-01-05T10:00:00Z"), absent values null.
// Pure; safe from any thread.
#pragma once

#include <nlohmann/json.hpp>

#include "management/trade_story.hpp"

namespace kelvoran_trading::app {

nlohmann::ordered_json trade_story_json(const management::TradeStory& story);

}  // namespace kelvoran_trading::app
