// The "new release" of the install tests: it leaves a marker file naming
// the arguments it was started with.
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  std::string marker;
  std::string line = "new build ran with";
  for (int i = 1; i < argc; ++i) {
    line += ' ';
    line += argv[i];
    if (std::string(argv[i]) == "--marker" && i + 1 < argc) marker = argv[i + 1];
  }
  if (!marker.empty()) std::ofstream(marker) << line << '\n';
  std::printf("new build running\n");
  return 0;
}
