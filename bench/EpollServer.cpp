// The same framing served by one thread around epoll, without any hand-over: accept, read to
// the zero byte (at most 16384 bytes), a fixed reply, close. What one thread can do at best,
// the upper yardstick next to the thread-per-connection baseline. Linux only.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <unordered_map>

#include "BenchSupport.h"
#include "platform/Platform.h"

namespace {

constexpr std::size_t kMaxRequestBytes = 16384;
constexpr int kBacklog = 15;

struct Client {
  std::string request;
  std::size_t sent = 0;  // bytes of the reply written; replying once the request is whole
  bool replying = false;
};

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

class Server {
 public:
  Server(std::uint16_t port, std::string reply) : reply_(std::move(reply)) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) Fail("socket");
    const int on = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      Fail("bind");
    if (listen(listenFd_, kBacklog) != 0) Fail("listen");
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epollFd_ < 0) Fail("epoll_create1");
    Watch(listenFd_, EPOLLIN, EPOLL_CTL_ADD);
  }

  [[noreturn]] void Run() {
    std::array<epoll_event, 256> events;
    for (;;) {
      const int ready = epoll_wait(epollFd_, events.data(), static_cast<int>(events.size()), -1);
      if (ready < 0 && errno != EINTR) Fail("epoll_wait");
      for (int i = 0; i < ready; ++i) {
        const int fd = events[static_cast<std::size_t>(i)].data.fd;
        if (fd == listenFd_) {
          AcceptAll();
        } else if (const auto it = clients_.find(fd); it != clients_.end()) {
          if (it->second.replying ? Reply(fd, it->second) : Read(fd, it->second)) Close(fd);
        }
      }
    }
  }

 private:
  void Watch(int fd, std::uint32_t events, int operation) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    if (epoll_ctl(epollFd_, operation, fd, &event) != 0) Fail("epoll_ctl");
  }

  void AcceptAll() {
    for (;;) {
      const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;  // drained, or out of descriptors: the next readiness retries
      clients_[fd] = Client{};
      Watch(fd, EPOLLIN, EPOLL_CTL_ADD);
    }
  }

  // True when the connection is done with.
  bool Read(int fd, Client& client) {
    for (;;) {
      const ssize_t got = read(fd, piece_.data(), piece_.size());
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      if (got <= 0) return true;
      const auto size = static_cast<std::size_t>(got);
      const auto* zero = static_cast<const char*>(std::memchr(piece_.data(), 0, size));
      if (zero != nullptr) {
        if (client.request.size() + static_cast<std::size_t>(zero - piece_.data()) >
            kMaxRequestBytes)
          return true;
        client.replying = true;
        if (Reply(fd, client)) return true;
        Watch(fd, EPOLLOUT, EPOLL_CTL_MOD);
        return false;
      }
      client.request.append(piece_.data(), size);
      if (client.request.size() > kMaxRequestBytes) return true;
    }
  }

  // True once the whole reply is written or writing failed.
  bool Reply(int fd, Client& client) {
    while (client.sent < reply_.size()) {
      const ssize_t put =
          send(fd, reply_.data() + client.sent, reply_.size() - client.sent, MSG_NOSIGNAL);
      if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      if (put <= 0) return true;
      client.sent += static_cast<std::size_t>(put);
    }
    return true;
  }

  void Close(int fd) {
    clients_.erase(fd);
    shutdown(fd, SHUT_RDWR);
    close(fd);
  }

  std::string reply_;
  int listenFd_ = -1;
  int epollFd_ = -1;
  std::unordered_map<int, Client> clients_;
  std::array<char, 32768> piece_;
};

}  // namespace

int main(int argc, char** argv) {
  return vireo::bench::RunMain("vireo_epoll_server --port P --reply-file F", [&] {
    const vireo::bench::Arguments arguments(argc, argv);
    const std::uint16_t port = arguments.Port();
    std::string reply = vireo::bench::ReadWholeFile(arguments.RequiredText("reply-file"));
    reply.push_back('\0');
    vireo::RaiseDescriptorLimit();
    Server server(port, std::move(reply));
    std::cout << "epoll server on port " << port << std::endl;
    server.Run();
    return 0;
  });
}
