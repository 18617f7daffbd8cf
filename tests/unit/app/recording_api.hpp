// A `TradingApi` whose worker hooks are scripted and counted, for the worker and shutdown tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/trading_api.hpp"

namespace kelvoran_trading::app {

// Each override records its call before running the hook, so a hook already sees the new count.
// The messages are returned after the hook, which can therefore still change what the same call
// returns.
class RecordingApi : public TradingApi {
 public:
  using TradingApi::TradingApi;
  // `shutdown()` must run here, while the fields and overrides below still exist; in the base
  // destructor they would already be gone.
  ~RecordingApi() override { shutdown(); }

  std::vector<std::string> _protect_positions_locked() override {
    ++protection_passes;
    if (on_protection) on_protection();
    return protection_messages;
  }
  void _auto_cycle_locked() override {
    cycle_starts.push_back(clock().monotonic());
    if (on_cycle) on_cycle();
  }
  std::vector<std::string> _spike_protection_messages_locked() override {
    ++spike_passes;
    if (on_spike) on_spike();
    return spike_messages;
  }

  int protection_passes = 0;
  int spike_passes = 0;
  std::vector<double> cycle_starts;
  std::vector<std::string> protection_messages;
  std::vector<std::string> spike_messages;
  std::function<void()> on_protection;
  std::function<void()> on_cycle;
  std::function<void()> on_spike;
};

}  // namespace kelvoran_trading::app
