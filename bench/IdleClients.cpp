// Opens N connections to a server on this machine and sends the first byte of a request on
// each, never the rest: the idle clients of a front desk that crashed mid-request, or of a port
// scanner. Prints one line once all are open, holds them until its standard input ends, then
// says how many the server had closed meanwhile. Linux only.
//
// The listener's backlog is 15. Connecting faster than the server accepts overflows it: the
// kernel then drops SYNs (each costs the client a second) or answers them with cookies and
// drops the handshake's last ACK, leaving the client a connection the server never had. So
// connects go one at a time, and only while the server's accept queue, which the kernel shows
// through its socket diagnostics, is less than half full.

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "platform/Platform.h"

namespace {

constexpr unsigned kAcceptQueueHigh = 7;

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The connections waiting in the accept queue of the IPv4 socket listening on `port`.
unsigned AcceptQueueLength(int diag, std::uint16_t port) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query{};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  query.request.sdiag_family = AF_INET;
  query.request.sdiag_protocol = IPPROTO_TCP;
  query.request.idiag_states = 1U << TCP_LISTEN;
  if (send(diag, &query, sizeof query, 0) != static_cast<ssize_t>(sizeof query)) Fail("send");
  unsigned length = 0;
  alignas(nlmsghdr) std::array<char, 16384> buffer;
  for (;;) {
    const ssize_t got = recv(diag, buffer.data(), buffer.size(), 0);
    if (got < 0) Fail("recv");
    auto left = static_cast<unsigned>(got);
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
      if (message->nlmsg_type == NLMSG_DONE) return length;
      if (message->nlmsg_type == NLMSG_ERROR) throw std::runtime_error("socket diagnostics failed");
      const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
      if (ntohs(socket->id.idiag_sport) == port) length += socket->idiag_rqueue;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  return vireo::bench::RunMain("vireo_idle_clients --port P --connections N", [&] {
    const vireo::bench::Arguments arguments(argc, argv);
    const std::uint16_t port = arguments.Port();
    const long count = arguments.Number("connections", 10000);
    const std::uint64_t limit = vireo::RaiseDescriptorLimit();
    if (limit != 0 && static_cast<std::uint64_t>(count) + 16 > limit)
      throw std::invalid_argument("the descriptor limit " + std::to_string(limit) + " is too low");

    const int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0) Fail("netlink socket");
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> sockets;
    sockets.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
      while (AcceptQueueLength(diag, port) >= kAcceptQueueHigh)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) Fail("socket");
      if (connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0)
        Fail("connect");
      if (send(fd, "<", 1, MSG_NOSIGNAL) != 1) Fail("send");
      sockets.push_back(fd);
    }
    close(diag);
    std::cout << "connections opened " << sockets.size() << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
    }

    long closed = 0;
    for (const int fd : sockets) {
      pollfd watched{fd, POLLIN, 0};
      char byte = 0;
      if (poll(&watched, 1, 0) == 1 && recv(fd, &byte, 1, MSG_DONTWAIT) <= 0) ++closed;
      close(fd);
    }
    std::cout << "closed by the server " << closed << " of " << sockets.size() << std::endl;
    return 0;
  });
}
