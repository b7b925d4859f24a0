#pragma once
// The room a large text of one kind starts with: the size of the last one
// written (and a little over), so that the next is written without being
// moved as it grows. Safe to share between threads.
#include <atomic>
#include <cstddef>
#include <string>

namespace brovask {

class TextRoom {
 public:
  // An empty string with room for the last text and a sixteenth more. Room
  // of many megabytes is asked for in large pages, so that writing it costs
  // one page fault per 2 MiB rather than one per 4 KiB.
  std::string room() const;
  void remember(const std::string& text) {
    size_.store(text.size() + text.size() / 16, std::memory_order_relaxed);
  }

 private:
  std::atomic<std::size_t> size_{0};
};

}  // namespace brovask
