#include "host/link_token_operations.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "terminal/remote/link_protocol.hpp"

namespace kelvoran_trading::host {

OperationTable link_token_operations() {
  return {{"save_link_token", [](const PositionalArguments& arguments) {
             // A token that is not a text is the bridge's 400, like any mistyped argument.
             const std::string token = arguments.text(0);
             nlohmann::ordered_json reply;
             try {
               terminal::remote::write_link_token(token);
               reply["ok"] = true;
               reply["message"] = "Jeton du lien MT5 enregistre";
             } catch (const std::invalid_argument& refusal) {
               reply["ok"] = false;
               reply["message"] = refusal.what();
             } catch (const std::exception&) {
               // The reason names the file only, but stays short for the page.
               reply["ok"] = false;
               reply["message"] = "Jeton du lien MT5 non enregistre: fichier " +
                                  terminal::remote::link_token_path().string() + " inaccessible";
             }
             return reply;
           }}};
}

}  // namespace kelvoran_trading::host
