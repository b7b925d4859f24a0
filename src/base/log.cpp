/*
 * Filters log events, formats each as one line and passes it to standard output or to a capturing
 * sink. write() loads the current settings through an atomic pointer without a lock, tests the
 * filter, builds the line, and takes the write mutex only to output it. configure() and Capture
 * publish new settings values instead of changing old ones, and log_init() goes through
 * configure(). Published values are never removed, so a reader may keep its reference while
 * another thread switches settings.
 */
#include "base/log.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>

#include "base/time_text.h"
#include "base/unicode.h"

namespace brovask::log {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";

// Texts are padded to five characters so that the targets line up.
std::string_view level_text(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return " INFO";
    case Level::Warn: return " WARN";
    case Level::Error: return "ERROR";
  }
  return "ERROR";
}

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Trace: return "\x1b[35m";
    case Level::Debug: return "\x1b[34m";
    case Level::Info: return "\x1b[32m";
    case Level::Warn: return "\x1b[33m";
    case Level::Error: return "\x1b[31m";
  }
  return "";
}

// False for a word that is no level; "off" sets `out` empty.
bool parse_level(std::string_view word, std::optional<Level>& out) {
  std::string lower(word);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  static constexpr std::pair<std::string_view, std::optional<Level>> kLevels[] = {
      {"trace", Level::Trace}, {"debug", Level::Debug}, {"info", Level::Info},
      {"warn", Level::Warn},   {"error", Level::Error}, {"off", std::nullopt},
  };
  for (const auto& [name, level] : kLevels)
    if (lower == name) {
      out = level;
      return true;
    }
  return false;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  return std::all_of(t.begin(), t.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '-' || c == '.';
  });
}

// A directive's target covers the event's target itself and the targets below it.
bool covers(std::string_view directive, std::string_view target) {
  if (!target.starts_with(directive)) return false;
  // The "::" test stops a match in the middle of a name: "a" does not cover "ab".
  return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

// Appends text with its control characters escaped, so that it stays on one line.
void append_escaped(std::string& out, std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // The unsigned copy matters here: bytes from 0x80 up, as in UTF-8 sequences, pass unchanged
    // even where char is signed.
    if (c >= 0x20 && c != 0x7F) {
      out += ch;
      continue;
    }
    switch (ch) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u{";
        if (c >= 0x10) out += kHex[c >> 4];
        out += kHex[c & 0x0F];
        out += '}';
      }
    }
  }
}

struct Settings {
  Filter filter;
  bool colour = false;
  std::function<void(std::string_view)> sink;  // empty: standard output
};

std::mutex g_write_mutex;                 // one line at a time, whole
std::mutex g_settings_mutex;              // guards g_kept and the capture state
// A deque keeps the addresses of its elements on push_back, which g_current relies on; a vector
// could move them.
std::deque<Settings> g_kept;              // every settings value stays alive for readers
std::atomic<const Settings*> g_current{nullptr};
std::atomic<bool> g_installed{false};

const Settings& current() {
  // Null until something is published; the defaults are then "info", no colour and standard
  // output.
  const Settings* s = g_current.load(std::memory_order_acquire);
  if (s) return *s;
  static const Settings kDefault{};
  return kDefault;
}

void publish(Settings settings) {
  std::lock_guard lock(g_settings_mutex);
  g_kept.push_back(std::move(settings));
  // Stored only after the value is complete in the deque. The release pairs with the acquire in
  // current(), so a reader that sees the pointer also sees the full settings.
  g_current.store(&g_kept.back(), std::memory_order_release);
}

void write_stdout(std::string_view line) {
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    // write may accept only part of the line: if 60 of 100 bytes go out, the loop continues with
    // the other 40.
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to report a failing log
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Unset and invalid UTF-8 both give none, while an empty variable gives an empty string;
// from_setting treats those two results differently.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

// The lines a Capture collects.
struct CaptureState {
  // May be null, when nothing had been published before the capture.
  const Settings* previous = nullptr;
  std::vector<std::string> lines;
};
std::shared_ptr<CaptureState> g_capture;

}  // namespace

Filter::Filter() : fallback_(Level::Info) {}

Filter Filter::from_setting(std::optional<std::string_view> value) {
  Filter f;
  if (!value) return f;
  // Built apart from `f`, so that an invalid directive returns the untouched default and not a
  // half-read filter.
  Filter parsed;
  // Without this reset, a value holding only target directives would still let "info" through for
  // all other targets.
  parsed.fallback_.reset();
  std::string_view rest = *value;
  while (true) {
    std::size_t comma = rest.find(',');
    std::string_view item = trim_blanks(rest.substr(0, comma));
    if (!item.empty()) {
      std::size_t eq = item.find('=');
      if (eq == std::string_view::npos) {
        if (!parse_level(item, parsed.fallback_)) return f;
      } else {
        std::string_view target = trim_blanks(item.substr(0, eq));
        std::optional<Level> level;
        if (!parse_level(trim_blanks(item.substr(eq + 1)), level) || !valid_target(target)) return f;
        // A later directive for the same target replaces the earlier one.
        std::erase_if(parsed.targets_, [&](const Directive& d) { return d.target == target; });
        parsed.targets_.push_back({std::string(target), level});
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // If two directives cover the same target, one is a prefix of the other, so the longer is the
  // more specific. enabled() needs this order to stop at its first match.
  std::stable_sort(parsed.targets_.begin(), parsed.targets_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return parsed;
}

bool Filter::enabled(Level level, std::string_view target) const {
  for (const auto& d : targets_)
    if (covers(d.target, target)) return d.level && level >= *d.level;
  return fallback_ && level >= *fallback_;
}

bool Filter::lets_anything_through() const {
  if (fallback_) return true;
  return std::any_of(targets_.begin(), targets_.end(), [](const Directive& d) { return d.level.has_value(); });
}

std::string format_line(std::string_view time_stamp, Level level, std::string_view target,
                        std::string_view message, std::initializer_list<Field> fields, bool colour) {
  std::string line;
  line.reserve(64 + target.size() + message.size());
  if (colour) line += kDim;
  line += time_stamp;
  if (colour) line += kReset;
  line += ' ';
  if (colour) line += level_colour(level);
  line += level_text(level);
  if (colour) line += kReset;
  line += ' ';
  if (colour) line += kDim;
  // The target and the field names go in as given; only the message and the values are escaped.
  line += target;
  line += ':';
  if (colour) line += kReset;
  line += ' ';
  append_escaped(line, message);
  for (const Field& f : fields) {
    line += ' ';
    if (colour) line += kItalic;
    line += f.name;
    if (colour) {
      line += kReset;
      line += kDim;
    }
    line += '=';
    if (colour) line += kReset;
    append_escaped(line, f.value);
  }
  return line;
}

bool enabled(Level level, std::string_view target) { return current().filter.enabled(level, target); }

void write(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  // One reference serves the whole call, so filter, colour and sink come from the same settings
  // even if they are switched meanwhile.
  const Settings& s = current();
  if (!s.filter.enabled(level, target)) return;
  std::string line = format_line(utc_time_text_micros(std::chrono::system_clock::now()), level, target, message,
                                 fields, s.colour);
  if (s.sink) {
    std::lock_guard lock(g_write_mutex);
    // Runs with g_write_mutex held. The mutex is not recursive, so a sink must not log an event
    // that passes the filter.
    s.sink(line);
    return;
  }
  line += '\n';
  std::lock_guard lock(g_write_mutex);
  write_stdout(line);
}

Result<void> log_init() {
  // exchange lets exactly one caller through, even if several arrive together. configure() does
  // not set this flag.
  if (g_installed.exchange(true)) return fail("a logger is already installed");
  auto no_color = env_text("NO_COLOR");
  // Only a non-empty NO_COLOR turns colours off.
  bool colour = !no_color || no_color->empty();
  auto setting = env_text("BROVASK_LOG");
  configure(Filter::from_setting(setting ? std::optional<std::string_view>(*setting) : std::nullopt), colour);
  return {};
}

void configure(Filter filter, bool colour) {
  Settings s;
  s.filter = std::move(filter);
  s.colour = colour;
  // The sink stays empty, so a call during a Capture sends later events to standard output.
  publish(std::move(s));
}

Capture::Capture(std::string_view filter) {
  auto state = std::make_shared<CaptureState>();
  state->previous = g_current.load(std::memory_order_acquire);
  Settings s;
  s.filter = Filter::from_setting(filter);
  s.colour = false;
  // The sink runs under the write mutex, which also guards the lines.
  s.sink = [state](std::string_view line) { state->lines.emplace_back(line); };
  {
    std::lock_guard lock(g_settings_mutex);
    g_capture = state;
  }
  // publish() locks g_settings_mutex itself, so the block above must have released it. g_capture
  // is set first, so lines() can find the state once events arrive.
  publish(std::move(s));
}

Capture::~Capture() {
  std::shared_ptr<CaptureState> state;
  {
    std::lock_guard lock(g_settings_mutex);
    state = std::move(g_capture);
    // The earlier settings are still in g_kept, so the pointer remains valid; null brings back the
    // defaults.
    g_current.store(state ? state->previous : nullptr, std::memory_order_release);
  }
}

std::vector<std::string> Capture::lines() const {
  std::shared_ptr<CaptureState> state;
  {
    std::lock_guard lock(g_settings_mutex);
    state = g_capture;
  }
  if (!state) return {};
  // The settings lock is already released, so the two mutexes are never held together here. The
  // result is a copy, and later events do not change it.
  std::lock_guard lock(g_write_mutex);
  return state->lines;
}

}  // namespace brovask::log
