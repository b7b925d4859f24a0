#pragma once
// What the page may call of the shell's own commands ("plugin:<name>|<cmd>"):
// a compiled-in allow table with window patterns and scopes. The program's
// own commands (names without the "plugin:" prefix) need no grant.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace brovask {

struct GrantEntry {
  std::vector<std::string> windows;  // label patterns ("*" matches any text)
  bool local_only = true;            // the program's own pages only
  std::optional<int> scope_id;
};

struct GrantScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct PermissionGrants {
  std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed;
  std::map<int, GrantScope> command_scopes;
  std::map<std::string, GrantScope, std::less<>> plugin_scopes;
};

// The grants of the window "main".
PermissionGrants main_window_grants();

// Decides a shell call. `own_page` is true when the calling page is one of
// the program's own (the app: origin). On success gives the entry's command
// scope (if any).
Result<const GrantEntry*> check_grant(const PermissionGrants& grants, std::string_view command,
                                      std::string_view window, bool own_page);

// Matches "*" (any text) patterns.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace brovask
