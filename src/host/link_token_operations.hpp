// The page's operation that keeps the terminal link's token, so that a user who connects through
// "mt5-link://HOST:PORT" can paste the link's token into the connection form instead of creating the
// file by hand:
//
//   save_link_token(token) -> {"ok": true,  "message": "Jeton du lien MT5 enregistre"}
//                           | {"ok": false, "message": why}   (empty token, blank inside, no write)
//
// The token goes to "mt5-link.token" in the local application folder, mode 0600
// (terminal/remote/link_protocol.hpp), never to the configuration. It is a secret: no reply, message
// or log line ever holds it. Needs no trading state and no lock.
#pragma once

#include "host/page_operations.hpp"

namespace kelvoran_trading::host {

OperationTable link_token_operations();

}  // namespace kelvoran_trading::host
