#pragma once

// Blocking loopback clients for tests that talk to a listener over real TCP. Every read is
// bounded by a receive timeout, so a server that never answers or never closes fails the
// test (std::runtime_error) instead of hanging it.

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vireo::test {

inline constexpr std::chrono::seconds kReceiveTimeout{30};

// One connection to 127.0.0.1. Not thread-safe; one client per thread.
class TcpClient {
 public:
  // Connects at once; throws std::system_error when nobody listens.
  explicit TcpClient(std::uint16_t port, std::chrono::milliseconds timeout = kReceiveTimeout);
  // The same from the loopback address `source` (any of 127.0.0.0/8 on Linux) instead of
  // 127.0.0.1.
  TcpClient(std::uint16_t port, const asio::ip::address_v4& source,
            std::chrono::milliseconds timeout = kReceiveTimeout);
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Sends every byte, each call as its own segment (Nagle is off); throws on a network error.
  void Send(std::string_view bytes);
  // Half-close: the server sees the end of the stream, the client can still read.
  void ShutdownSend();
  // Everything the server sends until it closes the connection. A reset after the last byte
  // counts as the close. Throws std::runtime_error when the timeout passes first.
  std::string ReadUntilClose();
  // Closes at once, without having read.
  void Close();
  // Closes with a reset instead of an orderly close.
  void Abort();

 private:
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  std::chrono::milliseconds timeout_;
};

// Connects, sends `bytes` as they stand (the caller includes any zero byte), and returns
// everything received until the server closes.
std::string Exchange(std::uint16_t port, std::string_view bytes);

}  // namespace vireo::test
