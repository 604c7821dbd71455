// The bare minimum a server with this framing needs: read to the zero byte, answer a fixed
// reply, close. The yardstick the real listener is measured against.

#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <cstring>
#include <thread>

#include "BenchSupport.h"
#include "platform/Platform.h"

namespace {

using asio::ip::tcp;

constexpr std::size_t kMaxRequestBytes = 16384;

void Serve(tcp::socket socket, const std::string& reply) {
  std::string request;
  std::array<char, 32768> piece;
  std::error_code error;
  for (;;) {
    const std::size_t got = socket.read_some(asio::buffer(piece), error);
    if (error) return;
    const auto* zero = static_cast<const char*>(std::memchr(piece.data(), 0, got));
    if (zero != nullptr) {
      if (request.size() + static_cast<std::size_t>(zero - piece.data()) > kMaxRequestBytes) return;
      break;
    }
    request.append(piece.data(), got);
    if (request.size() > kMaxRequestBytes) return;
  }
  asio::write(socket, asio::buffer(reply), error);
  socket.shutdown(tcp::socket::shutdown_both, error);
}

}  // namespace

int main(int argc, char** argv) {
  return vireo::bench::RunMain("vireo_baseline_server --port P --reply-file F", [&] {
    const vireo::bench::Arguments arguments(argc, argv);
    const std::uint16_t port = arguments.Port();
    std::string reply = vireo::bench::ReadWholeFile(arguments.RequiredText("reply-file"));
    reply.push_back('\0');

    vireo::RaiseDescriptorLimit();
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(tcp::v4(), port));
    acceptor.listen(15);
    std::cout << "baseline server on port " << port << std::endl;
    for (;;) {
      std::error_code error;
      tcp::socket socket = acceptor.accept(error);
      if (error) continue;
      std::thread(Serve, std::move(socket), std::cref(reply)).detach();
    }
    return 0;
  });
}
