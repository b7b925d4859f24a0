// Opening a document through the window's host hands it to the desktop's
// default application for HTML: here a small recording program made the
// default by a private mimeapps.list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "sales/sales_world.h"
#include "support/child_process.h"
#include "support/xvfb.h"

namespace brovask {
namespace {

namespace fs = std::filesystem;
using test::read_file;

TEST(DocumentOpenWindow, TheDefaultApplicationGetsTheWrittenFile) {
  const fs::path dir = fs::temp_directory_path() / ("brovask-document-open-" + std::to_string(getpid()));
  fs::remove_all(dir);
  for (const char* sub : {"home", "data/applications", "config", "cache", "run"}) fs::create_directories(dir / sub);
  fs::permissions(dir / "run", fs::perms::owner_all);

  const fs::path recorded = dir / "recorded.txt";
  const fs::path recorder = dir / "record-uri";
  std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << recorded.string() << ".part\nmv "
                          << recorded.string() << ".part " << recorded.string() << "\n";
  fs::permissions(recorder, fs::perms::owner_all);
  std::ofstream(dir / "data/applications/brovask-record.desktop")
      << "[Desktop Entry]\nType=Application\nName=Record\nExec=" << recorder.string() << " %u\nMimeType=text/html;\n";
  std::ofstream(dir / "config/mimeapps.list") << "[Default Applications]\ntext/html=brovask-record.desktop\n";

  test::Xvfb x;
  ASSERT_TRUE(x.running()) << "cannot start Xvfb";
  auto result = test::run_child({DOCUMENT_OPEN_APP},
                                {{"DISPLAY", x.display()},
                                 {"HOME", (dir / "home").string()},
                                 {"XDG_DATA_HOME", (dir / "data").string()},
                                 {"XDG_DATA_DIRS", "/usr/share"},
                                 {"XDG_CONFIG_HOME", (dir / "config").string()},
                                 {"XDG_CACHE_HOME", (dir / "cache").string()},
                                 {"XDG_RUNTIME_DIR", (dir / "run").string()},
                                 {"GIO_USE_VFS", "local"},
                                 {"NO_AT_BRIDGE", "1"},
                                 {"PATH", "/usr/bin:/bin"}});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "opened\n");

  const fs::path written = dir / "run" / "brovask-desk-documents" / "offer-0001.html";
  EXPECT_EQ(read_file(written), "<!doctype html><h1>Оферта</h1>");
  // The program does not wait for the application; the test does.
  while (!fs::exists(recorded)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // GIO hands a local file's URI to an application as the file's path.
  EXPECT_EQ(read_file(recorded), written.string() + "\n");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brovask
