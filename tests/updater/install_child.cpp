// The program that an install test updates: it runs install_update against
// the stand-in and prints every event it emits, one line each, so that the
// test sees them even though a successful install replaces this process.
//
//   updater_install_child --manifest URL --pubkey BASE64 --ca FILE --version V [--marker FILE]
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "shell/headless_host.h"
#include "state/app_state.h"
#include "updater/app_commands.h"

namespace {

class PrintingHost : public brovask::HeadlessHost {
 public:
  brovask::Result<void> emit_text(std::string_view name, std::string payload_json) override {
    std::string line = "event " + std::string(name) + " " + payload_json + "\n";
    (void)!::write(STDOUT_FILENO, line.data(), line.size());
    return HeadlessHost::emit_text(name, std::move(payload_json));
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];

  brovask::AppState state;
  state.app_handle = std::make_shared<PrintingHost>();
  brovask::UpdaterSetup setup;
  setup.plugins["updater"] = {{"pubkey", args["--pubkey"]}, {"endpoints", {args["--manifest"]}}};
  setup.environment.current_version = args["--version"];
  setup.environment.executable = std::filesystem::read_symlink("/proc/self/exe");
  setup.environment.ca_file = args["--ca"];

  auto installed = brovask::install_update_with(state, setup);
  std::fprintf(stderr, "%s\n", installed ? "install_update answered" : installed.error().message.c_str());
  return 3;
}
