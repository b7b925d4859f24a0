// Makes the process ready as brovask-desk does (TLS defaults, logger), then
// writes one event per level for two targets, so that a test can see which
// pass and how they look.
#include "app/run.h"
#include "base/log.h"

int main() {
  using namespace brovask;
  prepare_process();
  for (std::string_view target : {log::kLib, log::kBus}) {
    log::trace(target, "probe", {{"level", "trace"}});
    log::debug(target, "probe", {{"level", "debug"}});
    log::info(target, "probe", {{"level", "info"}});
    log::warn(target, "probe", {{"level", "warn"}});
    log::error(target, "probe", {{"level", "error"}});
  }
  return 0;
}
