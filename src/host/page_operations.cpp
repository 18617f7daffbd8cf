/*
 * Builds the table that turns a page call into a method call on the trading object. The bridge
 * finds an entry by the text after `/api/`, hands it the parsed JSON array and sends back the JSON
 * it returns. Each entry picks its arguments by position, converts them and forwards them;
 * exceptions pass through to the bridge, which turns BadArguments into 400 and others into 500.
 * Entries that need no trading state are merged in at the end.
 */
#include "host/page_operations.hpp"

#include <iostream>

#include "host/link_token_operations.hpp"
#include "host/page_info_operations.hpp"
#include "platform/clock.hpp"

namespace kelvoran_trading::host {

// The entries hold `api` by reference, so it must outlive the table and the bridge that takes it
// over. The bridge may run several at once on its connection threads; no lock is taken here.
OperationTable page_operations(app::TradingApi& api) {
  using Arguments = PositionalArguments;
  OperationTable table{
      {"integrations", [&api](const Arguments&) { return api.integrations(); }},
      {"check_for_updates", [&api](const Arguments&) { return api.check_for_updates(); }},
      {"download_and_install_update",
       [&api](const Arguments& arguments) {
         return api.download_and_install_update(arguments.text(0), arguments.text(1));
       }},
      {"bootstrap", [&api](const Arguments&) { return api.bootstrap(); }},
      {"connect",
       [&api](const Arguments& arguments) {
         // The bridge parsed the body as `nlohmann::json`, which sorts object keys, so the ordered
         // copy has them by name and not as the page sent them.
         return api.connect(nlohmann::ordered_json(arguments.value(0)));
       }},
      {"disconnect",
       [&api](const Arguments& arguments) {
         // The fallback is true: an empty body forgets the saved account, and the page must send
         // `[false]` to keep it.
         return api.disconnect(arguments.boolean(0, true) ? app::SavedAccount::forget
                                                          : app::SavedAccount::keep);
       }},
      {"snapshot",
       [&api](const Arguments& arguments) {
         return api.snapshot(arguments.text(0), arguments.text(1, "M5"));
       }},
      {"live_metrics", [&api](const Arguments&) { return api.live_metrics(); }},
      {"risk_settings", [&api](const Arguments&) { return api.risk_settings(); }},
      {"update_risk_settings",
       [&api](const Arguments& arguments) {
         return api.update_risk_settings(nlohmann::ordered_json(arguments.value(0)));
       }},
      {"analyze", [&api](const Arguments& arguments) { return api.analyze(arguments.text(0)); }},
      {"scan", [&api](const Arguments& arguments) { return api.scan(arguments.text(0)); }},
      {"execute_signal",
       [&api](const Arguments& arguments) {
         return api.execute_signal(arguments.text(0), arguments.text(1), arguments.text(2));
       }},
      {"toggle_auto_trade",
       [&api](const Arguments& arguments) {
         return api.toggle_auto_trade(arguments.boolean(0), nlohmann::ordered_json(arguments.value(1)));
       }},
      {"place_order",
       [&api](const Arguments& arguments) {
         // All five conversions finish before the call, so a mistyped argument ends in a 400 with
         // no order attempted.
         return api.place_order(arguments.text(0), arguments.text(1), arguments.number(2),
                                arguments.number(3), arguments.number(4));
       }},
      {"close_position",
       [&api](const Arguments& arguments) {
         // An omitted or null volume closes the whole position.
         return api.close_position(arguments.whole(0), arguments.has(1)
                                                           ? std::optional<double>(arguments.number(1))
                                                           : std::nullopt);
       }},
      {"execute_signal_preview",
       [&api](const Arguments& arguments) {
         return api.execute_signal_preview(arguments.text(0), arguments.text(1), arguments.text(2));
       }},
      {"modify_position",
       [&api](const Arguments& arguments) {
         return api.modify_position(arguments.whole(0), arguments.number(1), arguments.number(2));
       }},
      {"simulator_state", [&api](const Arguments&) { return api.simulator_state(); }},
      {"simulator_control",
       [&api](const Arguments& arguments) {
         return api.simulator_control(arguments.text(0), nlohmann::ordered_json(arguments.value(1)));
       }},
      {"order_ticket_quote",
       [&api](const Arguments& arguments) {
         return api.order_ticket_quote(arguments.text(0), arguments.text(1), arguments.number(2),
                                       arguments.number(3), arguments.number(4));
       }},
      {"trade_history",
       [&api](const Arguments& arguments) { return api.trade_history(arguments.text(0, "today")); }},
      {"chart_bars",
       [&api](const Arguments& arguments) {
         // A body of `["EURUSD", "M5", null]` leaves out the fourth argument, which then becomes
         // 120.
         return api.chart_bars(arguments.text(0), arguments.text(1, "M5"),
                               nlohmann::ordered_json(arguments.value(2)), arguments.whole(3, 120));
       }},
      {"simulation_report", [&api](const Arguments&) { return api.simulation_report(); }},
      {"trade_story", [&api](const Arguments& arguments) { return api.trade_story(arguments.whole(0)); }},
      {"shutdown",
       [&api](const Arguments&) {
         // Runs on the connection's own worker before the reply is sent, so it must not wait for
         // the bridge to finish serving: that would wait on this very request.
         api.shutdown();
         // A default-constructed value is JSON null, so the page receives 200 with the body
         // `null`.
         return nlohmann::ordered_json();
       }},
  };
  // The page's own operations that need no trading state: version, risk setting rules and the
  // interface error report, which goes to standard error for tests and users to see.
  table.merge(page_info_operations(std::cerr, platform::system_clock()));
  // `merge` takes over only names the table lacks; on a duplicate the earlier entry stays and the
  // new one is dropped without an error.
  table.merge(link_token_operations());
  return table;
}

}  // namespace kelvoran_trading::host
