// A `TradingApi` whose tick passes are scripted and counted, for the worker and shutdown tests. The
// record is a base constructed before the API and destroyed after it, so the passes the API's
// services point at outlive its workers; the API stops those workers itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/trading_api.hpp"

namespace kelvoran_trading::app {

struct TickRecord {
  int protection_passes = 0;
  int spike_passes = 0;
  std::vector<double> cycle_starts;
  std::vector<std::string> protection_messages;
  std::vector<std::string> spike_messages;
  std::function<void()> on_protection;
  std::function<void()> on_cycle;
  std::function<void()> on_spike;

 protected:
  static std::vector<gateway::LogEntry> lines_of(const std::vector<std::string>& texts) {
    std::vector<gateway::LogEntry> lines;
    for (const auto& text : texts) lines.push_back(gateway::log_line(gateway::LogKind::protection, text));
    return lines;
  }

  // The services with the passes pointed at this record; the cycle's start is read on `clock`.
  TradingApiServices recording(TradingApiServices services) {
    if (!services.clock) services.clock = platform::system_clock();
    services.passes = {
        .protect_positions =
            [this] {
              ++protection_passes;
              if (on_protection) on_protection();
              return lines_of(protection_messages);
            },
        .auto_cycle =
            [this, clock = services.clock] {
              cycle_starts.push_back(clock->monotonic());
              if (on_cycle) on_cycle();
            },
        .spike_protection =
            [this] {
              ++spike_passes;
              if (on_spike) on_spike();
              return lines_of(spike_messages);
            },
    };
    return services;
  }
};

class RecordingApi : public TickRecord, public TradingApi {
 public:
  explicit RecordingApi(WorkerStart start_worker = WorkerStart::start,
                        double auto_interval = DEFAULT_AUTO_INTERVAL, TradingApiServices services = {})
      : TradingApi(start_worker, auto_interval, recording(std::move(services))) {}
};

}  // namespace kelvoran_trading::app
