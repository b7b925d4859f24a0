/*
 * Stands in for a real window by keeping what it is told in plain containers. Calls that would
 * reach the desktop (events, notices, opened addresses, focus) append to these or count, and the
 * accessors hand out copies. One mutex guards the records and the task queue, so emitting and
 * reading may happen on different threads. emit_text() signals changed_, on which
 * wait_for_events() sleeps.
 */
#include "shell/headless_host.h"

#include <system_error>
#include <utility>

#include "base/private_path.h"
#include "shell/asset_scope.h"
#include "shell/opener.h"

namespace brovask {

HeadlessHost::HeadlessHost(Options options) : options_(std::move(options)) {}

Result<void> HeadlessHost::emit_text(std::string_view name, std::string payload_json) {
  // Parsing with exceptions off: bad text gives a discarded value, and payload_json is still
  // intact to be stored as a string.
  auto payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (payload.is_discarded()) payload = std::move(payload_json);
  std::lock_guard lock(mutex_);
  // A failing emit records nothing and wakes no waiter.
  if (emit_fails_) return fail("the window is gone");
  events_.push_back({std::string(name), std::move(payload)});
  changed_.notify_all();
  return {};
}

void HeadlessHost::post_to_main(std::function<void()> task) {
  // Runs before the mutex is taken, so the task may call back into this host.
  if (options_.run_posted_inline) {
    task();
    return;
  }
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(task));
}

std::size_t HeadlessHost::run_posted() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return ran;
      // The task is moved out and run without the lock, since it may emit or post again and
      // std::mutex cannot be locked twice by one thread. What it posts joins the end of the queue
      // and still runs in this call.
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    task();
    ++ran;
  }
}

Result<void> HeadlessHost::open_asset_folder(const std::filesystem::path& folder) {
  // A throwaway scope applies its own checks to the folder, which is then recorded in the form
  // that scope keeps.
  AssetScope probe;
  if (auto opened = probe.open(folder); !opened) return opened;
  std::lock_guard lock(mutex_);
  folders_.push_back(probe.folders().front());
  return {};
}

std::string HeadlessHost::asset_url(const std::filesystem::path& path) const {
  return asset_url_for(path);
}

Result<std::filesystem::path> HeadlessHost::app_data_dir() const {
  if (options_.data_dir.empty()) return fail("no data folder in this host");
  if (auto made = open_private(options_.data_dir, PrivateKind::folder, IfMissing::create); !made)
    return fail(made.error().message);
  return options_.data_dir;
}

void HeadlessHost::focus_main_window() {
  std::lock_guard lock(mutex_);
  ++focus_count_;
}

Result<void> HeadlessHost::notify(std::string_view title, std::string_view body) {
  std::lock_guard lock(mutex_);
  notifications_.emplace_back(std::string(title), std::string(body));
  return {};
}

Result<void> HeadlessHost::open_url(std::string_view url) {
  if (auto allowed = check_openable_url(url); !allowed) return allowed;
  std::lock_guard lock(mutex_);
  opened_.emplace_back(url);
  return {};
}

Result<void> HeadlessHost::open_path(const std::filesystem::path& path) {
  // With an error code the check does not throw; a path that cannot be examined counts as not
  // found.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return fail("cannot open " + path.string() + ": not found");
  std::lock_guard lock(mutex_);
  opened_.push_back(path.string());
  return {};
}

std::vector<EmittedEvent> HeadlessHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<EmittedEvent> HeadlessHost::events_named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<EmittedEvent> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

std::vector<std::filesystem::path> HeadlessHost::asset_folders() const {
  std::lock_guard lock(mutex_);
  return folders_;
}

std::vector<std::pair<std::string, std::string>> HeadlessHost::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

std::vector<std::string> HeadlessHost::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::size_t HeadlessHost::focus_count() const {
  std::lock_guard lock(mutex_);
  return focus_count_;
}

void HeadlessHost::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

std::vector<EmittedEvent> HeadlessHost::wait_for_events(std::string_view name, std::size_t count) {
  std::unique_lock lock(mutex_);
  std::vector<EmittedEvent> out;
  // The list is rebuilt at each check, so it matches events_ when the wait ends. There is no time
  // limit, and a count of 0 returns at once. Events removed by clear_events() no longer count.
  changed_.wait(lock, [&] {
    out.clear();
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e);
    return out.size() >= count;
  });
  return out;
}

void HeadlessHost::set_emit_fails(bool fails) {
  std::lock_guard lock(mutex_);
  emit_fails_ = fails;
}

}  // namespace brovask
