// The real listener with a handler that answers at once with a fixed reply, to measure what
// the listener itself costs next to the baseline server. Prints how long its stop took.
// With --handle-ms D every request holds its worker D ms before the reply, as a device call
// does; with --device 1 as well, those calls take turns on one lock, as the calls into one
// device plug-in do (the same lock: the desks in turn).
// With --window 1 the main window's activity path runs as well: every request posts its row to
// the sink, and an activity list on Qt's offscreen platform takes the rows every 100 ms, as the
// program's window does.

#include <QApplication>
#include <QTimer>
#include <asio/signal_set.hpp>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>

#include "BenchSupport.h"
#include "net/Activity.h"
#include "net/ClientTurnLock.h"
#include "net/Listener.h"
#include "platform/Platform.h"
#include "text/Text.h"
#include "ui/ActivityList.h"

namespace {

// What the list calls each request: a card issue, as the door-lock program's handler notes it.
constexpr vireo::ActivityOperation kBenchOperation{"发卡"};

// The time a request spends in its device call, and the lock of the one device when calls take
// turns (null when each request has a device of its own).
struct DeviceCall {
  std::chrono::milliseconds time{0};
  vireo::ClientTurnLock* device = nullptr;

  void Run(const vireo::RequestContext& context) const {
    if (time.count() == 0) return;
    vireo::InTurn(device, context, [this] { std::this_thread::sleep_for(time); });
  }
};

class FixedReplyHandler final : public vireo::MessageHandler {
 public:
  FixedReplyHandler(const std::string& gbkReply, const DeviceCall& call)
      : gbkReply_(gbkReply), call_(call) {}
  void HandleMessage(vireo::Connection& connection, const vireo::RequestContext& context,
                     const std::u16string&) override {
    call_.Run(context);
    // What a handler notes of a card issued; nothing when the window is not there.
    vireo::NoteActivity(context, kBenchOperation, vireo::ActivityResult::Success, "305");
    vireo::WriteReply(connection, gbkReply_);
  }

 private:
  const std::string& gbkReply_;
  const DeviceCall& call_;
};

}  // namespace

int main(int argc, char** argv) {
  return vireo::bench::RunMain(
      "vireo_bench_listener --port P --reply-file F [--request-timeout S] [--max-connections N] "
      "[--max-connections-per-client N] [--max-workers N] [--max-queued-per-client N] "
      "[--handle-ms D] [--device 1] [--window 1]",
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
        options.maxQueuedPerClient =
            static_cast<std::size_t>(arguments.Number("max-queued-per-client", 8));
        options.allowedClients = std::nullopt;  // as without the key: the clients are loopback
        options.log = [](const std::string& line) {
          std::cerr << vireo::Utf8FromGbk(line) << std::endl;
        };
        // Handlers build their replies in GBK; WriteReply turns them back into the file's UTF-8.
        const std::string gbkReply =
            vireo::Gbk(vireo::bench::ReadWholeFile(arguments.RequiredText("reply-file")));

        vireo::ClientTurnLock device;
        DeviceCall call;
        call.time = std::chrono::milliseconds(arguments.Number("handle-ms", 0));
        if (arguments.Number("device", 0) != 0) call.device = &device;

        vireo::RaiseDescriptorLimit();
        vireo::HandlerFactory factory = [&gbkReply, &call] {
          return std::make_unique<FixedReplyHandler>(gbkReply, call);
        };
        const bool window = arguments.Number("window", 0) != 0;
        std::unique_ptr<QApplication> application;
        std::unique_ptr<vireo::ActivityView> list;
        std::unique_ptr<QTimer> drain;
        auto sink = std::make_shared<vireo::ActivitySink>();
        if (window) {
          qputenv("QT_QPA_PLATFORM", "offscreen");
          application = std::make_unique<QApplication>(argc, argv);
          auto* model = new vireo::ActivityTableModel();
          list = std::make_unique<vireo::ActivityView>();
          list->setModel(model);
          model->setParent(list.get());
          list->resize(873, 400);
          list->show();
          drain = std::make_unique<QTimer>();
          drain->setInterval(100);
          QObject::connect(drain.get(), &QTimer::timeout,
                           [model, sink, rows = std::vector<vireo::ActivityRow>()]() mutable {
                             sink->Take(rows);
                             model->Append(rows);
                           });
          drain->start();
          factory = vireo::WithActivity(std::move(factory), sink);
        }
        vireo::Listener listener(std::move(factory));
        listener.Start(port, options);
        std::cout << "listener on port " << port << (window ? " with the activity list" : "")
                  << std::endl;

        asio::io_context io;
        asio::signal_set stopSignals(io, SIGINT, SIGTERM);
        stopSignals.async_wait([](const std::error_code&, int) {});
        if (window) {
          std::thread waiter([&io] {
            io.run();
            QMetaObject::invokeMethod(
                qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
          });
          QApplication::exec();
          waiter.join();
          std::cout << "rows dropped: " << sink->Dropped() << std::endl;
        } else {
          io.run();
        }
        const auto stopping = std::chrono::steady_clock::now();
        listener.Stop([](const std::string& message) { std::cerr << message << std::endl; });
        const std::chrono::duration<double, std::milli> stop =
            std::chrono::steady_clock::now() - stopping;
        std::cout << "stopped in " << stop.count() << " ms" << std::endl;
        return 0;
      });
}
