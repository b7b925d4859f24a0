#include "config/download_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace brovask {
namespace fs = std::filesystem;

std::string download_file_name(std::string_view offered) {
  std::string name(offered);
  if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

namespace {

// Splits "a.b.jsonl" into "a.b" and ".jsonl"; a leading dot is no extension.
std::pair<std::string, std::string> stem_and_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

Result<fs::path> create_free_file(const fs::path& folder, std::string_view offered) {
  const std::string name = download_file_name(offered);
  const auto [stem, extension] = stem_and_extension(name);
  for (unsigned n = 0;; ++n) {
    const fs::path candidate = folder / (n == 0 ? name : stem + "-" + std::to_string(n) + extension);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    // A folder of that name answers EEXIST too; anything else ends the search.
    if (errno != EEXIST) return fail("cannot create the download file: " + std::string(std::strerror(errno)));
  }
}

}  // namespace brovask
