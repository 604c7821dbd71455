#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vireo::test {

// A fresh empty folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Whole-file helpers; the bytes are taken and given as they stand.
std::string ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);

// The lines of a text file without their line feeds; text after the last line feed is one more
// line. A missing file has none.
std::vector<std::string> FileLines(const std::filesystem::path& file);

// Makes `dir` the process's working directory while the object lives; then the previous one.
class WorkingDirScope {
 public:
  explicit WorkingDirScope(const std::filesystem::path& dir);
  ~WorkingDirScope();
  WorkingDirScope(const WorkingDirScope&) = delete;
  WorkingDirScope& operator=(const WorkingDirScope&) = delete;

 private:
  const std::filesystem::path previous_;
};

}  // namespace vireo::test

namespace vireo::test {

// Sets the process's file-creation mask (umask) while the object lives; then the previous one.
// A test of the modes of new files sets the usual 022 first, so that the program's own choice
// shows whatever the mask of the machine.
class UmaskScope {
 public:
  explicit UmaskScope(unsigned mask);
  ~UmaskScope();
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  unsigned previous_;
};

// The process's file-creation mask right now.
unsigned CurrentUmask();

// The permission bits of `file` (07777), not following a symbolic link.
unsigned FileMode(const std::filesystem::path& file);

// Permission bits do not bind the superuser, so a test of a file it may not write runs that
// part as an ordinary user: while the object lives, a root process acts as "nobody" and owns
// `dir` with everything in it. Does nothing for an ordinary user.
class UnprivilegedScope {
 public:
  explicit UnprivilegedScope(const std::filesystem::path& dir);
  ~UnprivilegedScope();
  UnprivilegedScope(const UnprivilegedScope&) = delete;
  UnprivilegedScope& operator=(const UnprivilegedScope&) = delete;

 private:
  bool dropped_ = false;
};

}  // namespace vireo::test

namespace vireo::test {

// A full disk without a small file system to fill: runs `action` in a child process whose files
// may not grow beyond `bytes`, so that a write past that fails (EFBIG) as it would on a full
// disk. Returns what `action` returned, or -1 when the child did not end normally or `action`
// threw. Nothing that `action` changes in memory reaches the caller; only the files remain.
int RunWithFileSizeLimit(std::size_t bytes, const std::function<int()>& action);

}  // namespace vireo::test
