#pragma once

// The connection a handler writes its reply to: the accepted socket, still non-blocking as the
// network thread left it.

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "net/Connection.h"

namespace vireo {

// A reply that fits the send buffer goes out in one call. When the buffer is full, the rest waits
// for room, at most `limit` from the first write (none when zero): a client that never reads its
// reply must not hold the worker for good. Past it the write fails and `onGiveUp` says so. A
// shutdown of the socket (the listener's stop) ends the wait.
class SocketConnection final : public Connection {
 public:
  SocketConnection(asio::ip::tcp::socket& socket, std::chrono::seconds limit,
                   std::function<void()> onGiveUp)
      : socket_(socket), limit_(limit), onGiveUp_(std::move(onGiveUp)) {}

  void Write(std::string_view bytes) override;

  // Whether the reply was given up for its time limit.
  bool GaveUp() const { return gaveUp_; }

 private:
  using Clock = std::chrono::steady_clock;

  // False when the deadline passed first.
  bool WaitForRoom() const;

  asio::ip::tcp::socket& socket_;
  const std::chrono::seconds limit_;
  const std::function<void()> onGiveUp_;
  std::optional<Clock::time_point> deadline_;
  bool gaveUp_ = false;
};

}  // namespace vireo
