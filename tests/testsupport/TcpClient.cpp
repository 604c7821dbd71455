#include "TcpClient.h"

#include <array>
#include <asio/connect.hpp>
#include <asio/write.hpp>
#include <stdexcept>
#include <system_error>

namespace vireo::test {

using asio::ip::tcp;

TcpClient::TcpClient(std::uint16_t port, std::chrono::milliseconds timeout)
    : socket_(io_), timeout_(timeout) {
  socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  socket_.set_option(tcp::no_delay(true));
}

TcpClient::TcpClient(std::uint16_t port, const asio::ip::address_v4& source,
                     std::chrono::milliseconds timeout)
    : socket_(io_), timeout_(timeout) {
  socket_.open(tcp::v4());
  socket_.bind(tcp::endpoint(source, 0));
  socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  socket_.set_option(tcp::no_delay(true));
}

TcpClient::~TcpClient() { Close(); }

void TcpClient::Send(std::string_view bytes) {
  asio::write(socket_, asio::buffer(bytes.data(), bytes.size()));
}

void TcpClient::ShutdownSend() { socket_.shutdown(tcp::socket::shutdown_send); }

std::string TcpClient::ReadUntilClose() {
  std::string received;
  std::array<char, 65536> piece;
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  for (;;) {
    bool done = false;
    std::error_code error;
    std::size_t got = 0;
    socket_.async_read_some(asio::buffer(piece), [&](const std::error_code& e, std::size_t n) {
      error = e;
      got = n;
      done = true;
    });
    io_.restart();
    io_.run_until(deadline);
    if (!done) {
      std::error_code ignored;
      socket_.cancel(ignored);
      io_.restart();
      io_.run();
      throw std::runtime_error("the server neither answered nor closed in time");
    }
    received.append(piece.data(), got);
    if (error == asio::error::eof || error == asio::error::connection_reset) return received;
    if (error) throw std::system_error(error, "read");
  }
}

void TcpClient::Close() {
  std::error_code ignored;
  socket_.close(ignored);
}

void TcpClient::Abort() {
  std::error_code ignored;
  socket_.set_option(asio::socket_base::linger(true, 0), ignored);
  socket_.close(ignored);
}

std::string Exchange(std::uint16_t port, std::string_view bytes) {
  TcpClient client(port);
  client.Send(bytes);
  return client.ReadUntilClose();
}

}  // namespace vireo::test
