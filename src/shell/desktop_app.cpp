/*
 * Carries the program from start-up to exit. run_desktop builds the context on a helper thread,
 * hands it to the window host, queues a one-time start step and enters the GTK loop. Failures
 * along the way end in exit_unrecovered, which prints one line and exits, so the steps after a
 * check can rely on its success. The order matters: page painting is chosen before the first
 * thread starts, and the window exists before the set-up hook runs.
 */
#include "shell/desktop_app.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>


namespace brovask {
namespace {

// The failure text in context_on_thread states this size in words, so the two must change
// together.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Standard output is flushed first so that earlier output is not left behind the error line.
// std::exit does not run the destructors of the callers' local objects.
[[noreturn]] void exit_unrecovered(std::string_view text, std::string_view detail = {}) {
  std::string line(text);
  if (!detail.empty()) line.append(": ").append(detail);
  line += '\n';
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::exit(101);
}

// Shared by two threads without a lock: the creator fills assets before the thread starts and
// reads context only after the join.
struct ContextJob {
  EmbeddedAssets assets;
  std::optional<AppContext> context;
};

// An exception leaving a thread function would end the process, so it is caught and printed here.
// The caller learns of the failure from the context that stays empty.
void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = generated_context(std::move(job->assets));
  } catch (const std::exception& e) {
    std::string line = "context thread failed: " + std::string(e.what()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  } catch (...) {
    std::fputs("context thread failed\n", stderr);
  }
  return nullptr;
}

// Builds the application context on its own thread and waits for it.
AppContext context_on_thread(EmbeddedAssets assets) {
  ContextJob job{std::move(assets), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  // pthread_create returns its error code instead of setting errno, so that value goes to
  // strerror. The attributes are no longer needed once the call returns.
  int error = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (error != 0) exit_unrecovered("unable to create thread with 8MiB stack", std::strerror(error));
  pthread_setname_np(thread, "app-context");
  // job lives on this function's stack and the thread writes to it, so the join must come before
  // any read or return.
  pthread_join(thread, nullptr);
  if (!job.context) exit_unrecovered("the generated application context failed during its creation");
  return std::move(*job.context);
}

}  // namespace

bool automation_requested() {
  // The arguments are stored here one after another, each ended by a NUL. If the file cannot be
  // read the text stays empty and the answer is false.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = all.find('\0');  // skip the program name
  // For "app\0--automation\0" the first NUL is at 3 and the next at 16, so 12 characters from
  // position 4 are compared. The match is exact: "--automation=1" does not count.
  while (start != std::string::npos && start + 1 < all.size()) {
    std::size_t end = all.find('\0', start + 1);
    if (std::string_view(all).substr(start + 1, end - start - 1) == "--automation") return true;
    start = end;
  }
  return false;
}

void run_desktop(DesktopBuilder builder) {
  // Before any other thread or web process starts.
  choose_page_painting();

  // The embedded interface goes to the context thread, which builds the
  // compiled-in context from it.
  AppContext context = context_on_thread(build_embedded_assets());

  // Build: the toolkit, the web context with its schemes and the bridge.
  if (!gtk_init_check(nullptr, nullptr)) exit_unrecovered("error while running brovask-desk", "cannot open the display");
  auto host = WindowHost::build(std::move(context), std::move(builder.invoke), builder.window);
  if (!host) exit_unrecovered("error while running brovask-desk", host.error().message);

  // When the loop starts: the window "main", then the set-up hook, once.
  struct Start {
    std::shared_ptr<WindowHost> host;
    SetupHook setup;
  };
  // Lives on the heap because the callback runs later, from the loop. The idle source owns it and
  // deletes it through the last argument once the callback has returned G_SOURCE_REMOVE.
  auto* start = new Start{*host, std::move(builder.setup)};
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<Start*>(data);
        if (auto window = s->host->create_main_window(); !window)
          exit_unrecovered("Failed to setup app", window.error().message);
        if (s->setup) {
          if (auto done = s->setup(*s->host); !done)
            exit_unrecovered("Failed to setup app", "error encountered during setup hook: " + done.error().message);
        }
        return G_SOURCE_REMOVE;
      },
      start, [](gpointer data) { delete static_cast<Start*>(data); });

  // Blocks until the loop is quit. The exit that follows keeps the promise that this function does
  // not return.
  gtk_main();
  std::fflush(stdout);
  std::exit(0);
}

}  // namespace brovask
