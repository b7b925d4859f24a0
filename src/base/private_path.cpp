#include "base/private_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "base/log.h"

namespace brovask {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kOwnerBits = 0700;

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

// "0644": the permission bits in octal, as chmod takes them.
std::string octal(mode_t mode) {
  std::string out(4, '0');
  for (std::size_t i = out.size(); i-- > 0; mode >>= 3) out[i] = static_cast<char>('0' + (mode & 7));
  return out;
}

// Makes the missing folders of `folder`, itself included, from the nearest
// existing one down, each 0700; the errno of a failure, else 0.
int make_missing_folders(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty();) {
    struct stat status {};
    if (::stat(p.c_str(), &status) == 0) break;
    if (errno != ENOENT) return errno;
    missing.push_back(p);
    fs::path parent = p.parent_path();
    if (parent == p) break;
    p = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), kOwnerBits) != 0 && errno != EEXIST) return errno;
  return 0;
}

// The group and other permissions of what `status` describes removed, by the
// descriptor when there is one, else by the path.
Result<void> close_to_others(const fs::path& path, int fd, const struct stat& status) {
  const mode_t before = status.st_mode & 07777;
  if ((before & ~kOwnerBits) == 0) return {};
  const mode_t after = before & kOwnerBits;
  if ((fd >= 0 ? ::fchmod(fd, after) : ::chmod(path.c_str(), after)) != 0) return fail(system_text(errno));
  log::info(log::kLib, "closed to other accounts: " + path.string(), {{"was", octal(before)}, {"now", octal(after)}});
  return {};
}

Result<PrivateEntry> open_folder(const fs::path& path, IfMissing missing, AtLink links) {
  const std::string shown = path.string();
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (links == AtLink::refuse) flags |= O_NOFOLLOW;

  bool created = false;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    if (missing == IfMissing::leave) return PrivateEntry{};
    int error = make_missing_folders(path.parent_path());
    if (error == 0 && ::mkdir(path.c_str(), kOwnerBits) == 0)
      created = true;
    else if (error == 0 && errno != EEXIST)
      error = errno;
    if (error != 0) return fail(system_text(error));
    fd = ::open(path.c_str(), flags);
  }
  if (fd < 0) {
    // A link refused answers ELOOP, or ENOTDIR since it is no folder itself.
    const int error = errno;
    struct stat status {};
    const int found = links == AtLink::refuse ? ::lstat(path.c_str(), &status) : ::stat(path.c_str(), &status);
    if ((error == ELOOP || error == ENOTDIR) && found == 0) {
      if (S_ISLNK(status.st_mode)) return fail(shown + " is a link");
      if (!S_ISDIR(status.st_mode)) return fail(shown + " is not a folder");
    }
    return fail(system_text(error));
  }
  PrivateEntry entry{Descriptor(fd), created};

  // Checked on what was opened: the path may have changed meanwhile.
  struct stat status {};
  if (::fstat(fd, &status) != 0) return fail(system_text(errno));
  if (!S_ISDIR(status.st_mode)) return fail(shown + " is not a folder");
  if (status.st_uid != ::geteuid()) return fail(shown + " belongs to another user");
  if (auto closed = close_to_others(path, fd, status); !closed) return std::unexpected(closed.error());
  return entry;
}

// A file is examined and changed by its path and never opened once it is
// there: closing a descriptor of a file gives up every lock the process
// holds on it, and SQLite keeps its locks on the cache files.
Result<PrivateEntry> open_file(const fs::path& path, IfMissing missing, AtLink links) {
  const std::string shown = path.string();
  auto examine = [&](struct stat& status) {
    return (links == AtLink::refuse ? ::lstat(path.c_str(), &status) : ::stat(path.c_str(), &status)) == 0 ? 0
                                                                                                            : errno;
  };
  PrivateEntry entry;
  struct stat status {};
  int error = examine(status);
  if (error == ENOENT) {
    if (missing == IfMissing::leave) return entry;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (links == AtLink::refuse ? O_NOFOLLOW | O_EXCL : 0);
    Descriptor made(::open(path.c_str(), flags, 0600));
    if (made.get() < 0 && errno != EEXIST) return fail(system_text(errno));
    entry.created = made.get() >= 0;
    error = examine(status);
  }
  if (error != 0) return fail(system_text(error));
  if (S_ISLNK(status.st_mode)) return fail(shown + " is a link");
  if (!S_ISREG(status.st_mode)) return fail(shown + " is not a file");
  if (status.st_uid != ::geteuid()) return fail(shown + " belongs to another user");
  if (auto closed = close_to_others(path, -1, status); !closed) return std::unexpected(closed.error());
  return entry;
}

}  // namespace

Result<PrivateEntry> open_private(const fs::path& path, PrivateKind kind, IfMissing missing, AtLink links) {
  return kind == PrivateKind::folder ? open_folder(path, missing, links) : open_file(path, missing, links);
}

}  // namespace brovask
