/*
 * Escapes, bounds and rate-limits the error texts the page reports, and describes the risk
 * settings as JSON. A reported text passes piece by piece through `escaped_piece`, is cut by
 * `interface_error_line`, and is then written by the reporter under its mutex. One reporter lives
 * as long as the operation table, so its window and counts carry over from request to request. The
 * setting rules are read from `config` at each call, with defaults taken from a default-built
 * `BrokerConfig`.
 */
#include "host/page_info_operations.hpp"

#include <cstdio>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/version.hpp"
#include "platform/utf8.hpp"

namespace kelvoran_trading::host {

namespace {

constexpr std::string_view CUT_MARK = "...";

std::string byte_escape(unsigned char byte) {
  // An escaped byte is four characters, such as \x1B, so with its terminator it fits the buffer.
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(byte));
  return buffer;
}

std::string code_point_escape(char32_t code_point) {
  // Only code points accepted by `escaped_code_point` arrive here, the highest being U+2029, so
  // four hex digits suffice and the six characters fit with their terminator.
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(code_point));
  return buffer;
}

// C1 controls (a terminal reads U+009B as an escape sequence) and the two Unicode line breaks
// would end or disturb the line as surely as a newline.
bool escaped_code_point(char32_t code_point) {
  return (code_point >= 0x80 && code_point <= 0x9F) || code_point == 0x2028 || code_point == 0x2029;
}

// The escaped form of the character or malformed byte at `position`, advancing past it.
std::string escaped_piece(std::string_view text, std::size_t& position) {
  const auto byte = static_cast<unsigned char>(text[position]);
  if (byte < 0x80) {
    ++position;
    switch (byte) {
      case '\\': return "\\\\";
      case '\n': return "\\n";
      case '\r': return "\\r";
      case '\t': return "\\t";
      default: break;
    }
    if (byte < 0x20 || byte == 0x7F) return byte_escape(byte);
    return std::string(1, static_cast<char>(byte));
  }
  const std::size_t length = platform::utf8_sequence_length(text, position);
  if (length == 0) {
    // A malformed sequence gives up a single byte, so reading resumes at the very next one and a
    // valid character that follows it is kept.
    ++position;
    return byte_escape(byte);
  }
  // Decoding moves a copy of the position; the real one advances once, below, by the length
  // already measured.
  std::size_t after = position;
  const char32_t code_point = platform::decode_utf8(text, after);
  std::string piece = escaped_code_point(code_point) ? code_point_escape(code_point)
                                                     : std::string(text.substr(position, length));
  position += length;
  return piece;
}

template <typename Value>
constexpr const char* kind_name() {
  if constexpr (std::is_same_v<Value, double>) return "number";
  else if constexpr (std::is_same_v<Value, std::int64_t>) return "whole";
  else {
    // Reached only for types other than double and std::int64_t, so a setting of a new type stops
    // the build here instead of reaching the page under a wrong kind.
    static_assert(std::is_same_v<Value, bool>, "a new kind of risk setting needs its name for the page");
    return "boolean";
  }
}

}  // namespace

std::string interface_error_line(std::string_view text) {
  std::string escaped;
  std::vector<std::size_t> piece_ends;  // where the text may be cut without splitting a piece
  std::size_t position = 0;
  // Stops as soon as the limit is passed, so a huge text costs no more work than a slightly long
  // one. A text that fills exactly 500 bytes leaves the loop uncut; one more character pushes it
  // over and triggers the cut below.
  while (position < text.size() && escaped.size() <= INTERFACE_ERROR_TEXT_BYTES) {
    escaped += escaped_piece(text, position);
    piece_ends.push_back(escaped.size());
  }
  if (escaped.size() > INTERFACE_ERROR_TEXT_BYTES) {
    // The ends only grow, so the last one that leaves room for the mark wins. With 500 bytes and a
    // mark of 3, a cut may fall at 497 at most; if two-byte escapes end at 496 and 498, it falls
    // at 496 and the result holds 499 bytes.
    std::size_t cut = 0;
    for (const std::size_t end : piece_ends)
      if (end + CUT_MARK.size() <= INTERFACE_ERROR_TEXT_BYTES) cut = end;
    escaped.resize(cut);
    escaped += CUT_MARK;
  }
  return std::string(INTERFACE_ERROR_PREFIX) + escaped;
}

InterfaceErrorReporter::InterfaceErrorReporter(std::ostream& output,
                                               std::shared_ptr<platform::Clock> clock,
                                               std::size_t budget, double window_seconds)
    : output_(output), clock_(std::move(clock)), budget_(budget), window_seconds_(window_seconds) {}

bool InterfaceErrorReporter::report(std::string_view text) {
  // The line is built before the lock is taken, so concurrent reports wait only for the counting
  // and the writing.
  const std::string line = interface_error_line(text);
  std::lock_guard guard(mutex_);
  const double now = clock_->monotonic();
  // A window opens with the first report after the previous one ran out, not on a fixed grid. With
  // the defaults, a report at 10 s opens a window that lasts until 70 s; twenty lines are written
  // in it and the twenty-first returns false.
  if (!window_open_ || now - window_start_ >= window_seconds_) {
    // The count of lines left out appears only when a later report opens a new window, and it does
    // not use up that window's budget.
    if (left_out_ > 0) output_ << "Erreurs de l'interface non affichees: " << left_out_ << '\n';
    window_open_ = true;
    window_start_ = now;
    written_ = 0;
    left_out_ = 0;
  }
  if (written_ >= budget_) {
    ++left_out_;
    return false;
  }
  ++written_;
  output_ << line << std::endl;
  return true;
}

nlohmann::ordered_json risk_setting_rule_json(const config::RiskSettingRule& rule) {
  static const config::BrokerConfig defaults{};
  // The rule's field is a variant of pointers to `BrokerConfig` members; visiting it gives the
  // value type at compile time, and that type decides both the kind and whether bounds are sent.
  return std::visit(
      [&](auto field) {
        using Value = std::remove_cvref_t<decltype(defaults.*field)>;
        nlohmann::ordered_json json{{"key", rule.key}, {"kind", kind_name<Value>()}, {"default", defaults.*field}};
        if constexpr (!std::is_same_v<Value, bool>) {
          json["min"] = rule.minimum;
          json["max"] = rule.maximum;
        }
        return json;
      },
      rule.field);
}

OperationTable page_info_operations(std::ostream& errors, std::shared_ptr<platform::Clock> clock) {
  // Shared because a std::function must be copyable and the reporter, which holds a mutex, is not;
  // copies of the handler then count against the same budget.
  auto reporter = std::make_shared<InterfaceErrorReporter>(errors, std::move(clock));
  return {
      {"version",
       [](const PositionalArguments&) {
         return nlohmann::ordered_json{{"version", std::string(app::APP_VERSION)}};
       }},
      {"risk_setting_rules",
       [](const PositionalArguments&) {
         // An explicit array, so that an empty list of rules would still reach the page as [] and
         // not as null.
         nlohmann::ordered_json settings = nlohmann::ordered_json::array();
         for (const config::RiskSettingRule& rule : config::risk_setting_rules())
           settings.push_back(risk_setting_rule_json(rule));
         return nlohmann::ordered_json{{"settings", std::move(settings)}};
       }},
      {"report_interface_error",
       [reporter](const PositionalArguments& arguments) {
         return nlohmann::ordered_json{{"reported", reporter->report(arguments.text(0))}};
       }},
  };
}

}  // namespace kelvoran_trading::host
