// The installed police program in a process of its own, copied into a fresh folder for every
// test, driven over loopback TCP with the simulated ID-card reader, and ended from outside.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "TcpClient.h"
#include "TempDir.h"
#include "text/Text.h"

extern char** environ;

namespace vireo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStartLimit = 60s;
constexpr auto kEndLimit = 30s;
constexpr auto kPoll = 20ms;
constexpr std::uint16_t kDefaultPort = 8885;

const std::string kRequest = std::string("<PoliceRequest/>") + '\0';

bool PortFree(std::uint16_t port) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  std::error_code error;
  acceptor.open(asio::ip::tcp::v4(), error);
  acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
  acceptor.bind(asio::ip::tcp::endpoint(asio::ip::tcp::v4(), port), error);
  return !error;
}

// A port that nobody listens on right now. Taken below the range the system hands out for
// outgoing connections and port 0, so that no other test's socket takes it before the program
// binds it.
std::uint16_t FreePort() {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> ports(20000, 32000);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto port = static_cast<std::uint16_t>(ports(random));
    if (PortFree(port)) return port;
  }
  throw std::runtime_error("no free port found");
}

// One installed copy of the program: its folder (the executable, its settings and its log) and
// the working folder it runs in (the reader's files).
class Installation {
 public:
  explicit Installation(const TempDir& root, const std::string& name)
      : folder_(root / name), work_(root / (name + "-work")) {
    fs::copy(VIREO_BLACKBOX_DIST, folder_, fs::copy_options::recursive);
    fs::create_directories(work_);
  }

  void WriteOptions(std::uint16_t port) const {
    WriteFileBytes(folder_ / "Option.ini", "[SysOption]\r\nPolicePortNo=" + std::to_string(port) + "\r\n");
  }
  // The simulated reader's card; values are UTF-8.
  void PutCard(const std::string& name) const {
    WriteFileBytes(work_ / "IdCardSim.ini", "[card]\nname=" + name + "\n");
  }

  const fs::path& Folder() const { return folder_; }
  const fs::path& Work() const { return work_; }

  // Every daily log in the folder, as UTF-8.
  std::string Log() const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(folder_))
      if (entry.path().extension() == ".LOG") text += Utf8FromGbk(ReadFileBytes(entry.path()));
    return text;
  }

 private:
  fs::path folder_;
  fs::path work_;
};

class Program {
 public:
  explicit Program(const Installation& installation) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, installation.Work().c_str());
    std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen"};
    for (char** variable = environ; *variable != nullptr; ++variable)
      if (std::string(*variable).rfind("QT_QPA_PLATFORM=", 0) != 0) environment.emplace_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string exe = (installation.Folder() / "IdReaderPolice").string();
    char* argv[] = {exe.data(), nullptr};
    const int error = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::system_error(error, std::generic_category(), "posix_spawn");
  }

  ~Program() {
    if (Running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Running() {
    if (ended_) return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return !ended_;
  }

  // Whether the program handles `signal` itself by now (its window is being made or shown).
  bool Catches(int signal) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigCgt:", 0) == 0)
        return ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1U) != 0;
    }
    return false;
  }

  // Whether the main thread waits in an event loop right now.
  bool Waiting() const {
    std::ifstream wchan("/proc/" + std::to_string(pid_) + "/wchan");
    std::string where;
    std::getline(wchan, where);
    return where.find("poll") != std::string::npos;
  }

  // Sends `signal` and waits for the end; the status as waitpid gives it, -1 when it did not
  // end in time (it is then killed).
  int End(int signal) {
    if (!Running()) return status_;
    kill(pid_, signal);
    const auto deadline = std::chrono::steady_clock::now() + kEndLimit;
    while (Running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kPoll);
    return ended_ ? status_ : -1;
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

// Waits until `done` holds, the program has ended, or the start limit has passed.
bool WaitFor(Program& program, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline && program.Running()) {
    if (done()) return true;
    std::this_thread::sleep_for(kPoll);
  }
  return false;
}

bool Answers(std::uint16_t port) {
  try {
    TcpClient client(port);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Exit status 0; otherwise says how it ended.
testing::AssertionResult EndedNormally(int status) {
  if (status == -1) return testing::AssertionFailure() << "it did not end in time";
  if (WIFSIGNALED(status)) return testing::AssertionFailure() << "ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) != 0) return testing::AssertionFailure() << "exit status " << WEXITSTATUS(status);
  return testing::AssertionSuccess();
}

std::string ReplyFor(const std::string& name) {
  return "<PoliceResponse><Guest><RoomNo></RoomNo><EnterTime></EnterTime>"
         "<IdCardTypeID>11</IdCardTypeID><IdCardNo>11010119900307877X</IdCardNo>"
         "<Name>" + name + "</Name><Nationality>汉</Nationality><GenderID>0</GenderID>"
         "<SalutationID>1</SalutationID><CountryCode></CountryCode><ProvinceCode></ProvinceCode>"
         "<Address>北京市东城区南池子大街11号</Address><Birthday>1990-03-07</Birthday>"
         "</Guest></PoliceResponse>" + '\0';
}

class BlackBoxTest : public ::testing::Test {
 protected:
  TempDir root_;
};

TEST_F(BlackBoxTest, AnswersPoliceRequestsAndEndsCleanlyOnSigterm) {
  const Installation installation(root_, "app");
  const std::uint16_t port = FreePort();
  installation.WriteOptions(port);
  installation.PutCard("王小红");
  Program program(installation);
  ASSERT_TRUE(WaitFor(program, [&] { return Answers(port); }));

  EXPECT_EQ(Exchange(port, kRequest), ReplyFor("王小红"));
  EXPECT_EQ(Exchange(port, std::string("anything at all") + '\0'), ReplyFor("王小红"));

  EXPECT_TRUE(EndedNormally(program.End(SIGTERM)));
  EXPECT_FALSE(Answers(port));
  const std::string log = installation.Log();
  EXPECT_NE(log.find("收到消息: "), std::string::npos) << log;
  EXPECT_NE(log.find("返回结果: "), std::string::npos) << log;
  EXPECT_EQ(log.find("失败"), std::string::npos) << log;
}

TEST_F(BlackBoxTest, SecondCopyOnTheSamePortRunsWithoutListenerAndDisturbsNothing) {
  const std::uint16_t port = FreePort();
  const Installation first(root_, "first");
  first.WriteOptions(port);
  first.PutCard("王小红");
  const Installation second(root_, "second");
  second.WriteOptions(port);
  second.PutCard("赵大伟");

  Program one(first);
  ASSERT_TRUE(WaitFor(one, [&] { return Answers(port); }));
  Program two(second);
  // Once it handles the signal itself its window is being made, and the first event loop it
  // then waits in is that of the error box about the port (the window is not shown before).
  int waits = 0;
  ASSERT_TRUE(WaitFor(two, [&] {
    waits = two.Catches(SIGTERM) && two.Waiting() ? waits + 1 : 0;
    return waits >= 3;
  }));

  // The second one reports the taken port and goes on running; every request still reaches the
  // first one.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Exchange(port, kRequest), ReplyFor("王小红"));
  EXPECT_TRUE(two.Running());
  EXPECT_TRUE(one.Running());

  EXPECT_TRUE(EndedNormally(two.End(SIGTERM)));
  EXPECT_EQ(Exchange(port, kRequest), ReplyFor("王小红"));
  EXPECT_TRUE(EndedNormally(one.End(SIGINT)));
  EXPECT_TRUE(second.Log().empty()) << second.Log();
  EXPECT_EQ(first.Log().find("失败"), std::string::npos) << first.Log();
}

TEST_F(BlackBoxTest, WithoutSettingsFileListensOnTheDefaultPortAndWritesNoSettings) {
  if (!PortFree(kDefaultPort)) GTEST_SKIP() << "port " << kDefaultPort << " is in use";
  const Installation installation(root_, "app");
  Program program(installation);
  ASSERT_TRUE(WaitFor(program, [&] { return Answers(kDefaultPort); }));
  EXPECT_EQ(Exchange(kDefaultPort, kRequest), ReplyFor("李晓明"));
  EXPECT_TRUE(EndedNormally(program.End(SIGTERM)));
  EXPECT_FALSE(fs::exists(installation.Folder() / "Option.ini"));
  EXPECT_EQ(installation.Log().find("失败"), std::string::npos) << installation.Log();
}

}  // namespace
}  // namespace vireo::test
