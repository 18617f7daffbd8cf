// The mode of a trading account inside the program. The terminal reports one and the user declares
// one; the program trades on the mode both agree on, and anything in doubt is `unknown`. The text
// ("demo", "contest", "real", "unknown") exists only at the edges: the stored configuration, the
// gateway's answer and the page's replies, each converted here. Pure functions, no lock.
#pragma once

#include <string_view>

namespace kelvoran_trading::app {

enum class AccountMode { demo, contest, real, unknown };

// "demo", "contest", "real" or "unknown".
std::string_view account_mode_text(AccountMode mode);

// The mode a text names, in any case; `unknown` for any other text.
AccountMode parse_account_mode(std::string_view text);

}  // namespace kelvoran_trading::app
