#include "host/page_operations.hpp"

namespace kelvoran_trading::host {

OperationTable page_operations(app::TradingApi& api) {
  using Arguments = PositionalArguments;
  return {
      {"integrations", [&api](const Arguments&) { return api.integrations(); }},
      {"shutdown",
       [&api](const Arguments&) {
         api.shutdown();
         return nlohmann::ordered_json();
       }},
  };
}

}  // namespace kelvoran_trading::host
