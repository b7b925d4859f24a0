#pragma once
// An X server of the test's own (Xvfb), on a display it picks itself, for
// programs that open a window.
//
//   brovask::test::Xvfb x;
//   ASSERT_TRUE(x.running());
//   env["DISPLAY"] = x.display();
#include <string>
#include <sys/types.h>

namespace brovask::test {

class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& display() const { return display_; }  // ":N"

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace brovask::test
