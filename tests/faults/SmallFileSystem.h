#pragma once

// Faults of the disk on a file system of the test's own: a small tmpfs that the test can fill up
// and make read-only without touching the machine's disks.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace vireo::test {

struct SmallFileSystemRun {
  enum Outcome { Passed, Failed, NotPermitted };
  Outcome outcome = Failed;
  std::string why;  // for Failed and NotPermitted
};

// Runs `body` in a child process with a mount namespace of its own, in which a tmpfs of `bytes`
// is mounted on a fresh folder, given to `body`. The mount lives only as long as the child, so a
// test that fails or crashes leaves none behind. The checks in `body` (EXPECT_..., ASSERT_...)
// print their failures as anywhere else, and the child counts them: Failed when it saw one, threw
// or did not end within `limit`; NotPermitted when the process may not mount (not root).
SmallFileSystemRun RunOnSmallFileSystem(
    std::size_t bytes, const std::function<void(const std::filesystem::path&)>& body,
    std::chrono::seconds limit = std::chrono::seconds(120));

// Whether a test that cannot mount must fail instead of being skipped: on CI (CI=true), which runs
// as root.
bool MountRequired();

// Inside `body`: makes the file system read-only, or writable again.
void RemountSmallFileSystem(const std::filesystem::path& dir, std::size_t bytes, bool readOnly);

// Inside `body`: writes to `file` until the file system is full, so that no new block can be had.
void FillUp(const std::filesystem::path& file);

}  // namespace vireo::test

// In a test: runs the body (a lambda, the last argument) as RunOnSmallFileSystem does and fails the
// test when the child failed; skips it when mounting is not permitted, or fails it when that is
// required (MountRequired).
#define RUN_ON_SMALL_FILE_SYSTEM(bytes, ...)                                              \
  do {                                                                                    \
    const ::vireo::test::SmallFileSystemRun run_ =                                        \
        ::vireo::test::RunOnSmallFileSystem((bytes), (__VA_ARGS__));                      \
    if (run_.outcome == ::vireo::test::SmallFileSystemRun::NotPermitted) {                \
      if (::vireo::test::MountRequired()) FAIL() << "mounting is required: " << run_.why; \
      GTEST_SKIP() << run_.why;                                                           \
    }                                                                                     \
    EXPECT_EQ(run_.outcome, ::vireo::test::SmallFileSystemRun::Passed) << run_.why;       \
  } while (false)
