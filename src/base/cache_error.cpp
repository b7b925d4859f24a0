/*
 * Turns a cache error into its display text by visiting the held variant; each alternative needs
 * an overload or the visit won't compile.
 */
#include "base/cache_error.h"

namespace brovask {

std::string CacheError::text() const {
  struct Display {
    std::string operator()(const Open& e) const { return "cannot open cache at " + e.path + ": " + e.cause; }
    std::string operator()(const Sqlite& e) const { return "cache error: " + e.cause; }
    std::string operator()(const Headers& e) const { return "cannot encode/decode outbox headers: " + e.cause; }
  };
  return std::visit(Display{}, v_);
}

}  // namespace brovask
