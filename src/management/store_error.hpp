// The scenario store's own error kind: a run-time error whose message crosses to the page unchanged
// ("Impossible de restaurer les scenarios: {exc}", "Journal JSONL invalide: {exc}").
#pragma once

#include <stdexcept>

namespace kelvoran_trading::management {

class ScenarioStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kelvoran_trading::management
