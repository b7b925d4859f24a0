/*
 * Starts the process by handing control to brovask::run, which never returns, so main has no exit
 * status of its own to choose.
 */
#include "app/run.h"

namespace {
[[noreturn]] void app_main() { brovask::run(); }
}  // namespace

int main() { app_main(); }
