// Runs every fuzz target, one after the other, for its time budget (three
// minutes, or the first argument in seconds) from its corpus and its kept
// regression inputs. Each target prints "fuzz_<target>_runs <n> 1" and
// "fuzz_<target>_crashes <n> 1"; crashing and hanging inputs are written to a
// folder named on standard error, to be kept under fuzz/regressions/<target>/.
// Exits non-zero when any target crashed.
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Target {
  std::string name;
  std::string program;
};

const Target kTargets[] = {
    {"envelope", BROVASK_FUZZ_ENVELOPE},
    {"schema", BROVASK_FUZZ_SCHEMA},
    {"json", BROVASK_FUZZ_JSON},
};

int run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    execv(args[0], args.data());
    std::perror(args[0]);
    std::_Exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  long seconds = 180;
  if (argc > 1) {
    const std::string_view v(argv[1]);
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
    if (ec != std::errc() || end != v.data() + v.size() || seconds <= 0) {
      std::fprintf(stderr, "usage: fuzz [seconds per target]\n");
      return 2;
    }
  }
  namespace fs = std::filesystem;
  const fs::path source(BROVASK_SOURCE_DIR);
  const fs::path artifacts = fs::temp_directory_path() / ("brovask-fuzz-" + std::to_string(getpid()));
  fs::create_directories(artifacts);
  bool crashed = false;
  for (const Target& t : kTargets) {
    const fs::path dir = artifacts / t.name;
    fs::create_directories(dir);
    const int status = run({t.program, "-max_total_time=" + std::to_string(seconds), "-name=" + t.name,
                            "-artifact_prefix=" + (dir / "").string(), (source / "fuzz/corpus" / t.name).string(),
                            (source / "fuzz/regressions" / t.name).string()});
    if (status != 0) {
      crashed = true;
      std::fprintf(stderr, "fuzz: %s found faults; inputs in %s\n", t.name.c_str(), dir.c_str());
    }
  }
  if (!crashed) fs::remove_all(artifacts);
  return crashed ? 1 : 0;
}
