/*
 * Checks image uploads from the Base64 text to the file on disk: the order of the refusals, the
 * cleaning of names, the numeric prefix that keeps names apart, and what is left behind when a
 * step fails. Most tests call image_upload directly with a fixed clock, so the stored name is
 * known in advance, and then compare the answer with the folder's real content. The last two tests
 * need help from the system: one gives links to another account, the other forks a child with a
 * file size limit.
 */
#include "files/image_upload.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "files/dataset_folder.h"
#include "state/app_state.h"
#include "warehouse/warehouse_test_call.h"

namespace brovask {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::int64_t kNow = 1766368800123;
const UploadClock fixed_clock = [] { return kNow; };

// Sorted because a directory is read in no particular order. A folder that cannot be opened gives
// an empty list, so an empty result alone does not prove that the folder exists.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ImageUpload : public test::DatasetFolder {
 protected:
  fs::path uploads() const { return root_ / "seed-data/uploads/images"; }
};

TEST_F(ImageUpload, ChecksInOrderAndStoresTheDecodedBytes) {
  const std::string png = "\x89PNG\r\n\x1a\n-bytes";
  const std::string b64 = base64_encode(png);
  // Exactly this many bytes is still accepted and one more is refused. The content is a run of one
  // letter under a .jpg name, so the bytes are not matched against the extension.
  const std::string max(image_upload_max_bytes, 'i');
  // Blanks around the Base64 text are dropped, but a line break inside it is refused. The name
  // loses its folders, with either slash as separator, and then characters such as blanks and
  // Cyrillic letters: "dir/sub\Снимка 1.PNG" becomes "1.PNG". The extension is checked before that
  // cleaning, which is why "x.png " is refused although its blank would be dropped. A name without
  // a dot counts as its own extension, so "png" passes and "x" does not.
  struct Case {
    std::string filename;
    std::string data;
    std::string answer;  // the stored name after "<ms>-", or the refusal
    bool stored;
  } cases[] = {
      {"a.png", b64, "a.png", true},
      {"max.jpg", base64_encode(max), "max.jpg", true},
      {"over.jpg", base64_encode(max + "i"), "image exceeds 10 MB", false},
      {"a.png", "data:image/png;base64," + b64, "invalid image data", false},
      {"a.png", b64.substr(0, 8) + "\n" + b64.substr(8), "invalid image data", false},
      {"a.png", " \r\n\t" + b64 + "\n ", "a.png", true},
      {"a.png", "", "empty image", false},
      {"a.exe", "%%%", "invalid image data", false},  // the data comes before the name
      {"dir/sub\\Снимка 1.PNG", b64, "1.PNG", true},
      {"c:\\imgs/x y_z-1.webp", b64, "xy_z-1.webp", true},
      {".png", b64, "png", true},
      {"png", b64, "png", true},
      {"SVG", b64, "SVG", true},
      {"x.", b64, "only png, jpg, jpeg, webp, gif and svg images are accepted", false},
      {"x", b64, "only png, jpg, jpeg, webp, gif and svg images are accepted", false},
      {"x.png ", b64, "only png, jpg, jpeg, webp, gif and svg images are accepted", false},
      {"x.tiff", b64, "only png, jpg, jpeg, webp, gif and svg images are accepted", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    AppState state;
    // The numbered folder is not created here: a refusal must leave it absent, and a successful
    // upload has to make the whole path itself.
    state.dataset_images_dir = root_ / std::to_string(n++);
    auto answer = image_upload(state, c.filename, c.data, fixed_clock);
    const fs::path folder = *state.dataset_images_dir / "seed-data/uploads/images";
    if (!c.stored) {
      ASSERT_FALSE(answer) << c.filename;
      EXPECT_EQ(answer.error().message, c.answer) << c.filename;
      EXPECT_FALSE(fs::exists(*state.dataset_images_dir)) << c.filename;  // the disk untouched
      continue;
    }
    ASSERT_TRUE(answer) << c.filename << ": " << answer.error().message;
    const std::string name = std::to_string(kNow) + "-" + c.answer;
    EXPECT_EQ(*answer, json("seed-data/uploads/images/" + name)) << c.filename;
    EXPECT_EQ(entries(folder), std::vector<std::string>{name}) << c.filename;
    EXPECT_EQ(read(folder / name).size(), c.filename == "max.jpg" ? max.size() : png.size()) << c.filename;
  }
}

TEST_F(ImageUpload, NeedsTheDatasetFolder) {
  auto state = std::make_shared<AppState>();
  // The data is not valid Base64 either, so the answer also shows that the folder is checked
  // first.
  auto answer = test::page_call(state, "image_upload", json{{"filename", "a.png"}, {"dataBase64", "%%"}}.dump());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "no dataset images root — uploads are unavailable");
}

TEST_F(ImageUpload, TwoUploadsOfOneNameInOneMillisecondKeepBothFiles) {
  AppState state;
  state.dataset_images_dir = root_;
  auto first = image_upload(state, "a.png", base64_encode("first"), fixed_clock);
  auto second = image_upload(state, "a.png", base64_encode("second"), fixed_clock);
  ASSERT_TRUE(first && second);
  // The clock stands still, so the second name can only come from counting up: 1766368800123 is
  // taken and 1766368800124 is used.
  const std::string one = std::to_string(kNow) + "-a.png", two = std::to_string(kNow + 1) + "-a.png";
  EXPECT_EQ(*first, json("seed-data/uploads/images/" + one));
  EXPECT_EQ(*second, json("seed-data/uploads/images/" + two));
  EXPECT_EQ(entries(uploads()), (std::vector<std::string>{one, two}));  // no temporary file left
  EXPECT_EQ(read(uploads() / one), "first");
  EXPECT_EQ(read(uploads() / two), "second");
}

TEST_F(ImageUpload, AFileInPlaceOfTheFolderIsReported) {
  write("seed-data/uploads", "not a folder");
  AppState state;
  state.dataset_images_dir = root_;
  auto answer = image_upload(state, "a.png", base64_encode("x"), fixed_clock);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().message.starts_with("cannot create the uploads dir: ")) << answer.error().message;
  // The rest of the message is the system's own wording, so only its presence is checked.
  EXPECT_GT(answer.error().message.size(), std::string("cannot create the uploads dir: ").size());
  EXPECT_EQ(read(root_ / "seed-data/uploads"), "not a folder");
}

TEST_F(ImageUpload, AFinalNameOfTheLongestLengthIsStored) {
  AppState state;
  state.dataset_images_dir = root_;
  // The prefix takes 13 digits and a dash, 14 characters, which leaves 241 of the 255 bytes that
  // common file systems allow for a name. A temporary name made by lengthening the final one would
  // not fit.
  const std::string cleaned = std::string(241 - 4, 'n') + ".png";
  const std::string name = std::to_string(kNow) + "-" + cleaned;
  ASSERT_EQ(name.size(), 255u);
  auto answer = image_upload(state, cleaned, base64_encode("long"), fixed_clock);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, json("seed-data/uploads/images/" + name));
  EXPECT_EQ(entries(uploads()), std::vector<std::string>{name});
  EXPECT_EQ(read(uploads() / name), "long");
}

// A link on the way to the uploads folder is followed only when it is the
// operator's own: another account could point it anywhere.
TEST_F(ImageUpload, ALinkOfAnotherAccountOnTheWayIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another account needs root";
  for (const char* at : {"seed-data", "seed-data/uploads", "seed-data/uploads/images"}) {
    for (const uid_t owner : {::geteuid(), uid_t{4242}}) {
      SCOPED_TRACE(std::string(at) + " owned by " + std::to_string(owner));
      fs::remove_all(root_);
      fs::create_directories((root_ / at).parent_path());
      const fs::path target = root_ / "elsewhere";
      fs::create_directories(target);
      fs::create_directory_symlink(target, root_ / at);
      // lchown changes the link itself, where chown would follow it and change the target.
      ASSERT_EQ(::lchown((root_ / at).c_str(), owner, owner), 0);
      AppState state;
      state.dataset_images_dir = root_;
      auto answer = image_upload(state, "a.png", base64_encode("x"), fixed_clock);
      if (owner == ::geteuid()) {
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(read(uploads() / (std::to_string(kNow) + "-a.png")), "x");
        continue;
      }
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().message,
                "cannot create the uploads dir: " + (root_ / at).string() + " is a link that belongs to another user");
      // The listing is recursive because a link higher up would let whole subfolders appear in the
      // target.
      std::vector<std::string> made;
      for (const auto& e : fs::recursive_directory_iterator(target)) made.push_back(e.path().string());
      EXPECT_TRUE(made.empty()) << made.front();
    }
  }
}

// A write cut short by the file size limit, in a child process of its own.
TEST_F(ImageUpload, AWriteCutShortLeavesNoFileBehind) {
  // A lowered file size limit holds for the whole process, so the upload runs in a child and its
  // answer comes back through a pipe.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    // By default this signal ends the process; ignored, the write fails with an error that the
    // upload can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit is 64 KiB and the image 1 MiB, so the file is begun and cannot be finished.
    rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    AppState state;
    state.dataset_images_dir = root_;
    auto answer = image_upload(state, "big.png", base64_encode(std::string(1 << 20, 'b')), fixed_clock);
    std::string text = answer ? answer->dump() : answer.error().message;
    [[maybe_unused]] auto written = ::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  // The loop ends when no write end of the pipe is open, which is why the parent closes its own
  // copy first.
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(text, "cannot write the image: File too large");
  // Checked separately, because entries() would also be empty if the folder had never been made.
  EXPECT_TRUE(fs::is_directory(uploads()));
  EXPECT_TRUE(entries(uploads()).empty());
}

}  // namespace
}  // namespace brovask
