#pragma once
// Calls a command as the page does: by name, with the arguments' JSON text,
// through the program's command table, and waits for its answer text.
#include <future>
#include <string>

#include "app/command_table.h"
#include "commands/dispatcher.h"
#include "state/app_state.h"

namespace brovask::test {

inline Result<std::string> page_call(const AppStateHandle& state, const std::string& command, const std::string& args) {
  auto parsed = parse_call_args(command, args);
  if (!parsed) return std::unexpected(parsed.error());
  std::promise<Result<Answer>> answered;
  auto answer = answered.get_future();
  Call call{command, std::move(*parsed), "main", state, [&](Result<Answer> r) { answered.set_value(std::move(r)); }};
  if (!dispatch(command_table(), call)) return fail(command_not_found_text(command));
  auto result = answer.get();
  if (!result) return std::unexpected(result.error());
  return answer_text(*result);
}

}  // namespace brovask::test
