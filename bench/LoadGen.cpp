// Load generator: N client threads, each making M connect-send-read-until-close exchanges
// against one server, then the throughput, the latency spread and the bad replies. With
// --source A the connections come from the loopback address A (any of 127.0.0.0/8), so that two
// load generators are two clients to the server.

#include <algorithm>
#include <array>
#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "BenchSupport.h"

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

enum class Outcome { Right, Wrong, Missing };

// One exchange, bounded by `timeout` so a stuck server cannot stall the run.
class Exchange {
 public:
  Exchange(asio::io_context& io, const tcp::endpoint& server, const std::string& request,
           const asio::ip::address_v4& source)
      : io_(io), socket_(io), server_(server), request_(request) {
    if (source.is_unspecified()) return;
    socket_.open(tcp::v4());
    socket_.bind(tcp::endpoint(source, 0));
  }

  // The bytes received until the server closed; none when it never answered in time or the
  // connection failed before any byte came.
  std::optional<std::string> Run(std::chrono::milliseconds timeout) {
    socket_.async_connect(server_, [this](const std::error_code& error) {
      if (error) return Finish(false);
      asio::async_write(socket_, asio::buffer(request_),
                        [this](const std::error_code& writeError, std::size_t) {
                          if (writeError) return Finish(false);
                          ReadMore();
                        });
    });
    io_.restart();
    io_.run_for(timeout);
    if (!finished_) {
      std::error_code ignored;
      socket_.close(ignored);
      io_.restart();
      io_.run();
      return std::nullopt;
    }
    if (!ok_ || reply_.empty()) return std::nullopt;
    return reply_;
  }

 private:
  void ReadMore() {
    socket_.async_read_some(
        asio::buffer(piece_), [this](const std::error_code& error, std::size_t got) {
          reply_.append(piece_.data(), got);
          if (!error) return ReadMore();
          Finish(error == asio::error::eof || error == asio::error::connection_reset);
        });
  }

  void Finish(bool ok) {
    ok_ = ok;
    finished_ = true;
  }

  asio::io_context& io_;
  tcp::socket socket_;
  tcp::endpoint server_;
  const std::string& request_;
  std::array<char, 65536> piece_;
  std::string reply_;
  bool finished_ = false;
  bool ok_ = false;
};

Outcome Judge(const std::optional<std::string>& reply, const std::optional<std::string>& expected) {
  if (!reply) return Outcome::Missing;
  if (expected) return *reply == *expected ? Outcome::Right : Outcome::Wrong;
  const bool oneZeroAtTheEnd = reply->back() == '\0' && reply->find('\0') == reply->size() - 1;
  return oneZeroAtTheEnd ? Outcome::Right : Outcome::Wrong;
}

double Percentile(const std::vector<double>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  const auto rank =
      static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

int main(int argc, char** argv) {
  return vireo::bench::RunMain(
      "vireo_loadgen --port P --clients N --requests M --request-file F [--expect-file E] "
      "[--timeout-ms T] [--source A]",
      [&] {
        const vireo::bench::Arguments arguments(argc, argv);
        const tcp::endpoint server(asio::ip::address_v4::loopback(), arguments.Port());
        const long clients = arguments.Number("clients", 1);
        const long requestsEach = arguments.Number("requests", 1000);
        const std::chrono::milliseconds timeout(arguments.Number("timeout-ms", 10000));
        const asio::ip::address_v4 source =
            asio::ip::make_address_v4(arguments.Text("source").value_or("0.0.0.0"));
        std::string request = vireo::bench::ReadWholeFile(arguments.RequiredText("request-file"));
        request.push_back('\0');
        std::optional<std::string> expected;
        if (auto file = arguments.Text("expect-file")) {
          expected = vireo::bench::ReadWholeFile(*file);
          expected->push_back('\0');
        }
        if (clients < 1) throw std::invalid_argument("--clients must be at least 1");

        std::mutex resultsMutex;
        std::vector<double> latencies;
        std::atomic<long> wrong{0};
        std::atomic<long> missing{0};
        std::vector<std::thread> threads;
        threads.reserve(static_cast<std::size_t>(clients));
        const Clock::time_point start = Clock::now();
        for (long c = 0; c < clients; ++c) {
          threads.emplace_back([&] {
            asio::io_context io;
            std::vector<double> own;
            own.reserve(static_cast<std::size_t>(requestsEach));
            for (long r = 0; r < requestsEach; ++r) {
              const Clock::time_point sent = Clock::now();
              const std::optional<std::string> reply =
                  Exchange(io, server, request, source).Run(timeout);
              own.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
              switch (Judge(reply, expected)) {
                case Outcome::Right:
                  break;
                case Outcome::Wrong:
                  ++wrong;
                  break;
                case Outcome::Missing:
                  ++missing;
                  break;
              }
            }
            std::lock_guard lock(resultsMutex);
            latencies.insert(latencies.end(), own.begin(), own.end());
          });
        }
        for (std::thread& thread : threads) thread.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

        std::sort(latencies.begin(), latencies.end());
        std::printf(
            "clients %ld  requests %zu  seconds %.2f  requests/s %.0f  p50 %.3f ms  p99 %.3f ms  "
            "max %.3f ms  wrong %ld  missing %ld\n",
            clients, latencies.size(), seconds, static_cast<double>(latencies.size()) / seconds,
            Percentile(latencies, 0.50), Percentile(latencies, 0.99),
            latencies.empty() ? 0.0 : latencies.back(), wrong.load(), missing.load());
        return wrong == 0 && missing == 0 ? 0 : 1;
      });
}
