/*
 * Answers desktop notification calls on a D-Bus connection of its own and keeps what it is sent.
 * The constructor connects, registers the object and claims the name on the calling thread, then
 * starts a thread whose main loop runs on_call for incoming calls. The two threads share the
 * recorded list under a mutex and the markup flag as an atomic; the failure text is written only
 * before the thread starts, so it needs no lock. The destructor ends the loop and joins the thread
 * before it releases the connection.
 */
#include "support/notification_standin.h"

#include <gio/gio.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace brovask::test {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// GDBus checks incoming arguments and returned values against these signatures, so they must agree
// with the format strings in on_call: Notify takes (susssasa{sv}i) and returns (u).
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" name="capabilities" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/><arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/><arg type="s" name="spec_version" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/><arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/><arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/><arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/><arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" name="id" direction="in"/></method>
    <signal name="NotificationClosed"><arg type="u" name="id"/><arg type="u" name="reason"/></signal>
    <signal name="ActionInvoked"><arg type="u" name="id"/><arg type="s" name="action_key"/></signal>
  </interface>
</node>)";

}  // namespace

struct NotificationServer::Impl {
  // Atomic because set_body_markup() may write it from the test's thread while on_call reads it on
  // the server thread.
  std::atomic<bool> body_markup{true};
  std::string failure;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint registration = 0;
  std::thread thread;

  // Guards received and last_id; mutable so that the const notifications() can lock it.
  mutable std::mutex mutex;
  std::vector<ReceivedNotification> received;
  std::uint32_t last_id = 0;

  // Runs on the server thread, with the Impl given at registration as data. Every branch answers
  // the invocation once, since a caller left without a reply would wait until its timeout.
  static void on_call(GDBusConnection* connection, const gchar* /*sender*/, const gchar* /*path*/,
                      const gchar* /*interface*/, const gchar* method, GVariant* params,
                      GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string name = method;
    if (name == "GetCapabilities") {
      GVariantBuilder caps;
      g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
      g_variant_builder_add(&caps, "s", "body");
      if (self->body_markup) g_variant_builder_add(&caps, "s", "body-markup");
      // g_variant_new ends and consumes the builder, so it needs no clearing afterwards.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "notification stand-in", "tests", "1", "1.2"));
    } else if (name == "Notify") {
      const gchar *app_name, *icon, *summary, *body;
      guint32 replaces;
      GVariant *actions, *hints;
      gint32 timeout;
      // The & formats borrow strings from params, which are copied into the record below; @as and
      // @a{sv} hand out new references that have to be released.
      g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app_name, &replaces, &icon, &summary, &body, &actions, &hints,
                    &timeout);
      std::uint32_t id;
      {
        std::lock_guard lock(self->mutex);
        // A replacement keeps its id but is appended as a record of its own. Two new notifications
        // get ids 1 and 2; replacing 1 then adds a third record with id 1 and leaves last_id at 2.
        id = replaces != 0 ? replaces : ++self->last_id;
        self->received.push_back({id, app_name, summary, body});
      }
      g_variant_unref(actions);
      g_variant_unref(hints);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (name == "CloseNotification") {
      guint32 id;
      g_variant_get(params, "(u)", &id);
      // The null destination broadcasts the signal, and it goes out for whatever id was given,
      // ahead of the method's empty reply.
      g_dbus_connection_emit_signal(connection, nullptr, kPath, kName, "NotificationClosed",
                                    g_variant_new("(uu)", id, 3u), nullptr);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
  }

  // A failing step leaves its text in failure and returns false; whatever was created by then
  // stays in the fields for the destructor to release.
  bool start(const std::string& address) {
    GError* error = nullptr;
    node = g_dbus_node_info_new_for_xml(kInterface, &error);
    if (!node) return fail(error);
    // The MESSAGE_BUS_CONNECTION flag makes GDBus send the Hello call that a bus demands before it
    // accepts other messages.
    connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) return fail(error);

    // Calls are dispatched in the context that is the thread's default at
    // registration: the server thread's own.
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    g_main_context_push_thread_default(context);
    registration = g_dbus_connection_register_object(connection, kPath, node->interfaces[0], &vtable, this, nullptr,
                                                     &error);
    g_main_context_pop_thread_default(context);
    if (registration == 0) return fail(error);

    // The name is claimed only once the object is registered, so a client that sees the name owned
    // also finds the object. Calls that arrive before the loop runs wait in its context.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", kName, 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) return fail(error);
    guint32 outcome = 0;
    g_variant_get(reply, "(u)", &outcome);
    g_variant_unref(reply);
    // With DO_NOT_QUEUE a taken name gives another outcome in a successful reply. There is no
    // GError then, so the text is set by hand.
    if (outcome != 1 /* DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER */) {
      failure = "the name is owned by someone else";
      return false;
    }
    return true;
  }

  // Takes over error: its message is copied before it is freed.
  bool fail(GError* error) {
    failure = error ? error->message : "unknown error";
    g_clear_error(&error);
    return false;
  }
};

NotificationServer::NotificationServer(const std::string& bus_address, Options options)
    : impl_(std::make_unique<Impl>()) {
  impl_->body_markup = options.body_markup;
  impl_->context = g_main_context_new();
  impl_->loop = g_main_loop_new(impl_->context, FALSE);
  // Leaving here means no thread is started, which is what running() reports as false.
  if (!impl_->start(bus_address)) return;
  // The raw pointer stays valid for the thread's whole life because the destructor joins it before
  // impl_ is destroyed.
  impl_->thread = std::thread([impl = impl_.get()] {
    g_main_context_push_thread_default(impl->context);
    g_main_loop_run(impl->loop);
    g_main_context_pop_thread_default(impl->context);
  });
}

NotificationServer::~NotificationServer() {
  if (impl_->thread.joinable()) {
    // Queued on the server's context, so it also ends a loop not yet running.
    g_main_context_invoke(
        impl_->context,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        impl_->loop);
    impl_->thread.join();
  }
  // The server thread has ended, so no callback is running on it any more. The tests for null and
  // zero cover a start() that failed halfway.
  if (impl_->connection) {
    if (impl_->registration) g_dbus_connection_unregister_object(impl_->connection, impl_->registration);
    g_dbus_connection_close_sync(impl_->connection, nullptr, nullptr);
    g_object_unref(impl_->connection);
  }
  if (impl_->node) g_dbus_node_info_unref(impl_->node);
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
}

void NotificationServer::set_body_markup(bool on) { impl_->body_markup = on; }

bool NotificationServer::running() const { return impl_->thread.joinable(); }

const std::string& NotificationServer::failure() const { return impl_->failure; }

std::vector<ReceivedNotification> NotificationServer::notifications() const {
  // The list is copied under the lock, so a caller can walk its copy while further Notify calls
  // are recorded.
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

}  // namespace brovask::test
