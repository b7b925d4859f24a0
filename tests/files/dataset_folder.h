/*
 * Gives a test an empty directory under the system's temporary path, with helpers that write files
 * below it and read them back as raw bytes. A derived fixture with its own SetUp has to call this
 * one before it writes.
 */
#pragma once
// A dataset folder made for one test and removed after it.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace brovask::test {

class DatasetFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("brovask-files-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed leaves its folder behind, and a later process with the same id would
    // find the old files in it.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void write(const std::filesystem::path& relative, const std::string& bytes = "x") const {
    std::filesystem::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << bytes;
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::filesystem::path root_;
};

}  // namespace brovask::test
