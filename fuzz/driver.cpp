// A coverage-guided mutation driver for compilers without libFuzzer. It runs
// the entry point LLVMFuzzerTestOneInput of the program it is linked into.
//
//   <target> [-runs=0] [inputs...]                replays the inputs (files or folders)
//   <target> -max_total_time=S [inputs...]        fuzzes for S seconds
//   <target> -runs=N [inputs...]                  fuzzes for N runs
//
// Other flags: -seed=S (repeatable mutations), -timeout=S (an input running
// longer is a hang, default 10), -artifact_prefix=P (where crashing and
// hanging inputs are written, default the working folder), -name=T (the
// figures are printed as "fuzz_<T>_runs <n> 1" and "fuzz_<T>_crashes <n> 1").
//
// Fuzzing runs in a child process that the driver watches: an input that
// crashes it (a sanitizer report, an abort, a signal) or hangs it is written
// out, counted, and the child is started again. Coverage comes from
// -fsanitize-coverage=trace-pc on the code under test: an input that reaches
// an edge (or an edge's hit-count bucket) not seen before joins the corpus.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr std::size_t kEdgeMapSize = 1 << 16;
constexpr std::size_t kMaxFuzzInput = 64 * 1024;
constexpr std::size_t kMaxCorpus = 20'000;

// Edge hit counts of the current run, written by the instrumented code.
std::uint8_t g_edges[kEdgeMapSize];
std::uintptr_t g_previous_pc = 0;

}  // namespace

// Called by GCC's -fsanitize-coverage=trace-pc at every basic block.
extern "C" void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::uintptr_t edge = (pc ^ g_previous_pc) & (kEdgeMapSize - 1);
  ++g_edges[edge];
  g_previous_pc = pc >> 1;
}

namespace {

struct Options {
  long runs = -1;
  long max_total_time = -1;
  long timeout = 10;
  std::uint64_t seed = std::random_device{}();
  std::string artifact_prefix = "./";
  std::string name = "target";
  std::vector<std::string> inputs;
};

// What the watching driver and the fuzzing child share.
struct Shared {
  std::atomic<std::uint64_t> runs;
  std::atomic<std::uint32_t> size;
  char input[kMaxFuzzInput];
};

void run(std::string_view input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> read_inputs(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& path : paths) {
    if (std::filesystem::is_directory(path)) {
      std::set<std::filesystem::path> files;  // a fixed order, for -seed
      for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file()) files.insert(entry.path());
      for (const auto& file : files) out.push_back(read_file(file));
    } else if (std::filesystem::exists(path)) {
      out.push_back(read_file(path));
    }
  }
  return out;
}

// Hit counts in AFL's buckets: one bit per range, so that a loop running
// more often counts as new coverage only when it crosses a range.
std::uint8_t bucket(std::uint8_t count) {
  if (count == 0) return 0;
  if (count <= 3) return static_cast<std::uint8_t>(1u << (count - 1));  // 1, 2, 3
  if (count <= 7) return 8;
  if (count <= 15) return 16;
  if (count <= 31) return 32;
  if (count <= 127) return 64;
  return 128;
}

// Folds this run's edges into `seen`; true when something was new.
bool take_coverage(std::vector<std::uint8_t>& seen) {
  bool fresh = false;
  for (std::size_t i = 0; i < kEdgeMapSize; ++i) {
    if (g_edges[i] == 0) continue;
    const std::uint8_t b = bucket(g_edges[i]);
    if ((seen[i] & b) != b) {
      seen[i] |= b;
      fresh = true;
    }
    g_edges[i] = 0;
  }
  return fresh;
}

const char* const kTokens[] = {
    "{", "}", "[", "]", "\"", ":", ",", "null", "true", "false", "-0", "1e999", "-1e-999", "0.5e+3",
    "4294967296", "18446744073709551616", "-9223372036854775809", "9007199254740993",
    "\"\\u0000\"", "\"\\ud800\"", "\"\\udc00\\ud800\"", "\\u00e9", "\\\"", "\xff", "\xc3\x28",
    "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82\xac", " ", "\t", "\r\n", "\"version\":", "\"type\":",
    "\"tags\":[", "\"data\":{", "\"occurredAt\":\"2026-01-01T00:00:00Z\"",
    "\"id\":\"00000000-0000-0000-0000-000000000000\"", "0.125", "\"type\":\"string\"",
    "\"properties\":{", "\"required\":[", "\"pattern\":\"", "\"anyOf\":[", "\"enum\":[", "\"const\":",
    "\"minLength\":", "\"maxItems\":", "\"additionalProperties\":false", "\"items\":{"};

std::size_t pick(std::mt19937_64& rng, std::size_t n) {
  return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(rng) : 0;
}

std::string mutate(std::string s, const std::vector<std::string>& corpus, std::mt19937_64& rng) {
  const std::size_t steps = 1 + pick(rng, 5);
  for (std::size_t i = 0; i < steps; ++i) {
    const std::size_t at = pick(rng, s.size() + 1);
    switch (pick(rng, 8)) {
      case 0:
        if (!s.empty()) s[pick(rng, s.size())] ^= static_cast<char>(1u << pick(rng, 8));
        break;
      case 1: s.insert(at, 1, static_cast<char>(pick(rng, 256))); break;
      case 2:
        if (at < s.size()) s.erase(at, 1 + pick(rng, std::min<std::size_t>(16, s.size() - at)));
        break;
      case 3: s.insert(at, kTokens[pick(rng, std::size(kTokens))]); break;
      case 4:  // a piece repeated: deep nesting, long texts
        if (at < s.size()) {
          const std::string piece = s.substr(at, 1 + pick(rng, 32));
          for (std::size_t n = 1 + pick(rng, 128); n > 0; --n) s.insert(at, piece);
        }
        break;
      case 5: {  // a piece of another input spliced in
        const std::string& other = corpus[pick(rng, corpus.size())];
        if (!other.empty()) {
          const std::size_t from = pick(rng, other.size());
          s.insert(at, other.substr(from, 1 + pick(rng, other.size() - from)));
        }
        break;
      }
      case 6:
        if (at < s.size()) s.erase(at);
        break;
      default:
        if (!s.empty()) s[pick(rng, s.size())] = "0123456789abcdefABCDEF-+.:eETZ\"{}[],\\"[pick(rng, 38)];
        break;
    }
  }
  if (s.size() > kMaxFuzzInput) s.resize(kMaxFuzzInput);
  return s;
}

// The child's loop: runs until the driver stops it.
[[noreturn]] void fuzz_forever(Shared& shared, std::vector<std::string> corpus, std::uint64_t seed,
                               long max_runs) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint8_t> seen(kEdgeMapSize, 0);
  auto attempt = [&](const std::string& input) {
    std::memcpy(shared.input, input.data(), input.size());
    shared.size.store(static_cast<std::uint32_t>(input.size()), std::memory_order_release);
    run(input);
    shared.runs.fetch_add(1, std::memory_order_relaxed);
    return take_coverage(seen);
  };
  for (auto& input : corpus) {
    if (input.size() > kMaxFuzzInput) input.resize(kMaxFuzzInput);
    attempt(input);
  }
  while (max_runs < 0 || shared.runs.load(std::memory_order_relaxed) < static_cast<std::uint64_t>(max_runs)) {
    std::string input = mutate(corpus[pick(rng, corpus.size())], corpus, rng);
    if (attempt(input)) {
      if (corpus.size() >= kMaxCorpus) corpus[pick(rng, corpus.size())] = std::move(input);
      else corpus.push_back(std::move(input));
    }
  }
  std::_Exit(0);
}

std::string save_artifact(const Options& options, std::string_view kind, std::string_view input) {
  const std::string path = options.artifact_prefix + std::string(kind) + "-" +
                           std::to_string(std::hash<std::string_view>{}(input));
  std::ofstream(path, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
  return path;
}

int fuzz(const Options& options, std::vector<std::string> corpus) {
  using Clock = std::chrono::steady_clock;
  void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    std::perror("mmap");
    return 2;
  }
  auto& shared = *new (memory) Shared{};
  if (corpus.empty()) corpus.push_back("{}");
  const auto deadline = options.max_total_time >= 0
                            ? Clock::now() + std::chrono::seconds(options.max_total_time)
                            : Clock::time_point::max();
  std::uint64_t crashes = 0;
  std::set<std::size_t> crashing;  // the hashes of the inputs already written
  for (std::uint64_t start = 0; Clock::now() < deadline; ++start) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
      std::perror("fork");
      return 2;
    }
    if (child == 0) fuzz_forever(shared, corpus, options.seed + start, options.runs);

    std::uint64_t last_runs = shared.runs.load();
    auto last_progress = Clock::now();
    int status = 0;
    bool exited = false;
    while (Clock::now() < deadline) {
      if (waitpid(child, &status, WNOHANG) == child) {
        exited = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::uint64_t runs = shared.runs.load();
      if (runs != last_runs) {
        last_runs = runs;
        last_progress = Clock::now();
      } else if (Clock::now() - last_progress > std::chrono::seconds(options.timeout)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        const std::string_view input(shared.input, shared.size.load());
        if (crashing.insert(std::hash<std::string_view>{}(input)).second) {
          std::fprintf(stderr, "hang: input written to %s\n", save_artifact(options, "timeout", input).c_str());
        }
        ++crashes;
        exited = true;
        status = -1;
        break;
      }
    }
    if (!exited) {  // the budget is spent
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    if (status == -1) continue;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;  // -runs reached
    const std::string_view input(shared.input, shared.size.load());
    if (crashing.insert(std::hash<std::string_view>{}(input)).second) {
      std::fprintf(stderr, "crash: input written to %s\n", save_artifact(options, "crash", input).c_str());
    }
    ++crashes;
  }
  std::printf("fuzz_%s_runs %llu 1\n", options.name.c_str(),
              static_cast<unsigned long long>(shared.runs.load()));
  std::printf("fuzz_%s_crashes %llu 1\n", options.name.c_str(), static_cast<unsigned long long>(crashes));
  return crashes == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view flag) { return std::string(arg.substr(flag.size())); };
    if (arg.starts_with("-runs=")) options.runs = std::atol(value("-runs=").c_str());
    else if (arg.starts_with("-max_total_time=")) options.max_total_time = std::atol(value("-max_total_time=").c_str());
    else if (arg.starts_with("-timeout=")) options.timeout = std::atol(value("-timeout=").c_str());
    else if (arg.starts_with("-seed=")) options.seed = std::strtoull(value("-seed=").c_str(), nullptr, 10);
    else if (arg.starts_with("-artifact_prefix=")) options.artifact_prefix = value("-artifact_prefix=");
    else if (arg.starts_with("-name=")) options.name = value("-name=");
    else if (arg.starts_with("-")) std::fprintf(stderr, "ignored flag %s\n", argv[i]);
    else options.inputs.emplace_back(arg);
  }
  std::vector<std::string> inputs = read_inputs(options.inputs);
  if (options.runs <= 0 && options.max_total_time < 0) {
    for (const auto& input : inputs) run(input);
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
  }
  return fuzz(options, std::move(inputs));
}
