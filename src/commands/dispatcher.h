#pragma once
// The command dispatcher: the one door through which the page reaches the
// backend. It finds a command by its exact name, decodes the named arguments
// by the command's table row and runs the handler, in place on the calling
// (main) thread or as a task on the shared pool, and answers the call once.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/json_writer.h"

namespace brovask {

struct AppState;


// A command's answer: a JSON value or a JSON text.
using Answer = std::variant<nlohmann::json, JsonText>;

// The answer as the JSON text the page receives.
std::string answer_text(const Answer& answer);
// The answer as a JSON value (a text is read back); for tests and callers in
// the backend.
Result<nlohmann::json> answer_value(Result<Answer> answer);

// Answers a call: an answer or one error text. Called exactly once, from
// whichever thread finished the call.
using Reply = std::function<void(Result<Answer>)>;

struct Call {
  std::string command;
  nlohmann::json args;  // the named arguments, one object
  std::string window;   // label of the window the call came from
  std::shared_ptr<AppState> state;  // null while no state is registered
  Reply reply;
  // The arguments as the page sent them, when the call came as text: records
  // read by the strict reader are read from it, so that a field given twice
  // is refused rather than lost in `args`. Empty: read them from `args`.
  std::string args_text;
};

enum class CommandMode { InPlace, Task };

struct CommandEntry {
  std::string_view name;
  CommandMode mode;
  // Decodes the arguments (`args`, and `args_text` as in Call) and runs the handler.
  std::function<Result<Answer>(const std::shared_ptr<AppState>&, const nlohmann::json& args,
                               std::string_view args_text)>
      run;
  // The named arguments in decoding order.
  std::vector<std::string_view> keys;
};

// Takes the call when its name is in `table` (then it is answered exactly
// once, and `call` is left moved-from) and returns true; returns false and
// leaves the call untouched otherwise.
bool dispatch(std::span<const CommandEntry> table, Call& call);

// Reads the arguments object of a call as it arrives from the page, as text.
// Text that is not JSON (or holds a number beyond a 64-bit float) refuses
// the call: "invalid args for command `<name>`: <reason>".
Result<nlohmann::json> parse_call_args(std::string_view command, std::string_view text);

// What the shell answers for a name that no handler takes.
std::string command_not_found_text(std::string_view name);

}  // namespace brovask
