/*
 * Supplies the compiled-in identity and updater settings, and decides whether those settings are
 * enough for updating. The key and manifest address come from build macros that default to empty
 * text. Empty values pass through compiled_plugin_settings as a blank key and an empty endpoint
 * list, which updater_configured then answers with false.
 */
#include "config/app_identity.h"

#include <charconv>
#include <stdexcept>

#include <glib.h>

namespace brovask {
namespace {

// Filled from build settings: release builds embed the key and the manifest
// address of their releases; development builds leave both empty.
#ifndef BROVASK_UPDATER_PUBKEY
#define BROVASK_UPDATER_PUBKEY ""
#endif
#ifndef BROVASK_UPDATER_ENDPOINT
#define BROVASK_UPDATER_ENDPOINT ""
#endif

// Reads three numbers parted by dots: for "0.1.3" the first pass reads 0, stops at the dot and
// steps over it. A missing number, a missing dot or a number beyond 64 bits throws.
SemanticVersion parse_version(std::string_view text) {
  SemanticVersion v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc{} || (i < 2 && (next == end || *next != '.'))) throw std::runtime_error("invalid version text");
    p = next + (i < 2 ? 1 : 0);
  }
  return v;
}

// The copy adds the closing NUL that the GLib calls rely on. Empty text skips the loop and counts
// as blank; invalid UTF-8 counts as not blank.
bool unicode_blank(std::string_view text) {
  // Blank when only ASCII white space and the common Unicode spaces remain.
  gchar* copy = g_strndup(text.data(), text.size());
  bool blank = true;
  if (!g_utf8_validate(copy, -1, nullptr)) {
    blank = false;
  } else {
    for (const gchar* p = copy; *p; p = g_utf8_next_char(p)) {
      if (!g_unichar_isspace(g_utf8_get_char(p))) {
        blank = false;
        break;
      }
    }
  }
  g_free(copy);
  return blank;
}

}  // namespace

AppIdentity compiled_identity() {
  constexpr std::string_view kVersion = "0.1.3";
  return AppIdentity{"Brovask Desk",
                     parse_version(kVersion),
                     std::string(kVersion),
                     "brovask.bg",
                     "Brovask Desk, the event bus console for the JetStream event bus of brovask.bg.",
                     "brovask-desk"};
}

PluginSettings compiled_plugin_settings() {
  PluginSettings plugins;
  nlohmann::json endpoints = nlohmann::json::array();
  // An empty address is left out rather than stored as "", because updater_configured checks just
  // that the array has an element.
  if (std::string_view(BROVASK_UPDATER_ENDPOINT).size()) endpoints.push_back(BROVASK_UPDATER_ENDPOINT);
  plugins["updater"] = {{"endpoints", endpoints}, {"pubkey", BROVASK_UPDATER_PUBKEY}};
  return plugins;
}

bool updater_configured(const PluginSettings& plugins) {
  auto it = plugins.find("updater");
  if (it == plugins.end() || !it->second.is_object()) return false;
  const auto& updater = it->second;
  auto pubkey = updater.find("pubkey");
  if (pubkey == updater.end() || !pubkey->is_string()) return false;
  // get_ref throws on a value of another type, so the is_string check has to come first.
  if (unicode_blank(pubkey->get_ref<const std::string&>())) return false;
  auto endpoints = updater.find("endpoints");
  return endpoints != updater.end() && endpoints->is_array() && !endpoints->empty();
}

}  // namespace brovask
