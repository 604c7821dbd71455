#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

#include "platform/Platform.h"

namespace vireo {
namespace {

class PosixLibrary final : public SharedLibrary {
 public:
  explicit PosixLibrary(void* handle) : handle_(handle) {}
  ~PosixLibrary() override { dlclose(handle_); }
  PosixLibrary(const PosixLibrary&) = delete;
  PosixLibrary& operator=(const PosixLibrary&) = delete;

  void* Symbol(const char* name) const override { return dlsym(handle_, name); }

 private:
  void* const handle_;
};

// Closes the descriptor when it goes out of scope, unless it was closed by hand.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Fd() const { return fd_; }
  // The result of close: a write that the file system delays may fail only here.
  bool Close() { return close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Files the program makes hold guests' data or the password's hash: never readable by others,
// whatever the umask of the process.
constexpr mode_t kNewFileMode = 0640;

// A new file beside `path` that no one else has, or -1.
int CreateTemporary(const std::filesystem::path& path, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = path.string() + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The new file takes the old one's mode, and its owner where the process may give it away (the
// owner first: changing it clears the set-id bits).
bool TakeOverPermissions(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) return false;
  return fchmod(fd, old.st_mode & 07777) == 0;
}

std::string OctalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// What makes the file or folder `path` with the status `status` replaceable by someone else;
// empty when nothing does.
std::string ReplaceableReason(const struct stat& status, const std::filesystem::path& path,
                              const char* what) {
  const std::string name = std::string(what) + " " + path.string();
  const std::string mode = "（权限 " + OctalMode(status.st_mode) + "）";
  if ((status.st_mode & S_IWOTH) != 0) {
    return "其他用户可以改写" + name + mode + "，请执行 chmod o-w " + path.string();
  }
  if ((status.st_mode & S_IWGRP) != 0 && status.st_gid != getegid()) {
    return "用户组 " + std::to_string(status.st_gid) + " 的成员可以改写" + name + mode +
           "，请执行 chmod g-w " + path.string();
  }
  if (status.st_uid != geteuid() && status.st_uid != 0) {
    return name + " 属于用户 " + std::to_string(status.st_uid) +
           "，该用户可以改写它；请执行 chown root " + path.string() +
           "，或把它交给运行本程序的用户";
  }
  return {};
}

std::string CannotCheck(const std::filesystem::path& path, int error) {
  return "无法检查 " + path.string() + "：" + std::system_category().message(error);
}

}  // namespace

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::string ReplaceableLibraryReason(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path current = std::filesystem::absolute(path, error);
  if (error) return CannotCheck(path, error.value());
  // As many links as the system itself follows in one name.
  for (int links = 0; links <= 40; ++links) {
    struct stat status {};
    if (lstat(current.c_str(), &status) != 0) {
      return errno == ENOENT || errno == ENOTDIR ? std::string() : CannotCheck(current, errno);
    }
    const std::filesystem::path folder = current.parent_path();
    struct stat folderStatus {};
    if (stat(folder.c_str(), &folderStatus) != 0) return CannotCheck(folder, errno);
    std::string reason = ReplaceableReason(folderStatus, folder, "文件夹");
    if (!reason.empty()) return reason;
    if (!S_ISLNK(status.st_mode)) return ReplaceableReason(status, current, "文件");
    const std::filesystem::path target = std::filesystem::read_symlink(current, error);
    if (error) return CannotCheck(current, error.value());
    current = (folder / target).lexically_normal();
  }
  return "无法检查 " + path.string() + "：符号链接过多";
}

std::filesystem::path ExecutableDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

bool FolderWritable(const std::filesystem::path& dir) {
  return access(dir.c_str(), R_OK | W_OK | X_OK) == 0;
}

std::tm LocalTime(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  return local;
}

void RestrictNewFiles() {
  const mode_t old = umask(0);
  umask(old | 027);
}

std::optional<std::uint32_t> ReadableByOthers(const std::filesystem::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if ((info.st_mode & S_IROTH) == 0) return std::nullopt;
  return static_cast<std::uint32_t>(info.st_mode & 07777);
}

ReadResult ReadFileNoFollow(const std::filesystem::path& path, std::string& content) {
  // O_NONBLOCK: a FIFO in the file's place must not hold the program up at the open.
  Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  if (fd.Fd() < 0) {
    if (errno == ENOENT) return ReadResult::kMissing;
    return errno == ELOOP ? ReadResult::kLink : ReadResult::kFailed;
  }
  struct stat info {};
  if (fstat(fd.Fd(), &info) != 0 || !S_ISREG(info.st_mode)) return ReadResult::kFailed;
  content.clear();
  char buffer[8192];
  for (;;) {
    const ssize_t got = read(fd.Fd(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadResult::kFailed;
    if (got == 0) return ReadResult::kRead;
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

std::uint64_t RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur;
}

std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::filesystem::path& path,
                                                 std::string& error) {
  // RTLD_LOCAL: two vendors' libraries may export the same names without clashing.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();  // NOLINT(concurrency-mt-unsafe): per thread in glibc
    error = reason != nullptr ? reason : "unknown error";
    return nullptr;
  }
  error.clear();
  return std::make_unique<PosixLibrary>(handle);
}

bool ReplaceFileContent(const std::filesystem::path& path, std::string_view bytes) {
  struct stat old {};
  // lstat: a link's own mode is no file's mode; the probe below refuses the link.
  const bool exists = lstat(path.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists) {
    // The folder decides whether a file may be replaced, but a read-only file must stay as it is.
    const int probe = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (probe < 0) return false;
    close(probe);
  }

  std::string temporary;
  Descriptor fd(CreateTemporary(path, temporary));
  if (fd.Fd() < 0) return false;
  const bool written = (!exists || TakeOverPermissions(fd.Fd(), old)) && WriteAll(fd.Fd(), bytes) &&
                       fsync(fd.Fd()) == 0;
  if (!fd.Close() || !written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }

  // The rename is durable only once the folder is on the disk too. The new content is in place
  // already, so a folder that cannot be flushed (some file systems refuse) is no failure.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const Descriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Fd() >= 0) fsync(dir.Fd());
  return true;
}

bool AppendToFile(const std::filesystem::path& path, std::string_view bytes) {
  Descriptor fd(open(path.c_str(),
                     O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                     kNewFileMode));
  if (fd.Fd() < 0) return false;
  ssize_t written = 0;
  do {
    written = write(fd.Fd(), bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  if (written >= 0 && static_cast<std::size_t>(written) == bytes.size()) return fd.Close();
  if (written > 0) {
    // The disk filled up inside the bytes: the part written is cut off again. The offset is just
    // past it, and a full disk lets no one else append behind it meanwhile.
    const off_t end = lseek(fd.Fd(), 0, SEEK_CUR);
    if (end >= written && ftruncate(fd.Fd(), end - written) != 0) {
      // Nothing more can be done: the bytes are lost either way.
    }
  }
  return false;
}

std::string SharedLibraryFileName(const std::string& baseName) { return "lib" + baseName + ".so"; }

}  // namespace vireo
