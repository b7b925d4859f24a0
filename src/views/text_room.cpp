#include "views/text_room.h"

#include <sys/mman.h>

#include <cstdint>

namespace brovask {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

std::string TextRoom::room() const {
  std::string text;
  text.reserve(size_.load(std::memory_order_relaxed));
  if (text.capacity() >= 4 * kLargePage) {
    // Only whole large pages inside the buffer; a refusal (no such pages
    // here) leaves the room as it is.
    const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = (begin + text.capacity()) & ~(kLargePage - 1);
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
  return text;
}

}  // namespace brovask
