#include "shell/notification.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <cstring>
#include <mutex>
#include <string>

namespace brovask {
namespace {

// libnotify keeps one client per process; its set-up is not thread-safe.
std::mutex g_client_mutex;

// D-Bus strings must be UTF-8: bytes that are not become U+FFFD.
std::string valid_utf8(std::string_view text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// Whether the server reads markup in the body ("body-markup"); a server that
// cannot be asked is taken as one that does not.
bool server_reads_body_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* c = caps; c; c = c->next) markup = markup || std::strcmp(static_cast<const char*>(c->data), "body-markup") == 0;
  g_list_free_full(caps, g_free);
  return markup;
}

std::string markup_escaped(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string out(escaped);
  g_free(escaped);
  return out;
}

}  // namespace

Result<void> show_desktop_notification(std::string_view app_name, std::string_view title, std::string_view body) {
  std::lock_guard lock(g_client_mutex);
  if (!notify_is_initted() && !notify_init(valid_utf8(app_name).c_str())) {
    return fail("cannot set up the notification client");
  }
  const std::string summary = valid_utf8(title);
  std::string text = valid_utf8(body);
  if (server_reads_body_markup()) text = markup_escaped(text);

  NotifyNotification* n = notify_notification_new(summary.c_str(), text.c_str(), nullptr);
  GError* error = nullptr;
  const bool shown = notify_notification_show(n, &error);
  g_object_unref(n);
  if (shown) return {};
  std::string reason = "unknown error";
  if (error) {
    g_dbus_error_strip_remote_error(error);
    reason = error->message;
    g_error_free(error);
  }
  return fail(reason);
}

}  // namespace brovask
