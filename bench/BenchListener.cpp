// The real listener with a handler that answers at once with a fixed reply, to measure what
// the listener itself costs next to the baseline server.

#include <asio/signal_set.hpp>
#include <csignal>

#include "BenchSupport.h"
#include "host/Listener.h"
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
  return vireo::bench::RunMain("vireo_bench_listener --port P --reply-file F", [&] {
    const vireo::bench::Arguments arguments(argc, argv);
    const std::uint16_t port = arguments.Port();
    // Handlers build their replies in GBK; WriteReply turns them back into the file's UTF-8.
    const std::string gbkReply =
        vireo::Gbk(vireo::bench::ReadWholeFile(arguments.RequiredText("reply-file")));

    vireo::Listener listener([&gbkReply] { return std::make_unique<FixedReplyHandler>(gbkReply); });
    listener.Start(port);
    std::cout << "listener on port " << port << std::endl;

    asio::io_context io;
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([](const std::error_code&, int) {});
    io.run();
    listener.Stop([](const std::string& message) { std::cerr << message << std::endl; });
    return 0;
  });
}
