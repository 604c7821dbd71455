// The real listener with a handler that answers at once with a fixed reply, to measure what
// the listener itself costs next to the baseline server. Prints how long its stop took.

#include <asio/signal_set.hpp>
#include <chrono>
#include <csignal>

#include "BenchSupport.h"
#include "host/Listener.h"
#include "platform/Platform.h"
#include "text/Text.h"

namespace {

class FixedReplyHandler final : public vireo::MessageHandler {
 public:
  explicit FixedReplyHandler(const std::string& gbkReply) : gbkReply_(gbkReply) {}
  void HandleMessage(vireo::Connection& connection, const std::u16string&) override {
    vireo::WriteReply(connection, gbkReply_);
  }

 private:
  const std::string& gbkReply_;
};

}  // namespace

int main(int argc, char** argv) {
  return vireo::bench::RunMain(
      "vireo_bench_listener --port P --reply-file F [--request-timeout S] [--max-connections N] "
      "[--max-connections-per-client N] [--max-workers N]",
      [&] {
        const vireo::bench::Arguments arguments(argc, argv);
        const std::uint16_t port = arguments.Port();
        // The program's defaults unless told otherwise.
        vireo::ListenerOptions options;
        options.requestTimeout = std::chrono::seconds(arguments.Number("request-timeout", 60));
        options.maxConnections =
            static_cast<std::size_t>(arguments.Number("max-connections", 4096));
        options.maxConnectionsPerClient =
            static_cast<std::size_t>(arguments.Number("max-connections-per-client", 64));
        options.maxWorkers = static_cast<std::size_t>(arguments.Number("max-workers", 16));
        options.allowedClients = std::nullopt;  // as without the key: the clients are loopback
        options.log = [](const std::string& line) {
          std::cerr << vireo::Utf8FromGbk(line) << std::endl;
        };
        // Handlers build their replies in GBK; WriteReply turns them back into the file's UTF-8.
        const std::string gbkReply =
            vireo::Gbk(vireo::bench::ReadWholeFile(arguments.RequiredText("reply-file")));

        vireo::RaiseDescriptorLimit();
        vireo::Listener listener(
            [&gbkReply] { return std::make_unique<FixedReplyHandler>(gbkReply); });
        listener.Start(port, options);
        std::cout << "listener on port " << port << std::endl;

        asio::io_context io;
        asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([](const std::error_code&, int) {});
        io.run();
        const auto stopping = std::chrono::steady_clock::now();
        listener.Stop([](const std::string& message) { std::cerr << message << std::endl; });
        const std::chrono::duration<double, std::milli> stop =
            std::chrono::steady_clock::now() - stopping;
        std::cout << "stopped in " << stop.count() << " ms" << std::endl;
        return 0;
      });
}
