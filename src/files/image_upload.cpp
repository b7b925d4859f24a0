#include "files/image_upload.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <system_error>

#include "base/base64.h"
#include "base/descriptor.h"
#include "base/unicode.h"
#include "base/uuid.h"
#include "files/texts.h"

namespace brovask {

namespace {

constexpr std::array<std::string_view, 6> accepted_extensions = {"png", "jpg", "jpeg", "webp", "gif", "svg"};

std::string os_error_text(int error) { return std::system_category().message(error); }

bool accepted_extension(std::string_view filename) {
  auto dot = filename.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? filename : filename.substr(dot + 1);
  std::string lower(ext);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (auto accepted : accepted_extensions)
    if (lower == accepted) return true;
  return false;
}

std::string decimal(std::int64_t value) {
  std::array<char, 24> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), end);
}

std::int64_t system_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : ms;
}

// Closes the descriptor and removes the temporary file unless kept.
class TemporaryFile {
 public:
  TemporaryFile(int dir_fd, std::string name, int fd) : dir_fd_(dir_fd), name_(std::move(name)), fd_(fd) {}
  ~TemporaryFile() {
    close_file();
    if (!name_.empty()) ::unlinkat(dir_fd_, name_.c_str(), 0);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  int close_file() {
    int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
  }
  void release() { name_.clear(); }

 private:
  int dir_fd_;
  std::string name_;
  int fd_;
};

// Gives the temporary file its final name without replacing anything; the
// error number, or 0. Where the file system cannot rename that way, a hard
// link and the removal of the temporary name do the same.
int place_without_replacing(int dir_fd, const std::string& from, const std::string& to) {
  if (::renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (::linkat(dir_fd, from.c_str(), dir_fd, to.c_str(), 0) != 0) return errno;
  ::unlinkat(dir_fd, from.c_str(), 0);
  return 0;
}

// The uploads folder below the dataset folder, opened one folder at a time:
// each made when missing, and a link on the way followed only when it is the
// operator's own (or root's); another account's link could lead anywhere the
// operator may write.
Result<Descriptor> open_uploads_folder(const std::filesystem::path& dataset) {
  auto refuse = [](std::string reason) { return fail(std::string(upload_texts::cannot_create_dir) + std::move(reason)); };
  std::error_code ec;
  std::filesystem::create_directories(dataset, ec);
  if (ec) return refuse(ec.message());
  std::optional<Descriptor> dir(std::in_place, ::open(dataset.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir->get() < 0) return refuse(os_error_text(errno));
  std::filesystem::path at = dataset;
  for (const std::filesystem::path& part : std::filesystem::path(uploads_path)) {
    at /= part;
    const char* name = part.c_str();
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int next = ::openat(dir->get(), name, kFlags | O_NOFOLLOW);
    if (next < 0 && errno == ENOENT) {
      if (::mkdirat(dir->get(), name, 0777) != 0 && errno != EEXIST) return refuse(os_error_text(errno));
      next = ::openat(dir->get(), name, kFlags | O_NOFOLLOW);
    }
    const int error = next < 0 ? errno : 0;
    // A link answers ELOOP, or ENOTDIR since it is no folder itself.
    struct stat link {};
    if ((error == ELOOP || error == ENOTDIR) && ::fstatat(dir->get(), name, &link, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(link.st_mode)) {
      if (link.st_uid != ::geteuid() && link.st_uid != 0)
        return refuse(at.string() + " is a link that belongs to another user");
      next = ::openat(dir->get(), name, kFlags);
      if (next < 0) return refuse(os_error_text(errno));
    } else if (next < 0) {
      return refuse(os_error_text(error));
    }
    dir.emplace(next);
  }
  return std::move(*dir);
}

}  // namespace

std::string cleaned_upload_name(std::string_view filename) {
  auto slash = filename.find_last_of("/\\");
  if (slash != std::string_view::npos) filename.remove_prefix(slash + 1);
  std::string kept;
  for (char c : filename)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_')
      kept.push_back(c);
  auto first = kept.find_first_not_of('.');
  if (first == std::string::npos) return {};
  auto last = kept.find_last_not_of('.');
  return kept.substr(first, last - first + 1);
}

Result<nlohmann::json> image_upload(AppState& state, std::string filename, std::string dataBase64) {
  return image_upload(state, std::move(filename), std::move(dataBase64), system_ms);
}

Result<nlohmann::json> image_upload(AppState& state, std::string filename, std::string dataBase64,
                                    const UploadClock& now_ms) {
  if (!state.dataset_images_dir) return fail(std::string(upload_texts::no_root));
  auto image = base64_decode(trim_white_space(dataBase64));
  if (!image) return fail(std::string(upload_texts::invalid_data));
  if (image->empty()) return fail(std::string(upload_texts::empty_image));
  if (image->size() > image_upload_max_bytes) return fail(std::string(upload_texts::too_large));
  if (!accepted_extension(filename)) return fail(std::string(upload_texts::bad_type));
  const std::string cleaned = cleaned_upload_name(filename);
  std::int64_t ms = std::max<std::int64_t>(now_ms(), 0);

  auto folder = open_uploads_folder(*state.dataset_images_dir);
  if (!folder) return std::unexpected(folder.error());

  // The bytes go to a hidden file of their own first, so that no reader
  // ever sees a part of them under the final name. Its name is short, so
  // that every final name the file system takes can be reached.
  std::string temp_name;
  int temp_fd = -1;
  for (int attempt = 0; temp_fd < 0; ++attempt) {
    auto id = new_uuid_text();
    if (!id) return fail(std::string(upload_texts::cannot_write) + id.error().message);
    temp_name = "." + *id + ".part";
    temp_fd = ::openat(folder->get(), temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (temp_fd < 0 && (errno != EEXIST || attempt > 1000))
      return fail(std::string(upload_texts::cannot_write) + os_error_text(errno));
  }
  TemporaryFile temp(folder->get(), temp_name, temp_fd);
  if (int error = write_all(temp.fd(), *image))
    return fail(std::string(upload_texts::cannot_write) + os_error_text(error));
  if (::fsync(temp.fd()) != 0) return fail(std::string(upload_texts::cannot_write) + os_error_text(errno));
  if (temp.close_file() != 0) return fail(std::string(upload_texts::cannot_write) + os_error_text(errno));

  for (;; ++ms) {
    std::string name = decimal(ms) + "-" + cleaned;
    int error = place_without_replacing(folder->get(), temp.name(), name);
    if (error == 0) {
      temp.release();
      return nlohmann::json(std::string(uploads_path) + "/" + name);
    }
    if (error != EEXIST) return fail(std::string(upload_texts::cannot_write) + os_error_text(error));
  }
}

}  // namespace brovask
