#include "BlackBoxSupport.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/ip/tcp.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "LogEntries.h"
#include "TcpClient.h"
#include "text/Text.h"

extern char** environ;

namespace vireo::test {

namespace fs = std::filesystem;

bool PortFree(std::uint16_t port) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  std::error_code error;
  acceptor.open(asio::ip::tcp::v4(), error);
  acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
  acceptor.bind(asio::ip::tcp::endpoint(asio::ip::tcp::v4(), port), error);
  return !error;
}

std::uint16_t FreePort() {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> ports(20000, 32000);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto port = static_cast<std::uint16_t>(ports(random));
    if (PortFree(port)) return port;
  }
  throw std::runtime_error("no free port found");
}

Installation::Installation(const TempDir& root, const std::string& name)
    : folder_(root / name), work_(root / (name + "-work")) {
  fs::copy(VIREO_BLACKBOX_DIST, folder_, fs::copy_options::recursive);
  fs::create_directories(work_);
}

void Installation::WriteFile(std::string_view name, std::string_view bytes) const {
  WriteFileBytes(folder_ / name, bytes);
}

void Installation::WriteWorkFile(std::string_view name, std::string_view bytes) const {
  WriteFileBytes(work_ / name, bytes);
}

std::string Installation::Log() const {
  std::string text;
  for (const auto& entry : fs::directory_iterator(folder_))
    if (entry.path().extension() == ".LOG") text += Utf8FromGbk(ReadFileBytes(entry.path()));
  return text;
}

std::vector<std::string> Installation::LogEntryTexts() const {
  std::vector<std::string> texts;
  for (const auto& entry : fs::directory_iterator(folder_))
    if (entry.path().extension() == ".LOG")
      for (const std::string& text : LogEntries(entry.path())) texts.push_back(Utf8FromGbk(text));
  return texts;
}

Program::Program(const Installation& installation, const char* name,
                 const std::vector<std::string>& arguments)
    : reportPrefix_(installation.Work() / "tsan-report") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, installation.Work().c_str());
  // A report of ThreadSanitizer goes to <prefix>.<pid of the program> instead of the test's output,
  // where nothing would notice it: the program goes on after a report, and its exit status is lost
  // when the test kills it. The options given to the test come first; log_path, last, wins.
  const char* tsanOptions = std::getenv("TSAN_OPTIONS");
  std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen",
                                          std::string("TSAN_OPTIONS=") +
                                              (tsanOptions != nullptr ? tsanOptions : "") +
                                              " log_path=" + reportPrefix_.string()};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view text(*variable);
    if (text.rfind("QT_QPA_PLATFORM=", 0) != 0 && text.rfind("TSAN_OPTIONS=", 0) != 0)
      environment.emplace_back(text);
  }
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string exe = (installation.Folder() / name).string();
  std::vector<std::string> words = {exe};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int error = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::system_error(error, std::generic_category(), "posix_spawn");
}

Program::~Program() {
  if (Running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  FailOnSanitizerReports();
}

void Program::FailOnSanitizerReports() const {
  const fs::path report = reportPrefix_.string() + "." + std::to_string(pid_);
  if (fs::exists(report))
    ADD_FAILURE() << "ThreadSanitizer in the program:\n" << ReadFileBytes(report);
}

bool Program::Running() {
  if (ended_) return false;
  if (waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
  return !ended_;
}

bool Program::Catches(int signal) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0)
      return ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1U) != 0;
  }
  return false;
}

bool Program::Waiting() const {
  std::ifstream wchan("/proc/" + std::to_string(pid_) + "/wchan");
  std::string where;
  std::getline(wchan, where);
  return where.find("poll") != std::string::npos;
}

int Program::End(int signal) {
  if (!Running()) return status_;
  kill(pid_, signal);
  const auto deadline = std::chrono::steady_clock::now() + kEndLimit;
  while (Running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kPoll);
  return ended_ ? status_ : -1;
}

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

Finished RunToEnd(const fs::path& exe, const std::vector<std::string>& arguments) {
  // Each argument in single quotes: the tests' arguments hold none of their own. A program that
  // does not end by itself (one that took an option for a start) is ended, with status 124.
  std::string command = "QT_QPA_PLATFORM=offscreen timeout 60 " + exe.string();
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  command += " 2>&1";
  Finished finished;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::system_error(errno, std::generic_category(), "popen");
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    finished.output.append(buffer, got);
  const int status = pclose(pipe);
  finished.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return finished;
}

testing::AssertionResult EndedNormally(int status) {
  if (status == -1) return testing::AssertionFailure() << "it did not end in time";
  if (WIFSIGNALED(status))
    return testing::AssertionFailure() << "ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) != 0)
    return testing::AssertionFailure() << "exit status " << WEXITSTATUS(status);
  return testing::AssertionSuccess();
}

}  // namespace vireo::test
