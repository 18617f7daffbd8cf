#include "host/page_operations.hpp"

namespace kelvoran_trading::host {

OperationTable page_operations(app::TradingApi& api) {
  using Arguments = PositionalArguments;
  return {
      {"integrations", [&api](const Arguments&) { return api.integrations(); }},
      {"check_for_updates", [&api](const Arguments&) { return api.check_for_updates(); }},
      {"download_and_install_update",
       [&api](const Arguments& arguments) {
         return api.download_and_install_update(arguments.text(0), arguments.text(1));
       }},
      {"shutdown",
       [&api](const Arguments&) {
         api.shutdown();
         return nlohmann::ordered_json();
       }},
  };
}

}  // namespace kelvoran_trading::host
