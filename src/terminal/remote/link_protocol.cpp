/*
 * Turns link addresses into a host and a port, lists the constants both ends compare, and makes,
 * compares, stores and reads the link's token. An address is accepted only as a whole: one bad
 * part makes the result absent rather than falling back to a default. Writing and reading the
 * token depend on each other: the writer sets the file mode that the reader insists on, and both
 * trim the text. The writer reports a failure by exception, the reader by a message in its result.
 */
#include "terminal/remote/link_protocol.hpp"

#include <sys/stat.h>

#include <charconv>
#include <stdexcept>

#include <sodium.h>

#include "platform/ascii.hpp"
#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::terminal::remote {

namespace {

// The whole text must be a decimal number from 1 to 65535. from_chars takes no sign or leading
// blank for an unsigned value and reports overflow, and the test on end refuses trailing text:
// "18812" passes, while "0", "70000", "+80" and "80x" are refused.
std::optional<std::uint16_t> port_number(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 ||
      value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// Checks the characters, not the form of the name or address. ':' is let through for IPv6;
// parse_link_path has already refused it in a host written without brackets.
bool valid_host(std::string_view host) {
  if (host.empty()) return false;
  for (const char character : host) {
    if (!platform::is_ascii_letter_or_digit(character) && character != '.' && character != '-' &&
        character != ':') {
      return false;
    }
  }
  return true;
}

bool token_character(char character) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
  // refused as control characters; with it, UTF-8 text passes.
  return static_cast<unsigned char>(character) > 0x20 && character != 0x7F;
}

}  // namespace

bool is_link_path(std::string_view path) { return path.starts_with(LINK_SCHEME); }

std::optional<LinkAddress> parse_link_path(std::string_view path) {
  if (!is_link_path(path)) return std::nullopt;
  std::string_view rest = path.substr(LINK_SCHEME.size());
  // Only one closing slash is dropped; a second one stays in the host or port and fails its check.
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  LinkAddress address;
  std::string_view host = rest;
  std::string_view port;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // "[::1]:9000" gives the host "::1" and leaves ":9000" in after. "[]" gives an empty host,
    // which valid_host refuses.
    host = rest.substr(1, close - 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return std::nullopt;
    if (!after.empty()) port = after.substr(1);
    if (after == ":") return std::nullopt;
  } else if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    // The split is at the last colon, so a bare "fe80::1" would leave the host "fe80:". A colon
    // still in the host means an IPv6 address without its brackets, and it is refused.
    if (port.empty() || host.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (!valid_host(host)) return std::nullopt;
  address.host = std::string(host);
  // An empty port here means that no colon was written, since a colon with nothing after it was
  // refused above; the address then keeps its default port.
  if (!port.empty()) {
    const auto number = port_number(port);
    if (!number) return std::nullopt;
    address.port = *number;
  }
  return address;
}

const std::vector<std::pair<std::string, int>>& link_constants() {
  // Built on the first call, with concurrent first calls waiting for it as C++ guarantees for a
  // static local, and constant from then on, so the returned reference can be kept and shared.
  static const std::vector<std::pair<std::string, int>> constants = {
      {"TIMEFRAME_M1", TIMEFRAME_M1},
      {"TIMEFRAME_M5", TIMEFRAME_M5},
      {"TIMEFRAME_M15", TIMEFRAME_M15},
      {"TIMEFRAME_M30", TIMEFRAME_M30},
      {"TIMEFRAME_H1", TIMEFRAME_H1},
      {"TIMEFRAME_H4", TIMEFRAME_H4},
      {"TIMEFRAME_D1", TIMEFRAME_D1},
      {"TIMEFRAME_W1", TIMEFRAME_W1},
      {"TIMEFRAME_MN1", TIMEFRAME_MN1},
      {"ORDER_TYPE_BUY", ORDER_TYPE_BUY},
      {"ORDER_TYPE_SELL", ORDER_TYPE_SELL},
      {"POSITION_TYPE_BUY", POSITION_TYPE_BUY},
      {"POSITION_TYPE_SELL", POSITION_TYPE_SELL},
      {"TRADE_ACTION_DEAL", TRADE_ACTION_DEAL},
      {"TRADE_ACTION_SLTP", TRADE_ACTION_SLTP},
      {"ORDER_TIME_GTC", ORDER_TIME_GTC},
      {"ORDER_FILLING_FOK", ORDER_FILLING_FOK},
      {"ORDER_FILLING_IOC", ORDER_FILLING_IOC},
      {"ORDER_FILLING_RETURN", ORDER_FILLING_RETURN},
      {"SYMBOL_FILLING_FOK", SYMBOL_FILLING_FOK},
      {"SYMBOL_FILLING_IOC", SYMBOL_FILLING_IOC},
      {"TRADE_RETCODE_PLACED", TRADE_RETCODE_PLACED},
      {"TRADE_RETCODE_DONE", TRADE_RETCODE_DONE},
      {"TRADE_RETCODE_DONE_PARTIAL", TRADE_RETCODE_DONE_PARTIAL},
      {"DEAL_ENTRY_IN", DEAL_ENTRY_IN},
      {"DEAL_ENTRY_OUT", DEAL_ENTRY_OUT},
      {"DEAL_ENTRY_OUT_BY", DEAL_ENTRY_OUT_BY},
      {"DEAL_REASON_CLIENT", DEAL_REASON_CLIENT},
      {"DEAL_REASON_MOBILE", DEAL_REASON_MOBILE},
      {"DEAL_REASON_WEB", DEAL_REASON_WEB},
      {"DEAL_REASON_EXPERT", DEAL_REASON_EXPERT},
      {"DEAL_REASON_SL", DEAL_REASON_SL},
      {"DEAL_REASON_TP", DEAL_REASON_TP},
      {"DEAL_REASON_SO", DEAL_REASON_SO},
      {"ACCOUNT_TRADE_MODE_DEMO", ACCOUNT_TRADE_MODE_DEMO},
      {"ACCOUNT_TRADE_MODE_CONTEST", ACCOUNT_TRADE_MODE_CONTEST},
      {"ACCOUNT_TRADE_MODE_REAL", ACCOUNT_TRADE_MODE_REAL},
  };
  return constants;
}

bool tokens_equal(std::string_view given, std::string_view expected) {
  // Comparing digests keeps the time independent of the length too.
  const std::string given_digest = platform::sha256_hex(given);
  const std::string expected_digest = platform::sha256_hex(expected);
  // Both digests have the same length, so one size bounds both reads. An ordinary == could stop at
  // the first difference and let the time show where it is.
  return sodium_memcmp(given_digest.data(), expected_digest.data(), expected_digest.size()) == 0;
}

std::string new_link_token() { return platform::random_hex(32); }

std::filesystem::path link_token_path() { return platform::local_application_folder() / TOKEN_FILE_NAME; }

void write_link_token(std::string_view token, const std::filesystem::path& path) {
  const std::string_view trimmed = platform::trim_ascii(token);
  if (trimmed.empty()) throw std::invalid_argument("Jeton du lien MT5 vide");
  for (const char character : trimmed) {
    if (!token_character(character)) {
      throw std::invalid_argument("Jeton du lien MT5 invalide: espaces et caracteres de controle interdits");
    }
  }
  // read_link_token refuses a mode that gives group or others any right, so a wider mode here
  // would make the token unreadable to this program. It also trims the added line end.
  platform::write_file_atomically(path, std::string(trimmed) + "\n", {.temporary_name = "", .mode = 0600});
}

TokenRead read_link_token(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return {std::nullopt, "jeton du lien MT5 introuvable: " + path.string()};
  }
  // 077 covers the rights of group and others: 0644 leaves 044 and is refused, 0600 leaves 0. The
  // owner's own bits are not tested.
  if ((status.st_mode & 077) != 0) {
    return {std::nullopt,
            "jeton du lien MT5 lisible par d'autres utilisateurs (chmod 600 " + path.string() + ")"};
  }
  std::string content;
  try {
    content = platform::read_file(path);
  } catch (const std::exception&) {
    return {std::nullopt, "jeton du lien MT5 illisible: " + path.string()};
  }
  const std::string_view token = platform::trim_ascii(content);
  if (token.empty()) return {std::nullopt, "jeton du lien MT5 vide: " + path.string()};
  return {std::string(token), ""};
}

}  // namespace kelvoran_trading::terminal::remote
