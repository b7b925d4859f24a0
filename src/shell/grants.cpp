/*
 * Decides whether a window's page may call a shell command. main_window_grants() fills a table of
 * commands, each with window patterns and an optional scope id; check_grant() looks the command up
 * there and tests the window's label with glob_match(). The scopes are carried along in the table
 * but are not evaluated here.
 */
#include "shell/grants.h"

namespace brovask {

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative "*" matching with backtracking to the last star.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // The last star takes one more character and the rest is tried again: for "a*c" on "abcc"
      // the star grows from nothing to "b" and then "bc", after which the final "c" ends both.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

PermissionGrants main_window_grants() {
  const GrantEntry main{{"main"}, true, std::nullopt};
  GrantEntry open_path = main;
  // Must equal the key used in command_scopes below; it ties this entry to its folder limit.
  open_path.scope_id = 1;

  PermissionGrants grants;
  grants.allowed["plugin:event|listen"] = {main};
  grants.allowed["plugin:event|unlisten"] = {main};
  grants.allowed["plugin:notification|is_permission_granted"] = {main};
  grants.allowed["plugin:opener|open_url"] = {main};
  grants.allowed["plugin:opener|reveal_item_in_dir"] = {main};
  grants.allowed["plugin:opener|open_path"] = {open_path};
  // open_path reaches only files inside the folders opened to the asset scheme.
  grants.command_scopes[1] = GrantScope{{nlohmann::json{{"path", "$ASSET/**"}}}, {}};
  grants.plugin_scopes["opener"] = GrantScope{{nlohmann::json{{"url", "mailto:*"}}, nlohmann::json{{"url", "tel:*"}},
                                                nlohmann::json{{"url", "http://*"}}, nlohmann::json{{"url", "https://*"}}},
                                               {}};
  return grants;
}

Result<const GrantEntry*> check_grant(const PermissionGrants& grants, std::string_view command,
                                      std::string_view window, bool own_page) {
  auto it = grants.allowed.find(command);
  if (it != grants.allowed.end()) {
    for (const auto& entry : it->second) {
      if (entry.local_only && !own_page) continue;
      // The first fitting entry wins. The returned pointer leads into grants, so it is good only
      // while that table lives and keeps the entry.
      for (const auto& pattern : entry.windows)
        if (glob_match(pattern, window)) return &entry;
    }
  }
  std::string text(command);
  text.append(" not allowed on window \"").append(window).append("\"");
  return fail(std::move(text));
}

}  // namespace brovask
