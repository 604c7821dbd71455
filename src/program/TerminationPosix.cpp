#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "program/TerminationWatch.h"

namespace vireo {

namespace {

// The signal handler may only write to a pipe; the main thread's event loop reads the other end.
std::atomic<int> signalPipeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnTerminationSignal(int) {
  const int savedErrno = errno;
  const int fd = signalPipeWrite.load();
  if (fd >= 0) {
    const char byte = 1;
    // A full pipe already holds an unread request: nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
  }
  errno = savedErrno;
}

constexpr int kSignals[] = {SIGTERM, SIGINT};

}  // namespace

class TerminationWatch::Impl {
 public:
  explicit Impl(std::function<void()> onRequest) : onRequest_(std::move(onRequest)) {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0)
      throw std::system_error(errno, std::generic_category(), "pipe2");
    int expected = -1;
    if (!signalPipeWrite.compare_exchange_strong(expected, fds_[1])) {
      CloseFds();
      throw std::logic_error("a termination watch is already set");
    }
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { Drain(); });

    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
      sigaction(kSignals[i], &action, &previous_[i]);
  }

  ~Impl() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
      sigaction(kSignals[i], &previous_[i], nullptr);
    notifier_.reset();
    signalPipeWrite.store(-1);
    CloseFds();
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

 private:
  void Drain() {
    char bytes[64];
    while (read(fds_[0], bytes, sizeof bytes) > 0) {
    }
    onRequest_();
  }

  void CloseFds() {
    close(fds_[0]);
    close(fds_[1]);
  }

  std::function<void()> onRequest_;
  int fds_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  struct sigaction previous_[std::size(kSignals)] = {};
};

// A session's end comes as SIGTERM here: there is nothing for a second callback to do.
TerminationWatch::TerminationWatch(std::function<void()> onRequest,
                                   std::function<void()> /*onSessionEnd*/)
    : impl_(std::make_unique<Impl>(std::move(onRequest))) {}

TerminationWatch::~TerminationWatch() = default;

}  // namespace vireo
