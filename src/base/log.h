#pragma once
// Structured logging: one line per event on standard output,
//   <time UTC, 6 fraction digits>Z <LEVEL> <target>: <message> name=value ...
// The filter (BROVASK_LOG) and colours (NO_COLOR) are set once by log_init.
//
// BROVASK_LOG holds comma-separated directives, each a level ("debug") or a
// target and a level ("brovask_desk_lib::bus=trace"); levels are trace,
// debug, info, warn, error and off, in any letter case. A target directive
// covers its target and the targets below it ("a" covers "a::b"); the most
// specific one decides, else the last plain level, else nothing is logged.
// Empty items are skipped; one invalid directive discards the whole value
// ("info"). Unset or not UTF-8: "info". Empty: nothing is logged.
// Control characters in messages and values are written escaped, so an
// event is always one line.
#include <charconv>
#include <concepts>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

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

  Field(std::string_view n, std::string v) : name(n), value(std::move(v)) {}
  Field(std::string_view n, std::string_view v) : name(n), value(v) {}
  Field(std::string_view n, const char* v) : name(n), value(v) {}
  Field(std::string_view n, bool v) : name(n), value(v ? "true" : "false") {}
  template <class T>
    requires(std::integral<T> || std::floating_point<T>) && (!std::same_as<T, bool>)
  Field(std::string_view n, T v) : name(n) {
    char buf[32];
    value.assign(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  }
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

// Which events pass.
class Filter {
 public:
  // The filter of a BROVASK_LOG value; none stands for unset (or not UTF-8).
  static Filter from_setting(std::optional<std::string_view> value);
  // The default: "info" for every target.
  Filter();

  bool enabled(Level level, std::string_view target) const;
  // False when no event at all can pass.
  bool lets_anything_through() const;

 private:
  struct Directive {
    std::string target;  // empty: every target
    std::optional<Level> level;  // none: off
  };
  std::vector<Directive> targets_;  // most specific first
  std::optional<Level> fallback_;
};

// Installs the process-wide logger from BROVASK_LOG and NO_COLOR. Called once
// at start-up, before other threads exist; a second call fails.
Result<void> log_init();

// Sets the filter and colours directly (tests and tools).
void configure(Filter filter, bool colour);

// One event as its line, without the line end.
std::string format_line(std::string_view time_stamp, Level level, std::string_view target,
                        std::string_view message, std::initializer_list<Field> fields, bool colour);

// While it lives, collects the plain lines of the events that pass `filter`
// (the BROVASK_LOG syntax) instead of writing them out; restores the earlier
// settings when it ends. For tests.
class Capture {
 public:
  explicit Capture(std::string_view filter = "trace");
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  ~Capture();
  std::vector<std::string> lines() const;
};

}  // namespace brovask::log
