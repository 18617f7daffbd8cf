#include "gateway/mt5_gateway/exit_reason.hpp"

#include <algorithm>

#include "platform/ascii.hpp"

namespace kelvoran_trading::gateway {

std::string close_reason_code(const std::string& reason) {
  if (reason == "manual") return "MANUAL_CLOSE";
  if (reason == "profit-protection") return "STRUCTURAL_TRAILING";
  std::string code = platform::ascii_upper(reason);
  std::replace(code.begin(), code.end(), '-', '_');
  return code;
}

std::string program_close_reason(const terminal::Deal& deal) {
  const std::string comment = deal.comment.value_or("");
  if (comment == MANUAL_CLOSE_COMMENT) return close_reason_code("manual");
  if (comment.starts_with(PROGRAM_CLOSE_PREFIX) && comment.size() > PROGRAM_CLOSE_PREFIX.size())
    return close_reason_code(comment.substr(PROGRAM_CLOSE_PREFIX.size()));
  return {};
}

namespace {

std::int64_t deal_time_msc(const terminal::Deal& deal) {
  if (deal.time_msc) return *deal.time_msc;
  return deal.time.value_or(0) * 1000;
}

}  // namespace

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

std::string exit_reason_text(std::string_view code) {
  if (code == "HARD_STOP_LOSS") return "Stop loss atteint";
  if (code == "TAKE_PROFIT") return "Objectif atteint";
  if (code == "STOP_OUT") return "Stop out du broker";
  if (code == "MANUAL_CLOSE") return "Cloture manuelle";
  if (code == "STRUCTURAL_TRAILING") return "Protection des gains";
  if (code == "PARTIAL_CLOSE") return "Cloture partielle";
  if (code == "PROGRAM_CLOSE") return "Cloture par le programme";
  if (code == "BROKER_CLOSE") return "Cloture par le broker";
  if (code == "OPEN_AT_END") return "Ouverte en fin de periode";
  return "Cloture par la gestion (" + std::string(code) + ")";
}

}  // namespace kelvoran_trading::gateway
