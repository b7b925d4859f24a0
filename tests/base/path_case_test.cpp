/*
 * Checks the lookup of names and whole paths regardless of ASCII case against a small folder tree
 * made for the test. The tree holds both Alto and ALTO, so it needs a file system that tells case
 * apart.
 */
#include "base/path_case.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace brovask {
namespace {

namespace fs = std::filesystem;

TEST(PathCase, MatchesAComponentExactlyFirstThenTheFirstInByteOrder) {
  const fs::path root = fs::temp_directory_path() / ("brovask-path-case-" + std::to_string(::getpid()));
  fs::remove_all(root);
  for (const char* folder : {"Alto/glb", "ALTO/glb", "alto-x", "Nova/GLB"}) fs::create_directories(root / folder);
  std::ofstream(root / "Nova" / "GLB" / "Model.glb") << "x";

  // "alto" equals neither folder exactly, and 'L' (0x4C) sorts before 'l' (0x6C), so ALTO is
  // found.
  struct Case {
    const char* name;
    const char* found;  // nullptr: none
  } entries[] = {
      {"Alto", "Alto"}, {"ALTO", "ALTO"}, {"alto", "ALTO"}, {"aLTo", "ALTO"},
      {"nova", "Nova"}, {"alt", nullptr},  {"", nullptr},   {"Alto ", nullptr},
  };
  for (const auto& c : entries) {
    auto found = entry_ignoring_case(root, c.name);
    if (c.found) {
      ASSERT_TRUE(found) << c.name;
      EXPECT_EQ(found->native(), c.found) << c.name;
    } else {
      EXPECT_FALSE(found) << c.name;
    }
  }
  EXPECT_FALSE(entry_ignoring_case(root / "missing", "x"));

  // The rule applies component by component: "alto/GLB" gives ALTO, then glb within it. One
  // component without a match leaves the whole path unfound.
  struct PathCase {
    fs::path asked;
    std::optional<fs::path> found;
  } paths[] = {
      {root / "NOVA" / "glb" / "model.GLB", root / "Nova" / "GLB" / "Model.glb"},
      {root / "alto" / "GLB", root / "ALTO" / "glb"},
      {root / "Alto" / "glb", root / "Alto" / "glb"},
      {root / "nova" / "glb" / "missing.glb", std::nullopt},
  };
  for (const auto& c : paths) EXPECT_EQ(path_ignoring_case(c.asked), c.found) << c.asked;
  // Only ASCII letters fold, so the Cyrillic pair stays different.
  EXPECT_TRUE(equal_ignoring_ascii_case("HENDRAK_a1", "hendrak_A1"));
  EXPECT_FALSE(equal_ignoring_ascii_case("Дом", "дом"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace brovask
