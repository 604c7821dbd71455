// The platform layer on the real system: the library loader and its checks of who could change a
// library, files the program makes, the descriptor limit, the wait for room on a socket. One
// file above the usual size: the library checks' fixtures (folders of other owners, ACLs, a
// link planter) are shared by most of its cases.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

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

// A library file and its folder, with the modes and owners a case gives them.
class ReplaceableLibraryTest : public ::testing::Test {
 protected:
  static constexpr uid_t kKeep = static_cast<uid_t>(-1);
  static constexpr uid_t kOther = 65534;  // "nobody", neither the test's user nor root
  struct Status {
    mode_t mode;
    uid_t owner = kKeep;
    gid_t group = kKeep;
  };

  static void Give(const std::filesystem::path& path, const Status& status) {
    if (lchown(path.c_str(), status.owner, status.group) != 0 ||
        chmod(path.c_str(), status.mode) != 0) {
      throw std::runtime_error("cannot set up " + path.string());
    }
  }
  // Replaces "{file}" and "{folder}" in `text` by the paths of this test.
  std::string Expand(std::string text) const {
    for (const auto& [name, path] : {std::pair{"{file}", file_}, std::pair{"{folder}", folder_}}) {
      for (std::size_t at; (at = text.find(name)) != std::string::npos;) {
        text.replace(at, std::string_view(name).size(), path.string());
      }
    }
    return text;
  }

  const TempDir root_;
  const std::filesystem::path folder_ = root_ / "lib";
  const std::filesystem::path file_ = folder_ / "libdevice.so";
};

TEST_F(ReplaceableLibraryTest, FileOrFolderThatSomeoneElseCouldChangeIsNamedWithItsRemedy) {
  const bool root = geteuid() == 0;
  const gid_t ownGroup = getegid();
  static const std::string kOthers = "其他用户可以改写文件 {file}（权限 ";
  const struct {
    const char* what;
    Status folder, file;
    bool needsRoot;  // to give a file away to another user or group
    std::string reason;
  } cases[] = {
      {"usual modes", {0755}, {0755}, false, ""},
      {"private folder", {0700}, {0600}, false, ""},
      {"set-user-id bit", {0755}, {04755}, false, ""},
      {"own group may write", {0775, kKeep, ownGroup}, {0775, kKeep, ownGroup}, false, ""},
      {"others may write the file",
       {0755},
       {0666},
       false,
       kOthers + "0666），请执行 chmod o-w {file}"},
      {"others may only write the file",
       {0755},
       {0602},
       false,
       kOthers + "0602），请执行 chmod o-w {file}"},
      {"others may write the folder",
       {0777},
       {0755},
       false,
       "其他用户可以改写文件夹 {folder}（权限 0777），请执行 chmod o-w {folder}"},
      {"sticky folder open to all",
       {01777},
       {0755},
       false,
       "其他用户可以改写文件夹 {folder}（权限 1777），请执行 chmod o-w {folder}"},
      {"another group may write the file",
       {0755},
       {0775, kKeep, kOther},
       true,
       "用户组 65534 的成员可以改写文件 {file}（权限 0775），请执行 chmod g-w {file}"},
      {"another group may write the folder",
       {0775, kKeep, kOther},
       {0755},
       true,
       "用户组 65534 的成员可以改写文件夹 {folder}（权限 0775），请执行 chmod g-w {folder}"},
      {"another group may only read", {0755, kKeep, kOther}, {0755, kKeep, kOther}, true, ""},
      {"another user owns the file",
       {0755},
       {0755, kOther},
       true,
       "文件 {file} 属于用户 65534，该用户可以改写它；请执行 chown root {file}，"
       "或把它交给运行本程序的用户"},
      {"another user owns the folder",
       {0755, kOther},
       {0755},
       true,
       "文件夹 {folder} 属于用户 65534，该用户可以改写它；请执行 chown root {folder}，"
       "或把它交给运行本程序的用户"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) continue;
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    WriteFileBytes(file_, "a library");
    Give(file_, c.file);
    Give(folder_, c.folder);
    EXPECT_EQ(ReplaceableLibraryReason(file_), Expand(c.reason));
    // The same file named relative to the working directory.
    const WorkingDirScope in(root_.Path());
    EXPECT_EQ(ReplaceableLibraryReason("lib/libdevice.so"), Expand(c.reason));
  }
  if (!root) GTEST_SKIP() << "the cases of another owner or group need root";
}

// A file missing from a closed folder is the loader's to report; one missing from a folder that
// others may write is refused, or it could be theirs by the next attempt.
TEST_F(ReplaceableLibraryTest, MissingFileIsLeftToTheLoaderOnlyInAClosedFolder) {
  std::filesystem::create_directory(folder_);
  EXPECT_EQ(ReplaceableLibraryReason(file_), "");
  EXPECT_EQ(ReplaceableLibraryReason(root_ / "none" / "libdevice.so"), "");
  std::string refusal = "stale";
  std::string error;
  EXPECT_EQ(LoadTrustedLibrary(file_, refusal, error), nullptr);
  EXPECT_EQ(refusal, "");
  EXPECT_EQ(error, file_.string() + ": cannot open shared object file: No such file or directory");

  Give(folder_, {01777});
  const std::string open =
      Expand("其他用户可以改写文件夹 {folder}（权限 1777），请执行 chmod o-w {folder}");
  EXPECT_EQ(ReplaceableLibraryReason(file_), open);
  EXPECT_EQ(LoadTrustedLibrary(file_, refusal, error), nullptr);
  EXPECT_EQ(refusal, open);
  EXPECT_EQ(error, "");
}

// What the kernel keeps as a file's access control list: the owner, the owning group and others
// from the mode, plus the named entries and the mask that bounds them.
class AclTest : public ReplaceableLibraryTest {
 protected:
  enum Tag : std::uint16_t {
    kTagOwner = 1,
    kTagUser = 2,
    kTagOwningGroup = 4,
    kTagGroup = 8,
    kTagMask = 16,
    kTagOthers = 32
  };
  struct Entry {
    Tag tag;
    std::uint16_t perm;
    std::uint32_t id = 0xffffffff;
  };
  // False where the file system keeps no access control lists.
  static bool SetAcl(const std::filesystem::path& path, std::vector<Entry> named) {
    std::vector<Entry> entries = {{kTagOwner, 7}, {kTagOwningGroup, 5}};
    entries.insert(entries.end(), named.begin(), named.end());
    entries.push_back({kTagOthers, 5});
    // The kernel takes them by tag, then by user or group.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
    });
    std::string bytes = Le(2, 4);
    for (const Entry& e : entries) bytes += Le(e.tag, 2) + Le(e.perm, 2) + Le(e.id, 4);
    if (setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0) {
      return true;
    }
    if (errno == ENOTSUP) return false;
    throw std::runtime_error("cannot set the access control list of " + path.string());
  }
  static std::string Le(std::uint32_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) text += static_cast<char>((value >> (8 * i)) & 0xff);
    return text;
  }
};

TEST_F(AclTest, EntryThatLetsAnotherUserOrGroupWriteIsRefused) {
  const std::filesystem::path inner = folder_ / "inner";
  const std::filesystem::path deep = inner / "libdevice.so";
  const std::string user = std::to_string(kOther);
  const struct {
    const char* what;
    std::filesystem::path at, file;
    std::vector<Entry> acl;
    std::string reason;
  } cases[] = {
      {"another user may write the file",
       file_,
       file_,
       {{kTagUser, 6, kOther}, {kTagMask, 7}},
       "访问控制列表允许用户 " + user + " 改写文件 {file}，请执行 setfacl -x u:" + user +
           " {file}"},
      {"another group may write the file",
       file_,
       file_,
       {{kTagGroup, 7, kOther}, {kTagMask, 7}},
       "访问控制列表允许用户组 " + user + " 的成员改写文件 {file}，请执行 setfacl -x g:" + user +
           " {file}"},
      {"another user may write the folder",
       folder_,
       file_,
       {{kTagUser, 7, kOther}, {kTagMask, 7}},
       "访问控制列表允许用户 " + user + " 改写文件夹 {folder}，请执行 setfacl -x u:" + user +
           " {folder}"},
      {"another user may write a folder on the way",
       folder_,
       deep,
       {{kTagUser, 7, kOther}, {kTagMask, 7}},
       "访问控制列表允许用户 " + user + " 改写文件夹 {folder}，请执行 setfacl -x u:" + user +
           " {folder}"},
      {"the mask takes the write away", file_, file_, {{kTagUser, 7, kOther}, {kTagMask, 5}}, ""},
      {"another user may only read", file_, file_, {{kTagUser, 5, kOther}, {kTagMask, 7}}, ""},
      {"the running user itself", file_, file_, {{kTagUser, 7, geteuid()}, {kTagMask, 7}}, ""},
      {"the process's own group", file_, file_, {{kTagGroup, 7, getegid()}, {kTagMask, 7}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(inner);
    WriteFileBytes(file_, "a library");
    WriteFileBytes(deep, "a library");
    if (!SetAcl(c.at, c.acl)) GTEST_SKIP() << "the file system keeps no access control lists";
    EXPECT_EQ(ReplaceableLibraryReason(c.file), Expand(c.reason));
  }
}

// A link is as safe as the folder it lies in and what it leads to: a link in a folder that
// others may write could be pointed elsewhere, and a file that others may write could be
// changed whatever leads to it.
TEST_F(ReplaceableLibraryTest, LinksAreFollowedAndEveryFolderOnTheWayIsChecked) {
  const std::filesystem::path open = root_ / "open";
  std::filesystem::create_directories(folder_);
  std::filesystem::create_directory(open);
  chmod(open.c_str(), 0777);
  WriteFileBytes(file_, "a library");
  chmod(file_.c_str(), 0755);
  WriteFileBytes(open / "libopen.so", "a library");
  chmod((open / "libopen.so").c_str(), 0755);
  WriteFileBytes(folder_ / "libwritable.so", "a library");
  chmod((folder_ / "libwritable.so").c_str(), 0666);

  const TempDir links;
  const std::filesystem::path link = links / "libdevice.so";
  const std::string openFolder = "其他用户可以改写文件夹 " + open.string() +
                                 "（权限 0777），请执行 chmod o-w " + open.string();
  const struct {
    const char* what;
    std::filesystem::path linkFolder, target;
    std::string reason;
  } cases[] = {
      {"to a sound file", links.Path(), file_, ""},
      {"relative, to a sound file", links.Path(), std::filesystem::relative(file_, links.Path()),
       ""},
      {"through a second link", links.Path(), links / "second.so", ""},
      {"to a file others may write", links.Path(), folder_ / "libwritable.so",
       "其他用户可以改写文件 " + (folder_ / "libwritable.so").string() +
           "（权限 0666），请执行 chmod o-w " + (folder_ / "libwritable.so").string()},
      {"to a file in a folder others may write", links.Path(), open / "libopen.so", openFolder},
      {"lying in a folder others may write", open, file_, openFolder},
      {"to nothing", links.Path(), root_ / "none.so", ""},
      {"to nothing in a folder others may write", links.Path(), open / "none.so", openFolder},
  };
  std::filesystem::create_symlink(file_, links / "second.so");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path at = c.linkFolder / "libdevice.so";
    std::filesystem::remove(at);
    std::filesystem::create_symlink(c.target, at);
    EXPECT_EQ(ReplaceableLibraryReason(at), c.reason);
    std::filesystem::remove(at);
  }
  // A loop of links is refused rather than followed for ever.
  std::filesystem::create_symlink(links / "b.so", links / "a.so");
  std::filesystem::create_symlink(links / "a.so", links / "b.so");
  EXPECT_NE(ReplaceableLibraryReason(links / "a.so"), "");
}

// In a sticky folder anyone may add a link; on the way to a library one is followed only when it
// is root's, the folder owner's or the program's own user's, as the kernel itself follows links.
TEST_F(ReplaceableLibraryTest, AnotherUsersLinkInAStickyFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  std::filesystem::create_directories(folder_);
  WriteFileBytes(file_, "a library");
  Give(file_, {0755});
  const std::filesystem::path sticky = root_ / "sticky";
  const std::filesystem::path closed = root_ / "closed";
  std::filesystem::create_directory(sticky);
  std::filesystem::create_directory(closed);
  Give(sticky, {01777});
  Give(closed, {0755});
  const struct {
    const char* what;
    std::filesystem::path linkFolder;
    uid_t linkOwner;
    std::string reason;
  } cases[] = {
      {"another user's, in a sticky folder", sticky, kOther,
       "文件夹 " + sticky.string() + " 设有粘滞位，其中的符号链接 " + (sticky / "lib").string() +
           " 属于用户 65534（既不是 root，也不是该文件夹的所有者），没有跟随它；"
           "请让库的路径不经过别人建立的链接"},
      {"root's, in a sticky folder", sticky, 0, ""},
      {"another user's, in a folder only its owner may write", closed, kOther, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path link = c.linkFolder / "lib";
    std::filesystem::create_directory_symlink(folder_, link);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(ReplaceableLibraryReason(link / "libdevice.so"), c.reason);
    std::filesystem::remove(link);
  }
}

// A link left pointing at a name in a folder that others may write, and someone there planting
// his library and taking it away again as fast as he can: no attempt ever loads it.
TEST_F(ReplaceableLibraryTest, LibraryPlantedBehindADanglingLinkIsNeverLoaded) {
  const std::filesystem::path open = root_ / "open";
  std::filesystem::create_directories(folder_);
  std::filesystem::create_directory(open);
  Give(open, {0777});
  std::filesystem::create_symlink(open / "libsdtapi.so", folder_ / "libsdtapi.so");
  const std::string refusal = "其他用户可以改写文件夹 " + open.string() +
                              "（权限 0777），请执行 chmod o-w " + open.string();
  std::atomic<bool> done{false};
  std::thread planter([&] {
    const std::filesystem::path planted = open / "libsdtapi.so";
    const std::filesystem::path staged = open / "staged.so";
    std::error_code ignored;
    while (!done) {
      std::filesystem::copy_file(ExecutableDir() / "libWltRS.so", staged,
                                 std::filesystem::copy_options::overwrite_existing, ignored);
      std::filesystem::rename(staged, planted, ignored);
      std::filesystem::remove(planted, ignored);
    }
  });
  int loaded = 0;
  int refused = 0;
  for (int attempt = 0; attempt < 300; ++attempt) {
    std::string reason;
    std::string error;
    if (LoadTrustedLibrary(folder_ / "libsdtapi.so", reason, error) != nullptr) ++loaded;
    if (reason == refusal) ++refused;
  }
  done = true;
  planter.join();
  EXPECT_EQ(loaded, 0);
  EXPECT_EQ(refused, 300);
}

// The file loaded is the one checked, opened once; the loader's name for it stays the file's for
// as long as the library is in the process, even when another handle keeps it loaded.
TEST(PlatformTest, TrustedLibrariesAreTheFilesTheyWereLoadedFrom) {
  const std::filesystem::path dir = ExecutableDir();
  std::string refusal;
  std::string error;
  auto first = LoadTrustedLibrary(dir / "libsdtapi.so", refusal, error);
  ASSERT_NE(first, nullptr) << refusal << error;
  auto second = LoadTrustedLibrary(dir / "libsdtapi.so", refusal, error);
  ASSERT_NE(second, nullptr) << refusal << error;
  first.reset();
  EXPECT_NE(second->Symbol("SDT_OpenPort"), nullptr);
  const auto decoder = LoadTrustedLibrary(dir / "libWltRS.so", refusal, error);
  ASSERT_NE(decoder, nullptr) << refusal << error;
  EXPECT_NE(decoder->Symbol("GetBmp"), nullptr);
  EXPECT_EQ(decoder->Symbol("SDT_OpenPort"), nullptr);

  // What the loader says about a file that is no library names the file, not its descriptor.
  TempDir folder;
  WriteFileBytes(folder / "libbroken.so", "no library");
  EXPECT_EQ(LoadTrustedLibrary(folder / "libbroken.so", refusal, error), nullptr);
  EXPECT_EQ(refusal, "");
  EXPECT_EQ(error.rfind((folder / "libbroken.so").string() + ":", 0), 0u) << error;
}

// A library that stays in the process after its release gives its descriptor back, and the
// number, once another file has it, loads that file and not the library that stayed.
TEST(PlatformTest, LibraryThatStaysGivesItsDescriptorBackWithoutLendingItsName) {
  const std::filesystem::path dir = ExecutableDir();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::string refusal;
    std::string error;
    auto resident = LoadTrustedLibrary(dir / "libsdtapi_resident.so", refusal, error);
    ASSERT_NE(resident, nullptr) << refusal << error;
    EXPECT_NE(resident->Symbol("SDT_OpenPort"), nullptr);
    resident.reset();
    const auto decoder = LoadTrustedLibrary(dir / "libWltRS.so", refusal, error);
    ASSERT_NE(decoder, nullptr) << refusal << error;
    EXPECT_NE(decoder->Symbol("GetBmp"), nullptr);
    EXPECT_EQ(decoder->Symbol("SDT_OpenPort"), nullptr);
  }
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
  } cases[] = {
      {0644, 0644}, {0604, 0604}, {0755, 0755}, {0640, std::nullopt}, {0602, std::nullopt}};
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

// A connected pair of sockets whose first end, non-blocking, has filled its buffers.
class FullSocketPair {
 public:
  FullSocketPair() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_) != 0)
      throw std::runtime_error("socketpair");
    fcntl(ends_[0], F_SETFL, fcntl(ends_[0], F_GETFL) | O_NONBLOCK);
    fcntl(ends_[1], F_SETFL, fcntl(ends_[1], F_GETFL) | O_NONBLOCK);
    const std::string piece(4096, 'x');
    while (send(ends_[0], piece.data(), piece.size(), MSG_NOSIGNAL) > 0) {
    }
  }
  ~FullSocketPair() {
    Close(0);
    Close(1);
  }
  FullSocketPair(const FullSocketPair&) = delete;
  FullSocketPair& operator=(const FullSocketPair&) = delete;

  int Writer() const { return ends_[0]; }
  void DrainReader() {
    char buffer[4096];
    while (recv(ends_[1], buffer, sizeof buffer, 0) > 0) {
    }
  }
  void Close(int end) {
    if (ends_[end] >= 0) close(ends_[end]);
    ends_[end] = -1;
  }

 private:
  int ends_[2] = {-1, -1};
};

TEST(PlatformTest, WaitsForRoomOnASocketOrTellsOfItsEnd) {
  {
    FullSocketPair pair;
    EXPECT_FALSE(WaitWritable(pair.Writer(), 0)) << "full";
    EXPECT_FALSE(WaitWritable(pair.Writer(), 10)) << "still full when the time is up";
    pair.DrainReader();
    EXPECT_TRUE(WaitWritable(pair.Writer(), -1)) << "room once the other end has read";
  }
  {
    FullSocketPair pair;
    pair.Close(1);
    EXPECT_TRUE(WaitWritable(pair.Writer(), -1)) << "the other end has gone: the write tells";
  }
}

}  // namespace
}  // namespace vireo::test
