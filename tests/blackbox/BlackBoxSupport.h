#pragma once

// The installed programs driven from outside: each test copies the installed folder, starts a
// program from it in a process of its own with a working folder of its own (where the simulated
// devices keep their settings and traces), talks to it over loopback TCP and ends it by signal.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "TempDir.h"

namespace vireo::test {

using namespace std::chrono_literals;

inline constexpr auto kStartLimit = 60s;
inline constexpr auto kEndLimit = 30s;
inline constexpr auto kPoll = 20ms;

bool PortFree(std::uint16_t port);
// A port that nobody listens on right now, below the range the system hands out for outgoing
// connections, so that no other test's socket takes it before the program binds it.
std::uint16_t FreePort();

// One installed copy: its folder (the executables, settings, log, database) and the working
// folder its program runs in.
class Installation {
 public:
  Installation(const TempDir& root, const std::string& name);

  void WriteFile(std::string_view name, std::string_view bytes) const;
  void WriteWorkFile(std::string_view name, std::string_view bytes) const;

  const std::filesystem::path& Folder() const { return folder_; }
  const std::filesystem::path& Work() const { return work_; }

  // Every daily log in the folder, as UTF-8.
  std::string Log() const;
  // The entries of every daily log in the folder, as UTF-8, each without its time stamp.
  std::vector<std::string> LogEntryTexts() const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path work_;
};

class Program {
 public:
  // Starts `name` from the installation's folder, in its working folder, offscreen, with
  // `arguments` on its command line. In a ThreadSanitizer build the program writes its reports
  // into the working folder; each one found once the program has ended fails the running test
  // with the report's text.
  Program(const Installation& installation, const char* name,
          const std::vector<std::string>& arguments = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Running();
  pid_t Pid() const { return pid_; }
  // Whether the program handles `signal` itself by now (its window is being made or shown).
  bool Catches(int signal) const;
  // Whether the main thread waits in an event loop right now.
  bool Waiting() const;
  // Sends `signal` and waits for the end; the status as waitpid gives it, -1 when it did not
  // end in time (it is then killed).
  int End(int signal);

 private:
  void FailOnSanitizerReports() const;

  std::filesystem::path reportPrefix_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

// Waits until `done` holds, the program has ended, or the start limit has passed.
bool WaitFor(Program& program, const std::function<bool()>& done);
bool Answers(std::uint16_t port);
// Runs the program `exe` with `arguments` to its end, offscreen, for at most a minute; its exit
// status (124 when it had to be ended, -1 when it did not end normally) and what it wrote to
// stdout and stderr together.
struct Finished {
  int status = -1;
  std::string output;
};
Finished RunToEnd(const std::filesystem::path& exe, const std::vector<std::string>& arguments);

// Exit status 0; otherwise says how it ended.
testing::AssertionResult EndedNormally(int status);

}  // namespace vireo::test
