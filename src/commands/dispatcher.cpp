/*
 * Matches a call to its table row by exact name and turns the handler's outcome, exceptions
 * included, into one reply. A matched call is moved out of the caller's hands, then run on the
 * calling thread or on the pool, through run_entry either way. The other functions convert between
 * JSON text and JSON values for arguments and answers.
 */
#include "commands/dispatcher.h"

#include <exception>
#include <utility>

#include "base/json_read.h"
#include "commands/task_pool.h"

namespace brovask {
namespace {

// Decodes and runs one accepted call; a broken invariant (an exception)
// becomes the call's error text so that no call is left without an answer.
Result<Answer> run_entry(const CommandEntry& entry, const Call& call) {
  // Must come before the handler runs: call_handler dereferences the pointer for handlers that
  // take AppState&.
  if (!call.state)
    return fail("the application state is not registered yet (command " + std::string(entry.name) + ")");
  try {
    return entry.run(call.state, call.args, call.args_text);
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("command " + std::string(entry.name) + " failed");
  }
}

}  // namespace

std::string answer_text(const Answer& answer) {
  if (const auto* text = std::get_if<JsonText>(&answer)) return text->text;
  // With the replace handler, invalid UTF-8 in a string is written as U+FFFD; the default handler
  // would throw here.
  return std::get<nlohmann::json>(answer).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<nlohmann::json> answer_value(Result<Answer> answer) {
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (auto* value = std::get_if<nlohmann::json>(&*answer)) return std::move(*value);
  return parse_json(std::get<JsonText>(*answer).text);
}

std::string command_not_found_text(std::string_view name) {
  std::string out = "Command ";
  out.append(name).append(" not found");
  return out;
}

Result<nlohmann::json> parse_call_args(std::string_view command, std::string_view text) {
  auto args = parse_json(text);
  if (args) return args;
  std::string out = "invalid args for command `";
  out.append(command).append("`: ").append(args.error().message);
  return fail(std::move(out));
}

bool dispatch(std::span<const CommandEntry> table, Call& call) {
  const CommandEntry* entry = nullptr;
  for (const auto& candidate : table) {
    if (candidate.name == call.command) {
      entry = &candidate;
      break;
    }
  }
  if (!entry) return false;

  // A pooled task can outlive the caller's object, so it takes the arguments, the state pointer
  // and the reply with it.
  Call owned = std::move(call);
  if (entry->mode == CommandMode::InPlace) {
    auto answer = run_entry(*entry, owned);
    owned.reply(std::move(answer));
    return true;
  }
  // `entry` is captured as a pointer into the table, so the rows must stay in place until the task
  // ends.
  spawn_task([entry, owned = std::move(owned)]() mutable {
    auto answer = run_entry(*entry, owned);
    owned.reply(std::move(answer));
  });
  return true;
}

}  // namespace brovask
