/*
 * Checks the logger at four points: how a setting becomes a filter, how an event becomes a line,
 * what a Capture collects, and what a process writes after log_init. The first three run inside
 * the test process. The log_init tests run their events in a forked child, because a process
 * accepts one logger; the child's standard output comes back through a pipe, and lines_of cuts it
 * into lines to compare.
 */
#include "base/log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace brovask::log {
namespace {

using enum Level;

// An unset setting and an empty one differ: nullopt lets Info through, while "" stops even Error.
TEST(LogFilter, DirectivesDecideByTargetAndLevel) {
  struct Case {
    std::optional<std::string_view> setting;
    Level level;
    std::string_view target;
    bool passes;
  };
  // Where several directives cover a target, the more specific one decides, in whichever order
  // they are written. With "brovask_desk_lib::caches=debug,brovask_desk_lib=error" a Warn for
  // kState falls under error and is stopped, although debug was written first.
  const Case cases[] = {
      {std::nullopt, Info, kLib, true},
      {std::nullopt, Debug, kBus, false},
      {std::nullopt, Error, "other", true},
      {"", Error, kLib, false},
      {",, ,", Error, kLib, false},
      {"debug", Debug, kCaches, true},
      {"debug", Trace, kCaches, false},
      {"WARN", Info, kLib, false},
      {"WARN", Warn, kLib, true},
      {"warn,,debug", Debug, kLib, true},  // empty items skipped, the last plain level holds
      {"brovask_desk_lib::bus=trace", Trace, kBus, true},
      {"brovask_desk_lib::bus=trace", Error, kLib, false},  // no plain level: other targets off
      {"brovask_desk_lib=debug", Debug, kState, true},      // covers the targets below it
      {"brovask_desk=debug", Error, kLib, false},           // a prefix of a name covers nothing
      {"info,brovask_desk_lib::bus=off", Error, kBus, false},
      {"info,brovask_desk_lib::bus=off", Info, kState, true},
      {"brovask_desk_lib=error,brovask_desk_lib::caches=debug", Debug, kCaches, true},
      {"brovask_desk_lib::caches=debug,brovask_desk_lib=error", Warn, kState, false},
      {"off", Error, kLib, false},
      // One invalid directive discards the whole value: "info".
      {"debug,loud", Info, kLib, true},
      {"debug,loud", Debug, kLib, false},
      {"brovask_desk_lib::bus=verbose", Info, kBus, true},
      {"=debug", Debug, kLib, false},
      {"=debug", Info, kLib, true},
      {"a=b=c", Info, kLib, true},
      {"brovask desk=debug", Info, kLib, true},
  };
  for (const auto& c : cases) {
    Filter f = Filter::from_setting(c.setting);
    EXPECT_EQ(f.enabled(c.level, c.target), c.passes)
        << (c.setting ? std::string(*c.setting) : "(unset)") << " / " << static_cast<int>(c.level) << " / "
        << c.target;
  }
  EXPECT_FALSE(Filter::from_setting("").lets_anything_through());
  EXPECT_TRUE(Filter::from_setting(std::nullopt).lets_anything_through());
}

TEST(LogLine, PlainAndColouredForms) {
  const std::string stamp = "2025-12-21T10:19:05.001000Z";
  // The level is padded on the left to five characters, so INFO and WARN follow two spaces, the
  // longer names one.
  EXPECT_EQ(format_line(stamp, Info, kBus, "consumer ready", {{"stream", "BROVASK_EVENTS"}, {"pending", 12}}, false),
            "2025-12-21T10:19:05.001000Z  INFO brovask_desk_lib::bus: consumer ready stream=BROVASK_EVENTS pending=12");
  EXPECT_EQ(format_line(stamp, Trace, kLib, "m", {}, false), stamp + " TRACE brovask_desk_lib: m");
  EXPECT_EQ(format_line(stamp, Warn, kLib, "m", {}, false), stamp + "  WARN brovask_desk_lib: m");
  EXPECT_EQ(format_line(stamp, Error, kLib, "m", {{"ok", false}}, false), stamp + " ERROR brovask_desk_lib: m ok=false");
  // Each coloured piece ends with its own reset, so the message and the field values stay plain.
  // The colon belongs to the dimmed target, and the equals sign is dimmed apart from the italic
  // key.
  EXPECT_EQ(format_line(stamp, Debug, kLib, "m", {}, true),
            "\x1b[2m" + stamp + "\x1b[0m \x1b[34mDEBUG\x1b[0m \x1b[2mbrovask_desk_lib:\x1b[0m m");
  EXPECT_EQ(format_line(stamp, Error, kLib, "m", {{"k", "v"}}, true),
            "\x1b[2m" + stamp + "\x1b[0m \x1b[31mERROR\x1b[0m \x1b[2mbrovask_desk_lib:\x1b[0m m \x1b[3mk\x1b[0m\x1b[2m=\x1b[0mv");
}

TEST(LogLine, ControlCharactersCannotStartAnotherLine) {
  EXPECT_EQ(format_line("T", Warn, kLib, "bad\nfake  INFO line", {{"why", "a\r\nb\x01\t"}}, false),
            "T  WARN brovask_desk_lib: bad\\nfake  INFO line why=a\\r\\nb\\u{1}\\t");
}

TEST(LogCapture, CollectsThePlainLinesThatPass) {
  {
    // The capture's filter holds only while the object lives, so the inner braces end it before
    // the last check.
    Capture capture("brovask_desk_lib::caches=debug");
    debug(kCaches, "cannot load cached movements: cache error: x", {{"table", "movements"}});
    debug(kBus, "not captured");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    // The stamp fills positions 0 to 26 and a space follows at 27. Without this guard the fixed
    // positions read below could lie past the end.
    ASSERT_GE(line.size(), 28u);
    EXPECT_EQ(line[4], '-');
    EXPECT_EQ(line[10], 'T');
    EXPECT_EQ(line[19], '.');
    EXPECT_EQ(line.substr(26, 2), "Z ");
    EXPECT_EQ(line.substr(27),
              " DEBUG brovask_desk_lib::caches: cannot load cached movements: cache error: x table=movements");
    EXPECT_TRUE(enabled(Debug, kCaches));
    EXPECT_FALSE(enabled(Debug, kBus));
  }
  // Ended: the earlier settings are back.
  EXPECT_FALSE(enabled(Debug, kCaches));
}

// Runs `body` in a child process with the given environment and returns what
// it wrote to standard output.
std::string run_child(std::optional<const char*> filter, std::optional<const char*> no_color,
                      void (*body)()) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // The environment changes and the logger stay in the child, so each case starts from a process
  // without a logger.
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    // Both variables are set or removed outright, so a value inherited from the shell that runs
    // the tests cannot decide a case.
    if (filter) setenv("BROVASK_LOG", *filter, 1);
    else unsetenv("BROVASK_LOG");
    if (no_color) setenv("NO_COLOR", *no_color, 1);
    else unsetenv("NO_COLOR");
    // The two exit codes tell the failures apart. The parent prints the raw wait status, where on
    // Linux code 3 shows as 768 and code 4 as 1024.
    if (!log_init()) _exit(3);
    if (log_init()) _exit(4);  // a second logger is refused
    body();
    // _exit skips the flush of stdio buffers, so test output the parent had buffered before the
    // fork is not written a second time into the pipe.
    _exit(0);
  }
  // The parent has to give up its own write end first: while it is open, read never reports end of
  // file and the loop below would hang.
  close(fds[1]);
  std::string out;
  char buf[4096];
  // The pipe is emptied before waitpid. many_threads writes over 480,000 bytes, more than a pipe
  // usually holds, so a child nobody reads from would block and never exit.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return out;
}

// One event at each of three levels, each with its own target, so the number of lines shows which
// ones passed: two at info, three at debug.
void three_events() {
  debug(kBus, "d");
  info(kLib, "i");
  error(kState, "e");
}

std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(out.substr(start, nl - start));
  // After the loop start lies one past the last line end, so a cut-off last line fails here, while
  // empty output gives no lines and passes.
  EXPECT_EQ(start, out.size()) << "every line ends with a line end";
  return lines;
}

TEST(LogInit, ReadsTheFilterAndColourFromTheEnvironment) {
  struct Case {
    std::optional<const char*> filter;
    std::optional<const char*> no_color;
    std::size_t lines;
    bool coloured;
  };
  // An empty NO_COLOR counts as unset and keeps the colours. A filter with an invalid directive
  // falls back to info, hence two lines for "debug,nonsense".
  const Case cases[] = {
      {std::nullopt, std::nullopt, 2, true},
      {std::nullopt, "", 2, true},
      {std::nullopt, "1", 2, false},
      {"", "1", 0, false},
      {"debug", "1", 3, false},
      {"debug,nonsense", "1", 2, false},
      {"brovask_desk_lib::state=error", "1", 1, false},
      {"\xFF", "1", 2, false},  // not UTF-8: as if unset
  };
  for (const auto& c : cases) {
    auto lines = lines_of(run_child(c.filter, c.no_color, three_events));
    EXPECT_EQ(lines.size(), c.lines) << (c.filter ? *c.filter : "(unset)");
    for (const auto& line : lines) EXPECT_EQ(line.find('\x1b') != std::string::npos, c.coloured) << line;
  }
  auto plain = lines_of(run_child(std::nullopt, "1", three_events));
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].substr(27), "  INFO brovask_desk_lib: i");
  EXPECT_EQ(plain[1].substr(27), " ERROR brovask_desk_lib::state: e");
}

void many_threads() {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      // Each thread repeats a letter of its own, 'a' to 'h', so a piece of another thread's line
      // inside the payload would show.
      const std::string payload(300, static_cast<char>('a' + t));
      for (int i = 0; i < 200; ++i) info(kBus, "burst", {{"thread", t}, {"payload", payload}});
    });
  for (auto& th : threads) th.join();
}

TEST(LogInit, LinesFromManyThreadsNeverInterleave) {
  auto lines = lines_of(run_child(std::nullopt, "1", many_threads));
  ASSERT_EQ(lines.size(), 8u * 200u);
  for (const auto& line : lines) {
    ASSERT_GE(line.size(), 27u);
    std::string_view rest = std::string_view(line).substr(27);
    ASSERT_TRUE(rest.starts_with("  INFO brovask_desk_lib::bus: burst thread=")) << line;
    // The payload is the last field, so the final character names the letter that all of the last
    // 300 must have.
    char t = rest[rest.size() - 1];
    EXPECT_EQ(rest.substr(rest.size() - 300), std::string(300, t)) << line;
  }
}

}  // namespace
}  // namespace brovask::log
