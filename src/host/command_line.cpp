/*
 * Turns the program's arguments into a CommandLine, or throws a CommandLineError carrying a French
 * message and the command it concerns. CLI11 only splits the line by the declared grammar: values
 * stay text, and repeated options and unknown words are let through. parse_command_line then
 * checks the root and the chosen command for those faults before converting their values, because
 * the read functions take the first value without looking for a second.
 */
#include "host/command_line.hpp"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/version.hpp"
#include "backtest/backtest_command.hpp"
#include "platform/closest_names.hpp"

namespace kelvoran_trading::host {

// The commands refuse their own faults with the same status as the parser.
static_assert(COMMAND_LINE_ERROR_STATUS == backtest::BAD_REQUEST_STATUS);

namespace {

constexpr const char* PROGRAM = "kelvoran";

// The help page's fixed words; the type of each value is named where the option is declared.
std::shared_ptr<CLI::Formatter> french_formatter() {
  auto formatter = std::make_shared<CLI::Formatter>();
  // The first entry spells out std::pair to give the list its type; the bare ones follow it. CLI11
  // prints a label not set here as its English key.
  for (const auto& [label, french] : {std::pair{"Usage", "Utilisation"},
                                      {"OPTIONS", "OPTIONS"},
                                      {"SUBCOMMAND", "COMMANDE"},
                                      {"SUBCOMMANDS", "COMMANDES"},
                                      {"Positionals", "Arguments"},
                                      {"REQUIRED", "(obligatoire)"},
                                      {"Needs", "Requiert"},
                                      {"Excludes", "Exclut"},
                                      {"Env", "Variable"},
                                      {"TEXT", "TEXTE"}})
    formatter->label(label, french);
  return formatter;
}

// Gives "kelvoran" for the root and, for example, "kelvoran backtest" for a command; the help line
// of an error appends --help to it.
std::string path_of(const CLI::App& command) {
  return command.get_parent() == nullptr ? std::string(PROGRAM)
                                         : std::string(PROGRAM) + " " + command.get_name();
}

// The grammar: commands and option names, values kept as typed.
struct Grammar {
  // Owns the options and commands the pointers below refer to, so they are valid only as long as
  // this Grammar.
  CLI::App root{"KELVORAN AI TRADING PRO " + std::string(app::APP_VERSION) +
                    ": assistant de trading, sur son terminal simule integre par defaut",
                PROGRAM};
  CLI::App* symbols = nullptr;
  CLI::App* evaluate = nullptr;
  CLI::App* backtest = nullptr;
  CLI::App* server = nullptr;

  CLI::Option* headless = nullptr;
  CLI::Option* port = nullptr;
  CLI::Option* resources = nullptr;
  CLI::Option* version = nullptr;
  CLI::Option* market = nullptr;
  CLI::Option* symbol = nullptr;
  CLI::Option* engine = nullptr;
  CLI::Option* symbol_list = nullptr;
  CLI::Option* days = nullptr;
  CLI::Option* from = nullptr;
  CLI::Option* to = nullptr;
  CLI::Option* seed = nullptr;
  CLI::Option* origin = nullptr;
  CLI::Option* settings = nullptr;
  CLI::Option* balance = nullptr;
  CLI::Option* out = nullptr;
  CLI::Option* server_port = nullptr;
  CLI::Option* token_file = nullptr;

  Grammar() {
    // Set before the commands are added: they inherit all of it.
    root.formatter(french_formatter());
    root.set_help_flag("-h,--help", "Affiche cette aide");
    root.allow_extras();  // reported below, in French, by name
    // A repeated option keeps all its values instead of making CLI11 throw, so check_options can
    // count them and name the option in French.
    root.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    root.group("Commandes");
    // No command means the application itself; at most one means get_subcommands().front() is the
    // whole choice.
    root.require_subcommand(0, 1);

    headless = flag(root, "--headless",
                    "Sans fenetre: affiche l'adresse de l'interface et sert jusqu'a SIGINT ou SIGTERM");
    // A default named in a description is only help text; the value used is set where the option
    // is read, so a change must touch both.
    port = value(root, "--port", "N", "Port local de l'interface, de 0 a 65535 (defaut 0: un port libre)");
    resources =
        value(root, "--resources", "DOSSIER", "Dossier qui contient web/v3 (defaut: celui du programme)");
    version = flag(root, "--version", "Affiche la version");

    symbols = root.add_subcommand("symbols", "Liste les symboles du simulateur integre");
    evaluate = root.add_subcommand("evaluate", "Analyse hors ligne d'un marche exporte en JSON");
    // "(obligatoire)" is not enforced by CLI11: required() refuses the line when the option is
    // missing.
    market = value(*evaluate, "--market", "FICHIER", "Fichier JSON du marche (obligatoire)");
    symbol =
        value(*evaluate, "--symbol", "SYMBOLE", "Symbole du simulateur, voir kelvoran symbols (obligatoire)");
    engine = value(*evaluate, "--engine", "MOTEUR", "Moteur: systematic (defaut) ou rules");

    backtest = root.add_subcommand("backtest",
                                   "Rejoue le trading automatique sur le simulateur et ecrit son rapport");
    symbol_list =
        value(*backtest, "--symbols", "LISTE",
              "Symboles separes par des virgules (defaut: tout le catalogue, voir kelvoran symbols)");
    days = value(*backtest, "--days", "N", "Les N derniers jours complets, de 1 a 365 (defaut 7)");
    from = value(*backtest, "--from", "AAAA-MM-JJ", "Premier jour, avec --to, au lieu de --days");
    to = value(*backtest, "--to", "AAAA-MM-JJ", "Dernier jour inclus, avec --from");
    seed = value(*backtest, "--seed", "N", "Graine du simulateur, entier positif ou nul (defaut 1)");
    origin = value(*backtest, "--origin", "AAAA-MM-JJ",
                   "Origine du marche simule (celle d'un simulateur, pour rejouer ses prix; defaut: " +
                       std::to_string(backtest::HISTORY_DAYS) + " jours avant la periode)");
    settings = value(*backtest, "--settings", "FICHIER",
                     "Reglages de risque, JSON du panneau (defaut: ceux par defaut)");
    balance = value(*backtest, "--balance", "MONTANT", "Solde de depart (defaut 10000)");
    out = value(*backtest, "--out", "DOSSIER", "Dossier des resultats (defaut: backtest)");

    server = root.add_subcommand("terminal-server",
                                 "Sert le simulateur integre par le lien MT5 (mt5-link://127.0.0.1:PORT)");
    // Distinct from the root's --port: typed after terminal-server it lands here, typed before it
    // sets the application's port.
    server_port = value(*server, "--port", "N", "Port local, de 0 a 65535 (defaut 18812, 0: un port libre)");
    token_file = value(*server, "--token-file", "FICHIER",
                       "Fichier du jeton (lu s'il existe, sinon cree en mode 0600)");
    // After the commands, which would inherit it.
    root.footer("Aide d'une commande: kelvoran COMMANDE --help");
  }

  static CLI::Option* flag(CLI::App& command, const std::string& name, const std::string& description) {
    return command.add_flag(name, description);
  }
  // No variable is bound, so CLI11 converts nothing and the value stays as typed until a read
  // function parses it. `type` only shows in the help.
  static CLI::Option* value(CLI::App& command, const std::string& name, const std::string& type,
                            const std::string& description) {
    return command.add_option(name, description)->type_name(type);
  }
};

[[noreturn]] void refuse_line(const CLI::App& command, const std::string& message) {
  throw CommandLineError(message, path_of(command));
}

std::string name_of(const CLI::Option& option) { return option.get_name(); }

// Each option given once, each flag without a value, each value present.
void check_options(const CLI::App& command) {
  for (const CLI::Option* option : command.get_options()) {
    if (option->count() > 1)
      refuse_line(command, "L'option " + name_of(*option) + " est donnee plusieurs fois");
    for (const std::string& given : option->results()) {
      if (option->get_expected_max() == 0) {  // a flag
        // CLI11 stores a bare flag as "true"; --headless=no stores "no" and is refused.
        if (given != "true") refuse_line(command, "L'option " + name_of(*option) + " ne prend pas de valeur");
      } else if (given.empty() || given.starts_with("--")) {
        // CLI11 takes the next word as the value even if it is an option, so --port --headless
        // would make "--headless" the port. A single dash passes, which leaves -3 for the number
        // readers to judge.
        refuse_line(command, "L'option " + name_of(*option) + " attend une valeur");
      }
    }
  }
}

// What the parser could not place: an unknown command or option, or an argument too many.
void check_extras(const CLI::App& command) {
  // false leaves out the extras of the chosen command; a second call checks those under that
  // command's own name. Only the first extra is reported.
  const std::vector<std::string> extras = command.remaining(false);
  if (extras.empty()) return;
  const std::string& extra = extras.front();
  if (extra.starts_with("-")) {
    // --prot=5 is reported and compared as --prot.
    const std::string name = extra.substr(0, extra.find('='));
    std::vector<std::string> known;
    for (const CLI::Option* option : command.get_options()) known.push_back(name_of(*option));
    refuse_line(command, "Option inconnue pour " + path_of(command) + ": " + name +
                             platform::closest_names_hint(name, known));
  }
  // A stray word can be a mistyped command only at the root with no command chosen; in kelvoran
  // foo symbols, foo is an unexpected argument.
  if (command.get_parent() == nullptr && command.get_subcommands().empty()) {
    std::vector<std::string> known;
    for (const CLI::App* sub : command.get_subcommands({})) known.push_back(sub->get_name());
    refuse_line(command, "Commande inconnue: " + extra + platform::closest_names_hint(extra, known));
  }
  refuse_line(command, "Argument inattendu pour " + path_of(command) + ": " + extra);
}

// Copies the value out, or gives nullopt for an option not typed. front() is the only value once
// check_options has passed on the command, so that check must come first.
std::optional<std::string> given(const CLI::Option* option) {
  if (option->count() == 0) return std::nullopt;
  return option->results().front();
}

// Integer is deduced from the bounds: 0 gives int, std::uint64_t{0} a 64-bit unsigned. An absent
// option gives nullopt and leaves the default to the caller. `expected` words the accepted range
// for the user and must agree with the bounds.
template <typename Integer>
std::optional<Integer> read_integer(const CLI::App& command, const CLI::Option* option, Integer lowest,
                                    Integer highest, const std::string& expected) {
  const std::optional<std::string> text = given(option);
  if (!text) return std::nullopt;
  Integer number{};
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
  // from_chars must use up the whole text: "80x" stops early, "+80" does not parse, a number too
  // big for Integer is an error, and 70000 parses but exceeds a highest of 65535.
  if (error != std::errc{} || end != text->data() + text->size() || number < lowest || number > highest)
    refuse_line(command, "Valeur invalide pour " + name_of(*option) + ": \"" + *text + "\" (attendu " +
                             expected + ")");
  return number;
}

// A decimal number; a French comma is a decimal point.
std::optional<double> read_decimal(const CLI::App& command, const CLI::Option* option) {
  const std::optional<std::string> given_text = given(option);
  if (!given_text) return std::nullopt;
  std::string text = *given_text;
  // from_chars knows only the point, whatever the locale. The first comma alone is replaced:
  // "2500,50" gives 2500.5, "10,000" gives 10, and "1,000,50" is refused at its second comma.
  if (const std::size_t comma = text.find(','); comma != std::string::npos) text[comma] = '.';
  double number = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || end != text.data() + text.size())
    refuse_line(command, "Valeur invalide pour " + name_of(*option) + ": \"" + *given_text +
                             "\" (attendu un nombre, par exemple 10000 ou 2500,50)");
  return number;
}

std::string required(const CLI::App& command, const CLI::Option* option) {
  const std::optional<std::string> text = given(option);
  if (!text)
    refuse_line(command, "L'option " + name_of(*option) + " est obligatoire pour " + path_of(command));
  return *text;
}

constexpr const char* PORT_RANGE = "un nombre entier de 0 a 65535";

void read_application(const Grammar& grammar, CommandLine& line) {
  const CLI::App& root = grammar.root;
  line.application.headless = grammar.headless->count() > 0;
  line.application.port = read_integer(root, grammar.port, 0, 65535, PORT_RANGE).value_or(0);
  if (const auto folder = given(grammar.resources)) {
    // Only the folder's existence is checked here; the page's index.html under it is looked for
    // when the interface starts.
    if (!std::filesystem::is_directory(*folder))
      refuse_line(root, "Dossier introuvable pour --resources: " + *folder);
    line.application.resources = *folder;
  }
}

// Empty text can stand for "not given" in these fields, since check_options already refused an
// empty value.
void read_backtest(const Grammar& grammar, CommandLine& line) {
  const CLI::App& command = *grammar.backtest;
  backtest::BacktestArguments& arguments = line.backtest;
  arguments.symbols = given(grammar.symbol_list).value_or("");
  // Stays optional, so an absent option differs from 0. Only the form is checked here: 400 and -3
  // go through as typed.
  arguments.days = read_integer(command, grammar.days, std::numeric_limits<int>::min(),
                                std::numeric_limits<int>::max(), "un nombre entier de jours");
  arguments.from = given(grammar.from).value_or("");
  arguments.to = given(grammar.to).value_or("");
  // With an unsigned type from_chars refuses "-1" instead of wrapping it to a huge seed.
  arguments.seed = read_integer(command, grammar.seed, std::uint64_t{0},
                                std::numeric_limits<std::uint64_t>::max(), "un nombre entier positif ou nul")
                       .value_or(arguments.seed);
  arguments.origin = given(grammar.origin).value_or("");
  arguments.settings_file = given(grammar.settings).value_or("");
  arguments.balance = read_decimal(command, grammar.balance).value_or(arguments.balance);
  arguments.out = given(grammar.out).value_or(arguments.out);
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  Grammar grammar;
  CommandLine line;
  // CLI11 reads the arguments from the back.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    grammar.root.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // Help wins over the checks below: kelvoran --prot --help shows the page, not the unknown
    // option.
    line.command = Command::help;
    // The root hands this call to the chosen command, so kelvoran backtest --help gives the
    // backtest's options.
    line.help = grammar.root.help();
    return line;
  } catch (const CLI::ArgumentMismatch&) {
    // The only mismatch left with every value taken as text: the last option lacks its value.
    const CLI::App* command =
        grammar.root.get_subcommands().empty() ? &grammar.root : grammar.root.get_subcommands().front();
    // The name is cut at "=" below, so "--port=" is reported as --port.
    const std::string last = arguments.empty() ? "" : arguments.back();
    refuse_line(*command, "L'option " + last.substr(0, last.find('=')) + " attend une valeur");
  } catch (const CLI::ParseError&) {
    // CallForHelp and ArgumentMismatch derive from ParseError, so this handler must stay last.
    refuse_line(grammar.root, "Ligne de commande illisible");
  }

  check_options(grammar.root);
  check_extras(grammar.root);
  read_application(grammar, line);
  if (grammar.root.get_subcommands().empty()) {
    // --version counts only without a command: kelvoran --version symbols still selects symbols.
    // With neither, line.command keeps its initial value.
    if (grammar.version->count() > 0) line.command = Command::version;
    return line;
  }
  const CLI::App& command = *grammar.root.get_subcommands().front();
  check_options(command);
  check_extras(command);
  if (&command == grammar.symbols) {
    line.command = Command::symbols;
  } else if (&command == grammar.evaluate) {
    line.command = Command::evaluate;
    line.evaluate.market_file = required(command, grammar.market);
    line.evaluate.symbol = required(command, grammar.symbol);
    line.evaluate.engine = given(grammar.engine).value_or(line.evaluate.engine);
  } else if (&command == grammar.backtest) {
    line.command = Command::backtest;
    read_backtest(grammar, line);
  } else {
    // The only command left; a new one added to Grammar needs its own branch above, or it would be
    // taken for terminal-server.
    line.command = Command::terminal_server;
    // value_or acts only when the option is absent, so a typed 0 stays 0 and asks for a free port.
    line.terminal_server.port =
        read_integer(command, grammar.server_port, 0, 65535, PORT_RANGE).value_or(line.terminal_server.port);
    line.terminal_server.token_file = given(grammar.token_file).value_or("");
  }
  return line;
}

// A refused backtest option ends with "Aide: kelvoran backtest --help", a root one with "Aide:
// kelvoran --help".
void print_command_line_error(const CommandLineError& error, std::ostream& errors) {
  errors << "Erreur: " << error.what() << "\nAide: " << error.command() << " --help" << std::endl;
}

}  // namespace kelvoran_trading::host
