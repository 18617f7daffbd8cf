// The French message a call refuses with: what most validation tests compare.
#pragma once

#include <functional>
#include <string>

#include "platform/errors.hpp"

namespace kelvoran_trading::testing {

// The message of the `platform::ValidationError` that `call` throws, or "no failure" when it returns.
// Any other exception passes through, so that a crash is not mistaken for a refusal.
inline std::string failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const platform::ValidationError& error) {
    return error.what();
  }
  return "no failure";
}

}  // namespace kelvoran_trading::testing
