#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "platform/Platform.h"

namespace vireo {
namespace {

// The name by which this process opens its open file `fd` again.
std::string ProcName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The identity of a file as the loader compares it: device and inode.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId& other) const {
    return device == other.device && inode == other.inode;
  }
};

// The loader knows a library by every name it was opened under, "/proc/self/fd/N" included, and
// hands back the library it has for a name it knows without looking at the file. A library that
// stays in the process after its release (marked never to be unloaded, as many C++ libraries are,
// or held by another handle) keeps those names, whose descriptor numbers the system gives to
// other files once closed. These are the names of such libraries with the file each stood for, so
// that a new file is never loaded under a name that stands for another.
class ResidentNames {
 public:
  static ResidentNames& Instance() {
    static ResidentNames names;
    return names;
  }
  // Whether `name` stands for a library in the process that is not the file `id`.
  bool TakenByAnother(const std::string& name, const FileId& id) {
    const std::lock_guard<std::mutex> hold(lock_);
    const auto found = names_.find(name);
    return found != names_.end() && !(found->second == id);
  }
  void Keep(const std::string& name, const FileId& id) {
    const std::lock_guard<std::mutex> hold(lock_);
    names_[name] = id;
  }

 private:
  std::mutex lock_;
  // At most one entry per descriptor number ever used for a library: the loader keeps the names
  // anyway, this only says which file each is.
  std::map<std::string, FileId> names_;
};

class PosixLibrary final : public SharedLibrary {
 public:
  // `fd`, when not -1, is the open file `id` that the library was loaded from by its name `name`
  // in /proc/self/fd; it is closed with the library, whether or not the library leaves the
  // process.
  PosixLibrary(void* handle, int fd, std::string name, FileId id)
      : handle_(handle), fd_(fd), name_(std::move(name)), id_(id) {}
  ~PosixLibrary() override {
    dlclose(handle_);
    if (fd_ < 0) return;
    if (void* still = dlopen(name_.c_str(), RTLD_LAZY | RTLD_NOLOAD); still != nullptr) {
      dlclose(still);
      ResidentNames::Instance().Keep(name_, id_);
    }
    close(fd_);
  }
  PosixLibrary(const PosixLibrary&) = delete;
  PosixLibrary& operator=(const PosixLibrary&) = delete;

  void* Symbol(const char* name) const override { return dlsym(handle_, name); }

 private:
  void* const handle_;
  const int fd_;
  const std::string name_;
  const FileId id_;
};

// Closes the descriptor when it goes out of scope, unless it was closed by hand.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;

  int Fd() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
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

// Whether the file or folder `status` describes may be changed by someone other than the user
// running the program or root. A sticky folder higher up (`/tmp`) lets others add names but not
// take ours away, so there only its owner counts; the library's own folder must be closed, or
// anyone could put the library there before it exists.
enum class Place { kFile, kFolder, kFolderOnTheWay };

// A POSIX access control list as the kernel hands it out in the "system.posix_acl_access"
// attribute: a version, then entries of tag, permissions and user or group, little-endian.
constexpr std::uint32_t kAclVersion = 2;
constexpr std::uint32_t kAclUser = 0x02;
constexpr std::uint32_t kAclGroup = 0x08;
constexpr std::uint32_t kAclMask = 0x10;
constexpr std::uint32_t kAclWrite = 0x02;
constexpr std::size_t kAclHeaderBytes = 4;
constexpr std::size_t kAclEntryBytes = 8;
constexpr std::size_t kAclMostEntries = 1024;

std::uint32_t LittleEndian(const unsigned char* bytes, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = count; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

// The access control list of the open file `fd` lets another user, or a group other than the
// process's effective one, write (within the list's mask).
std::string AclWriterReason(int fd, const std::filesystem::path& path, const std::string& name) {
  // getxattr does not take a descriptor opened only to name the file; its /proc name does.
  const std::string procName = ProcName(fd);
  std::string acl(kAclHeaderBytes + kAclEntryBytes * kAclMostEntries, '\0');
  const ssize_t size =
      getxattr(procName.c_str(), "system.posix_acl_access", acl.data(), acl.size());
  if (size < 0) {
    if (errno == ENODATA || errno == ENOTSUP) return {};
    return "无法读取" + name + " 的访问控制列表：" + std::system_category().message(errno);
  }
  const auto bytes = static_cast<std::size_t>(size);
  const auto* data = reinterpret_cast<const unsigned char*>(acl.data());
  if (bytes < kAclHeaderBytes || (bytes - kAclHeaderBytes) % kAclEntryBytes != 0 ||
      LittleEndian(data, 4) != kAclVersion) {
    return "无法读取" + name + " 的访问控制列表：格式不明";
  }
  std::uint32_t mask = 07;
  for (std::size_t at = kAclHeaderBytes; at < bytes; at += kAclEntryBytes) {
    if (LittleEndian(data + at, 2) == kAclMask) mask = LittleEndian(data + at + 2, 2);
  }
  for (std::size_t at = kAclHeaderBytes; at < bytes; at += kAclEntryBytes) {
    const std::uint32_t tag = LittleEndian(data + at, 2);
    const std::uint32_t id = LittleEndian(data + at + 4, 4);
    if ((LittleEndian(data + at + 2, 2) & mask & kAclWrite) == 0) continue;
    if (tag == kAclUser && id != geteuid() && id != 0) {
      return "访问控制列表允许用户 " + std::to_string(id) + " 改写" + name +
             "，请执行 setfacl -x u:" + std::to_string(id) + " " + path.string();
    }
    if (tag == kAclGroup && id != getegid()) {
      return "访问控制列表允许用户组 " + std::to_string(id) + " 的成员改写" + name +
             "，请执行 setfacl -x g:" + std::to_string(id) + " " + path.string();
    }
  }
  return {};
}

// What makes the open file or folder `fd`, named `path`, replaceable by someone else; empty when
// nothing does.
std::string ReplaceableReason(int fd, const struct stat& status, const std::filesystem::path& path,
                              Place place) {
  const std::string name =
      std::string(place == Place::kFile ? "文件" : "文件夹") + " " + path.string();
  const std::string mode = "（权限 " + OctalMode(status.st_mode) + "）";
  const bool othersMayOnlyAdd = place == Place::kFolderOnTheWay && (status.st_mode & S_ISVTX) != 0;
  if (!othersMayOnlyAdd) {
    if ((status.st_mode & S_IWOTH) != 0) {
      return "其他用户可以改写" + name + mode + "，请执行 chmod o-w " + path.string();
    }
    if ((status.st_mode & S_IWGRP) != 0 && status.st_gid != getegid()) {
      return "用户组 " + std::to_string(status.st_gid) + " 的成员可以改写" + name + mode +
             "，请执行 chmod g-w " + path.string();
    }
  }
  if (status.st_uid != geteuid() && status.st_uid != 0) {
    return name + " 属于用户 " + std::to_string(status.st_uid) +
           "，该用户可以改写它；请执行 chown root " + path.string() +
           "，或把它交给运行本程序的用户";
  }
  return othersMayOnlyAdd ? std::string() : AclWriterReason(fd, path, name);
}

std::string CannotCheck(const std::filesystem::path& path, int error) {
  return "无法检查 " + path.string() + "：" + std::system_category().message(error);
}

// Why the link `link` (its status `linkStatus`), found in the open folder `folder` named `at`,
// must not be followed; empty when it may. In a sticky folder (`/tmp`) anyone may add a link, and
// the kernel follows one there only for its owner's folder, its own user or root
// (protected_symlinks); reading it by its descriptor, as the walk does, skips that rule, so it is
// applied here.
std::string PlantedLinkReason(int folder, const std::filesystem::path& at,
                              const struct stat& linkStatus, const std::filesystem::path& link) {
  struct stat folderStatus {};
  if (fstat(folder, &folderStatus) != 0) return CannotCheck(at, errno);
  const uid_t owner = linkStatus.st_uid;
  if ((folderStatus.st_mode & S_ISVTX) == 0 || owner == 0 || owner == folderStatus.st_uid ||
      owner == geteuid()) {
    return {};
  }
  return "文件夹 " + at.string() + " 设有粘滞位，其中的符号链接 " + link.string() + " 属于用户 " +
         std::to_string(owner) +
         "（既不是 root，也不是该文件夹的所有者），没有跟随它；请让库的路径不经过别人建立的链接";
}

// The names of `path` after its root, without the empty and "." ones.
std::deque<std::string> NamesOf(const std::filesystem::path& path) {
  std::deque<std::string> names;
  for (const auto& part : path.relative_path()) {
    if (!part.empty() && part != ".") names.push_back(part.string());
  }
  return names;
}

// A library file opened for loading, or why it was not.
struct CheckedLibrary {
  Descriptor file{-1};         // opened only to name it; set when nothing below is
  std::string refusal;         // someone else could have put code of his own there
  int openError = 0;           // the file, or a folder on its way, is not there
  std::filesystem::path name;  // the file opened, or the name that was not there
};

// Opens the file `path` name by name from the root, following only links it has read itself:
// each folder is checked once it is open and before anything is looked up in it, each link is
// read from a folder that has passed, and the file at the end is checked as it was opened. What
// passes is the very file that is loaded, however its names are changed meanwhile.
CheckedLibrary OpenCheckedLibrary(const std::filesystem::path& path) {
  CheckedLibrary result;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) {
    result.refusal = CannotCheck(path, error.value());
    return result;
  }
  std::deque<std::string> names = NamesOf(absolute);
  Descriptor folder(-1);
  std::filesystem::path at;
  const auto check = [&](int fd, const std::filesystem::path& name, Place place) {
    struct stat status {};
    result.refusal = fstat(fd, &status) != 0 ? CannotCheck(name, errno)
                                             : ReplaceableReason(fd, status, name, place);
    return result.refusal.empty();
  };
  const auto fromRoot = [&] {
    at = "/";
    folder.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.Fd() < 0) result.refusal = CannotCheck(at, errno);
    return folder.Fd() >= 0 && check(folder.Fd(), at, Place::kFolderOnTheWay);
  };
  const auto missing = [&](int number, const std::filesystem::path& name) {
    result.openError = number;
    result.name = name;
    return std::move(result);
  };
  if (!fromRoot()) return result;
  // As many links as the system itself follows in one name.
  int links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    const bool last = names.empty();
    // The file's own folder is checked as such before the file is looked up in it: a file
    // missing from a folder that others may write could be theirs at the next attempt.
    if (last && !check(folder.Fd(), at, Place::kFolder)) return result;
    const std::filesystem::path named = name == ".." ? at.parent_path() : at / name;
    Descriptor next(openat(folder.Fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (next.Fd() < 0 || fstat(next.Fd(), &status) != 0) return missing(errno, named);
    if (S_ISLNK(status.st_mode)) {
      if (!(result.refusal = PlantedLinkReason(folder.Fd(), at, status, named)).empty()) {
        return result;
      }
      if (++links > 40) {
        result.refusal = "无法检查 " + path.string() + "：符号链接过多";
        return result;
      }
      // Read through the descriptor: the link that was opened, in the folder that passed.
      std::string target(PATH_MAX, '\0');
      const ssize_t length = readlinkat(next.Fd(), "", target.data(), target.size());
      if (length < 0 || static_cast<std::size_t>(length) == target.size()) {
        result.refusal = CannotCheck(named, length < 0 ? errno : ENAMETOOLONG);
        return result;
      }
      target.resize(static_cast<std::size_t>(length));
      const std::deque<std::string> targetNames = NamesOf(target);
      names.insert(names.begin(), targetNames.begin(), targetNames.end());
      if (std::filesystem::path(target).is_absolute() && !fromRoot()) return result;
      if (names.empty()) return missing(EISDIR, at);
      continue;
    }
    if (last) {
      if (!S_ISREG(status.st_mode))
        return missing(S_ISDIR(status.st_mode) ? EISDIR : EINVAL, named);
      if (!check(next.Fd(), named, Place::kFile)) return result;
      result.file.Reset(next.Release());
      result.name = named;
      return result;
    }
    if (!S_ISDIR(status.st_mode)) return missing(ENOTDIR, named);
    if (!check(next.Fd(), named, Place::kFolderOnTheWay)) return result;
    folder.Reset(next.Release());
    at = named;
  }
  return missing(EISDIR, at);
}

}  // namespace

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::string ReplaceableLibraryReason(const std::filesystem::path& path) {
  return OpenCheckedLibrary(path).refusal;
}

std::unique_ptr<SharedLibrary> LoadTrustedLibrary(const std::filesystem::path& path,
                                                  std::string& refusal, std::string& error) {
  CheckedLibrary checked = OpenCheckedLibrary(path);
  refusal = std::move(checked.refusal);
  error.clear();
  if (!refusal.empty()) return nullptr;
  if (checked.openError != 0) {
    // In the loader's own words, as for a file it could not open.
    error = checked.name.string() + ": cannot open shared object file: " +
            std::system_category().message(checked.openError);
    return nullptr;
  }
  struct stat status {};
  if (fstat(checked.file.Fd(), &status) != 0) {
    refusal = CannotCheck(checked.name, errno);
    return nullptr;
  }
  const FileId id{status.st_dev, status.st_ino};
  // A descriptor number whose name stands for a library still in the process that is another
  // file is left for a higher one; there are only as many such names as numbers ever used.
  while (ResidentNames::Instance().TakenByAnother(ProcName(checked.file.Fd()), id)) {
    const int higher = fcntl(checked.file.Fd(), F_DUPFD_CLOEXEC, checked.file.Fd() + 1);
    if (higher < 0) {
      error = checked.name.string() + ": " + std::system_category().message(errno);
      return nullptr;
    }
    checked.file.Reset(higher);
  }
  const std::string name = ProcName(checked.file.Fd());
  // RTLD_LOCAL: two vendors' libraries may export the same names without clashing.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();  // NOLINT(concurrency-mt-unsafe): per thread in glibc
    error = reason != nullptr ? reason : "unknown error";
    // The reason names the descriptor; the administrator knows the file.
    if (error.rfind(name, 0) == 0) error.replace(0, name.size(), checked.name.string());
    return nullptr;
  }
  return std::make_unique<PosixLibrary>(handle, checked.file.Release(), name, id);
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
  return std::make_unique<PosixLibrary>(handle, -1, std::string(), FileId{});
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

bool WaitWritable(NativeSocket socket, int timeoutMs) {
  pollfd watched{socket, POLLOUT, 0};
  return ::poll(&watched, 1, timeoutMs) != 0;
}

bool PeerReset(NativeSocket socket) {
  // An error and a hang-up are reported whatever is asked for; a hang-up of a TCP socket means
  // both directions are closed, which the peer's shutdown of its own side alone never makes.
  pollfd watched{socket, 0, 0};
  return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLERR | POLLHUP)) != 0;
}

std::string SharedLibraryFileName(const std::string& baseName) { return "lib" + baseName + ".so"; }

}  // namespace vireo
