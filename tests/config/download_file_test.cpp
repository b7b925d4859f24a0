// A download never replaces a file and never leaves its folder.
#include "config/download_file.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace brovask {
namespace {

namespace fs = std::filesystem;

// The folder is filled first with two files and a subfolder, then each row asks create_free_file
// for one name and checks the path it reports and that a regular file now stands there.
TEST(DownloadFile, AFreeNameNeverReplacesAndNeverLeavesTheFolder) {
  // The process id keeps test runs at the same time apart, and clearing the folder first removes
  // what an earlier run with the same id left.
  const fs::path folder = fs::temp_directory_path() / ("bd-download-file-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "taken-folder.txt");
  std::ofstream(folder / "feed.jsonl") << "old";
  std::ofstream(folder / "feed-1.jsonl") << "old";
  struct Case {
    const char* offered;
    const char* created;
  };
  // Rows share one folder and their order matters: a file made by one row is taken for the next.
  // Two offers of "feed.jsonl" give -2 and then -3, and the empty name gives "download-1" because
  // ".." has just used "download".
  const Case cases[] = {
      {"feed.jsonl", "feed-2.jsonl"},
      {"feed.jsonl", "feed-3.jsonl"},
      {"../x.jsonl", "x.jsonl"},
      {"/etc/passwd", "passwd"},
      {"a\\b\\win.txt", "win.txt"},
      {"taken-folder.txt", "taken-folder-1.txt"},
      {"..", "download"},
      {"", "download-1"},
      {".hidden", ".hidden"},
      {"archive.tar.gz", "archive.tar.gz"},
      {"archive.tar.gz", "archive.tar-1.gz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offered);
    auto made = create_free_file(folder, c.offered);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(*made, folder / c.created);
    EXPECT_TRUE(fs::is_regular_file(*made));
  }
  std::ifstream old(folder / "feed.jsonl");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");

  // A missing folder is an error here, not something the call creates.
  auto refused = create_free_file(folder / "no-such-folder", "a.txt");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("cannot create the download file: ")) << refused.error().message;
  fs::remove_all(folder);
}

}  // namespace
}  // namespace brovask
