// The cases of PostgreSQL alone: a lost connection, a failover, a server that stops answering,
// and the connection options that reach libpq.

#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "RecordStoreFixture.h"

namespace vireo::test::recordstore {
namespace {

TEST(RecordStorePostgreSql, ConnectionLostIsMadeAgain) {
  const auto binDir = test::PgBinDir();
  REQUIRE_POSTGRESQL(binDir, "PostgreSQL is not installed");
  test::PgServer server(*binDir);
  server.Start();
  server.CreateDatabase("vireo", kPostgreSqlSchema);
  TempDir dir;
  TLogFile log(dir / "store.LOG");
  TDoorlockRecordManager store(log);
  store.Open(PostgreSqlEngine::ServerSettings(server.Port(), "vireo"));
  const TDateTime time = At(2008, 5, 1, 11, 50, 0, 0);
  store.SetLastCheckInTime(NoClient(), "101", time, RoomTimeStep::NewCard);
  ASSERT_EQ(LogEntries(log.FileName()).size(), 1u);

  server.Stop();
  EXPECT_FALSE(store.LookUpLastCheckInTime(NoClient(), "101").Ok());
  store.SetLastCheckInTime(NoClient(), "102", time, RoomTimeStep::FirstCopy);
  EXPECT_EQ(LogEntries(log.FileName()).size(), 3u) << "each call logs its error";

  server.Start();
  EXPECT_EQ(StoredTime(store, "101"), time);
  store.SetLastCheckInTime(NoClient(), "102", time, RoomTimeStep::FirstCopy);
  auto entries = LogEntries(log.FileName());
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries.back(), Gbk("新建房间") + "102");

  // A restart that no call saw leaves the store holding a connection that is gone; the call
  // made next still lands, whatever its kind.
  const auto restartUnseen = [&] {
    EXPECT_EQ(StoredTime(store, "101"), time);  // the store holds a working connection
    server.Stop();
    server.Start();
  };
  restartUnseen();
  EXPECT_EQ(StoredTime(store, "102"), time);
  restartUnseen();
  store.SetLastCheckInTime(NoClient(), "103", time, RoomTimeStep::NewCard);
  restartUnseen();
  store.SetLastCheckInTime(NoClient(), "104", time, RoomTimeStep::FirstCopy);
  restartUnseen();
  store.AddIssueCardRecord(NoClient(), {"R1", "0", "104", 1, time, time, time, false, "", time});
  entries = LogEntries(log.FileName());
  EXPECT_EQ(std::vector<std::string>(entries.begin() + 4, entries.end()),
            (std::vector<std::string>{Gbk("新建房间") + "103", Gbk("新建房间") + "104"}));
  const test::PgServer& s = server;
  EXPECT_EQ(test::Psql(s.BinDir(), s.Port(), "vireo",
                       {"-A", "-t", "-c", "select count(*) from T_IssueCardRecord"}),
            "1\n");
}

// A primary and its standby listed as one server: the store writes to the primary, and when the
// primary fails and the standby is promoted, the store fails meanwhile and then finds the new
// primary by itself. Replication is
// synchronous, as a hotel that must not lose a card sets it up: every card the store
// acknowledged (its status ok after the call) is then on the new primary, once; a card whose
// call failed is there at most once.
TEST(RecordStorePostgreSql, FollowsAFailoverToThePromotedStandby) {
  const auto binDir = test::PgBinDir();
  REQUIRE_POSTGRESQL(binDir, "PostgreSQL is not installed");
  test::PgServer primary(*binDir);
  primary.Start();
  primary.CreateDatabase("vireo", kPostgreSqlSchema);
  test::PgServer standby(*binDir, primary);
  standby.Start();
  const auto psql = [&](const test::PgServer& server, const std::string& database,
                        const std::string& sql) {
    return test::Psql(*binDir, server.Port(), database, {"-A", "-t", "-c", sql});
  };
  psql(primary, "postgres", "alter system set synchronous_standby_names = '*'");
  psql(primary, "postgres", "select pg_reload_conf()");
  ASSERT_TRUE(test::WaitUntil([&] {
    return psql(primary, "postgres", "select sync_state from pg_stat_replication") == "sync\n";
  }));

  TempDir dir;
  TLogFile log(dir / "store.LOG");
  TDoorlockRecordManager store(log);
  RecordStoreSettings settings = PostgreSqlEngine::ServerSettings(0, "vireo");
  settings.Host = "127.0.0.1,127.0.0.1";
  // The standby first: a server that takes no writes is passed over, not settled on.
  settings.PortList = std::to_string(standby.Port()) + "," + std::to_string(primary.Port());
  store.Open(settings);
  const TDateTime time = At(2008, 5, 1, 11, 50, 0, 0);
  std::vector<std::string> acknowledged;
  std::vector<std::string> failed;
  std::vector<bool> statuses;  // after each call, as the status panel shows it: 正常 or 出错
  const auto issue = [&] {
    const std::string id = "R" + std::to_string(acknowledged.size() + failed.size());
    store.AddIssueCardRecord(NoClient(), {id, "1000", "305", 1, time, time, time, false, "", time});
    const bool ok = store.Status().Ok;
    (ok ? acknowledged : failed).push_back(id);
    if (statuses.empty() || statuses.back() != ok) statuses.push_back(ok);
    return ok;
  };

  for (int i = 0; i < 5; ++i) EXPECT_TRUE(issue());
  primary.Stop();
  EXPECT_FALSE(issue());
  EXPECT_FALSE(issue()) << "the standby takes no writes before its promotion";
  standby.Promote();
  EXPECT_TRUE(test::WaitUntil(issue));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(issue());
  EXPECT_EQ(statuses, (std::vector<bool>{true, false, true}));

  std::map<std::string, int> stored;  // RegisterId -> rows
  std::istringstream rows(
      psql(standby, "vireo", "select RegisterId, count(*) from T_IssueCardRecord group by 1"));
  for (std::string row; std::getline(rows, row);) {
    const std::size_t bar = row.find('|');
    stored[row.substr(0, bar)] = std::stoi(row.substr(bar + 1));
  }
  for (const std::string& id : acknowledged) EXPECT_EQ(stored.erase(id) == 1 ? 1 : 0, 1) << id;
  for (const std::string& id : failed) stored.erase(id);
  EXPECT_TRUE(stored.empty()) << "rows of no call, or one of a card twice";
}

// A process held stopped (SIGSTOP) until the object goes or Resume is called: a server that
// takes a statement and never answers, on a host that is up.
class Suspended {
 public:
  explicit Suspended(pid_t pid) : pid_(pid) { EXPECT_EQ(kill(pid_, SIGSTOP), 0); }
  ~Suspended() { Resume(); }
  Suspended(const Suspended&) = delete;
  Suspended& operator=(const Suspended&) = delete;
  void Resume() {
    if (pid_ != 0) {
      EXPECT_EQ(kill(std::exchange(pid_, 0), SIGCONT), 0);
    }
  }

 private:
  pid_t pid_;
};

// The PostgreSQL backend of the one store connected to `engine`'s database.
pid_t StoreBackend(const PostgreSqlEngine& engine) {
  const Rows rows = engine.Select(QStringLiteral(
      "select pid from pg_stat_activity where datname = current_database() and pid <> "
      "pg_backend_pid()"));
  return rows.size() == 1 ? std::stoi(rows[0][0]) : 0;
}

// The server stops answering in the middle of a statement: its caller gives up after the
// Timeout, and so does a caller queued behind it; once the server answers again the store goes
// on, and the operation given up before it began has never run.
TEST_F(RecordStoreOnPostgreSql, CallersGiveUpOnAServerThatStopsAnswering) {
  const PostgreSqlEngine& engine = *engine_;
  {
    TDoorlockRecordManager store(log_);
    RecordStoreSettings settings = engine.Settings();
    settings.Timeout = 2;
    store.Open(settings);
    const TDateTime time = At(2008, 5, 1, 11, 50, 0, 0);
    store.SetLastCheckInTime(NoClient(), "101", time, RoomTimeStep::NewCard);
    const pid_t backend = StoreBackend(engine);
    ASSERT_NE(backend, 0);
    const auto lastChange = [&] {
      return engine.Select(
          QStringLiteral("select state, state_change from pg_stat_activity where pid = %1")
              .arg(backend));
    };
    const Rows before = lastChange();

    // Before the server stops: should a call never return, the server goes on before the test
    // waits for that call's end.
    std::future<StoreResult<TDateTime>> first;
    std::future<void> second;
    Suspended hung(backend);
    // Watched by a generous limit, so that a caller that never returns fails the test.
    first = std::async(std::launch::async,
                       [&] { return store.LookUpLastCheckInTime(NoClient(), "101"); });
    ASSERT_EQ(first.wait_for(test::kWaitLimit), std::future_status::ready);
    EXPECT_FALSE(first.get().Ok()) << "as after a failed look-up";
    // The store's thread is still inside that statement: the next call waits behind it.
    second = std::async(std::launch::async, [&] {
      store.SetLastCheckInTime(NoClient(), "102", time, RoomTimeStep::NewCard);
    });
    ASSERT_EQ(second.wait_for(test::kWaitLimit), std::future_status::ready);
    EXPECT_EQ(
        LogEntries(log_.FileName()),
        (std::vector<std::string>{Gbk("新建房间") + "101", StoreTimedOut("GetLastCheckInTime", 2),
                                  StoreTimedOut("SetLastCheckInTime", 2)}));

    hung.Resume();
    // The look-up given up ends once the server answers it.
    ASSERT_TRUE(test::WaitUntil([&] {
      const Rows now = lastChange();
      return now.size() == 1 && now != before && now[0][0] == "idle";
    }));
    store.SetLastCheckInTime(NoClient(), "103", time, RoomTimeStep::NewCard);
    EXPECT_EQ(StoredTime(store, "103"), time);
    EXPECT_EQ(StoredTime(store, "101"), time);
  }
  EXPECT_EQ(engine.Select("select RoomNo from T_Room order by RoomNo"), (Rows{{"101"}, {"103"}}))
      << "the call given up before it began never ran";
  const auto entries = LogEntries(log_.FileName());
  EXPECT_EQ(std::vector<std::string>(entries.begin() + 3, entries.end()),
            std::vector<std::string>{Gbk("新建房间") + "103"});
}

// An open connection notices within a minute that its server's host has gone, instead of
// waiting for TCP to give up: libpq got the keepalive and user-timeout options of the store.
TEST_F(RecordStoreOnPostgreSql, ConnectionWatchesForAVanishedHost) {
  TDoorlockRecordManager store(log_);
  store.Open(engine_->Settings());
  EXPECT_EQ(StoredTime(store, "101"), 0);

  // This process's sockets connected to the server: the store's, as the test's own are closed.
  std::vector<int> sockets;
  DIR* fds = opendir("/proc/self/fd");
  ASSERT_NE(fds, nullptr);
  while (const dirent* entry = readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (fd == dirfd(fds) || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
        peer.sin_family != AF_INET || ntohs(peer.sin_port) != *SharedServer().port)
      continue;
    sockets.push_back(fd);
  }
  closedir(fds);
  ASSERT_EQ(sockets.size(), 1u);
  const auto option = [&](int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    EXPECT_EQ(getsockopt(sockets[0], level, name, &value, &size), 0);
    return value;
  };
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_LE(option(IPPROTO_TCP, TCP_KEEPIDLE) +
                option(IPPROTO_TCP, TCP_KEEPINTVL) * option(IPPROTO_TCP, TCP_KEEPCNT),
            60);
  EXPECT_GT(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 0);
  EXPECT_LE(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 60'000);
}

// SslMode reaches libpq: the test server speaks no SSL, so a mode that requires it fails with
// libpq's own words, while one that does not, or none, connects.
TEST_F(RecordStoreOnPostgreSql, SslModeReachesLibpq) {
  static const struct {
    const char* mode;
    const char* logged;  // part of the first log entry; none: connected
  } cases[] = {
      {"", nullptr},
      {"disable", nullptr},
      {"prefer", nullptr},
      {"require", "server does not support SSL, but SSL was required"},
      {"verify-full", "server does not support SSL, but SSL was required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TLogFile log(dir_ / (std::string("ssl-") + c.mode + ".LOG"));
    {
      TDoorlockRecordManager store(log);
      RecordStoreSettings settings = engine_->Settings();
      settings.SslMode = c.mode;
      store.Open(settings);
      store.LookUpLastCheckInTime(NoClient(), "101");
    }
    const auto entries = LogEntries(log.FileName());
    if (c.logged == nullptr) {
      EXPECT_TRUE(entries.empty()) << entries.front();
    } else {
      ASSERT_FALSE(entries.empty());
      EXPECT_NE(entries[0].find(c.logged), std::string::npos) << entries[0];
    }
  }
}

// Several hosts with a port each reach libpq as one server that it tries in turn; a port list
// that is not one is refused before any connection, so that it cannot add options of its own.
TEST_F(RecordStoreOnPostgreSql, HostsAndPortListsReachLibpq) {
  const std::string port = std::to_string(engine_->Settings().Port);
  const struct {
    std::string hosts, ports;
    const char* logged;  // part of the first log entry; none: connected
  } cases[] = {
      {"127.0.0.1,127.0.0.1", "1," + port, nullptr},
      {"127.0.0.1,127.0.0.1", port + ",1", nullptr},
      {"127.0.0.1,127.0.0.1", "1,2", "Connection refused"},
      {"127.0.0.1", port + " sslmode=require", "[RecordStore] Port"},
      {"127.0.0.1,127.0.0.1", ",1", "[RecordStore] Port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ports);
    TLogFile log(dir_ / "hosts.LOG");
    {
      TDoorlockRecordManager store(log);
      RecordStoreSettings settings = engine_->Settings();
      settings.Host = c.hosts;
      settings.Port = 0;
      settings.PortList = c.ports;
      store.Open(settings);
      store.LookUpLastCheckInTime(NoClient(), "101");
      EXPECT_EQ(store.Status().Ok, c.logged == nullptr);
    }
    const auto entries = LogEntries(log.FileName());
    std::filesystem::remove(log.FileName());
    if (c.logged == nullptr) {
      EXPECT_TRUE(entries.empty()) << entries.front();
    } else {
      ASSERT_FALSE(entries.empty());
      EXPECT_NE(entries[0].find(c.logged), std::string::npos) << entries[0];
    }
  }
}

}  // namespace
}  // namespace vireo::test::recordstore
