// Faults of the disk under the log and the settings file, on a small file system of the test's
// own: nothing kept is lost or left cut short, and requests are answered throughout.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LogEntries.h"
#include "SmallFileSystem.h"
#include "TcpClient.h"
#include "TempDir.h"
#include "net/Listener.h"
#include "police/PoliceMessageHandler.h"
#include "settings/IniFile.h"
#include "settings/LogFile.h"
#include "settings/SysOption.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

using ::testing::UnorderedElementsAre;

constexpr std::size_t kFileSystemBytes = 1 << 20;

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// What the police handler logs and answers when no card could be read (it has no device here).
const std::string kNoGuest = "<PoliceResponse></PoliceResponse>";
std::string Received(const std::string& request) { return Gbk("收到消息: ") + "\r\n" + request; }
std::string Answered() { return Gbk("返回结果: ") + "\r\n" + kNoGuest; }

TEST(DiskFaultTest, LogOnAReadOnlyThenFullDiskKeepsWholeEntriesAndTheServerServing) {
  RUN_ON_SMALL_FILE_SYSTEM(kFileSystemBytes, [](const std::filesystem::path& dir) {
    const std::filesystem::path path = dir / "20151015.LOG";
    TLogFile log(path);
    Listener listener([&log] { return std::make_unique<TPoliceMessageHandler>(nullptr, log); });
    listener.Start(0);
    const auto ask = [&listener](const std::string& request) {
      EXPECT_EQ(Exchange(listener.Port(), request + '\0'), kNoGuest + '\0')
          << "the request " << request.substr(0, 20) << " was not answered";
    };

    ask("writable");
    RemountSmallFileSystem(dir, kFileSystemBytes, true);
    ask("read-only");
    RemountSmallFileSystem(dir, kFileSystemBytes, false);
    // Full: the log's last page has room left, but its received entry is larger than a page, so
    // only its start would fit; the short answered entry fits whole.
    FillUp(dir / "filler");
    ask(std::string(2 * PageSize(), 'F'));
    std::filesystem::remove(dir / "filler");
    ask("space again");
    EXPECT_EQ(listener.Stop(), Listener::StopResult::Stopped);

    EXPECT_EQ(LogEntries(path),
              (std::vector<std::string>{Received("writable"), Answered(), Answered(),
                                        Received("space again"), Answered()}));
    EXPECT_TRUE(ReadFileBytes(path).ends_with("\r\n"));
  });
}

// The settings file as it was, not the start of a new one: were the Password key lost, the
// installation's initial password would open the program again.
TEST(DiskFaultTest, PasswordChangeOnAFullDiskKeepsTheSettingsFileByteForByte) {
  RUN_ON_SMALL_FILE_SYSTEM(kFileSystemBytes, [](const std::filesystem::path& dir) {
    const std::filesystem::path file = dir / "Option.ini";
    const std::filesystem::path filler = dir / "filler";
    // Longer than a page, so that a new file may begin in a page left free and not end there.
    const std::string before =
        "[SysOption]\r\nPassword=harbex\r\nPolicePortNo=9000\r\n[Notes]\r\n" +
        std::string("Text=") + std::string(PageSize() + 100, 'n') +
        "\r\n[DoorlockOption]\r\nPortName=COM3\r\n";
    const auto entries = [&dir] {
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
      return names;
    };
    const auto loaded = [&file] {
      TSysOption option(file, "initial");
      option.Load();
      return option;
    };

    const struct {
      const char* what;
      std::size_t pagesLeft;
    } cases[] = {{"no page left", 0}, {"one page left", 1}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      WriteFileBytes(file, before);
      FillUp(filler);
      std::filesystem::resize_file(filler,
                                   std::filesystem::file_size(filler) - c.pagesLeft * PageSize());

      TSysOption option = loaded();
      option.SetPassword("new");
      try {
        option.Save();
        ADD_FAILURE() << "Save did not fail";
      } catch (const IniWriteError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + file.string());
      }
      EXPECT_EQ(ReadFileBytes(file), before);
      EXPECT_THAT(entries(), UnorderedElementsAre("Option.ini", "filler"));
      EXPECT_TRUE(loaded().IsPassword("harbex"));

      // Once there is room again, the change goes through.
      std::filesystem::remove(filler);
      option.Save();
      const TSysOption restarted = loaded();
      EXPECT_TRUE(restarted.IsPassword("new"));
      EXPECT_EQ(restarted.PolicePortNo, 9000);
    }
  });
}

}  // namespace
}  // namespace vireo::test
