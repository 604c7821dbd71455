#include <gtest/gtest.h>
#include <sys/resource.h>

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

}  // namespace
}  // namespace vireo::test
