// A small mutation driver for compilers without libFuzzer: replays the
// inputs given as files or folders, then, with -runs=N, feeds N mutations of
// them (byte flips, inserts, deletions, repeats, JSON tokens) to the same
// entry point. -seed=S makes a run repeatable.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// The entry point that a libFuzzer target defines; it is linked in from the target under test.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whole tokens reach states that byte changes seldom find: numbers at the edge of a type's range,
// a lone surrogate escape, bytes that are not UTF-8, and envelope keys.
const char* const kTokens[] = {"{", "}", "[", "]", "\"", ":", ",", "null", "true", "-0", "1e999",
                               "4294967296", "9007199254740993", "\"\\u0000\"", "\"\\ud800\"",
                               "\xff", "\xc3\x28", "\"version\":", "\"tags\":[", "\"data\":{",
                               "\"id\":\"00000000-0000-0000-0000-000000000000\"", "0.125"};

std::string mutate(std::string s, std::mt19937_64& rng) {
  // Gives a number from 0 to n - 1, or 0 when n is 0, where n - 1 would wrap around.
  auto pick = [&](std::size_t n) { return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(rng) : 0; };
  const int steps = 1 + static_cast<int>(pick(4));
  for (int i = 0; i < steps; ++i) {
    // `at` may equal the size, which appends for the inserts; erasing and repeating check for it
    // first.
    const std::size_t at = pick(s.size() + 1);
    switch (pick(6)) {
      case 0:
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1 << pick(8));
        break;
      case 1: s.insert(at, 1, static_cast<char>(pick(256))); break;
      case 2:
        if (at < s.size()) s.erase(at, 1 + pick(std::min<std::size_t>(16, s.size() - at)));
        break;
      case 3: s.insert(at, kTokens[pick(std::size(kTokens))]); break;
      case 4:
        if (at < s.size()) {
          std::string piece = s.substr(at, 1 + pick(32));
          // A piece of up to 32 bytes goes in 1 to 64 times, so one step adds at most 2048 bytes.
          for (std::size_t n = 1 + pick(64); n > 0; --n) s.insert(at, piece);
        }
        break;
      default:
        if (!s.empty()) s[pick(s.size())] = "0123456789abcdefABCDEF-.:TZ\"{}[]"[pick(33)];
        break;
    }
  }
  // Caps the input at 1 MiB.
  if (s.size() > (1 << 20)) s.resize(1 << 20);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 0;
  std::uint64_t seed = std::random_device{}();
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("-runs=")) {
      runs = std::atol(argv[i] + 6);
    } else if (arg.starts_with("-seed=")) {
      seed = std::strtoull(argv[i] + 6, nullptr, 10);
    } else if (std::filesystem::is_directory(arg)) {
      // Only regular files directly inside the folder are read.
      for (const auto& entry : std::filesystem::directory_iterator(arg))
        if (entry.is_regular_file()) inputs.push_back(read(entry.path()));
    } else {
      inputs.push_back(read(std::string(arg)));
    }
  }
  for (const auto& input : inputs) run(input);
  // The selection below needs a non-empty pool.
  if (inputs.empty()) inputs.push_back("{}");
  std::printf("replayed %zu inputs; %ld mutations with -seed=%llu\n", inputs.size(), runs,
              static_cast<unsigned long long>(seed));
  // Flushed now so that the seed is already visible if the target crashes.
  std::fflush(stdout);
  // Repeating a run takes the same seed and the same inputs in the same order, since inputs are
  // picked by index.
  std::mt19937_64 rng(seed);
  for (long n = 0; n < runs; ++n) {
    std::string input = mutate(inputs[std::uniform_int_distribution<std::size_t>(0, inputs.size() - 1)(rng)], rng);
    run(input);
    // Every eighth mutation joins the pool if it is small, so later mutations build on earlier
    // ones.
    if (n % 8 == 0 && input.size() < 4096) inputs.push_back(std::move(input));
    // Drops entries 16 to 1023 once the pool passes 4096, keeping the first sixteen and the newer
    // ones.
    if (inputs.size() > 4096) inputs.erase(inputs.begin() + 16, inputs.begin() + 1024);
  }
  std::printf("done\n");
  return 0;
}
