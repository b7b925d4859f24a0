#pragma once
// The program's identity and plugin settings as compiled in: its name and
// version, and the updater's key and manifest address (release builds embed
// both; development builds leave them empty).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brovask {

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct AppIdentity {
  std::string name;
  SemanticVersion version;
  std::string version_text;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Plugin name -> its settings.
using PluginSettings = std::map<std::string, nlohmann::json>;

inline constexpr std::string_view kAppIdentifier = "bg.brovask.desk";

// The program's name and version as compiled in.
AppIdentity compiled_identity();

// The compiled-in plugin settings (only "updater").
PluginSettings compiled_plugin_settings();

// True when the "updater" entry has a non-blank "pubkey" string and an
// "endpoints" array with at least one element.
bool updater_configured(const PluginSettings& plugins);

}  // namespace brovask
