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

// The message of the exception being handled, for the log lines and replies that report a failure
// and go on; call it only inside a catch block.
inline std::string current_exception_message() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "erreur inconnue";
  }
}

}  // namespace kelvoran_trading::platform
