#pragma once
// WindowHost: the Host of the desktop program, a GTK window holding one
// WebKit web view. The page is served by the app: scheme from the embedded
// interface; local files reach it by the asset: scheme, only from the folders
// opened to it; calls and events travel through ShellBridge and the script
// the shell puts into each page. Every WebKit and GTK call runs on the main
// thread; the Host members post there from other threads.
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "shell/app_context.h"
#include "shell/bridge.h"
#include "state/host.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace brovask {

struct WindowOptions {
  // Started by a WebDriver: the automation session creates the page.
  bool automation = false;
};

class WindowHost : public Host, public std::enable_shared_from_this<WindowHost> {
 public:
  // Builds the web context (schemes, data folder, bridge); main thread, after
  // GTK is initialised. Fails when the data folder cannot be resolved.
  static Result<std::shared_ptr<WindowHost>> build(AppContext context, InvokeHandler invoke, WindowOptions options);
  ~WindowHost() override;

  // Creates the window "main" from the configuration and, unless a WebDriver
  // drives it, loads the start page. Main thread.
  Result<void> create_main_window();

  // The application state handed to every command.
  void manage_state(std::shared_ptr<AppState> state) { bridge_.manage_state(std::move(state)); }

  const AppContext& context() const { return context_; }
  ShellBridge& bridge() { return bridge_; }

  using Host::emit;
  Result<void> emit_text(std::string_view name, std::string payload_json) override;
  void post_to_main(std::function<void()> task) override;
  Result<void> open_asset_folder(const std::filesystem::path& folder) override;
  std::string asset_url(const std::filesystem::path& path) const override;
  Result<std::filesystem::path> app_data_dir() const override;
  void focus_main_window() override;
  Result<void> notify(std::string_view title, std::string_view body) override;
  Result<void> open_url(std::string_view url) override;
  Result<void> open_path(const std::filesystem::path& path) override;

 private:
  struct Glue;  // GTK and WebKit callbacks
  friend struct Glue;

  WindowHost(AppContext context, InvokeHandler invoke, WindowOptions options, std::filesystem::path data_dir);

  // The web view's process ended: loads the page again, unless it ended too
  // often of late. Main thread.
  void page_process_ended(std::string_view reason);
  // Loads the page that was shown, or the start page. Main thread.
  void load_page_again();

  AppContext context_;
  WindowOptions options_;
  std::filesystem::path data_dir_;
  ShellBridge bridge_;
  std::string policy_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  GtkWidget* window_ = nullptr;
  std::atomic<bool> window_gone_{false};
  // When the page was loaded again after its process ended, oldest first.
  std::deque<std::chrono::steady_clock::time_point> page_reloads_;
  bool page_given_up_ = false;
};

// Chooses how the web view paints before any web process starts: on a
// machine without a graphics device for GL the page is painted on the CPU.
// Call before other threads start; an operator's own setting wins.
void choose_page_painting();

// The program's data folder: "bg.brovask.desk" in the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share), created when missing.
Result<std::filesystem::path> resolve_app_data_dir();

}  // namespace brovask
