#pragma once
// A file descriptor owned by one scope, and writing every byte to one.
#include <string_view>
#include <utility>

namespace brovask {

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();
  int get() const { return fd_; }
  // Closes now; the errno of a failed close, else 0.
  int close();

 private:
  int fd_;
};

// Writes all bytes, again after an interrupted write; the errno of the
// failure, else 0.
int write_all(int fd, std::string_view bytes);

}  // namespace brovask
