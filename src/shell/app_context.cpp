/*
 * Assembles compiled-in settings, embedded icons, window grants and interface files into one
 * AppContext, and answers later questions from it. generated_context takes over the assets, fills
 * the window and security settings, and has decode_window_icon turn one embedded picture into raw
 * pixels. page_security_policy later joins the policy stored there with the script hashes kept in
 * the same assets. An icon that cannot be decoded is logged and left unset, so the build of the
 * context goes on without it.
 */
#include "shell/app_context.h"

#include <stdexcept>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "base/log.h"

namespace brovask {
namespace {

// The firm's display name, also the page's own title.
constexpr std::string_view kWindowTitle = "Мебелна къща Бровашка";

}  // namespace

// The reference points into shell_config.windows, so it holds only while that vector is not
// changed and the context lives. A missing label throws instead of returning a Result.
const WindowSettings& AppContext::main_window() const {
  for (const auto& w : shell_config.windows)
    if (w.label == kMainWindowLabel) return w;
  throw std::logic_error("the configuration has no window \"main\"");
}

std::string page_security_policy(const AppContext& context) {
  std::string policy = context.shell_config.security.csp;
  if (context.assets.script_hashes.empty()) return policy;
  // The hashes join the directive that governs scripts ("default-src").
  std::string hashes;
  // Each hash brings its own leading space, so the hashes can be inserted directly behind an
  // existing source: "abc" becomes " 'sha256-abc'".
  for (const auto& h : context.assets.script_hashes) hashes += " 'sha256-" + h + "'";
  // The insertion point is the end of the matched text, giving "default-src 'self' 'sha256-abc';
  // style-src ...". The match is literal, so the policy written in generated_context and this text
  // have to change together.
  auto at = policy.find("default-src 'self'");
  if (at != std::string::npos) policy.insert(at + std::string_view("default-src 'self'").size(), hashes);
  return policy;
}

Result<WindowIcon> decode_window_icon(std::string_view png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return fail("no PNG loader");
  GError* error = nullptr;
  // Closing tells the loader that no more data will come, which is when an image that ends early
  // is reported. A failed write skips the close, and error then holds the reason for the write.
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error) &&
            gdk_pixbuf_loader_close(loader, &error);
  if (!ok) {
    std::string text = error ? error->message : "cannot decode the icon";
    g_clear_error(&error);
    g_object_unref(loader);
    return fail(text);
  }
  // This pixbuf belongs to the loader and must not be released here. The one made from it on the
  // next line is a new object owned by this function, hence the two unrefs at the end.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  // FALSE means that no colour is turned transparent. The result has four channels even for a PNG
  // without alpha, and the row copy below counts on that.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  WindowIcon icon;
  icon.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
  icon.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
  // A row in memory may be longer than its pixels, so rows are copied one at a time and the
  // padding is dropped. A 32 x 32 icon gives 32 rows of 128 bytes, 4096 in all.
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  icon.rgba.reserve(std::size_t{icon.width} * icon.height * 4);
  for (std::uint32_t y = 0; y < icon.height; ++y)
    icon.rgba.insert(icon.rgba.end(), pixels + y * stride, pixels + y * stride + icon.width * 4);
  // pixels points into rgba, so this release has to come after the copy.
  g_object_unref(rgba);
  g_object_unref(loader);
  return icon;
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
    // Only this path is decoded to pixels; the other pictures stay PNG bytes.
    if (file.path == "/32x32.png") {
      auto icon = decode_window_icon(png);
      if (icon)
        context.default_window_icon = std::move(*icon);
      else
        log::warn(log::kLib, "failed to load the default window icon from the application icon resource: " +
                                 icon.error().message);
    }
    // The move comes last because decoding reads png through a view. A picture that failed to
    // decode is still kept in the list.
    context.window_icon_pngs.push_back(std::move(png));
  }
  // Limited to an empty icon table, since a failed decode was already logged inside the loop.
  if (!context.default_window_icon && embedded_icon_files().empty())
    log::warn(log::kLib, "failed to load the default window icon from the application icon resource: no icon embedded");

  context.permission_grants = main_window_grants();
  context.assets = std::move(assets);
  return context;
}

}  // namespace brovask
