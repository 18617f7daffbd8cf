// The automatic mode as the page sees it: the switch, the protection flag, the spacing of cycles,
// the status record and the message log.
//
// Lock: a plain value; the API lock guards the API's copy (the workers write the log and the status
// under it, `snapshot` drains the log under it).
#pragma once

#include "app/auto_status.hpp"
#include "app/message_log.hpp"
#include "app/trading_constants.hpp"

namespace kelvoran_trading::app {

struct AutoMode {
  bool auto_trade = false;                       // automatic trading switched on
  bool auto_protect = true;                      // the protection pass runs; no page operation changes it
  double auto_interval = DEFAULT_AUTO_INTERVAL;  // seconds between cycle starts, at least 0.25
  AutoStatus status;                             // `_auto_status_data`
  MessageLog logs;                               // `_auto_logs`
};

}  // namespace kelvoran_trading::app
