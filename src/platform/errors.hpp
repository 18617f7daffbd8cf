// Error types that cross layers unchanged up to the page.
//
// `ValidationError` carries the exact French message shown to the user; every other unexpected
// failure is a std::runtime_error. Both are caught at the API boundary.
#pragma once

#include <stdexcept>
#include <string>

namespace kelvoran_trading::platform {

class ValidationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kelvoran_trading::platform
