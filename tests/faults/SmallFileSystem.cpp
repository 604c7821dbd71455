#include "SmallFileSystem.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "TempDir.h"
#include "Waiting.h"

namespace vireo::test {
namespace {

enum ChildExit : int { kPassed = 0, kFailed = 1, kNotPermitted = 2 };

std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string SizeOption(std::size_t bytes) { return "size=" + std::to_string(bytes); }

// The failures the running test has recorded from `from` on.
bool FailedSince(int from) {
  const testing::TestResult* result =
      testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int i = from; i < result->total_part_count(); ++i) {
    if (result->GetTestPartResult(i).failed()) return true;
  }
  return false;
}

int RecordedParts() {
  return testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

[[noreturn]] void EndChild(int report, ChildExit code, const std::string& why) {
  if (!why.empty() && write(report, why.data(), why.size()) < 0) code = kFailed;
  std::fflush(stdout);
  _exit(code);
}

[[noreturn]] void RunChild(const std::filesystem::path& dir, std::size_t bytes,
                           const std::function<void(const std::filesystem::path&)>& body,
                           int report) {
  // Private from the root down, so that nothing mounted here is seen outside the child.
  if (unshare(CLONE_NEWNS) != 0)
    EndChild(report, kNotPermitted, Reason("no mount namespace of its own"));
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    EndChild(report, kNotPermitted, Reason("cannot make the mounts private"));
  if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, SizeOption(bytes).c_str()) != 0)
    EndChild(report, kNotPermitted, Reason("cannot mount a tmpfs"));
  const int from = RecordedParts();
  try {
    body(dir);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "threw: " << error.what();
  } catch (...) {
    ADD_FAILURE() << "threw";
  }
  EndChild(report, FailedSince(from) ? kFailed : kPassed, {});
}

}  // namespace

SmallFileSystemRun RunOnSmallFileSystem(
    std::size_t bytes, const std::function<void(const std::filesystem::path&)>& body,
    std::chrono::seconds limit) {
  const TempDir mountPoint;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return {SmallFileSystemRun::Failed, Reason("no pipe")};
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    RunChild(mountPoint.Path(), bytes, body, report[1]);
  }
  close(report[1]);
  if (child < 0) {
    close(report[0]);
    return {SmallFileSystemRun::Failed, Reason("no child process")};
  }

  int status = 0;
  const bool ended = WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, limit);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  std::string why;
  std::vector<char> piece(512);
  for (ssize_t got; (got = read(report[0], piece.data(), piece.size())) > 0;) {
    why.append(piece.data(), static_cast<std::size_t>(got));
  }
  close(report[0]);

  if (!ended) return {SmallFileSystemRun::Failed, "the child did not end in time"};
  if (!WIFEXITED(status)) {
    return {SmallFileSystemRun::Failed,
            "the child ended by signal " + std::to_string(WTERMSIG(status))};
  }
  switch (WEXITSTATUS(status)) {
    case kPassed:
      return {SmallFileSystemRun::Passed, {}};
    case kNotPermitted:
      return {SmallFileSystemRun::NotPermitted, why};
    default:
      return {SmallFileSystemRun::Failed, why.empty() ? "see the failures above" : why};
  }
}

bool MountRequired() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

void RemountSmallFileSystem(const std::filesystem::path& dir, std::size_t bytes, bool readOnly) {
  const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
  if (mount("tmpfs", dir.c_str(), "tmpfs", flags, SizeOption(bytes).c_str()) != 0)
    throw std::runtime_error(Reason("cannot remount"));
}

void FillUp(const std::filesystem::path& file) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error(Reason("cannot create the filler"));
  const std::vector<char> block(65536, 'f');
  for (;;) {
    const ssize_t written = write(fd, block.data(), block.size());
    if (written > 0) continue;
    const int error = errno;
    close(fd);
    if (written < 0 && error == ENOSPC) return;
    errno = error;
    throw std::runtime_error(Reason("cannot fill up the file system"));
  }
}

}  // namespace vireo::test
