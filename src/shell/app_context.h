#pragma once
// The application context: everything the shell knows about the program,
// compiled in as constant data and built once by generated_context() at
// start-up, then owned by the shell for the life of the process.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_identity.h"
#include "shell/embedded_assets.h"
#include "shell/grants.h"

namespace brovask {

struct WindowSettings {
  std::string label;
  std::string url;  // start page inside the interface
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, visible = true, focus = true;
  bool fullscreen = false, maximized = false, always_on_top = false;
  bool devtools = false;  // only in debug builds
};

struct SecuritySettings {
  std::string csp;  // without the hashes of injected scripts
  std::vector<std::string> asset_scope;  // folders opened by configuration: none
};

struct BuildSettings {
  std::string dev_url;        // used only by development builds
  std::string frontend_dist;  // folder the built interface comes from
};

struct ShellConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  BuildSettings build;
  std::vector<std::string> bundle_icons;
  PluginSettings plugins;
};

// RGBA pixels, 4 bytes a pixel, rows from the top.
struct WindowIcon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct AppContext {
  ShellConfig shell_config;
  AppIdentity identity;
  std::optional<WindowIcon> default_window_icon;
  std::vector<std::string> window_icon_pngs;  // every embedded window icon, PNG bytes
  EmbeddedAssets assets;
  PermissionGrants permission_grants;

  const WindowSettings& main_window() const;
};

inline constexpr std::string_view kMainWindowLabel = "main";

// Builds the context from the embedded asset table; reads nothing else.
AppContext generated_context(EmbeddedAssets assets);

// The policy sent with a served page, completed with the hashes of the
// scripts the shell injects.
std::string page_security_policy(const AppContext& context);

// Decodes a PNG into a WindowIcon.
Result<WindowIcon> decode_window_icon(std::string_view png);

}  // namespace brovask
