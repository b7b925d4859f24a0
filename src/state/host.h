#pragma once
// Host: what the backend asks of the desktop shell. Two implementations:
// the GTK/WebKit window (shell/window_host.h) and HeadlessHost
// (shell/headless_host.h), which records what is emitted, for tests.
//
// Every member may be called from any thread. Members that touch the window
// post their work to the main thread and return without waiting for it, so a
// caller may hold a guard while it emits.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace brovask {

class Host {
 public:
  virtual ~Host() = default;

  // Sends the event `name` (such as "bus://snapshot") with `payload` to every
  // listener of the page. Fails only when the window is gone.
  Result<void> emit(std::string_view name, const nlohmann::json& payload) {
    return emit_text(name, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

  // The same with the payload already written as one JSON text, delivered as
  // written (member order and number forms kept); for large payloads written
  // by their own writer.
  virtual Result<void> emit_text(std::string_view name, std::string payload_json) = 0;

  // Runs `task` later on the main thread, in the order of posting.
  virtual void post_to_main(std::function<void()> task) = 0;

  // Opens `folder` and everything below it to the asset scheme. An empty path
  // or one that is not an existing folder is refused.
  virtual Result<void> open_asset_folder(const std::filesystem::path& folder) = 0;

  // The address under which the page reaches the local file `path` through
  // the asset scheme ("asset://localhost/<percent-encoded absolute path>").
  // Whether the file is served is decided when it is requested.
  virtual std::string asset_url(const std::filesystem::path& path) const = 0;

  // The program's folder ("bg.brovask.desk") in the user's data folder.
  virtual Result<std::filesystem::path> app_data_dir() const = 0;

  // Gives the window "main" the focus.
  virtual void focus_main_window() = 0;

  // Shows a desktop notification.
  virtual Result<void> notify(std::string_view title, std::string_view body) = 0;

  // Hands a web, mail or telephone address (http, https, mailto, tel) to the
  // system's default handler; any other scheme is refused.
  virtual Result<void> open_url(std::string_view url) = 0;

  // Opens a local file or folder with the system's default handler (never runs it
  // itself). The backend's own call: no folder scope applies.
  virtual Result<void> open_path(const std::filesystem::path& path) = 0;
};

}  // namespace brovask
