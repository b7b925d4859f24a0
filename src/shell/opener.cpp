/*
 * Hands addresses and files to the desktop's default handlers. Addresses must pass
 * check_openable_url() before launch_uri() sees them; paths are turned into file URIs by
 * file_uri() and do not go through that scheme check. reveal_path() first asks the file manager
 * over D-Bus and falls back to launch_path() on the parent folder.
 */
#include "shell/opener.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <system_error>

namespace brovask {
namespace {

Result<void> launch_uri(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "no handler";
    g_clear_error(&error);
    return fail("cannot open " + uri + ": " + text);
  }
  return {};
}

Result<std::string> file_uri(const std::filesystem::path& path) {
  std::error_code ec;
  // g_filename_to_uri() takes absolute paths only, so a relative one is first resolved against the
  // working directory.
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec || !std::filesystem::exists(absolute, ec)) return fail("cannot open " + path.string() + ": not found");
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &error);
  if (!uri) {
    std::string text = error ? error->message : "invalid path";
    g_clear_error(&error);
    return fail("cannot open " + path.string() + ": " + text);
  }
  std::string out(uri);
  g_free(uri);
  return out;
}

}  // namespace

Result<void> check_openable_url(std::string_view url) {
  static constexpr std::array<std::string_view, 4> kSchemes = {"http://", "https://", "mailto:", "tel:"};
  std::string lower(url.substr(0, 8));
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Something must follow the prefix: "tel:" alone has size 4 and is refused, "TEL:1" has size 5
  // and passes.
  for (auto scheme : kSchemes)
    if (lower.starts_with(scheme) && url.size() > scheme.size()) return {};
  return fail("url not allowed by the opener scope: " + std::string(url));
}

Result<void> launch_url(std::string_view url) {
  if (auto allowed = check_openable_url(url); !allowed) return allowed;
  return launch_uri(std::string(url));
}

Result<void> launch_path(const std::filesystem::path& path) {
  auto uri = file_uri(path);
  if (!uri) return std::unexpected(uri.error());
  return launch_uri(*uri);
}

Result<void> reveal_path(const std::filesystem::path& path) {
  auto uri = file_uri(path);
  if (!uri) return std::unexpected(uri.error());
  // The file manager's own interface selects the item; without one, open its folder.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    const char* uris[] = {uri->c_str(), nullptr};
    // The arguments are an array of URIs and an empty startup id. The call blocks the calling
    // thread for up to 5000 ms; a null reply, for instance when nothing on the bus offers this
    // interface, leads to the fallback below.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return {};
    }
  }
  g_clear_error(&error);
  return launch_path(std::filesystem::absolute(path).parent_path());
}

}  // namespace brovask
