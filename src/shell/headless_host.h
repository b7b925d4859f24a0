#pragma once
// HeadlessHost: a Host without a window, for tests. It records every emitted
// event and every notification, keeps the opened asset folders, and runs
// posted tasks when the test calls run_posted() (or at once, when built with
// run_posted_inline).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "state/host.h"

namespace brovask {

struct EmittedEvent {
  std::string name;
  nlohmann::json payload;
};

class HeadlessHost : public Host {
 public:
  struct Options {
    // The folder that app_data_dir() answers (created on demand, private).
    std::filesystem::path data_dir;
    // Run posted tasks on the posting thread instead of queueing them.
    bool run_posted_inline = false;
  };

  HeadlessHost() : HeadlessHost(Options{}) {}
  explicit HeadlessHost(Options options);

  using Host::emit;
  // Records the payload parsed back into a value (invalid text is recorded as
  // a string holding it).
  Result<void> emit_text(std::string_view name, std::string payload_json) override;
  void post_to_main(std::function<void()> task) override;
  Result<void> open_asset_folder(const std::filesystem::path& folder) override;
  std::string asset_url(const std::filesystem::path& path) const override;
  Result<std::filesystem::path> app_data_dir() const override;
  void focus_main_window() override;
  Result<void> notify(std::string_view title, std::string_view body) override;
  Result<void> open_url(std::string_view url) override;
  Result<void> open_path(const std::filesystem::path& path) override;

  // Runs the queued tasks (and those they post) on the calling thread;
  // returns how many ran.
  std::size_t run_posted();

  // Copies of what was recorded so far.
  std::vector<EmittedEvent> events() const;
  std::vector<EmittedEvent> events_named(std::string_view name) const;
  std::vector<std::filesystem::path> asset_folders() const;
  std::vector<std::pair<std::string, std::string>> notifications() const;
  std::vector<std::string> opened() const;  // URLs and paths, in order
  std::size_t focus_count() const;
  void clear_events();

  // Blocks until at least `count` events named `name` were emitted, and
  // returns them. For tests whose emitter runs on another thread.
  std::vector<EmittedEvent> wait_for_events(std::string_view name, std::size_t count);

  // Makes every later emit fail (a window that is gone) or succeed again.
  void set_emit_fails(bool fails);

 private:
  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<EmittedEvent> events_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::filesystem::path> folders_;
  std::vector<std::pair<std::string, std::string>> notifications_;
  std::vector<std::string> opened_;
  std::size_t focus_count_ = 0;
  bool emit_fails_ = false;
};

}  // namespace brovask
