// Saving and opening issued documents, from a small model built here, under
// a home, desktop folders and runtime folder of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "documents/document_files.h"
#include "model/projection_store.h"
#include "sales/sales_world.h"
#include "shell/headless_host.h"
#include "state/app_state.h"

namespace brovask {
namespace {

namespace fs = std::filesystem;
using test::make_temp_dir;
using test::read_file;

// The desktop's configuration folder; each test writes or removes its
// user-dirs.dirs.
const fs::path kConfigHome = [] {
  // This runs while globals are initialised, before any test, and the one folder serves the whole
  // process. That is why the fixture removes user-dirs.dirs both before and after each test.
  fs::path dir = make_temp_dir("documents-config");
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  return dir;
}();

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The error code overload keeps a missing folder from throwing: it gives an empty set, so "no
// files" and "no folder" look the same to the caller.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
  return names;
}

// lstat describes a link itself instead of what it points to. The mask drops the file type and
// keeps the permission bits; a missing path gives 0, which differs from the modes the tests
// expect.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Builds an application state with a headless host and an empty projection, under a fresh home and
// runtime folder. Tests put documents into the projection, call the download or open function, and
// then look at the folders and at what the host was asked to open.
class DocumentFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = make_temp_dir("documents-home");
    runtime_ = make_temp_dir("documents-runtime");
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    fs::remove(kConfigHome / "user-dirs.dirs");
    host_ = std::make_shared<HeadlessHost>();
    state_ = std::make_shared<AppState>();
    // document_open passes the written file on through this handle, so the host must be in place
    // before a test opens anything.
    state_->app_handle = host_;
    *state_->projection.lock() = std::make_shared<ProjectionStore>(projection_new());
  }
  void TearDown() override {
    fs::remove(kConfigHome / "user-dirs.dirs");
    std::error_code ec;
    fs::remove_all(home_, ec);
    fs::remove_all(runtime_, ec);
  }

  // Using the same id again replaces the row, which lets a test change the name or content of a
  // document. The lock is held until the function returns.
  void put_document(const std::string& id, const std::string& file_name, const std::string& content_b64) {
    DocumentView row;
    row.document_id = id;
    row.deal_id = "6f1c2b1e-8d2a-4c1b-9a3e-2f5d7c9b1a01";
    row.doc_type = "offer";
    row.file_name = file_name;
    row.content_b64 = content_b64;
    auto projection = state_->projection.lock();
    (*projection)->documents.insert_or_assign(id, row);
  }

  fs::path downloads() const { return home_ / "Downloads"; }
  fs::path documents_folder() const { return runtime_ / "brovask-desk-documents"; }

  fs::path home_;
  fs::path runtime_;
  std::shared_ptr<HeadlessHost> host_;
  AppStateHandle state_;
};

const std::string kBytes = "<!doctype html><p>\xD0\x9E\xD1\x84\xD0\xB5\xD1\x80\xD1\x82\xD0\xB0</p>";

// Each letter takes two bytes in UTF-8, so 200 letters are 400 bytes, well past the 255 a file
// name may have.
std::string cyrillic(int letters) {
  std::string out;
  for (int i = 0; i < letters; ++i) out += "\xD0\x96";
  return out;
}

TEST_F(DocumentFiles, DownloadsUnderTheFirstFreeName) {
  struct Case {
    const char* name;
    std::string stored;
    std::vector<std::string> files;    // there before
    std::vector<std::string> folders;  // there before
    std::string written;
  };
  // A number goes before ".html", and cuts fall between letters. With the suffix, 125 letters make
  // 250 + 5 = 255 bytes; with "-1.html" they would make 257, so one more letter goes: 248 + 7 =
  // 255. "A.HTML" is accepted as it stands, but once taken its capitals stay in the stem, giving
  // "A.HTML-1.html", while "a.html.html" loses both suffixes before it is numbered.
  const Case cases[] = {
      {"free", "offer.html", {}, {}, "offer.html"},
      {"two taken", "offer.html", {"offer.html", "offer-1.html"}, {}, "offer-2.html"},
      {"a folder counts as taken", "offer.html", {}, {"offer.html"}, "offer-1.html"},
      {"the suffix appended", "offer", {}, {}, "offer.html"},
      {"the suffix appended, then taken", "offer", {"offer.html"}, {}, "offer-1.html"},
      {"the suffix twice", "a.html.html", {"a.html.html"}, {}, "a-1.html"},
      {"the suffix in capitals", "A.HTML", {"A.HTML"}, {}, "A.HTML-1.html"},
      {"never the bus's choice of type", "x.desktop", {}, {}, "x.desktop.html"},
      {"parent parts", "../../x", {}, {}, "x.html"},
      {"backslash parent parts", "..\\..\\x", {}, {}, "x.html"},
      {"a drive", "C:\\y", {}, {}, "y.html"},
      {"an absolute name", "/etc/passwd", {}, {}, "passwd.html"},
      {"empty", "", {}, {}, "document.html"},
      {"two dots", "..", {}, {}, "document.html"},
      {"a trailing separator", "folder/", {}, {}, "document.html"},
      {"a NUL and a tab", std::string("a\0b\tc", 5), {}, {}, "a_b_c.html"},
      {"200 Cyrillic letters cut to 255 bytes", cyrillic(200), {}, {}, cyrillic(125) + ".html"},
      {"cut, then numbered", cyrillic(200), {cyrillic(125) + ".html"}, {}, cyrillic(124) + "-1.html"},
  };
  put_document("doc-1", "", base64_encode(kBytes));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, or the names written by one case would be taken in
    // the next.
    fs::remove_all(downloads());
    fs::create_directories(downloads());
    std::set<std::string> expected_names;
    // The comma makes the write and the insert one loop body, so both happen for each name.
    for (const auto& f : c.files) write_file(downloads() / f, "earlier"), expected_names.insert(f);
    for (const auto& d : c.folders) fs::create_directory(downloads() / d), expected_names.insert(d);
    put_document("doc-1", c.stored, base64_encode(kBytes));

    auto path = document_download(*state_, "doc-1");
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, (downloads() / c.written).string());
    EXPECT_EQ(read_file(downloads() / c.written), kBytes);
    expected_names.insert(c.written);
    // Comparing the whole listing also catches a leftover temporary file, which a look at the
    // written file alone would miss.
    EXPECT_EQ(names_in(downloads()), expected_names);
    for (const auto& f : c.files) EXPECT_EQ(read_file(downloads() / f), "earlier") << f;
  }
}

TEST_F(DocumentFiles, TheDownloadFolderIsTheDesktopsElseHomeDownloads) {
  put_document("doc-1", "offer.html", base64_encode(kBytes));
  // Nothing has made the Downloads folder at this point, so the download has to create it. The
  // same holds for the named folder below.
  auto plain = document_download(*state_, "doc-1");
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(*plain, (home_ / "Downloads" / "offer.html").string());

  // The folder name is Cyrillic in UTF-8 bytes, so a non-ASCII path has to pass through
  // user-dirs.dirs unchanged.
  const fs::path named = home_ / "\xD0\x98\xD0\xB7\xD1\x82\xD0\xB5\xD0\xB3\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB8";
  write_file(kConfigHome / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + home_.string() + "/Desktop\"\nXDG_DOWNLOAD_DIR=\"" +
                                                 named.string() + "\"\n");
  auto desktop = document_download(*state_, "doc-1");
  ASSERT_TRUE(desktop) << desktop.error().message;
  EXPECT_EQ(*desktop, (named / "offer.html").string());
  EXPECT_EQ(read_file(named / "offer.html"), kBytes);

  // Without a named folder and without HOME there is nowhere to save, but
  // opening needs neither.
  fs::remove(kConfigHome / "user-dirs.dirs");
  unsetenv("HOME");
  auto nowhere = document_download(*state_, "doc-1");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().message, "cannot resolve the Downloads folder");
  // The copy to open goes to the runtime folder, which SetUp still provides through
  // XDG_RUNTIME_DIR.
  auto opened = document_open(*state_, "doc-1");
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(read_file(documents_folder() / "offer.html"), kBytes);
}

TEST_F(DocumentFiles, TheDocumentIsFoundByItsTrimmedIdAndItsContentChecked) {
  put_document("doc-A", "offer.html", base64_encode(kBytes));
  // The dollar sign is no base64 symbol. It follows "PGh0", so it stands at offset 4, counted from
  // zero, as the message below says.
  put_document("doc-bad", "bad.html", "PGh0$WwN");
  auto found = test::call_command(state_, "document_download", R"({"documentId":" doc-A\u3000"})");
  ASSERT_TRUE(found) << found.error().message;
  // A command answers with JSON text, so the path is compared in its quoted and escaped form.
  EXPECT_EQ(*found, nlohmann::json((downloads() / "offer.html").string()).dump());

  for (const char* command : {"document_download", "document_open"}) {
    SCOPED_TRACE(command);
    // Trimming is the one liberty taken with an id; case still counts.
    auto other_case = test::call_command(state_, command, R"({"documentId":"DOC-A"})");
    ASSERT_FALSE(other_case);
    EXPECT_EQ(other_case.error().message, "document not found");
    auto bad = test::call_command(state_, command, R"({"documentId":"doc-bad"})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "document content is not valid base64: invalid symbol '$' (0x24) at offset 4");
  }
  EXPECT_EQ(names_in(downloads()), std::set<std::string>{"offer.html"}) << "no file for the invalid content";
  // Content is checked before anything is written, so a refused open leaves no file behind either.
  EXPECT_TRUE(names_in(documents_folder()).empty());
}

TEST_F(DocumentFiles, OpenWritesAPrivateCopyAndHandsItToTheDesktop) {
  put_document("doc-1", "contract", base64_encode(kBytes));
  auto opened = test::call_command(state_, "document_open", R"({"documentId":"doc-1"})");
  ASSERT_TRUE(opened) << opened.error().message;
  // The command has no value to return, which shows as JSON null.
  EXPECT_EQ(*opened, "null");
  const fs::path target = documents_folder() / "contract.html";
  EXPECT_EQ(read_file(target), kBytes);
  // The folder and the file admit their owner alone: 0700 for the folder, 0600 for the file.
  EXPECT_EQ(mode_of(documents_folder()), 0700u);
  EXPECT_EQ(mode_of(target), 0600u);

  // Again, with new content: the same file, replaced.
  put_document("doc-1", "contract", base64_encode("second"));
  // Opening reuses the name instead of numbering it as a download does, so repeated opens do not
  // pile up copies.
  ASSERT_TRUE(document_open(*state_, "doc-1"));
  EXPECT_EQ(read_file(target), "second");
  EXPECT_EQ(names_in(documents_folder()), std::set<std::string>{"contract.html"});
  // The host gets the path on each open, even when the file was already there.
  EXPECT_EQ(host_->opened(), (std::vector<std::string>{target.string(), target.string()}));
}

TEST_F(DocumentFiles, OpenNeverWritesThroughALinkAndKeepsItsFolderPrivate) {
  put_document("doc-1", "offer.html", base64_encode(kBytes));
  const fs::path outside = home_ / "outside.txt";
  write_file(outside, "keep me");

  // A link planted at the target is replaced, its file left alone.
  fs::create_directory(documents_folder());
  // Writing through this link would overwrite outside.txt. The checks below need both halves: the
  // outside file unchanged, and a regular file with the document where the link was.
  fs::create_symlink(outside, documents_folder() / "offer.html");
  ASSERT_TRUE(document_open(*state_, "doc-1"));
  EXPECT_EQ(read_file(outside), "keep me");
  EXPECT_FALSE(fs::is_symlink(documents_folder() / "offer.html"));
  EXPECT_EQ(read_file(documents_folder() / "offer.html"), kBytes);

  // A folder open to others is closed.
  fs::permissions(documents_folder(), fs::perms::all);
  ASSERT_TRUE(document_open(*state_, "doc-1"));
  EXPECT_EQ(mode_of(documents_folder()), 0700u);

  // A link in place of the folder is refused.
  fs::remove_all(documents_folder());
  const fs::path elsewhere = home_ / "elsewhere";
  fs::create_directory(elsewhere);
  // The link leads to a real folder, so a check that follows links would accept it. The refusal
  // must come before the write, which the empty listing of the other folder confirms.
  fs::create_directory_symlink(elsewhere, documents_folder());
  auto refused = document_open(*state_, "doc-1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "cannot create the documents dir: " + documents_folder().string() + " is a link");
  EXPECT_TRUE(names_in(elsewhere).empty());

  // So is a file.
  fs::remove(documents_folder());
  write_file(documents_folder(), "");
  refused = document_open(*state_, "doc-1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "cannot create the documents dir: " + documents_folder().string() + " is not a folder");
}

TEST_F(DocumentFiles, DownloadsAtOnceGiveAsManyWholeFiles) {
  const std::string bytes(40000, 'x');
  put_document("doc-1", "offer.html", base64_encode(bytes));
  constexpr int kDownloads = 8;
  // The slots exist before the threads start and each thread writes its own, so the vector needs
  // no lock. A slot that was never filled still holds the "not run" error and fails the check
  // below.
  std::vector<Result<std::string>> paths(kDownloads, fail("not run"));
  std::vector<std::thread> threads;
  for (int i = 0; i < kDownloads; ++i)
    threads.emplace_back([&, i] { paths[i] = document_download(*state_, "doc-1"); });
  for (auto& t : threads) t.join();
  // Eight distinct paths show that no two threads claimed the same free name, and reading each
  // file in full shows that none was cut short or mixed.
  std::set<std::string> distinct;
  for (const auto& path : paths) {
    ASSERT_TRUE(path) << path.error().message;
    distinct.insert(*path);
    EXPECT_EQ(read_file(*path), bytes) << *path;
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kDownloads));
  EXPECT_EQ(names_in(downloads()).size(), static_cast<std::size_t>(kDownloads));
}

TEST_F(DocumentFiles, AFailedWriteLeavesNoFile) {
  put_document("doc-1", "offer.html", base64_encode(std::string(4096, 'x')));
  // Both folders exist beforehand, so the empty listings at the end mean that a partial file was
  // removed, not that no folder was made.
  fs::create_directories(downloads());
  fs::create_directories(documents_folder());
  // Files may not grow past 100 bytes for a moment: the write fails part way.
  signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  // Lowering the soft limit alone leaves the hard limit as it was, so the process may raise it
  // back afterwards.
  small.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &small);
  auto downloaded = document_download(*state_, "doc-1");
  auto opened = document_open(*state_, "doc-1");
  // The limit and the signal are restored before the first assertion, because a failed ASSERT
  // leaves the function at once and later tests would inherit both.
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, SIG_DFL);

  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().message, "cannot write the document: File too large");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "cannot write the document: File too large");
  EXPECT_TRUE(names_in(downloads()).empty());
  EXPECT_TRUE(names_in(documents_folder()).empty());
  // A document that could not be written in full is not handed to the desktop.
  EXPECT_TRUE(host_->opened().empty());
}

}  // namespace
}  // namespace brovask
