#include "shell/app_context.h"

#include <charconv>
#include <stdexcept>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "base/log.h"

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

// The firm's display name, also the page's own title.
constexpr std::string_view kWindowTitle = "Мебелна къща Бровашка";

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

const WindowSettings& AppContext::main_window() const {
  for (const auto& w : shell_config.windows)
    if (w.label == kMainWindowLabel) return w;
  throw std::logic_error("the configuration has no window \"main\"");
}

PluginSettings compiled_plugin_settings() {
  PluginSettings plugins;
  nlohmann::json endpoints = nlohmann::json::array();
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
  if (unicode_blank(pubkey->get_ref<const std::string&>())) return false;
  auto endpoints = updater.find("endpoints");
  return endpoints != updater.end() && endpoints->is_array() && !endpoints->empty();
}

std::string page_security_policy(const AppContext& context) {
  std::string policy = context.shell_config.security.csp;
  if (context.assets.script_hashes.empty()) return policy;
  // The hashes join the directive that governs scripts ("default-src").
  std::string hashes;
  for (const auto& h : context.assets.script_hashes) hashes += " 'sha256-" + h + "'";
  auto at = policy.find("default-src 'self'");
  if (at != std::string::npos) policy.insert(at + std::string_view("default-src 'self'").size(), hashes);
  return policy;
}

Result<WindowIcon> decode_window_icon(std::string_view png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return fail("no PNG loader");
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error) &&
            gdk_pixbuf_loader_close(loader, &error);
  if (!ok) {
    std::string text = error ? error->message : "cannot decode the icon";
    g_clear_error(&error);
    g_object_unref(loader);
    return fail(text);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  WindowIcon icon;
  icon.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
  icon.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  icon.rgba.reserve(std::size_t{icon.width} * icon.height * 4);
  for (std::uint32_t y = 0; y < icon.height; ++y)
    icon.rgba.insert(icon.rgba.end(), pixels + y * stride, pixels + y * stride + icon.width * 4);
  g_object_unref(rgba);
  g_object_unref(loader);
  return icon;
}

AppIdentity compiled_identity() {
  constexpr std::string_view kVersion = "0.1.3";
  return AppIdentity{"Brovask Desk",
                     parse_version(kVersion),
                     std::string(kVersion),
                     "brovask.bg",
                     "Brovask Desk, the event bus console for the JetStream event bus of brovask.bg.",
                     "brovask-desk"};
}

AppContext generated_context(EmbeddedAssets assets) {
  AppContext context;
  auto& config = context.shell_config;
  context.identity = compiled_identity();
  config.product_name = context.identity.name;
  config.version = context.identity.version_text;
  config.identifier = std::string(kAppIdentifier);

  WindowSettings main;
  main.label = std::string(kMainWindowLabel);
  main.url = "index.html";
  main.title = std::string(kWindowTitle);
  main.width = 1360;
  main.height = 860;
  main.min_width = 980;
  main.min_height = 640;
  main.center = true;
#ifndef NDEBUG
  main.devtools = true;
#endif
  config.windows.push_back(main);

  // blob: carries what the page makes itself: textures (images and fetches)
  // and videos. The web view's media player reads no custom scheme, so a
  // video of an opened folder is fetched through the asset scheme and played
  // from a blob: address.
  config.security.csp =
      "default-src 'self'; "
      "style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob: asset: asset://localhost https:; "
      "font-src 'self' data:; "
      "connect-src 'self' blob: asset: asset://localhost; "
      "media-src 'self' blob: asset: asset://localhost";
  config.build.dev_url = "http://127.0.0.1:5173/";
  config.build.frontend_dist = "../dist";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.plugins = compiled_plugin_settings();

  // The default window icon: the 32 x 32 picture, the others for larger sizes.
  for (const auto& file : embedded_icon_files()) {
    std::string png(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    if (file.path == "/32x32.png") {
      auto icon = decode_window_icon(png);
      if (icon)
        context.default_window_icon = std::move(*icon);
      else
        log::warn(log::kLib, "failed to load the default window icon from the application icon resource: " +
                                 icon.error().message);
    }
    context.window_icon_pngs.push_back(std::move(png));
  }
  if (!context.default_window_icon && embedded_icon_files().empty())
    log::warn(log::kLib, "failed to load the default window icon from the application icon resource: no icon embedded");

  context.permission_grants = main_window_grants();
  context.assets = std::move(assets);
  return context;
}

}  // namespace brovask
