/*
 * Turns a terminal's exit deal into a reason code, and a reason code into the French sentence
 * shown for it. The deal overload of exit_reason_of first decodes the deal's comment, then passes
 * the result to the overload that switches on the recorded reason, where the decoded text counts
 * for an expert deal alone. No state is shared beyond constants, so the functions can be called in
 * any order.
 */
#include "gateway/mt5_gateway/exit_reason.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/ascii.hpp"

namespace kelvoran_trading::gateway {

std::string close_reason_code(const std::string& reason) {
  if (reason == "manual") return "MANUAL_CLOSE";
  if (reason == "profit-protection") return "STRUCTURAL_TRAILING";
  // For example "early-exit" becomes "EARLY_EXIT", a key of the text table below.
  std::string code = platform::ascii_upper(reason);
  std::replace(code.begin(), code.end(), '-', '_');
  return code;
}

std::string program_close_reason(const terminal::Deal& deal) {
  const std::string comment = deal.comment.value_or("");
  // The exact match must come first: the manual comment also starts with the program prefix, so
  // the branch below would turn it into "MANUAL CLOSE", with a space, which is not a known code.
  if (comment == MANUAL_CLOSE_COMMENT) return close_reason_code("manual");
  // The size test keeps a bare prefix from counting as a reason; it falls through to the empty
  // result, which an expert deal then reports as "PROGRAM_CLOSE".
  if (comment.starts_with(PROGRAM_CLOSE_PREFIX) && comment.size() > PROGRAM_CLOSE_PREFIX.size())
    return close_reason_code(comment.substr(PROGRAM_CLOSE_PREFIX.size()));
  return {};
}

std::int64_t deal_time_msc(const terminal::Deal& deal) {
  if (deal.time_msc) return *deal.time_msc;
  return deal.time.value_or(0) * 1000;
}

bool made_no_earlier(const terminal::Deal& deal, const terminal::Deal& than) {
  return deal_time_msc(deal) >= deal_time_msc(than);
}

std::string exit_reason_of(const terminal::Deal& exit, double result) {
  return exit_reason_of(exit.reason, program_close_reason(exit), result);
}

std::string exit_reason_of(std::optional<int> deal_reason, std::string_view program_reason, double result) {
  if (!deal_reason) return result < 0.0 ? "HARD_STOP_LOSS" : result > 0.0 ? "TAKE_PROFIT" : "BROKER_CLOSE";
  switch (*deal_reason) {
    case terminal::DEAL_REASON_SL:
      return "HARD_STOP_LOSS";
    case terminal::DEAL_REASON_TP:
      return "TAKE_PROFIT";
    case terminal::DEAL_REASON_SO:
      return "STOP_OUT";
    case terminal::DEAL_REASON_CLIENT:
    case terminal::DEAL_REASON_MOBILE:
    case terminal::DEAL_REASON_WEB:
      return "MANUAL_CLOSE";
    case terminal::DEAL_REASON_EXPERT:
      return program_reason.empty() ? "PROGRAM_CLOSE" : std::string(program_reason);
    default:
      return "BROKER_CLOSE";
  }
}

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kExitReasonTexts = {{
    {"HARD_STOP_LOSS", "Stop loss touche"},
    {"TAKE_PROFIT", "Objectif atteint"},
    {"STOP_OUT", "Stop out du courtier"},
    {"MANUAL_CLOSE", "Cloture manuelle"},
    {"PROGRAM_CLOSE", "Cloture par le programme"},
    {"BROKER_CLOSE", "Cloture par le courtier"},
    {"STRUCTURAL_TRAILING", "Protection des gains"},
    {"EARLY_EXIT", "Sortie anticipee"},
    {"PARTIAL_CLOSE", "Cloture partielle"},
    {"OPEN_AT_END", "Encore ouverte a la fin"},
}};

}  // namespace

std::string exit_reason_text(std::string_view code) {
  if (code.empty()) return {};
  for (const auto& [known, text] : kExitReasonTexts) {
    if (known == code) return std::string(text);
  }
  return "Sortie decidee par la gestion du trade";
}

}  // namespace kelvoran_trading::gateway
