#include "TempDir.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace vireo::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vireo-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken write permission away; give it back so the folder can go.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::vector<std::string> FileLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  if (!std::filesystem::exists(file)) return lines;
  const std::string text = ReadFileBytes(file);
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
    lines.push_back(text.substr(begin, end - begin));
  }
  if (begin < text.size()) lines.push_back(text.substr(begin));
  return lines;
}

WorkingDirScope::WorkingDirScope(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

WorkingDirScope::~WorkingDirScope() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

UnprivilegedScope::UnprivilegedScope(const std::filesystem::path& dir) {
  if (geteuid() != 0) return;
  constexpr uid_t kNobody = 65534;
  const auto own = [](const std::filesystem::path& path) {
    if (lchown(path.c_str(), kNobody, kNobody) != 0) {
      throw std::runtime_error("cannot hand " + path.string() + " to nobody");
    }
  };
  own(dir);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) own(entry.path());
  if (setegid(kNobody) != 0 || seteuid(kNobody) != 0) throw std::runtime_error("cannot drop root");
  dropped_ = true;
}

UnprivilegedScope::~UnprivilegedScope() {
  if (dropped_ && (seteuid(0) != 0 || setegid(0) != 0)) std::abort();
}

UmaskScope::UmaskScope(unsigned mask) : previous_(umask(static_cast<mode_t>(mask))) {}
UmaskScope::~UmaskScope() { umask(static_cast<mode_t>(previous_)); }

unsigned CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

unsigned FileMode(const std::filesystem::path& file) {
  struct stat info {};
  if (lstat(file.c_str(), &info) != 0) {
    throw std::system_error(errno, std::generic_category(), "lstat " + file.string());
  }
  return info.st_mode & 07777;
}

int RunWithFileSizeLimit(std::size_t bytes, const std::function<int()>& action) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot fork");
  if (child == 0) {
    int code = -1;
    const rlimit limit{bytes, bytes};
    // Without the signal being ignored, the write past the limit would end the child instead
    // of failing.
    if (setrlimit(RLIMIT_FSIZE, &limit) == 0 && signal(SIGXFSZ, SIG_IGN) != SIG_ERR) {
      try {
        code = action();
      } catch (...) {
        code = -1;
      }
    }
    _exit(code & 0xFF);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for the child");
  }
  if (!WIFEXITED(status)) return -1;
  const int code = WEXITSTATUS(status);
  return code == 0xFF ? -1 : code;
}

}  // namespace vireo::test
