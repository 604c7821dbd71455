#pragma once

// A request from outside the program to end it: SIGTERM or SIGINT on POSIX systems; on Windows
// Ctrl+C, Ctrl+Break or the close, log-off or shut-down of an attached console, and for a
// program without a console the end of the session (log-off, shut-down). The implementation for
// the build's platform is chosen in CMake (TerminationPosix.cpp, TerminationWindows.cpp).

#include <functional>
#include <memory>

namespace vireo {

// While the object lives, every such request calls `onRequest` on the main thread from the
// event loop (whichever loop runs, a modal one included) instead of ending the process. One
// watch at a time (std::logic_error otherwise); create and release it on the main thread while
// the application object exists. Releasing it restores the handling that was there before.
// Throws std::system_error when the platform refuses to set it up.
//
// The end of a session on Windows reaches a program without a console as the window message
// WM_ENDSESSION, and the system may end the process as soon as that message has been handled,
// before any event loop runs again. Then `onRequest` is called from inside the message, and
// `onSessionEnd` right after it, to finish there what must not be cut off. Neither may throw.
// POSIX systems end a session with SIGTERM and never call `onSessionEnd`.
class TerminationWatch {
 public:
  explicit TerminationWatch(std::function<void()> onRequest,
                            std::function<void()> onSessionEnd = {});
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vireo
