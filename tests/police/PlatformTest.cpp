#include <gtest/gtest.h>
#include <sys/resource.h>

#include <optional>
#include <string>

#include "TempDir.h"
#include "platform/Platform.h"

namespace vireo::test {
namespace {

TEST(PlatformTest, LibraryFileNameFollowsThePlatform) {
  EXPECT_EQ(SharedLibraryFileName("sdtapi"), "libsdtapi.so");
  EXPECT_EQ(SharedLibraryFileName("WltRS"), "libWltRS.so");
}

TEST(PlatformTest, ExecutableDirIsTheProgramsFolderNotTheWorkingDirectory) {
  TempDir elsewhere;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere.Path());
  const std::filesystem::path dir = ExecutableDir();
  std::filesystem::current_path(previous);
  // The build puts the simulated reader library beside the test programs.
  EXPECT_TRUE(std::filesystem::exists(dir / "libsdtapi.so")) << dir;
  EXPECT_NE(dir, elsewhere.Path());
}

TEST(PlatformTest, LoadedLibraryGivesItsFunctionsOnly) {
  std::string error = "stale";
  const auto library = LoadSharedLibrary(ExecutableDir() / "libsdtapi.so", error);
  ASSERT_NE(library, nullptr) << error;
  EXPECT_TRUE(error.empty());
  EXPECT_NE(library->Symbol("SDT_OpenPort"), nullptr);
  EXPECT_EQ(library->Symbol("GetBmp"), nullptr);
}

TEST(PlatformTest, MissingLibraryGivesTheLoadersReason) {
  TempDir empty;
  std::string error;
  EXPECT_EQ(LoadSharedLibrary(empty / "libnothing.so", error), nullptr);
  EXPECT_NE(error.find("libnothing.so"), std::string::npos) << error;
}

TEST(PlatformTest, DescriptorLimitIsRaisedToTheHardLimit) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max > 64) {
    rlimit lowered = limit;
    lowered.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  const std::uint64_t raised = RaiseDescriptorLimit();
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
  EXPECT_EQ(raised, limit.rlim_cur);
}

// What the process and the libraries in it create, by any mode they ask for, others cannot read;
// a stricter mask stays as strict.
TEST(PlatformTest, NewFilesAreNotReadableByOthersAfterTheStart) {
  static const struct {
    unsigned before, after;
  } cases[] = {{022, 027}, {002, 027}, {0, 027}, {077, 077}, {026, 027}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    const UmaskScope scope(c.before);
    RestrictNewFiles();
    EXPECT_EQ(CurrentUmask(), c.after);
  }
  const UmaskScope scope(022);
  RestrictNewFiles();
  TempDir dir;
  WriteFileBytes(dir / "wz.txt", "x");  // as a library would, asking for 0666
  EXPECT_EQ(FileMode(dir / "wz.txt"), 0640U);
}

TEST(PlatformTest, ReadableByOthersGivesTheModeOfARegularFileOnly) {
  TempDir dir;
  WriteFileBytes(dir / "file", "x");
  static const struct {
    unsigned mode;
    std::optional<std::uint32_t> result;
  } cases[] = {{0644, 0644}, {0604, 0604}, {0755, 0755}, {0640, std::nullopt}, {0602, std::nullopt}};
  for (const auto& c : cases) {
    std::filesystem::permissions(dir / "file", std::filesystem::perms(c.mode));
    EXPECT_EQ(ReadableByOthers(dir / "file"), c.result) << c.mode;
  }
  std::filesystem::permissions(dir / "file", std::filesystem::perms(0644));
  std::filesystem::create_symlink(dir / "file", dir / "link");
  std::filesystem::create_directory(dir / "folder");
  for (const char* name : {"link", "folder", "missing"}) {
    EXPECT_EQ(ReadableByOthers(dir / name), std::nullopt) << name;
  }
}

TEST(PlatformTest, ReadingWithoutFollowingALink) {
  TempDir dir;
  WriteFileBytes(dir / "file", std::string("a\0b", 3));
  std::filesystem::create_symlink(dir / "file", dir / "link");
  std::filesystem::create_directory(dir / "folder");
  static const struct {
    const char* name;
    ReadResult result;
  } cases[] = {{"file", ReadResult::kRead},
               {"link", ReadResult::kLink},
               {"folder", ReadResult::kFailed},
               {"missing", ReadResult::kMissing}};
  for (const auto& c : cases) {
    std::string content = "before";
    EXPECT_EQ(ReadFileNoFollow(dir / c.name, content), c.result) << c.name;
    if (c.result == ReadResult::kRead) {
      EXPECT_EQ(content, std::string("a\0b", 3));
    }
  }
}

TEST(PlatformTest, FilesMadeByTheProgramAreNotReadableByOthers) {
  const UmaskScope usual(022);
  TempDir dir;
  ASSERT_TRUE(AppendToFile(dir / "appended", "x"));
  ASSERT_TRUE(ReplaceFileContent(dir / "replaced", "x"));
  EXPECT_EQ(FileMode(dir / "appended"), 0640U);
  EXPECT_EQ(FileMode(dir / "replaced"), 0640U);

  // Neither writes through a link in the file's place.
  WriteFileBytes(dir / "target", "keep");
  std::filesystem::create_symlink(dir / "target", dir / "link");
  EXPECT_FALSE(AppendToFile(dir / "link", "x"));
  EXPECT_FALSE(ReplaceFileContent(dir / "link", "x"));
  EXPECT_EQ(ReadFileBytes(dir / "target"), "keep");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
}

}  // namespace
}  // namespace vireo::test
