#pragma once

// A request from outside the program to end it: SIGTERM or SIGINT on POSIX systems; Ctrl+C,
// Ctrl+Break or the close, log-off or shut-down of an attached console on Windows. The
// implementation for the build's platform is chosen in CMake (TerminationPosix.cpp,
// TerminationWindows.cpp).

#include <functional>
#include <memory>

namespace vireo {

// While the object lives, every such request calls `onRequest` on the main thread from the
// event loop (whichever loop runs, a modal one included) instead of ending the process. One
// watch at a time (std::logic_error otherwise); create and release it on the main thread while
// the application object exists. Releasing it restores the handling that was there before.
// Throws std::system_error when the platform refuses to set it up.
class TerminationWatch {
 public:
  explicit TerminationWatch(std::function<void()> onRequest);
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vireo
