#include "net/SocketConnection.h"

#include <algorithm>
#include <system_error>

#include "platform/Platform.h"

namespace vireo {

void SocketConnection::Write(std::string_view bytes) {
  if (!deadline_ && limit_.count() > 0) deadline_ = Clock::now() + limit_;
  while (!bytes.empty()) {
    std::error_code error;
    const std::size_t put = socket_.write_some(asio::buffer(bytes.data(), bytes.size()), error);
    if (error == asio::error::would_block || error == asio::error::try_again) {
      if (!WaitForRoom()) {
        gaveUp_ = true;
        onGiveUp_();
        throw std::system_error(std::make_error_code(std::errc::timed_out), "write");
      }
      continue;
    }
    if (error) throw std::system_error(error, "write");
    bytes.remove_prefix(put);
  }
}

// Asio's wait on a socket in non-blocking mode returns at once, so the wait is the system's own.
// A minute at a time at most, which an int of milliseconds holds whatever the limit.
bool SocketConnection::WaitForRoom() const {
  for (;;) {
    int timeoutMs = -1;
    if (deadline_) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now());
      if (left.count() <= 0) return false;
      timeoutMs = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000));
    }
    // Room, an error or hang-up that the next write reports, or a signal: the write tells.
    if (WaitWritable(socket_.native_handle(), timeoutMs)) return true;
  }
}

}  // namespace vireo
