#pragma once
// Structured logging: one line per event on standard output,
//   <time UTC, 6 fraction digits>Z <LEVEL> <target>: <message> name=value ...
// The filter (BROVASK_LOG) and colours (NO_COLOR) are set once by log_init.
#include <initializer_list>
#include <string>
#include <string_view>

namespace brovask::log {

enum class Level { Trace, Debug, Info, Warn, Error };

// The program's own targets.
inline constexpr std::string_view kLib = "brovask_desk_lib";
inline constexpr std::string_view kBus = "brovask_desk_lib::bus";
inline constexpr std::string_view kState = "brovask_desk_lib::state";
inline constexpr std::string_view kCaches = "brovask_desk_lib::caches";

struct Field {
  std::string_view name;
  std::string value;
};

// True when an event of this level and target passes the filter.
bool enabled(Level level, std::string_view target);
// Writes one event (when enabled).
void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

inline void trace(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { write(Level::Trace, t, m, f); }
inline void debug(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { write(Level::Debug, t, m, f); }
inline void info(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { write(Level::Info, t, m, f); }
inline void warn(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { write(Level::Warn, t, m, f); }
inline void error(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { write(Level::Error, t, m, f); }

}  // namespace brovask::log
