#pragma once
// The shared task pool: every command task and every other background task
// that is not a dedicated thread runs here. Created on first use, it lives
// until the process ends; tasks still running at exit are abandoned.
#include <functional>

namespace brovask {

// Starts `task` on the shared pool and returns at once (no handle, no join).
void spawn_task(std::function<void()> task);

}  // namespace brovask
