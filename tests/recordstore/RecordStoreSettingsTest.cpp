// The store's settings: the section read from Option.ini, where they point, the SSL ones that
// reach libpq, and the Drivers and states in which the store speaks to no database.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RecordStoreFixture.h"
#include "StoreOpened.h"

namespace vireo::test::recordstore {
namespace {

// A fake server on a free port of 127.0.0.1: a thread hands each connection to `serve`, then
// closes it; counts the connections.
class FakeServer {
 public:
  explicit FakeServer(std::function<void(int client)> serve)
      : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), serve_(std::move(serve)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 4) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("cannot listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (int client; (client = accept(fd_, nullptr, nullptr)) >= 0;) {
        ++connections_;
        serve_(client);
        close(client);
      }
    });
  }
  ~FakeServer() {
    shutdown(fd_, SHUT_RDWR);  // ends the accept
    thread_.join();
    close(fd_);
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int Port() const { return port_; }
  int Connections() const { return connections_; }

 private:
  const int fd_;
  const std::function<void(int client)> serve_;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Answers libpq's request for SSL with yes (and one for GSSAPI encryption with no), as a server
// about to begin TLS would, then hangs up.
void AnswerSslRequest(int client) {
  timeval limit{static_cast<time_t>(test::kWaitLimit.count()), 0};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  unsigned char request[8];
  while (recv(client, request, sizeof request, MSG_WAITALL) == sizeof request) {
    constexpr std::uint32_t kSslRequest = 80877103;
    const std::uint32_t code =
        std::uint32_t{request[4]} << 24 | request[5] << 16 | request[6] << 8 | request[7];
    const char answer = code == kSslRequest ? 'S' : 'N';
    send(client, &answer, 1, MSG_NOSIGNAL);
    if (answer == 'S') break;
  }
}

// Holds every connection without a word, as a server process that hangs does, until the test
// releases them (or kWaitLimit passes).
class SilentServer {
 public:
  int Port() const { return server_.Port(); }
  int Connections() const { return server_.Connections(); }
  // Closes the connection held, and every later one as it comes.
  void Release() {
    const std::lock_guard<std::mutex> hold(lock_);
    released_ = true;
    release_.notify_all();
  }
  ~SilentServer() { Release(); }

 private:
  std::mutex lock_;
  std::condition_variable release_;
  bool released_ = false;
  FakeServer server_{[this](int) {
    std::unique_lock<std::mutex> hold(lock_);
    release_.wait_for(hold, test::kWaitLimit, [this] { return released_; });
  }};  // last: its thread uses the members above
};

RecordStoreSettings PostgreSqlAt(int port) {
  RecordStoreSettings settings;
  settings.Driver = "QPSQL";
  settings.Host = "127.0.0.1";
  settings.Port = port;
  settings.Database = "vireo";
  settings.User = test::kPgUser;
  return settings;
}

// SslRootCert reaches libpq whole: set to check the server's certificate, libpq reads that file
// before it begins TLS and names it when it is missing, quotes, backslashes and spaces included.
// An SslMode that libpq does not know, or a file whose path Qt would cut, stops the store from
// connecting at all.
TEST(RecordStore, SslSettingsReachLibpqOrStopTheConnection) {
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
    REQUIRE_POSTGRESQL(false, "Qt's PostgreSQL driver is not installed");
  }
  TempDir dir;
  const std::string missing = (dir / "no such's\\root.crt").string();
  static const struct {
    const char* mode;
    bool inDir;  // the root certificate file in `dir`, else ...
    const char* file;
    const char* logged;  // the first log entry, or (with the file) the part of it before the path
    int connections;
  } cases[] = {
      {"verify-full", true, nullptr, "root certificate file \"", 1},
      {"verify-ca", true, nullptr, "root certificate file \"", 1},
      {"Verify-Full", false, "",
       "[RecordStore] SslMode 的值“Verify-Full”无效，应为 disable、allow、prefer、require、"
       "verify-ca、verify-full 之一；没有连接数据库",
       0},
      {"require sslmode=disable", false, "",
       "[RecordStore] SslMode 的值“require sslmode=disable”无效，应为 disable、allow、prefer、"
       "require、verify-ca、verify-full 之一；没有连接数据库",
       0},
      {"verify-full", false, "C:\\certs;x\\root.crt",
       "[RecordStore] SslRootCert 的路径“C:\\certs;x\\root.crt”含有分号，无法交给数据库驱动；请把"
       "文件放在没有分号的路径下",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    FakeServer server(AnswerSslRequest);
    TLogFile log(dir / "ssl.LOG");
    std::filesystem::remove(log.FileName());
    {
      TDoorlockRecordManager store(log);
      RecordStoreSettings settings = PostgreSqlAt(server.Port());
      settings.SslMode = c.mode;
      settings.SslRootCert = c.inDir ? missing : c.file;
      store.Open(settings);
      WaitForOpen(store);
    }
    const auto entries = LogEntries(log.FileName());
    ASSERT_FALSE(entries.empty());
    if (c.inDir) {
      EXPECT_NE(entries[0].find(c.logged + missing + "\" does not exist"), std::string::npos)
          << entries[0];
    } else {
      EXPECT_EQ(entries[0], Gbk(c.logged));
    }
    EXPECT_EQ(server.Connections(), c.connections);
  }
}

// A server that accepts and never answers holds the store's thread, not Open's caller, who
// goes on (the program's start: the listener opens its port next). The status is not known
// meanwhile; a look-up made then waits behind the connecting, gives up after its Timeout and
// logs so, as one made while a store lost later connects again; and the open's failure is
// logged once, when the server lets go.
TEST(RecordStore, OpenDoesNotWaitForAServerThatNeverAnswers) {
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
    REQUIRE_POSTGRESQL(false, "Qt's PostgreSQL driver is not installed");
  }
  TempDir dir;
  TLogFile log(dir / "open.LOG");
  SilentServer server;
  TDoorlockRecordManager store(log);
  RecordStoreSettings settings = PostgreSqlAt(server.Port());
  settings.Timeout = 1;
  store.Open(settings);
  ASSERT_TRUE(WaitUntil([&] { return server.Connections() == 1; }));
  RecordStoreStatus status = store.Status();
  EXPECT_FALSE(status.Known) << status.Error;
  EXPECT_EQ(status.Where, RecordStoreWhere(settings)) << "the window names the store meanwhile";

  const StoreResult<TDateTime> lookUp = store.LookUpLastCheckInTime(NoClient(), "101");
  EXPECT_EQ(lookUp.Value, std::nullopt);
  EXPECT_EQ(lookUp.Error, Gbk("记录库在 1 秒内没有回答（[RecordStore] Timeout）"));
  EXPECT_EQ(LogEntries(log.FileName()),
            std::vector<std::string>{StoreTimedOut("GetLastCheckInTime", 1)});
  EXPECT_FALSE(store.Status().Known);

  server.Release();
  WaitForOpen(store);
  const auto entries = LogEntries(log.FileName());
  ASSERT_EQ(entries.size(), 2u) << "the look-up given up never runs";
  const std::string failed = Gbk("无法连接记录库 PostgreSQL 127.0.0.1:") +
                             std::to_string(server.Port()) + Gbk(" 数据库 vireo：");
  EXPECT_EQ(entries[1].rfind(failed, 0), 0u) << entries[1];
  status = store.Status();
  EXPECT_TRUE(status.Known);
  EXPECT_FALSE(status.Ok);
  EXPECT_EQ(status.Error, entries[1]);
  EXPECT_EQ(server.Connections(), 1);
}

TEST(RecordStore, UnopenedStoreLogsEveryCall) {
  TempDir dir;
  TLogFile log(dir / "store.LOG");
  TDoorlockRecordManager store(log);
  EXPECT_EQ(store.LookUpLastCheckInTime(NoClient(), "101").Value, std::nullopt)
      << "a failure, not a room without a time";
  store.SetLastCheckInTime(NoClient(), "101", At(2008, 5, 1, 11, 50, 0, 0), RoomTimeStep::NewCard);
  store.AddIssueCardRecord(NoClient(), IssueCardRecord{});
  EXPECT_EQ(LogEntries(log.FileName()),
            (std::vector<std::string>{Gbk("记录库尚未打开"), Gbk("记录库尚未打开"),
                                      Gbk("记录库尚未打开")}));
}

// A Driver that names neither engine is never spoken to as one of them: refused at Open with
// one entry that says what to set, kept as the status panel's reason, and refused again by
// every operation (for the issues and the records dialog alike) rather than tried.
TEST(RecordStore, DriverOfNoEngineIsRefused) {
  for (const char* driver : {"QNOSUCHDRIVER", "QMYSQL", "qpsql", ""}) {
    SCOPED_TRACE(driver);
    TempDir dir;
    TLogFile log(dir / "store.LOG");
    TDoorlockRecordManager store(log);
    RecordStoreSettings settings;
    settings.Driver = driver;
    store.Open(settings);
    WaitForOpen(store);
    const std::string refusal =
        Gbk("[RecordStore] Driver 的值“") + driver +
        Gbk("”无效，应为 QSQLITE（SQLite）或 QPSQL（PostgreSQL）；记录库不可"
            "用，发卡记录不会保存。请改正 Option.ini 后重启本程序");
    EXPECT_EQ(LogEntries(log.FileName()), std::vector<std::string>{refusal});
    const RecordStoreStatus status = store.Status();
    EXPECT_TRUE(status.Known);
    EXPECT_FALSE(status.Ok);
    EXPECT_EQ(status.Error, refusal);
    // The settings are read at start: the advice says to restart, never that the store comes
    // back by itself.
    EXPECT_NE(status.Advice.find(Gbk("然后重启本程序")), std::string::npos) << status.Advice;
    EXPECT_EQ(status.Advice.find(Gbk("不用重启")), std::string::npos) << status.Advice;

    EXPECT_EQ(store.LookUpLastCheckInTime(NoClient(), "101").Error, refusal);
    EXPECT_EQ(store.QueryIssueCardRecords({}, std::nullopt, 10).Error, refusal);
    EXPECT_EQ(store.CountIssueCardRecords({}).Error, refusal);
    EXPECT_EQ(LogEntries(log.FileName()).size(), 4u) << "the open and each call";
  }
}

TEST(RecordStoreSettings, WhereNamesEachHostWithItsPort) {
  static const struct {
    const char* host;
    int port;
    const char* ports;
    const char* where;
  } cases[] = {
      {"db1", 5432, "", "PostgreSQL db1:5432"},
      {"db1", 0, "", "PostgreSQL db1"},
      {"db1,db2", 5432, "", "PostgreSQL db1:5432,db2:5432"},
      {"db1,db2", 0, "5432,5433", "PostgreSQL db1:5432,db2:5433"},
      {"db1,db2,db3", 0, "5432,5433", "PostgreSQL db1,db2,db3:5432,5433"},
  };
  for (const auto& c : cases) {
    RecordStoreSettings settings;
    settings.Driver = "QPSQL";
    settings.Host = c.host;
    settings.Port = c.port;
    settings.PortList = c.ports;
    settings.Database = "hotel";
    EXPECT_EQ(RecordStoreWhere(settings), c.where + Gbk(" 数据库 ") + "hotel") << c.host;
  }
}

TEST(RecordStoreSettings, ReadsTheSectionWithDefaults) {
  static const struct {
    const char* ini;
    RecordStoreSettings expected;
  } cases[] = {
      {"", {}},
      {"[SysOption]\r\nDriver=QPSQL\r\n", {}},
      {"[recordstore]\r\ndriver=QPSQL\r\nHost=db.hotel.lan\r\nPort=6543\r\nDatabase=frontdesk\r\n"
       "User=desk1\r\nService=hotel\r\n",
       {"QPSQL", {}, "db.hotel.lan", 6543, "frontdesk", "desk1", "hotel"}},
      {"[RecordStore]\r\nDriver=QPSQL\r\nPort=x\r\n", {"QPSQL", {}, "", 5432, "", "", ""}},
      {"[RecordStore]\r\nDriver=QPSQL\r\nService=hotel\r\n", {"QPSQL", {}, "", 0, "", "", "hotel"}},
      {"[RecordStore]\r\nTimeout=3\r\n", {"QSQLITE", {}, "", 5432, "", "", "", 3}},
      {"[RecordStore]\r\nTimeout=0x0\r\n", {"QSQLITE", {}, "", 5432, "", "", "", 0}},
      {"[RecordStore]\r\nTimeout=\r\n", {}},
      {"[RecordStore]\r\nDriver=QPSQL\r\nSslMode=verify-full\r\nSslRootCert=C:\\certs\\root."
       "crt\r\n",
       {"QPSQL", {}, "", 5432, "", "", "", 10, "verify-full", "C:\\certs\\root.crt"}},
      {"[RecordStore]\r\nDriver=QPSQL\r\nHost=db1,db2\r\nPort=5432, 5433\r\n",
       {"QPSQL", {}, "db1,db2", 0, "", "", "", 10, "", "", "5432,5433"}},
      {"[RecordStore]\r\nDriver=QPSQL\r\nHost=db1,db2\r\nPort=6543\r\n",
       {"QPSQL", {}, "db1,db2", 6543, "", "", "", 10, "", "", ""}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (*c.ini != '\0') test::WriteFileBytes(dir / "Option.ini", c.ini);
    const RecordStoreSettings s = RecordStoreSettings::Load(dir / "Option.ini", dir.Path());
    EXPECT_EQ(s.Driver, c.expected.Driver) << c.ini;
    EXPECT_EQ(s.DatabaseFile, dir / "Client.db") << c.ini;
    EXPECT_EQ(s.Host, c.expected.Host) << c.ini;
    EXPECT_EQ(s.Port, c.expected.Port) << c.ini;
    EXPECT_EQ(s.Database, c.expected.Database) << c.ini;
    EXPECT_EQ(s.User, c.expected.User) << c.ini;
    EXPECT_EQ(s.Service, c.expected.Service) << c.ini;
    EXPECT_EQ(s.Timeout, c.expected.Timeout) << c.ini;
    EXPECT_EQ(s.SslMode, c.expected.SslMode) << c.ini;
    EXPECT_EQ(s.SslRootCert, c.expected.SslRootCert) << c.ini;
    EXPECT_EQ(s.PortList, c.expected.PortList) << c.ini;
  }
}

}  // namespace
}  // namespace vireo::test::recordstore
