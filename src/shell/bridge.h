#pragma once
// ShellBridge: what happens to a call from the page, whatever carries it.
//   - Calls from pages that are not the program's own (the app: origin) are
//     refused, the program's commands and the shell's alike.
//   - "plugin:<name>|<cmd>" names are the shell's own calls: allowed only by
//     the grants of the calling window, then served here (event listeners,
//     opener, notification permission).
//   - Every other name goes to the command dispatcher with the registered
//     application state; a name it does not take is answered
//     "Command <name> not found".
// The reply is called exactly once, from whichever thread finished the call.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "shell/asset_scope.h"
#include "shell/grants.h"

namespace brovask {

using InvokeHandler = std::function<bool(Call&)>;

class ShellBridge {
 public:
  // How the shell's opener calls reach the system (replaceable in tests).
  struct Opener {
    std::function<Result<void>(std::string_view url)> open_url;
    std::function<Result<void>(const std::filesystem::path&)> open_path;
    std::function<Result<void>(const std::filesystem::path&)> reveal;
  };

  ShellBridge(PermissionGrants grants, InvokeHandler invoke, Opener opener);

  // Registers the application state handed to every command.
  void manage_state(std::shared_ptr<AppState> state);
  std::shared_ptr<AppState> state() const;

  AssetScope& asset_scope() { return assets_; }
  const AssetScope& asset_scope() const { return assets_; }

  void receive(std::string_view command, std::string_view args_text, std::string_view window, bool own_page,
               Reply reply);

  // True while the page listens to the event `name`.
  bool has_listener(std::string_view name) const;
  // Forgets every listener (the page was reloaded or left).
  void reset_listeners();

 private:
  Result<Answer> shell_call(std::string_view command, const nlohmann::json& args, const GrantEntry& grant);

  PermissionGrants grants_;
  InvokeHandler invoke_;
  Opener opener_;
  AssetScope assets_;
  mutable std::mutex mutex_;
  std::shared_ptr<AppState> state_;
  std::map<std::uint64_t, std::string> listeners_;  // id -> event
  std::uint64_t next_listener_ = 1;
};

// The text refusing calls from a page that is not the program's own.
inline constexpr std::string_view kForeignPageRefusal = "calls are accepted only from the program's own pages";

}  // namespace brovask
