#pragma once
// Process start-up. `run` makes the process ready (TLS defaults, logging),
// reads and checks the configuration and the bus topology, then hands both to
// the application (the window, its set-up hook and event loop).
#include <string_view>

#include "config/config.h"
#include "config/topology.h"

namespace brovask {

// What the first steps of start-up hand to the application.
struct StartupConfig {
  AppConfig config;
  BusTopology topology;
};

// Never returns: the application's event loop ends the process, and every
// failure before it ends the process with status 2 (configuration) or 101.
[[noreturn]] void run();

// The process-wide TLS defaults, then the logger (BROVASK_LOG, NO_COLOR).
// A failure of either exits with status 101.
void prepare_process();

// prepare_process, then AppConfig and the topology. A missing variable or an
// unreadable or unparsable topology writes "brovask-desk: <text>" to standard
// error and exits with status 2.
StartupConfig start_up();

// Builds and runs the application: window "main", set-up hook, event loop.
[[noreturn]] void run_application(StartupConfig startup);

// Writes "<text>: <detail>" (or "<text>") to standard error and exits with 101.
[[noreturn]] void fail_unrecovered(std::string_view text, std::string_view detail = {});

}  // namespace brovask
