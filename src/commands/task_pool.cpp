#include "commands/task_pool.h"

#include <algorithm>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace brovask {
namespace {

// Tasks may block on the bus or on HTTP for seconds; keep enough threads that
// a few slow ones do not hold up the rest.
asio::thread_pool& shared_pool() {
  static auto* pool = new asio::thread_pool(std::max(8u, 2 * std::thread::hardware_concurrency()));
  return *pool;
}

}  // namespace

void spawn_task(std::function<void()> task) { asio::post(shared_pool(), std::move(task)); }

}  // namespace brovask
