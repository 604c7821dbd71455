// The installed programs as their systemd units run them: with --data-dir, stderr going to the
// journal (a pipe here), and systemd's notification socket (a datagram socket of the test).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BlackBoxSupport.h"
#include "TcpClient.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

namespace fs = std::filesystem;

// A start that cannot serve ends the service's program: systemd then shows the unit failed and
// restarts it, instead of calling active a program whose port another process answers.
TEST(ServiceBlackBoxTest, AStartThatCannotListenEndsTheServiceWithItsReason) {
  const std::uint16_t taken = FreePort();
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(taken);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);

  const struct {
    const char* what;
    std::string options;
    const char* reason;  // in the log line and on stderr
  } cases[] = {
      {"a taken port", "[SysOption]\r\nDoorlockPortNo=" + std::to_string(taken) + "\r\n",
       "无法在端口"},
      {"an AllowedClients that does not parse",
       "[SysOption]\r\nDoorlockPortNo=" + std::to_string(FreePort()) +
           "\r\nAllowedClients=127.0.0.1, front-desk\r\n",
       "AllowedClients"},
  };
  // As the units start it, and as the desktop entries do, with its window.
  const std::vector<std::string> windows[] = {{"--no-window"}, {}};
  for (const auto& c : cases) {
    for (const std::vector<std::string>& window : windows) {
      SCOPED_TRACE(std::string(c.what) + (window.empty() ? ", window" : ", no window"));
      TempDir root;
      const Installation installation(root, "app");
      const fs::path data = root / "data";
      fs::create_directory(data);
      WriteFileBytes(data / "Option.ini", c.options);
      std::vector<std::string> arguments = {"--data-dir", data.string()};
      arguments.insert(arguments.end(), window.begin(), window.end());
      const Finished finished = RunToEnd(installation.Folder() / "DoorlockInterface", arguments);
      EXPECT_EQ(finished.status, 1) << finished.output;
      // The journal's line: an error, with the reason.
      const std::size_t line = finished.output.find(std::string("<3>"));
      ASSERT_NE(line, std::string::npos) << finished.output;
      EXPECT_NE(finished.output.find(c.reason, line), std::string::npos) << finished.output;
      std::string log;
      for (const auto& entry : fs::directory_iterator(data)) {
        if (entry.path().extension() == ".LOG") log += Utf8FromGbk(ReadFileBytes(entry.path()));
      }
      EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    }
  }
  close(holder);
}

// systemd's side of Type=notify and WatchdogSec=: a datagram socket that the program's
// notifications arrive on.
class NotifySocket {
 public:
  explicit NotifySocket(const fs::path& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ADD_FAILURE() << "cannot bind " << path;
    }
    timeval wait{0, 100000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~NotifySocket() { close(fd_); }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  // The next notification, or empty when none came within 100 ms.
  std::string Next() {
    char buffer[4096];
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

// Sets an environment variable for the programs started in its scope.
struct Environment {
  Environment(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~Environment() { unsetenv(name_); }
  const char* name_;
};

TEST(ServiceBlackBoxTest, TellsSystemdItIsReadyOnlyOnceItListensAndKeepsTheWatchdogFed) {
  TempDir root;
  const Installation installation(root, "app");
  const fs::path data = root / "data";
  fs::create_directory(data);
  const std::uint16_t port = FreePort();
  WriteFileBytes(data / "Option.ini",
                 "[SysOption]\r\nDoorlockPortNo=" + std::to_string(port) + "\r\n");
  NotifySocket notifications(root / "notify");
  const Environment socket("NOTIFY_SOCKET", (root / "notify").string());
  const Environment watchdog("WATCHDOG_USEC", "600000");
  // The simulated encoder from the installation's folder, as a unit takes a plug-in from its own.
  Program program(installation, "DoorlockInterface",
                  {"--data-dir", data.string(), "--device-dir", installation.Folder().string(),
                   "--no-window"});

  std::string ready;
  ASSERT_TRUE(WaitFor(program, [&] {
    ready = notifications.Next();
    return !ready.empty();
  }));
  // The port answers by the time systemd hears READY: `systemctl start` returns when it serves.
  EXPECT_TRUE(Answers(port));
  EXPECT_EQ(ready.rfind("READY=1\nSTATUS=监听端口 " + std::to_string(port), 0), 0u) << ready;
  EXPECT_NE(ready.find("记录库 SQLite"), std::string::npos) << ready;

  // Twice per interval while all is well: several within two seconds.
  int keepAlives = 0;
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < until) {
    if (notifications.Next() == "WATCHDOG=1") ++keepAlives;
  }
  EXPECT_GE(keepAlives, 3);
  // Without a window the process holds no window library, on the simulated encoder too.
  const std::string maps = ReadFileBytes("/proc/" + std::to_string(program.Pid()) + "/maps");
  EXPECT_NE(maps.find("libQt6Core"), std::string::npos);
  EXPECT_NE(maps.find("libdoorlockdevice.so"), std::string::npos) << "the encoder is loaded";
  for (const char* library : {"libQt6Widgets", "libQt6Gui", "vireo_window"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library;
  }
  EXPECT_TRUE(EndedNormally(program.End(SIGTERM)));
}

}  // namespace
}  // namespace vireo::test
