#include "documents/document_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

#include "base/base64.h"
#include "base/descriptor.h"
#include "base/private_path.h"
#include "base/unicode.h"
#include "config/user_dirs.h"
#include "base/uuid.h"
#include "documents/document_name.h"
#include "state/host.h"

namespace brovask {
namespace {

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

// Creates `name` in folder `dir` (a descriptor, or AT_FDCWD for a path) as a
// new file, never through a link, and writes the bytes; a failed write
// removes the file again. The errno of the failure (EEXIST: something is
// there already), else 0.
int create_new_file(int dir, const char* name, std::string_view bytes, mode_t mode) {
  Descriptor file(::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (file.get() < 0) return errno;
  int error = write_all(file.get(), bytes);
  if (int closed = file.close(); error == 0) error = closed;
  if (error != 0) ::unlinkat(dir, name, 0);
  return error;
}

Result<DocumentView> issued_document(AppState& state, std::string_view document_id) {
  const std::string_view id = trim_white_space(document_id);
  std::optional<DocumentView> row;
  {
    auto projection = state.projection.lock();
    if (*projection) row = find_document((*projection)->documents, id);
  }
  if (!row) return fail("document not found");
  return std::move(*row);
}

// The private documents folder, opened: made 0700 when missing; refused when
// it is a link, not a folder or not the user's own; group and other access
// removed when found.
Result<Descriptor> open_documents_folder(const std::filesystem::path& folder) {
  auto dir = open_private(folder, PrivateKind::folder, IfMissing::create, AtLink::refuse);
  if (!dir) return fail("cannot create the documents dir: " + dir.error().message);
  return std::move(dir->fd);
}

}  // namespace

std::optional<DocumentView> find_document(const KeyedMap<DocumentView>& documents, std::string_view document_id) {
  auto it = documents.find(document_id);
  if (it == documents.end()) return std::nullopt;
  return it->second;
}

Result<std::string> document_bytes(std::string_view content_b64) {
  auto bytes = base64_decode_with_fault(content_b64);
  if (!bytes) return fail("document content is not valid base64: " + bytes.error().message);
  return bytes;
}

Result<std::string> document_download(AppState& state, std::string documentId) {
  auto row = issued_document(state, documentId);
  if (!row) return std::unexpected(row.error());
  auto folder = user_download_dir();
  if (!folder) return fail("cannot resolve the Downloads folder");
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) return fail("cannot create the Downloads dir: " + ec.message());
  auto bytes = document_bytes(row->content_b64);
  if (!bytes) return std::unexpected(bytes.error());

  const DocumentFileName name(row->file_name);
  for (std::uint64_t n = 0;; ++n) {
    const std::filesystem::path target = *folder / name.candidate(n);
    const int error = create_new_file(AT_FDCWD, target.c_str(), *bytes, 0666);
    if (error == EEXIST) continue;
    if (error != 0) return fail("cannot write the document: " + system_text(error));
    return decode_utf8_lossy(std::filesystem::absolute(target, ec).string());
  }
}

Result<void> document_open(AppState& state, std::string documentId) {
  auto row = issued_document(state, documentId);
  if (!row) return std::unexpected(row.error());
  const std::filesystem::path folder = user_runtime_dir() / kDocumentsFolderName;
  auto dir = open_documents_folder(folder);
  if (!dir) return std::unexpected(dir.error());
  auto bytes = document_bytes(row->content_b64);
  if (!bytes) return std::unexpected(bytes.error());

  // Written under a fresh name first, then renamed over the target: an
  // earlier copy, or a link planted there, is replaced, never written through.
  const std::string name = DocumentFileName(row->file_name).candidate(0);
  auto part_id = new_uuid_text();
  if (!part_id) return fail("cannot write the document: " + part_id.error().message);
  const std::string part = "." + *part_id + ".part";
  if (int error = create_new_file(dir->get(), part.c_str(), *bytes, 0600); error != 0)
    return fail("cannot write the document: " + system_text(error));
  if (::renameat(dir->get(), part.c_str(), dir->get(), name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(dir->get(), part.c_str(), 0);
    return fail("cannot write the document: " + system_text(error));
  }

  const std::filesystem::path target = folder / name;
  struct stat status {};
  if (::fstatat(dir->get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    return fail("cannot open the document: " + system_text(errno));
  if (!state.app_handle) return fail("cannot open the document: no window to open it from");
  if (auto opened = state.app_handle->open_path(target); !opened)
    return fail("cannot open the document: " + opened.error().message);
  return {};
}

}  // namespace brovask
