// The two update operations of the page. They run on the caller's thread without the API lock and
// touch no trading state; the work is the updater's.
#include <nlohmann/json.hpp>

#include "app/trading_api.hpp"

namespace kelvoran_trading::app {

nlohmann::ordered_json TradingApi::check_for_updates() const { return updater_->check_for_updates(); }

nlohmann::ordered_json TradingApi::download_and_install_update(std::string_view url,
                                                               std::string_view expected_sha256) const {
  return updater_->download_and_install_update(url, expected_sha256);
}

}  // namespace kelvoran_trading::app
