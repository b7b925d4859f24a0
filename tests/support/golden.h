#pragma once
// Golden files: texts the backend writes and other tests (the web
// interface's among them) read. A test compares what it wrote with the file;
// run it with BROVASK_REGENERATE_GOLDEN=1 to write the file afresh instead:
//
//   BROVASK_REGENERATE_GOLDEN=1 ctest --test-dir build -R <test name>
//
// The files end with one newline; the comparison ignores it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace brovask::test {

// `relative` is a path under the source tree, e.g. "tests/views/golden/x.json".
inline void expect_golden(const std::string& relative, const std::string& text) {
  const std::filesystem::path file = std::filesystem::path(BROVASK_SOURCE_DIR) / relative;
  const char* regenerate = std::getenv("BROVASK_REGENERATE_GOLDEN");
  if (regenerate && *regenerate) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text << '\n';
    return;
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream stored;
  stored << in.rdbuf();
  std::string golden = stored.str();
  while (!golden.empty() && (golden.back() == '\n' || golden.back() == '\r')) golden.pop_back();
  EXPECT_EQ(text, golden) << relative << " differs; if the change is meant, write it afresh with "
                          << "BROVASK_REGENERATE_GOLDEN=1 and review the difference";
}

}  // namespace brovask::test
