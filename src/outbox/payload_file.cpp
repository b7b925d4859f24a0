/*
 * Keeps large outbox payloads on disk, one file per message id, under a name that can be turned
 * back into that id. The path is derived from the database's own file name, and writing, reading
 * and removing then work from that path without the database. The sweep goes the other way: it
 * lists the folder, decodes the names and asks the outbox table which ids are still pending.
 * Folder and table are the only state shared between calls, so a sweep must not run between a
 * file's write and its row's commit, or it would take the new file for a leftover.
 */
#include "outbox/payload_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "base/descriptor.h"
#include "base/private_path.h"

namespace brovask {
namespace {

constexpr std::string_view kFolderSuffix = "-payloads";
constexpr std::string_view kFileSuffix = ".payload";
// Hex digits, two per byte, keep the name within a file system's 255 bytes.
constexpr std::size_t kMaxNamedMsgId = 100;
constexpr std::string_view kHexDigits = "0123456789abcdef";
// A row in another state gives the same answer as no row at all: the file is no longer needed.
constexpr std::string_view kPendingRow =
    "SELECT 1 FROM outbox WHERE msg_id = ?1 AND state IN ('queued', 'failed')";

std::unexpected<CacheError> file_fail(std::string_view what, const std::string& path, int error) {
  return std::unexpected(
      CacheError::sqlite(std::string(what) + " " + path + ": " + std::system_category().message(error)));
}

// "<message id in lowercase hex>.payload".
std::string file_name(std::string_view msg_id) {
  std::string name;
  name.reserve(msg_id.size() * 2 + kFileSuffix.size());
  // The unsigned type matters: a byte above 0x7f held in a signed char would give a negative
  // index. The id "a/b" becomes "612f62.payload", so a slash in an id never reaches the path.
  for (unsigned char c : msg_id) {
    name.push_back(kHexDigits[c >> 4]);
    name.push_back(kHexDigits[c & 0xf]);
  }
  name += kFileSuffix;
  return name;
}

// The message id a file name stands for; none for a name the writer cannot
// have made.
std::optional<std::string> msg_id_of(std::string_view name) {
  if (!name.ends_with(kFileSuffix)) return std::nullopt;
  name.remove_suffix(kFileSuffix.size());
  // The length limit is the one payload_file_for applies: at most 200 digits, 208 characters with
  // the suffix.
  if (name.empty() || name.size() % 2 != 0 || name.size() > kMaxNamedMsgId * 2) return std::nullopt;
  std::string id;
  for (std::size_t i = 0; i < name.size(); i += 2) {
    const auto high = kHexDigits.find(name[i]);
    const auto low = kHexDigits.find(name[i + 1]);
    // Uppercase digits are rejected too, so each id has exactly one file name.
    if (high == std::string_view::npos || low == std::string_view::npos) return std::nullopt;
    // The digits "4" and "1" give 4 << 4 | 1 = 65, the byte "A".
    id.push_back(static_cast<char>(high << 4 | low));
  }
  return id;
}

// Syncs a folder so that the entries just made in it survive a crash.
int sync_folder(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int sync_folder(const std::string& path) {
  Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return errno;
  return sync_folder(folder.get());
}

// The payload folder, private: made (and its own entry synced) when missing
// and `missing` says so, closed to other accounts when found open. A folder
// missing and left so has no descriptor.
CacheResult<Descriptor> open_folder(const std::string& folder, IfMissing missing) {
  auto opened = open_private(folder, PrivateKind::folder, missing);
  if (!opened)
    return std::unexpected(CacheError::sqlite("cannot make the payload folder " + folder + ": " + opened.error().message));
  if (opened->created) {
    const std::string::size_type slash = folder.rfind('/');
    // The parent is what needs the sync, as it holds the new folder's entry. A bare "x-payloads"
    // has its parent in ".", "/x-payloads" in "/", and "/a/x-payloads" in "/a".
    if (int error = sync_folder(slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash)))
      return file_fail("cannot make the payload folder", folder, error);
  }
  return std::move(opened->fd);
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

std::optional<std::string> payload_folder(Database& db) {
  const char* db_file = sqlite3_db_filename(db.handle(), "main");
  if (db_file == nullptr || *db_file == '\0') return std::nullopt;
  return std::string(db_file) + std::string(kFolderSuffix);
}

}  // namespace

std::optional<PayloadFile> payload_file_for(Database& db, std::string_view msg_id) {
  if (msg_id.empty() || msg_id.size() > kMaxNamedMsgId) return std::nullopt;
  auto folder = payload_folder(db);
  if (!folder) return std::nullopt;
  return PayloadFile{std::move(*folder), file_name(msg_id)};
}

CacheResult<void> payload_file_write(const PayloadFile& file, std::string_view payload) {
  auto folder = open_folder(file.folder, IfMissing::create);
  if (!folder) return std::unexpected(folder.error());
  const Descriptor& dir = *folder;
  // A file of that name has no row (the caller checked): a run ended before
  // its row committed.
  ::unlinkat(dir.get(), file.name.c_str(), 0);
  // O_EXCL guarantees a new file with the mode given here, never an existing one opened again.
  Descriptor out(::openat(dir.get(), file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return file_fail("cannot create the payload file", file.path(), errno);
  int error = write_all(out.get(), payload);
  // The first error is kept and skips the steps after it. Data is synced before the folder entry,
  // and success is returned only after both, because the caller commits the row on the strength of
  // it.
  if (error == 0 && ::fdatasync(out.get()) != 0) error = errno;
  if (error == 0) error = out.close();
  if (error == 0) error = sync_folder(dir.get());
  // The error was copied out of errno beforehand, since the unlink may overwrite it. A failed
  // folder sync also removes the file, so a failed write is not left looking complete.
  if (error != 0) {
    ::unlinkat(dir.get(), file.name.c_str(), 0);
    return file_fail("cannot write the payload file", file.path(), error);
  }
  return {};
}

CacheResult<std::optional<std::string>> payload_file_read(const PayloadFile& file) {
  const std::string path = file.path();
  Descriptor in(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) {
    // A missing folder ends here as well. The result differs from that of an empty file, which is
    // an empty string.
    if (errno == ENOENT) return std::optional<std::string>{};
    return file_fail("cannot open the payload file", path, errno);
  }
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return file_fail("cannot read the payload file", path, errno);
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  // A read may return less than asked: 300000 bytes can arrive as 200000 and then 100000. An early
  // end of file leaves the loop, and the resize below drops the unread tail.
  while (done < bytes.size()) {
    const ssize_t n = ::read(in.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return file_fail("cannot read the payload file", path, errno);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return std::optional<std::string>(std::move(bytes));
}

void payload_file_remove(const PayloadFile& file) { ::unlink(file.path().c_str()); }

CacheResult<std::size_t> payload_files_sweep(Database& db) {
  auto folder = payload_folder(db);
  if (!folder) return std::size_t{0};
  auto opened = open_folder(*folder, IfMissing::leave);
  if (!opened) return std::unexpected(opened.error());
  if (opened->get() < 0) return std::size_t{0};
  // The directory stream takes over the descriptor it is given and closes it, so it gets a
  // duplicate; otherwise both owners would close the same one.
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(::fcntl(opened->get(), F_DUPFD_CLOEXEC, 0)));
  if (!dir) return file_fail("cannot list the payload folder", *folder, errno);
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    auto msg_id = msg_id_of(entry->d_name);
    // This also passes over "." and ".." and files that others put in the folder.
    if (!msg_id) continue;
    auto st = db.prepare_cached(kPendingRow);
    if (!st) return cache_fail(st.error());
    if (auto b = st->bind_all(*msg_id); !b) return cache_fail(b.error());
    auto pending = st->step();
    // Without an answer from the database a file cannot be judged a leftover, so the sweep stops;
    // files already removed stay removed.
    if (!pending) return cache_fail(pending.error());
    if (*pending) continue;
    // A file that cannot be removed is left out of the count and does not stop the sweep.
    if (::unlinkat(::dirfd(dir.get()), entry->d_name, 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace brovask
