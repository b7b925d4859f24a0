// The user's folders, read from the environment and the desktop's
// user-dirs.dirs on every call.
#include "config/user_dirs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace brovask {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own and points HOME and XDG_CONFIG_HOME into it. Both are set
// again before each test, so a test may change or unset them.
class UserDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "user-dirs-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir_ = pattern;
    setenv("HOME", (dir_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    fs::create_directories(dir_ / "config");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Opening the file empties it, so each call replaces the earlier text, and the temporary stream
  // closes at the end of the statement, before the folder is looked up.
  void write_dirs(const std::string& text) { std::ofstream(dir_ / "config" / "user-dirs.dirs") << text; }

  fs::path dir_;
};

TEST_F(UserDirs, TheDownloadFolderIsTheLastOneTheDesktopNames) {
  const std::string home = (dir_ / "home").string();
  struct Case {
    const char* name;
    std::string file;
    std::string folder;
  };
  // A value counts when it is quoted and is absolute once $HOME is replaced; otherwise the answer
  // is Downloads under the home folder. A trailing slash is dropped, so "$HOME/" gives the home
  // folder itself.
  const Case cases[] = {
      {"no line", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", home + "/Downloads"},
      {"under home", "# written by the desktop\nXDG_DOWNLOAD_DIR=\"$HOME/Изтегляния\"\n", home + "/Изтегляния"},
      {"absolute, trailing slash dropped", "  XDG_DOWNLOAD_DIR = \"/srv/dl/\"\n", "/srv/dl"},
      {"relative ignored", "XDG_DOWNLOAD_DIR=\"dl\"\n", home + "/Downloads"},
      {"no quotes ignored", "XDG_DOWNLOAD_DIR=/srv/dl\n", home + "/Downloads"},
      {"the last line counts", "XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"/b\"\n", "/b"},
      {"home itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", home},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_dirs(c.file);
    EXPECT_EQ(user_download_dir(), fs::path(c.folder));
  }
}

TEST_F(UserDirs, ChangesAreFollowedWithoutARestart) {
  write_dirs("XDG_DOWNLOAD_DIR=\"/srv/dl\"\n");
  EXPECT_EQ(user_download_dir(), fs::path("/srv/dl"));
  fs::remove(dir_ / "config" / "user-dirs.dirs");
  EXPECT_EQ(user_download_dir(), dir_ / "home" / "Downloads");
  setenv("HOME", "/elsewhere", 1);
  unsetenv("XDG_CONFIG_HOME");
  // /elsewhere need not exist: the answer is a path, not a check of the disk.
  EXPECT_EQ(user_download_dir(), fs::path("/elsewhere/Downloads"));
  unsetenv("HOME");
  // An unset HOME gives no folder at all, whereas an empty one counts as set and yields the
  // relative path "Downloads".
  EXPECT_EQ(user_download_dir(), std::nullopt);
  setenv("HOME", "", 1);
  EXPECT_EQ(user_download_dir(), fs::path("Downloads"));
}

TEST_F(UserDirs, TheRuntimeFolderFallsBackToTheCacheFolder) {
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  setenv("XDG_CACHE_HOME", "/var/cache/me", 1);
  EXPECT_EQ(user_runtime_dir(), fs::path("/run/user/1000"));
  // A relative runtime folder is passed over as if unset, so the cache folder answers.
  setenv("XDG_RUNTIME_DIR", "relative", 1);
  EXPECT_EQ(user_runtime_dir(), fs::path("/var/cache/me"));
  unsetenv("XDG_RUNTIME_DIR");
  unsetenv("XDG_CACHE_HOME");
  // With both variables gone, the last resort is .cache under HOME.
  EXPECT_EQ(user_runtime_dir(), dir_ / "home" / ".cache");
}

}  // namespace
}  // namespace brovask
