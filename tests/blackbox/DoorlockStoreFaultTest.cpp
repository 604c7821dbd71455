// The installed door-lock program while its record store fails: killed in a storm of issues on
// SQLite, its PostgreSQL server stopped and started again under load, and a server that lets
// the program connect and never answers. Every request of a storm carries a register id, room
// and guest of its own, so that each reply a client received maps to the rows it must have left.

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "BlackBoxSupport.h"
#include "DoorlockRequests.h"
#include "RequirePostgreSql.h"
#include "SqliteRows.h"
#include "TcpClient.h"

namespace vireo::test {
namespace {

namespace fs = std::filesystem;

const char kProgram[] = "DoorlockInterface";
constexpr int kClients = 6;
const std::string kIssued = Reply("200", "发卡成功", "1000");

// [SysOption] and [DoorlockOption] for a storm: every issue keeps the room's time and is
// recorded; `recordStore` follows as it stands.
std::string Options(std::uint16_t port, const std::string& recordStore = "") {
  return "[SysOption]\r\nDoorlockPortNo=" + std::to_string(port) +
         "\r\n[DoorlockOption]\r\nUseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n" + recordStore;
}

// One issue of a storm. Every other one is a copy: for a room that is not stored yet, the room
// is added before the encoder is called; a new card stores the room after it.
struct Issue {
  Stay stay;
  std::string roomKey;
  int sentIn = 0;      // the test's phase when the request went out
  int answeredIn = 0;  // and when the exchange ended
  std::string reply;   // everything received before the close
  std::string error;   // what else ended the exchange (no connection, no answer in time)

  bool Acknowledged() const { return reply == kIssued; }
};

Issue StormIssue(int client, int n) {
  Issue issue;
  const std::string id = "c" + std::to_string(client) + "n" + std::to_string(n);
  issue.stay = {.registerId = id, .room = id, .guest = "客" + id, .copy = n % 2 ? "1" : "0"};
  issue.roomKey = "0001" + id;
  return issue;
}

// Clients that issue cards without pause, one connection per request, each client until it is
// stopped or an exchange ends without the whole reply.
class Storm {
 public:
  explicit Storm(std::uint16_t port) {
    for (int c = 0; c < kClients; ++c) clients_.emplace_back([this, port, c] { Client(port, c); });
  }
  ~Storm() { Stop(); }
  Storm(const Storm&) = delete;
  Storm& operator=(const Storm&) = delete;

  // Marks the requests that go out from now on.
  void SetPhase(int phase) { phase_ = phase; }

  // How many requests sent in `phase` got the whole reply.
  std::size_t Acknowledged(int phase) const {
    const std::lock_guard<std::mutex> hold(lock_);
    std::size_t count = 0;
    for (const Issue& issue : issues_) {
      if (issue.sentIn == phase && issue.Acknowledged()) ++count;
    }
    return count;
  }
  // The requests that ended without it.
  std::vector<Issue> Unanswered() const {
    const std::lock_guard<std::mutex> hold(lock_);
    std::vector<Issue> unanswered;
    for (const Issue& issue : issues_) {
      if (!issue.Acknowledged()) unanswered.push_back(issue);
    }
    return unanswered;
  }

  // Ends every client after its exchange under way; then every issue sent.
  std::vector<Issue> Stop() {
    stopping_ = true;
    for (std::thread& client : clients_)
      if (client.joinable()) client.join();
    return issues_;
  }

 private:
  void Client(std::uint16_t port, int client) {
    for (int n = 0; !stopping_; ++n) {
      Issue issue = StormIssue(client, n);
      issue.sentIn = phase_;
      try {
        TcpClient connection(port);
        connection.Send(IssueRequest(issue.stay));
        issue.reply = connection.ReadUntilClose();
      } catch (const std::exception& error) {
        issue.error = error.what();
      }
      issue.answeredIn = phase_;
      const bool acknowledged = issue.Acknowledged();
      {
        const std::lock_guard<std::mutex> hold(lock_);
        issues_.push_back(std::move(issue));
      }
      if (!acknowledged) return;
    }
  }

  std::atomic<int> phase_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex lock_;
  std::vector<Issue> issues_;
  std::vector<std::thread> clients_;  // last: they use everything above
};

std::string Describe(const Issue& issue) {
  std::ostringstream out;
  out << issue.stay.registerId << " (sent in phase " << issue.sentIn << ", ended in phase "
      << issue.answeredIn << "): ";
  if (!issue.error.empty())
    out << issue.error;
  else
    out << '"' << issue.reply << '"';
  return out.str();
}

// What the store kept of each issue: its record by register id, and the stored rooms.
struct Kept {
  std::map<std::string, std::vector<std::string>> records;  // RoomNo, IsCopy, GuestName
  std::set<std::string> rooms;

  // Fails the test unless `issue` left its record and its room.
  void Expect(const Issue& issue) const {
    const auto record = records.find(issue.stay.registerId);
    ASSERT_NE(record, records.end()) << "no record of " << Describe(issue);
    EXPECT_EQ(record->second,
              (std::vector<std::string>{issue.roomKey, issue.stay.copy, issue.stay.guest}))
        << Describe(issue);
    EXPECT_EQ(rooms.count(issue.roomKey), 1u) << "no room of " << Describe(issue);
  }
};

Kept FromRows(const Rows& records, const Rows& rooms) {
  Kept kept;
  for (const auto& row : records) kept.records[row[0]] = {row[1], row[2], row[3]};
  for (const auto& row : rooms) kept.rooms.insert(row[0]);
  return kept;
}

const char kSelectRecords[] =
    "select RegisterId, RoomNo, case when IsCopy then '1' else '0' end, GuestName "
    "from T_IssueCardRecord";
const char kSelectRooms[] = "select RoomNo from T_Room";

TEST(DoorlockStoreFaultTest, KilledInAStormKeepsEveryAcknowledgedIssue) {
  TempDir root;
  const Installation app(root, "app");
  const std::uint16_t port = FreePort();
  app.WriteFile("Option.ini", Options(port));
  app.WriteWorkFile("DoorlockSim.ini", "[Encoder]\nIssueCardNo=1000\n");
  auto program = std::make_unique<Program>(app, kProgram);
  ASSERT_TRUE(WaitFor(*program, [&] { return Answers(port); }));

  std::vector<Issue> issues;
  {
    Storm storm(port);
    ASSERT_TRUE(WaitFor(*program, [&] { return storm.Acknowledged(0) >= 60; }));
    const int status = program->End(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    issues = storm.Stop();  // every client ends at its first request without a whole reply
  }

  const fs::path db = app.Folder() / "Client.db";
  EXPECT_EQ(SqliteRows(db, "PRAGMA integrity_check"), (Rows{{"ok"}}));
  const Kept kept = FromRows(SqliteRows(db, kSelectRecords), SqliteRows(db, kSelectRooms));
  std::size_t acknowledged = 0;
  for (const Issue& issue : issues) {
    if (!issue.Acknowledged()) continue;
    ++acknowledged;
    kept.Expect(issue);
  }
  EXPECT_GE(acknowledged, 60u);

  // Started again on what the kill left, the program serves and keeps its issues.
  program = std::make_unique<Program>(app, kProgram);
  ASSERT_TRUE(WaitFor(*program, [&] { return Answers(port); }));
  Issue after = StormIssue(kClients, 0);
  EXPECT_EQ(Exchange(port, IssueRequest(after.stay)), kIssued);
  FromRows(SqliteRows(db, kSelectRecords), SqliteRows(db, kSelectRooms)).Expect(after);
  EXPECT_TRUE(EndedNormally(program->End(SIGTERM)));
}

// A database server that lets clients connect and never says a word, as a server that hangs
// or a host half gone does; it counts the connections made to it.
class SilentServer {
 public:
  explicit SilentServer(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd_ < 0 || setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 64) != 0) {
      const int error = errno;
      if (fd_ >= 0) close(fd_);
      throw std::system_error(error, std::generic_category(), "silent server");
    }
    thread_ = std::thread([this] { Accept(); });
  }
  ~SilentServer() {
    stopping_ = true;
    thread_.join();
    for (const int client : clients_) close(client);
    close(fd_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int Connections() const { return connections_; }

 private:
  void Accept() {
    while (!stopping_) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 50) != 1) continue;
      const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      clients_.push_back(client);  // held open, never read
      ++connections_;
    }
  }

  const int fd_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::vector<int> clients_;  // the accepting thread's until it has ended
  std::thread thread_;
};

// The program on a throwaway PostgreSQL server of the test's own, with the schema as installed.
class DoorlockPostgreSqlFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto binDir = PgBinDir();
    REQUIRE_POSTGRESQL(binDir, "PostgreSQL is not installed");
    server_.emplace(*binDir);
    server_->Start();
    server_->CreateDatabase("vireo", app_.Folder() / "RecordStorePostgreSql.sql");
  }
  void TearDown() override {
    if (program_) {
      EXPECT_TRUE(EndedNormally(program_->End(SIGTERM)));
    }
  }

  // Starts the program on the server's port and waits until it answers.
  void StartProgram() {
    port_ = FreePort();
    app_.WriteFile("Option.ini",
                   Options(port_, "[RecordStore]\r\nDriver=QPSQL\r\nHost=127.0.0.1\r\nPort=" +
                                      std::to_string(server_->Port()) +
                                      "\r\nDatabase=vireo\r\nUser=" + kPgUser + "\r\n"));
    app_.WriteWorkFile("DoorlockSim.ini", "[Encoder]\nIssueCardNo=1000\n");
    program_.emplace(app_, kProgram);
    ASSERT_TRUE(WaitFor(*program_, [&] { return Answers(port_); }));
  }

  // Waits until `count` requests sent in `phase` have their whole reply; fails as soon as one
  // request has gone without it, and when the program ends or the start limit passes first.
  testing::AssertionResult WaitForStorm(const Storm& storm, int phase, std::size_t count) {
    const bool done = WaitFor(*program_, [&] {
      return storm.Acknowledged(phase) >= count || !storm.Unanswered().empty();
    });
    const std::vector<Issue> unanswered = storm.Unanswered();
    if (!unanswered.empty()) return testing::AssertionFailure() << Describe(unanswered.front());
    if (!done) {
      return testing::AssertionFailure()
             << storm.Acknowledged(phase) << " of " << count << " answered in phase " << phase;
    }
    return testing::AssertionSuccess();
  }

  Rows Select(const std::string& sql) const {
    const std::string text =
        Psql(server_->BinDir(), server_->Port(), "vireo", {"-A", "-t", "-F", "\x1f", "-c", sql});
    Rows rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      rows.emplace_back();
      std::istringstream fields(line);
      for (std::string field; std::getline(fields, field, '\x1f');) rows.back().push_back(field);
    }
    return rows;
  }
  Kept KeptRows() const { return FromRows(Select(kSelectRecords), Select(kSelectRooms)); }

  // Every request answered with the issue: the store's trouble never reaches the front desk.
  // Kept is what was handled whole in phase `up`, while the server ran, and all that was sent in
  // phase `back`, once it was back.
  void ExpectAnsweredAndKept(const std::vector<Issue>& issues, int up, int back) const {
    for (const Issue& issue : issues) EXPECT_TRUE(issue.Acknowledged()) << Describe(issue);
    const Kept kept = KeptRows();
    for (const Issue& issue : issues) {
      if ((issue.sentIn == up && issue.answeredIn == up) || issue.sentIn == back) {
        kept.Expect(issue);
      }
    }
  }

  TempDir root_;
  const Installation app_{root_, "app"};
  std::optional<PgServer> server_;
  std::uint16_t port_ = 0;
  std::optional<Program> program_;
};

TEST_F(DoorlockPostgreSqlFaultTest, ServerStoppedAndStartedUnderLoad) {
  enum Phase { kUp, kStopping, kDown, kStarting, kBack };
  StartProgram();
  std::vector<Issue> issues;
  {
    Storm storm(port_);
    ASSERT_TRUE(WaitForStorm(storm, kUp, 20));
    storm.SetPhase(kStopping);
    server_->Stop();
    storm.SetPhase(kDown);
    ASSERT_TRUE(WaitForStorm(storm, kDown, 20));
    storm.SetPhase(kStarting);
    server_->Start();
    storm.SetPhase(kBack);
    ASSERT_TRUE(WaitForStorm(storm, kBack, 20));
    issues = storm.Stop();
  }
  ExpectAnsweredAndKept(issues, kUp, kBack);
  EXPECT_NE(app_.Log().find("Connection refused"), std::string::npos)
      << "the store logs what it could not keep";
}

TEST_F(DoorlockPostgreSqlFaultTest, ServerThatStopsAnsweringHoldsNoRequestLong) {
  enum Phase { kUp, kSilent, kAttempted, kStarting, kBack };
  StartProgram();
  std::vector<Issue> issues;
  {
    Storm storm(port_);
    ASSERT_TRUE(WaitForStorm(storm, kUp, 10));
    storm.SetPhase(kSilent);
    server_->Stop();
    std::optional<SilentServer> silent(std::in_place, server_->Port());
    // The requests that come while an attempt to connect waits are answered when it gives
    // up, and those after it do not wait for an attempt each.
    ASSERT_TRUE(WaitFor(*program_, [&] { return silent->Connections() >= 1; }));
    storm.SetPhase(kAttempted);
    ASSERT_TRUE(WaitForStorm(storm, kAttempted, 2 * kClients));
    silent.reset();

    storm.SetPhase(kStarting);
    server_->Start();
    // Within a few seconds the store connects again: an issue of the test's own is kept.
    int probes = 0;
    ASSERT_TRUE(WaitFor(*program_, [&] {
      const Issue probe = StormIssue(kClients, probes++);
      EXPECT_EQ(Exchange(port_, IssueRequest(probe.stay)), kIssued);
      return KeptRows().records.count(probe.stay.registerId) == 1;
    }));
    storm.SetPhase(kBack);
    ASSERT_TRUE(WaitForStorm(storm, kBack, 20));
    issues = storm.Stop();
  }
  ExpectAnsweredAndKept(issues, kUp, kBack);
  EXPECT_NE(app_.Log().find("timeout expired"), std::string::npos);
}

}  // namespace
}  // namespace vireo::test
