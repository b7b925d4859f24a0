/*
 * Finds a topic by its name through a binary search over an array of topics sorted by name at
 * compile time.
 */
#include "envelope/topic.h"

#include <algorithm>
#include <array>

namespace brovask {
namespace {

// The names sorted once, at compile time, for a binary search.
constexpr auto kByName = [] {
  std::array<Topic, kTopicCount> order{};
  for (std::size_t i = 0; i < kTopicCount; ++i) order[i] = topic_at(i);
  std::sort(order.begin(), order.end(),
            [](Topic a, Topic b) { return topic_name(a) < topic_name(b); });
  return order;
}();

constexpr bool names_unique() {
  // Equal names are neighbours after sorting, so comparing adjacent pairs is enough.
  for (std::size_t i = 1; i < kTopicCount; ++i)
    if (topic_name(kByName[i - 1]) == topic_name(kByName[i])) return false;
  return true;
}
static_assert(names_unique(), "topic names must be unique");

}  // namespace

std::optional<Topic> topic_from_name(std::string_view name) {
  auto it = std::lower_bound(kByName.begin(), kByName.end(), name,
                             [](Topic t, std::string_view n) { return topic_name(t) < n; });
  // lower_bound gives the first name not less than the text, so equality still has to be tested:
  // "iam.user" lands on "iam.user.banned" and is refused.
  if (it == kByName.end() || topic_name(*it) != name) return std::nullopt;
  return *it;
}

}  // namespace brovask
