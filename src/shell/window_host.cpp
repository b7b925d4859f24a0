/*
 * Runs the program's page in a GTK window with a WebKit view. build() prepares the data folder,
 * the web context and the two URI schemes; create_main_window() then makes the view and loads the
 * page through the app scheme. Calls from the page arrive in on_message(), pass through bridge_
 * and are answered by a reply, while events travel the other way as script from emit_text(). Work
 * for the window is queued with post_to_main(), and those tasks hold a weak pointer. on_destroy()
 * clears window_ and web_view_, so code that uses them later checks them first.
 */
#include "shell/window_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "base/private_path.h"
#include "config/download_file.h"
#include "config/user_dirs.h"
#include "shell/bridge_script.h"
#include "shell/notification.h"
#include "shell/opener.h"

namespace brovask {
namespace {

constexpr std::string_view kAppOrigin = "app://localhost";
constexpr std::string_view kAssetOrigin = "asset://localhost";
constexpr const char* kChannel = "brovask";

// A web process that ends this often within this time is not replaced again:
// the page would only die over and over.
constexpr std::size_t kPageReloadLimit = 3;
constexpr std::chrono::seconds kPageReloadWindow{60};

bool is_own_page(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  return u.starts_with(kAppOrigin) && (u.size() == kAppOrigin.size() || u[kAppOrigin.size()] == '/');
}

// The path part of "<origin>/<path>?query#fragment", still percent-encoded.
std::string_view path_of(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return {};
  uri.remove_prefix(origin.size());
  auto end = uri.find_first_of("?#");
  if (end != std::string_view::npos) uri = uri.substr(0, end);
  return uri;
}

SoupMessageHeaders* response_headers() { return soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE); }

// Answers a scheme request from memory. g_bytes_new() copies the body, so the string may go when
// this returns, and the references made here are dropped once WebKit holds its own. With null
// headers just the status and the content type are set; otherwise the header object is given away
// and the caller must not use or free it again.
void finish_bytes(WebKitURISchemeRequest* request, guint status, const char* reason, std::string_view mime,
                  std::string body, SoupMessageHeaders* headers) {
  gsize size = body.size();
  GBytes* bytes = g_bytes_new(body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, status, reason);
  std::string type(mime);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  if (headers) {
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The reason phrase doubles as the plain-text body, so a failed request shows its cause. Ownership
// of the headers passes on as in finish_bytes().
void finish_refusal(WebKitURISchemeRequest* request, guint status, const char* reason, SoupMessageHeaders* headers) {
  finish_bytes(request, status, reason, "text/plain", reason, headers);
}

// One byte range of a file of `size` bytes, from a "Range" header.
struct ByteRange {
  std::uint64_t first = 0, last = 0;  // inclusive
};

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be one number: from_chars takes no sign or leading space here, reports
  // overflow as an error, and stops early at stray characters, which the end check catches. "12x"
  // and "" therefore give nothing.
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// nullopt: unsatisfiable or malformed.
std::optional<ByteRange> parse_range(std::string_view header, std::uint64_t size) {
  if (!header.starts_with("bytes=")) return std::nullopt;
  header.remove_prefix(6);
  if (header.find(',') != std::string_view::npos) return std::nullopt;  // one range only
  auto dash = header.find('-');
  if (dash == std::string_view::npos || size == 0) return std::nullopt;
  auto first_text = header.substr(0, dash);
  auto last_text = header.substr(dash + 1);
  if (first_text.empty()) {
    // A missing start means the last bytes of the file: "bytes=-500" on 2000 bytes gives 1500 to
    // 1999, and a suffix of 2000 or more gives the whole file. The comparison comes before the
    // subtraction, which would otherwise wrap around.
    auto suffix = parse_u64(last_text);
    if (!suffix || *suffix == 0) return std::nullopt;
    return ByteRange{*suffix >= size ? 0 : size - *suffix, size - 1};
  }
  auto first = parse_u64(first_text);
  if (!first || *first >= size) return std::nullopt;
  std::uint64_t last = size - 1;
  if (!last_text.empty()) {
    auto l = parse_u64(last_text);
    if (!l || *l < *first) return std::nullopt;
    // An end beyond the file is cut back: on 2000 bytes both "bytes=500-9999" and "bytes=500-"
    // give 500 to 1999. A start at or beyond 2000 was refused above.
    last = std::min(*l, size - 1);
  }
  return ByteRange{*first, last};
}

}  // namespace

// The C callbacks that WebKit and GTK call. Being nested in WindowHost they can reach its private
// members; where they need the host, it comes as a raw pointer in the data argument, so it has to
// be alive whenever a callback runs.
struct WindowHost::Glue {
  static void serve_app(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<WindowHost*>(data);
    std::string path(path_of(webkit_uri_scheme_request_get_uri(request), kAppOrigin));
    if (path.empty() || path == "/") path = "/index.html";
    // Decoded only after path_of() has cut the query, so an escaped "?" in a name stays part of
    // the name. A path that cannot be decoded and a file that does not exist both end in the same
    // 404.
    auto decoded = percent_decode(path);
    std::optional<std::string> body;
    if (decoded) body = self->context_.assets.read(*decoded);
    if (!body) return finish_refusal(request, 404, "Not Found", nullptr);
    auto mime = mime_type_for(*decoded);
    SoupMessageHeaders* headers = response_headers();
    // The policy governs documents, so it goes out with HTML and not with scripts, styles or
    // images.
    if (mime == "text/html") soup_message_headers_append(headers, "Content-Security-Policy", self->policy_.c_str());
    finish_bytes(request, 200, "OK", mime, std::move(*body), headers);
  }

  static void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<WindowHost*>(data);
    SoupMessageHeaders* headers = response_headers();
    std::string origin(kAppOrigin);
    // The page lives on the app origin and its assets on another one, so a scripted fetch is
    // cross-origin: without the first header the page could not read the answer, and without the
    // second its scripts could not see the range headers.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length");
    auto file = self->bridge_.asset_scope().resolve(path_of(webkit_uri_scheme_request_get_uri(request), kAssetOrigin));
    if (!file) {
      // The scope reports errors as text, and these two exact messages choose 404 over 403.
      // Rewording them where they are made would turn missing files into "Forbidden" here.
      bool missing = file.error().message == "not found" || file.error().message == "not a file";
      return missing ? finish_refusal(request, 404, "Not Found", headers)
                     : finish_refusal(request, 403, "Forbidden", headers);
    }
    std::error_code ec;
    std::uint64_t size = std::filesystem::file_size(*file, ec);
    if (ec) return finish_refusal(request, 404, "Not Found", headers);
    soup_message_headers_append(headers, "Accept-Ranges", "bytes");

    // Without a Range header the whole file is meant. An empty file has no last byte, and size - 1
    // would wrap around, hence the 0.
    ByteRange range{0, size ? size - 1 : 0};
    bool partial = false;
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* range_header = request_headers ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
    if (range_header) {
      auto parsed = parse_range(range_header, size);
      if (!parsed) {
        std::string unsatisfied = "bytes */" + std::to_string(size);
        soup_message_headers_append(headers, "Content-Range", unsatisfied.c_str());
        return finish_refusal(request, 416, "Range Not Satisfiable", headers);
      }
      range = *parsed;
      partial = true;
      std::string content_range = "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                                  std::to_string(size);
      soup_message_headers_append(headers, "Content-Range", content_range.c_str());
    }
    if (!partial) {
      // A whole file is read by WebKit from the file's own stream, off the main thread's hands.
      GFile* gfile = g_file_new_for_path(file->c_str());
      // Opened here, read later by WebKit, so a large file is never held in memory as one string.
      // A file that vanished since its size was taken gives a null stream and a 404.
      GFileInputStream* stream = g_file_read(gfile, nullptr, nullptr);
      g_object_unref(gfile);
      if (!stream) return finish_refusal(request, 404, "Not Found", headers);
      WebKitURISchemeResponse* response =
          webkit_uri_scheme_response_new(G_INPUT_STREAM(stream), static_cast<gint64>(size));
      std::string type(mime_type_for(file->string()));
      webkit_uri_scheme_response_set_status(response, 200, "OK");
      webkit_uri_scheme_response_set_content_type(response, type.c_str());
      soup_message_headers_replace(headers, "Content-Type", type.c_str());
      webkit_uri_scheme_response_set_http_headers(response, headers);
      webkit_uri_scheme_request_finish_with_response(request, response);
      g_object_unref(response);
      g_object_unref(stream);
      return;
    }
    std::string body;
    if (size) {
      std::ifstream in(*file, std::ios::binary);
      // Both ends are inclusive, so 0 to 99 is 100 bytes. The part is read whole into memory
      // before the answer is sent, and an open-ended range can be as long as the file.
      body.resize(range.last - range.first + 1);
      in.seekg(static_cast<std::streamoff>(range.first));
      in.read(body.data(), static_cast<std::streamsize>(body.size()));
      // If the file shrank after its size was read, the bytes fall short of the announced range;
      // refusing is better than sending a padded body.
      if (in.gcount() != static_cast<std::streamsize>(body.size())) return finish_refusal(request, 404, "Not Found", headers);
    }
    finish_bytes(request, partial ? 206 : 200, partial ? "Partial Content" : "OK", mime_type_for(file->string()),
                 std::move(body), headers);
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* self = static_cast<WindowHost*>(data);
    // Taken from the address the view shows as the message arrives, not from anything in the
    // message, so the page cannot state its own origin. A view that is gone or has no address
    // counts as foreign.
    bool own_page = self->web_view_ && is_own_page(webkit_web_view_get_uri(self->web_view_));
    // A message that is no object, or whose fields are not strings, still goes to the bridge: with
    // an empty command and "{}" as arguments. That way it too gets an answer.
    std::string command, args_text = "{}";
    if (jsc_value_is_object(message)) {
      JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
      JSCValue* args = jsc_value_object_get_property(message, "args");
      if (jsc_value_is_string(cmd)) {
        gchar* text = jsc_value_to_string(cmd);
        command = text;
        g_free(text);
      }
      if (jsc_value_is_string(args)) {
        gchar* text = jsc_value_to_string(args);
        args_text = text;
        g_free(text);
      }
      g_object_unref(cmd);
      g_object_unref(args);
    }
    // The answer may come long after this handler returns, so the reply and the script context are
    // each kept alive by a reference, which deliver gives back once it has answered.
    webkit_script_message_reply_ref(reply);
    JSCContext* js = jsc_value_get_context(message);
    g_object_ref(js);
    std::weak_ptr<WindowHost> weak = self->weak_from_this();
    // Copies of the callback share this flag, and exchange() lets just the first caller through,
    // whichever thread it is on. A second answer would use the reply after its reference was given
    // back.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // Answers on the main thread, once.
    Reply answer = [weak, reply, js, answered](Result<Answer> result) {
      if (answered->exchange(true)) return;
      auto deliver = [reply, js, result = std::move(result)]() {
        if (result) {
          std::string text = answer_text(*result);
          JSCValue* value = jsc_value_new_string(js, text.c_str());
          webkit_script_message_reply_return_value(reply, value);
          g_object_unref(value);
        } else {
          webkit_script_message_reply_return_error_message(reply, result.error().message.c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      };
      // Script values may be touched on the main thread only, so the answer is queued there even
      // if the command finished elsewhere. When the host no longer exists there is no page to
      // answer.
      if (auto host = weak.lock()) host->post_to_main(std::move(deliver));
    };
    self->bridge_.receive(command, args_text, kMainWindowLabel, own_page, std::move(answer));
    // TRUE tells WebKit that the message is handled and that the reply will follow, possibly
    // later.
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    // FALSE leaves responses to WebKit's default handling; the code below needs a navigation
    // decision, and the cast would not fit a response.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    std::string_view u = uri ? uri : "";
    // The page's own addresses, and its own blobs (downloads made from page data).
    bool own = is_own_page(uri) || u == "about:blank" || (u.starts_with("blob:") && is_own_page(uri + 5));
    // A request for a new window is not let through even for an own address; it goes on to the
    // refusal below.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Links leave the window for the system's handler; nothing else may leave.
    bool by_user = webkit_navigation_action_is_user_gesture(action) ||
                   webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    // Both conditions count: a script that navigates by itself opens nothing outside, and a click
    // on a scheme the opener does not list opens nothing either.
    if (by_user && check_openable_url(u)) {
      if (auto opened = launch_url(u); !opened) log::warn(log::kLib, "cannot open the link", {{"error", opened.error().message}});
    }
    // Reached whether or not the system took the link, so the view stays on the page it shows.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // At commit the new document replaces the old one, whose listeners are gone. Waiting for the
    // end of the load would be too late, as the new page may have registered its own by then and
    // they would be wiped.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<WindowHost*>(data)->bridge_.reset_listeners();
  }

  // A null view refuses to open a second window.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    const char* text = "unknown";
    switch (reason) {
      case WEBKIT_WEB_PROCESS_CRASHED: text = "crashed"; break;
      case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: text = "exceeded-memory-limit"; break;
      case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: text = "terminated-by-api"; break;
    }
    static_cast<WindowHost*>(data)->page_process_ended(text);
  }

  // An automation session asking for a view gets the existing one, which create_main_window() must
  // have made by then with automation switched on.
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<WindowHost*>(data)->web_view_;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<WindowHost*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->context_.identity.name.c_str());
    const auto& v = self->context_.identity.version;
    webkit_application_info_set_version(info, v.major, v.minor, v.patch);
    // The session takes what it needs from the info here, so the reference made above can be
    // dropped right after.
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
  }

  // Downloads the page makes from its own data (an export) land in the
  // download folder under a name that replaces nothing.
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
  }

  // The download folder (created when missing) and a free name in it.
  static Result<std::filesystem::path> download_target(std::string_view offered) {
    auto folder = user_download_dir();
    if (!folder) return fail("cannot resolve the Downloads folder");
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) return fail("cannot create the Downloads dir: " + ec.message());
    // Creating the file claims the name at once, so a second download started meanwhile is given
    // another one.
    auto made = create_free_file(*folder, offered);
    if (!made) return made;
    return std::filesystem::absolute(*made, ec);
  }

  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    auto target = download_target(suggested ? suggested : "");
    // Needs an absolute path, which download_target() provides. A null result covers both a failed
    // target and a path that cannot be written as an address; the message below tells them apart.
    gchar* uri = target ? g_filename_to_uri(target->c_str(), nullptr, nullptr) : nullptr;
    if (!uri) {
      log::warn(log::kLib, "cannot save the download",
                {{"error", target ? std::string("the file name is no address") : target.error().message}});
      webkit_download_cancel(download);
      return TRUE;
    }
    // The free name was claimed by creating the file; the download fills it.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
  }

  static void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
    // WebKit emits "finished" after "failed" as well. The mark on the download object lets
    // on_download_finished() keep quiet instead of reporting a saved file.
    g_object_set_data(G_OBJECT(download), "brovask-failed", GINT_TO_POINTER(1));
    const char* at = webkit_download_get_destination(download);
    log::warn(log::kLib, "the download failed",
              {{"error", error && error->message ? error->message : "unknown"}, {"destination", at ? at : ""}});
  }

  static void on_download_finished(WebKitDownload* download, gpointer) {
    if (g_object_get_data(G_OBJECT(download), "brovask-failed")) return;
    const char* at = webkit_download_get_destination(download);
    log::info(log::kLib, "download saved", {{"destination", at ? at : ""}});
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<WindowHost*>(data);
    // Runs when the user closes the window and also when the destructor destroys it. Clearing the
    // pointers keeps queued tasks from touching dead widgets and the destructor from destroying
    // the window twice; leaving the main loop ends the program's wait.
    self->window_gone_ = true;
    self->window_ = nullptr;
    self->web_view_ = nullptr;
    gtk_main_quit();
  }
};

Result<std::filesystem::path> resolve_app_data_dir() {
  const char* base = g_get_user_data_dir();
  if (!base || !*base) return fail("no user data folder");
  std::filesystem::path dir = std::filesystem::path(base) / kAppIdentifier;
  if (auto made = open_private(dir, PrivateKind::folder, IfMissing::create); !made)
    return fail(dir.string() + ": " + made.error().message);
  return dir;
}

// The bridge and the policy are built from context_, not from the parameter, which has been moved
// from by then. Members are initialised in the order of their declaration, so context_ has to be
// declared before both.
WindowHost::WindowHost(AppContext context, InvokeHandler invoke, WindowOptions options, std::filesystem::path data_dir)
    : context_(std::move(context)),
      options_(options),
      data_dir_(std::move(data_dir)),
      bridge_(context_.permission_grants, std::move(invoke),
              ShellBridge::Opener{launch_url, launch_path, reveal_path}),
      policy_(page_security_policy(context_)) {}

Result<std::shared_ptr<WindowHost>> WindowHost::build(AppContext context, InvokeHandler invoke, WindowOptions options) {
  auto data_dir = resolve_app_data_dir();
  if (!data_dir) return fail("cannot resolve the app data dir: " + data_dir.error().message);
  // The host is owned by a shared pointer from the start because the callbacks and queued tasks
  // rely on weak_from_this(), which yields nothing useful inside the constructor.
  std::shared_ptr<WindowHost> host(new WindowHost(std::move(context), std::move(invoke), options, *data_dir));

  auto web_data = (*data_dir / "webview").string();
  auto web_cache = (std::filesystem::path(g_get_user_cache_dir()) / kAppIdentifier / "webview").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", web_data.c_str(),
                                                                   "base-cache-directory", web_cache.c_str(), nullptr);
  host->web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(host->web_context_);
  for (const char* scheme : {"app", "asset"}) {
    // Secure lets pages of these schemes use features reserved for secure contexts; CORS-enabled
    // lets the page on the app origin request the asset origin at all, after which the headers of
    // serve_asset() decide.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  // The context keeps the bare host pointer and no clean-up function, so the host must stay alive
  // as long as requests can arrive.
  webkit_web_context_register_uri_scheme(host->web_context_, "app", Glue::serve_app, host.get(), nullptr);
  webkit_web_context_register_uri_scheme(host->web_context_, "asset", Glue::serve_asset, host.get(), nullptr);

  g_signal_connect(host->web_context_, "download-started", G_CALLBACK(Glue::on_download_started), nullptr);

  if (options.automation) {
    webkit_web_context_set_automation_allowed(host->web_context_, TRUE);
    g_signal_connect(host->web_context_, "automation-started", G_CALLBACK(Glue::on_automation_started), host.get());
  }
  return host;
}

WindowHost::~WindowHost() {
  // The window goes first because its view still uses the context. If the user has closed it
  // already, on_destroy() has set the pointer to null and this step is skipped.
  if (window_) gtk_widget_destroy(window_);
  if (web_context_) g_object_unref(web_context_);
}

// Call once after build(), on the main thread. The script and the message channel are set up
// before the view exists, and the signals are connected before the first load, so the page cannot
// start without its bridge or navigate unchecked.
Result<void> WindowHost::create_main_window() {
  const WindowSettings& settings = context_.main_window();

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string script(kBridgeScript);
  // Injected before the page's own scripts run, so they find the bridge ready; embedded frames do
  // not get it.
  WebKitUserScript* bridge_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge_script);
  webkit_user_script_unref(bridge_script);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel, nullptr)) {
    g_object_unref(content);
    return fail("cannot register the script message handler");
  }
  // The signal detail after "::" must be the registered channel name, otherwise the handler would
  // not be called for its messages.
  std::string signal = std::string("script-message-with-reply-received::") + kChannel;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(Glue::on_message), this);

  // The context, the content manager and the automation flag can be given only at construction,
  // hence g_object_new() and no setters.
  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                           content, "is-controlled-by-automation",
                                           options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* web_settings = webkit_web_view_get_settings(web_view_);
  webkit_settings_set_enable_javascript(web_settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(web_settings, TRUE);
  webkit_settings_set_enable_developer_extras(web_settings, settings.devtools);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(Glue::on_decide_policy), this);
  g_signal_connect(web_view_, "create", G_CALLBACK(Glue::on_create), this);
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(Glue::on_load_changed), this);
  g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(Glue::on_web_process_terminated), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window_) return fail("cannot create the window \"main\"");
  gtk_window_set_title(GTK_WINDOW(window_), settings.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), settings.width, settings.height);
  GdkGeometry hints{};
  hints.min_width = settings.min_width;
  hints.min_height = settings.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window_), settings.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window_), settings.decorations);
  if (settings.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);

  GList* icons = nullptr;
  for (const auto& png : context_.window_icon_pngs) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    // An icon that cannot be decoded is left out and the window still opens. Closing the loader is
    // what completes the image, so it comes before the pixbuf is fetched.
    if (loader && gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      // The loader owns its pixbuf; the extra reference keeps the image alive after the loader is
      // released below.
      icons = g_list_append(icons, g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    }
    if (loader) g_object_unref(loader);
  }
  if (icons) {
    // The window takes its own references to the icons, so the list and ours can be freed straight
    // away.
    gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
    g_list_free_full(icons, g_object_unref);
  }

  // The window now owns the view and destroys it with itself; web_view_ is a borrowed pointer from
  // here on.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(Glue::on_destroy), this);
  if (!options_.automation) {
    std::string start = std::string(kAppOrigin) + "/" + settings.url;
    webkit_web_view_load_uri(web_view_, start.c_str());
  }
  if (settings.visible) gtk_widget_show_all(window_);
  return {};
}

// Called when the web process ends. It reloads the page unless that has happened too often lately,
// and page_given_up_ then makes the decision final for this host.
void WindowHost::page_process_ended(std::string_view reason) {
  if (window_gone_ || !web_view_ || page_given_up_) return;
  const auto now = std::chrono::steady_clock::now();
  while (!page_reloads_.empty() && now - page_reloads_.front() > kPageReloadWindow) page_reloads_.pop_front();
  // With a limit of 3 in 60 seconds, ends at 0, 10 and 20 seconds each reload the page and a
  // fourth at 30 gives up. Had the fourth come at 61, the first would have been dropped above,
  // leaving two, and the page would load again.
  if (page_reloads_.size() >= kPageReloadLimit) {
    page_given_up_ = true;
    log::error(log::kLib, "the page's web process keeps ending; the page is not loaded again, restart the program",
               {{"reason", reason}, {"reloads", page_reloads_.size()}, {"within_seconds", kPageReloadWindow.count()}});
    return;
  }
  page_reloads_.push_back(now);
  // The backend keeps the session and the model: the page comes back signed
  // in, with everything the backend holds; only the page's own state is gone.
  log::warn(log::kLib, "the page's web process ended; loading the page again (what was typed into the page is lost)",
            {{"reason", reason}});
  std::weak_ptr<WindowHost> weak = weak_from_this();
  // The load is queued so that it starts after WebKit's termination signal has been dealt with,
  // not from inside it.
  post_to_main([weak] {
    if (auto self = weak.lock()) self->load_page_again();
  });
}

void WindowHost::load_page_again() {
  if (window_gone_ || !web_view_) return;
  const char* shown = webkit_web_view_get_uri(web_view_);
  // The page returns to the address it showed, keeping its place; with no address or a foreign one
  // it starts over from the configured page.
  std::string uri = is_own_page(shown) ? std::string(shown) : std::string(kAppOrigin) + "/" + context_.main_window().url;
  webkit_web_view_load_uri(web_view_, uri.c_str());
}

Result<void> WindowHost::emit_text(std::string_view name, std::string payload_text) {
  if (window_gone_) return fail("the window is gone");
  // An event nobody listens for counts as delivered, which spares the main thread a script call.
  if (!bridge_.has_listener(name)) return {};
  // The payload travels as JSON text inside a script string literal.
  const auto replace = nlohmann::json::error_handler_t::replace;
  // The payload is encoded a second time: the text {"a":1} becomes "{\"a\":1}", so deliver()
  // receives a string and quotes in the data cannot end the literal. Invalid UTF-8 is replaced,
  // since dump() would throw on it by default.
  std::string script = "window.__BROVASK_BRIDGE__.deliver(" + nlohmann::json(name).dump(-1, ' ', false, replace) +
                       "," + nlohmann::json(payload_text).dump(-1, ' ', false, replace) + ")";
  std::weak_ptr<WindowHost> weak = weak_from_this();
  post_to_main([weak, script = std::move(script)] {
    auto self = weak.lock();
    // Checked again on the main thread, because the window may have closed between queueing and
    // running. The caller has had its success by then, and the event is dropped.
    if (!self || !self->web_view_) return;
    webkit_web_view_evaluate_javascript(self->web_view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
  return {};
}

void WindowHost::post_to_main(std::function<void()> task) {
  // GLib carries a single pointer, so the task is boxed on the heap. The notify function frees it
  // after the run, or if the source is removed without running. Adding a source is allowed from
  // other threads, and the task is queued even when the caller is already on the main thread.
  auto* boxed = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Ends the source after one run; otherwise the task would repeat on every turn of the main
        // loop.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Result<void> WindowHost::open_asset_folder(const std::filesystem::path& folder) {
  return bridge_.asset_scope().open(folder);
}

std::string WindowHost::asset_url(const std::filesystem::path& path) const { return asset_url_for(path); }

Result<std::filesystem::path> WindowHost::app_data_dir() const { return data_dir_; }

void WindowHost::focus_main_window() {
  std::weak_ptr<WindowHost> weak = weak_from_this();
  // Callers may be on other threads, while GTK calls belong to the main one. A window closed in
  // the meantime is left alone.
  post_to_main([weak] {
    if (auto self = weak.lock(); self && self->window_) gtk_window_present(GTK_WINDOW(self->window_));
  });
}

// Not the window's work: the caller waits for the server's answer on its own
// thread, so that a notice that cannot be shown fails its command.
Result<void> WindowHost::notify(std::string_view title, std::string_view body) {
  return show_desktop_notification(context_.identity.name, title, body);
}

Result<void> WindowHost::open_url(std::string_view url) { return launch_url(url); }

Result<void> WindowHost::open_path(const std::filesystem::path& path) { return launch_path(path); }

namespace {

// A DRM render node that this process may use: a graphics device for GL.
bool has_render_node() {
  // With the error code, a missing /dev/dri gives an empty listing and not an exception, so the
  // answer is simply no.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (!entry.path().filename().string().starts_with("renderD")) continue;
    // Opening the node tests the permission as well as the presence: a device that exists but is
    // closed to this user is of no use for drawing, and the next one is tried.
    int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    ::close(fd);
    return true;
  }
  return false;
}

bool set_and_not_zero(const char* name) {
  const char* value = std::getenv(name);
  // Unset, empty and "0" count as off; other text counts as on.
  return value && *value && std::string_view(value) != "0";
}

}  // namespace

// Without a graphics device Mesa's software rasteriser does WebKit's GL.
// Skia's GPU painting threads in the web process have crashed it there under
// load (a segfault in swrast_dri.so on a painting thread), taking the page
// down; painted on the CPU, tiles never go through that path. Compositing and
// WebGL still use GL.
void choose_page_painting() {
  // Web processes inherit the environment, so this has to run before the first of them starts, and
  // early enough that no other thread is reading the environment while it changes.
  constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  if (std::getenv(kCpuPainting)) return;  // the operator's own choice
  const bool software_gl = set_and_not_zero("LIBGL_ALWAYS_SOFTWARE");
  // A forced software rasteriser outweighs a usable device, so with LIBGL_ALWAYS_SOFTWARE=1 the
  // CPU is chosen without looking for a render node.
  if (!software_gl && has_render_node()) return;
  ::setenv(kCpuPainting, "1", 0);
  log::debug(log::kLib, "painting the page on the CPU: no graphics device for GL",
             {{"reason", software_gl ? "LIBGL_ALWAYS_SOFTWARE" : "no render node"}});
}

}  // namespace brovask
