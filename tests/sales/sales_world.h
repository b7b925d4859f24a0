#pragma once
// An application state for the sales commands: real cache files, the
// program's bus topology, the bus offline (every command waits in the
// outbox), a session put straight into the state, and calls made through the
// program's command table with the argument text the page sends.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "auth/tenancy_fixture.h"
#include "base/error.h"

namespace brovask::test {

class SalesWorld {
 public:
  AppState& state() { return fx_.state(); }
  HeadlessHost& host() { return fx_.host(); }

  // Signs in an operator who holds these actions on `orders`.
  void sign_in(std::vector<std::string> order_actions);

  // Calls `command` with `args_text` (a JSON object as text) through the
  // command table and waits for the answer: its JSON text, or the error.
  Result<std::string> call(std::string_view command, std::string_view args_text);

  // The `data` of every outbox row, as stored (key order kept), in row order.
  std::vector<std::string> stored_data();

 private:
  TenancyFixture fx_;
};

// Runs `command` with `args_text` against `state`.
Result<std::string> call_command(const AppStateHandle& state, std::string_view command, std::string_view args_text);

// A new folder in the system's temporary folder, named after `prefix`.
std::filesystem::path make_temp_dir(const char* prefix);
// A file's bytes (empty when it cannot be read).
std::string read_file(const std::filesystem::path& path);

}  // namespace brovask::test
