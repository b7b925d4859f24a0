/*
 * Routes each call from a page to an answer. receive checks the origin, parses the arguments and
 * splits by name: names with the "plugin:" prefix need a grant and are answered at once by
 * shell_call, while others are packed into a Call together with the reply and handed to invoke_.
 * One mutex guards the state pointer and the listener table, and it is not held while invoke_ or
 * the opener runs. The folder scope used for paths has its own lock.
 */
#include "shell/bridge.h"

#include <algorithm>
#include <utility>

#include "commands/args.h"
#include "shell/opener.h"

namespace brovask {
namespace {

// Arguments that are not a JSON object are reported like a missing key. The error text names both
// the key and the command.
Result<std::string> text_arg(const nlohmann::json& args, const char* key, std::string_view command) {
  auto it = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || it == args.end())
    return fail(invalid_args_text(key, command, missing_key_reason(command, key)));
  if (!it->is_string()) return fail(invalid_args_text(key, command, "invalid type, expected a string"));
  return it->get<std::string>();
}

}  // namespace

ShellBridge::ShellBridge(PermissionGrants grants, InvokeHandler invoke, Opener opener)
    : grants_(std::move(grants)), invoke_(std::move(invoke)), opener_(std::move(opener)) {}

void ShellBridge::manage_state(std::shared_ptr<AppState> state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

// Returns a shared copy, so a call that already took the state keeps it alive if manage_state
// replaces it. It is null until manage_state has been called.
std::shared_ptr<AppState> ShellBridge::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool ShellBridge::has_listener(std::string_view name) const {
  std::lock_guard lock(mutex_);
  // The table is keyed by id and several ids may name the same event, so the values are searched.
  return std::any_of(listeners_.begin(), listeners_.end(), [&](const auto& l) { return l.second == name; });
}

void ShellBridge::reset_listeners() {
  std::lock_guard lock(mutex_);
  // next_listener_ keeps counting, so ids are not reused and a late unlisten from the earlier page
  // cannot remove a new listener.
  listeners_.clear();
}

void ShellBridge::receive(std::string_view command, std::string_view args_text, std::string_view window,
                          bool own_page, Reply reply) {
  if (!own_page) return reply(fail(std::string(kForeignPageRefusal)));
  auto args = parse_call_args(command, args_text);
  if (!args) return reply(std::unexpected(args.error()));

  if (command.starts_with("plugin:")) {
    auto grant = check_grant(grants_, command, window, own_page);
    if (!grant) return reply(std::unexpected(grant.error()));
    return reply(shell_call(command, *args, **grant));
  }

  // The call owns copies of the texts, because the views passed in may end before the command
  // finishes. reply is moved in here, so from this point it can be reached only through
  // call.reply.
  Call call{std::string(command), std::move(*args), std::string(window), state(), std::move(reply),
            std::string(args_text)};
  // An empty handler is tested first, as calling an empty std::function throws. A handler that
  // returns false must not have used the reply, because it is used here.
  if (!invoke_ || !invoke_(call)) call.reply(fail(command_not_found_text(command)));
}

Result<Answer> ShellBridge::shell_call(std::string_view command, const nlohmann::json& args,
                                               const GrantEntry& grant) {
  if (command == "plugin:event|listen") {
    auto event = text_arg(args, "event", command);
    if (!event) return std::unexpected(event.error());
    std::lock_guard lock(mutex_);
    // Ids start at 1 and grow by one; the page sends the id back to unlisten.
    std::uint64_t id = next_listener_++;
    listeners_[id] = std::move(*event);
    return nlohmann::json(id);
  }
  if (command == "plugin:event|unlisten") {
    // find also gives end() for a non-object. Negative and fractional numbers are refused, while
    // an unknown id is accepted and erases nothing.
    auto it = args.find("eventId");
    if (it == args.end() || !it->is_number_unsigned())
      return fail(invalid_args_text("eventId", command, "invalid type, expected u64"));
    std::lock_guard lock(mutex_);
    listeners_.erase(it->get<std::uint64_t>());
    return nlohmann::json(nullptr);
  }
  if (command == "plugin:notification|is_permission_granted") return nlohmann::json(true);
  if (command == "plugin:opener|open_url") {
    auto url = text_arg(args, "url", command);
    if (!url) return std::unexpected(url.error());
    // The address is checked before the opener sees it, so a refused one never reaches the system.
    if (auto allowed = check_openable_url(*url); !allowed) return std::unexpected(allowed.error());
    if (auto opened = opener_.open_url(*url); !opened) return std::unexpected(opened.error());
    return nlohmann::json(nullptr);
  }
  // Both commands share the argument and the answer. The folder test applies when the grant
  // carries a scope id, and a path that does not exist fails it.
  if (command == "plugin:opener|open_path" || command == "plugin:opener|reveal_item_in_dir") {
    auto path = text_arg(args, "path", command);
    if (!path) return std::unexpected(path.error());
    // open_path's scope: only files inside the folders opened to the asset scheme.
    if (grant.scope_id && !assets_.contains(*path)) return fail("path not allowed by the opener scope: " + *path);
    auto done = command == "plugin:opener|open_path" ? opener_.open_path(*path) : opener_.reveal(*path);
    if (!done) return std::unexpected(done.error());
    return nlohmann::json(nullptr);
  }
  // Reached by a name that has a grant but no branch above.
  return fail(command_not_found_text(command));
}

}  // namespace brovask
