/*
 * Turns a captured exception into a French plain-text report and stores it. crash_diagnostic
 * writes the header, then describe rethrows each exception pointer to reach its type and message
 * and calls itself for the nested cause. write_crash_report puts the finished text at the fixed
 * path.
 */
#include "platform/crash_report.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/time_text.hpp"

namespace kelvoran_trading::platform {

namespace {

std::string readable_type_name(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so the deleter must be free.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

// Appends one block per error, following std::nested_exception links outwards-in.
void describe(const std::exception_ptr& failure, int depth, std::string& text) {
  const std::string heading = depth == 0 ? "Erreur" : "Cause " + std::to_string(depth);
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    // typeid on a reference to a polymorphic object gives the dynamic type, so the derived class
    // is named rather than std::exception.
    text += heading + ": " + readable_type_name(typeid(error)) + "\n";
    text += "Message: " + std::string(error.what()) + "\n";
    // std::throw_with_nested throws an object derived from both the error and
    // std::nested_exception, which this cross-cast finds. The nested pointer is null when no
    // exception was being handled at the throw, and a null pointer must not be rethrown.
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
        nested != nullptr && nested->nested_ptr() != nullptr) {
      describe(nested->nested_ptr(), depth + 1, text);
    }
  } catch (...) {
    // A value outside std::exception has no message to read, but the ABI still knows its type: a
    // thrown int is reported as "int".
    const std::type_info* type = abi::__cxa_current_exception_type();
    text += heading + ": " + (type != nullptr ? readable_type_name(*type) : "inconnue") + "\n";
  }
}

}  // namespace

std::filesystem::path crash_report_path() { return local_application_folder() / "crash-v3.log"; }

std::string failure_message(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "erreur inconnue";
  }
}

std::string crash_diagnostic(const std::exception_ptr& failure, UtcTime when,
                             std::string_view program_version) {
  std::string text = "KELVORAN AI TRADING PRO v" + std::string(program_version) + "\n";
  text += "Date: " + format_iso_z(when) + "\n\n";
  if (failure != nullptr) describe(failure, 0, text);
  return text;
}

std::filesystem::path write_crash_report(std::string_view diagnostic) {
  const std::filesystem::path path = crash_report_path();
  write_file_atomically(path, diagnostic);
  return path;
}

}  // namespace kelvoran_trading::platform
