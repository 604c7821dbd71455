// The installed police program in a process of its own, copied into a fresh folder for every
// test, driven over loopback TCP with the simulated ID-card reader, and ended from outside.

#include <signal.h>

#include <algorithm>
#include <ios>
#include <string>
#include <vector>

#include "BlackBoxSupport.h"
#include "LocalClock.h"
#include "TcpClient.h"
#include "text/DateTime.h"

namespace vireo::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kDefaultPort = 8885;
const std::string kRequest = std::string("<PoliceRequest/>") + '\0';

void WriteOptions(const Installation& installation, std::uint16_t port) {
  installation.WriteFile("Option.ini",
                         "[SysOption]\r\nPolicePortNo=" + std::to_string(port) + "\r\n");
}

// The simulated reader's card; values are UTF-8.
void PutCard(const Installation& installation, const std::string& name) {
  installation.WriteWorkFile("IdCardSim.ini", "[card]\nname=" + name + "\n");
}

std::string ReplyFor(const std::string& name) {
  return "<PoliceResponse><Guest><RoomNo></RoomNo><EnterTime></EnterTime>"
         "<IdCardTypeID>11</IdCardTypeID><IdCardNo>11010119900307877X</IdCardNo>"
         "<Name>" +
         name +
         "</Name><Nationality>汉</Nationality><GenderID>0</GenderID>"
         "<SalutationID>1</SalutationID><CountryCode></CountryCode><ProvinceCode></ProvinceCode>"
         "<Address>北京市东城区南池子大街11号</Address><Birthday>1990-03-07</Birthday>"
         "</Guest></PoliceResponse>" +
         '\0';
}

class BlackBoxTest : public ::testing::Test {
 protected:
  TempDir root_;
};

TEST_F(BlackBoxTest, AnswersPoliceRequestsAndEndsCleanlyOnSigterm) {
  const Installation installation(root_, "app");
  const std::uint16_t port = FreePort();
  WriteOptions(installation, port);
  PutCard(installation, "王小红");
  Program program(installation, "IdReaderPolice");
  ASSERT_TRUE(WaitFor(program, [&] { return Answers(port); }));

  EXPECT_EQ(Exchange(port, kRequest), ReplyFor("王小红"));
  EXPECT_EQ(Exchange(port, std::string("anything at all") + '\0'), ReplyFor("王小红"));

  EXPECT_TRUE(EndedNormally(program.End(SIGTERM)));
  EXPECT_FALSE(Answers(port));
  const std::string log = installation.Log();
  EXPECT_NE(log.find("收到消息: "), std::string::npos) << log;
  EXPECT_NE(log.find("返回结果: "), std::string::npos) << log;
  EXPECT_EQ(log.find("失败"), std::string::npos) << log;
}

TEST_F(BlackBoxTest, SecondCopyOnTheSamePortRunsWithoutListenerAndDisturbsNothing) {
  const std::uint16_t port = FreePort();
  const Installation first(root_, "first");
  WriteOptions(first, port);
  PutCard(first, "王小红");
  const Installation second(root_, "second");
  WriteOptions(second, port);
  PutCard(second, "赵大伟");

  Program one(first, "IdReaderPolice");
  ASSERT_TRUE(WaitFor(one, [&] { return Answers(port); }));
  Program two(second, "IdReaderPolice");
  // Once it handles the signal itself its window is being made, and the first event loop it
  // then waits in is that of the error box about the port (the window is not shown before).
  int waits = 0;
  ASSERT_TRUE(WaitFor(two, [&] {
    waits = two.Catches(SIGTERM) && two.Waiting() ? waits + 1 : 0;
    return waits >= 3;
  }));

  // The second one reports the taken port and goes on running; every request still reaches the
  // first one.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Exchange(port, kRequest), ReplyFor("王小红"));
  EXPECT_TRUE(two.Running());
  EXPECT_TRUE(one.Running());

  EXPECT_TRUE(EndedNormally(two.End(SIGTERM)));
  EXPECT_EQ(Exchange(port, kRequest), ReplyFor("王小红"));
  EXPECT_TRUE(EndedNormally(one.End(SIGINT)));
  EXPECT_TRUE(second.Log().empty()) << second.Log();
  EXPECT_EQ(first.Log().find("失败"), std::string::npos) << first.Log();
}

TEST_F(BlackBoxTest, WithoutSettingsFileListensOnTheDefaultPortAndWritesNoSettings) {
  if (!PortFree(kDefaultPort)) GTEST_SKIP() << "port " << kDefaultPort << " is in use";
  const Installation installation(root_, "app");
  Program program(installation, "IdReaderPolice");
  ASSERT_TRUE(WaitFor(program, [&] { return Answers(kDefaultPort); }));
  EXPECT_EQ(Exchange(kDefaultPort, kRequest), ReplyFor("李晓明"));
  EXPECT_TRUE(EndedNormally(program.End(SIGTERM)));
  EXPECT_FALSE(fs::exists(installation.Folder() / "Option.ini"));
  EXPECT_EQ(installation.Log().find("失败"), std::string::npos) << installation.Log();
}

// With --data-dir the reader's libraries are the links in the data folder and its files (the
// simulated card, wz.txt) are in the data folder too, which is the working folder: the
// programs' folder holds no reader library at all.
TEST_F(BlackBoxTest, WithDataDirTheReaderLibrariesAndCardFilesAreInTheDataFolder) {
  const Installation installation(root_, "app");
  const fs::path data = root_ / "data";
  fs::create_directory(data);
  const fs::path libraries = root_ / "libraries";
  fs::create_directory(libraries);
  for (const char* name : {"libsdtapi.so", "libWltRS.so"}) {
    fs::rename(installation.Folder() / name, libraries / name);
    fs::create_symlink(libraries / name, data / name);
  }
  const std::uint16_t port = FreePort();
  WriteFileBytes(data / "Option.ini",
                 "[SysOption]\r\nPolicePortNo=" + std::to_string(port) + "\r\n");
  WriteFileBytes(data / "IdCardSim.ini", "[card]\nname=王小红\n");
  Program program(installation, "IdReaderPolice", {"--data-dir", data.string()});
  ASSERT_TRUE(WaitFor(program, [&] { return Answers(port); }));
  EXPECT_EQ(Exchange(port, kRequest), ReplyFor("王小红"));
  EXPECT_TRUE(EndedNormally(program.End(SIGTERM)));
  EXPECT_TRUE(fs::exists(data / "wz.txt"));
  EXPECT_FALSE(fs::exists(installation.Work() / "wz.txt"));
  EXPECT_TRUE(installation.Log().empty());
}

// A card's text cannot add an element to the reply or end one: the front desk reads the name
// as it is printed on the card.
TEST_F(BlackBoxTest, MarkupOnTheCardArrivesAsTextOfItsElement) {
  const Installation installation(root_, "app");
  const std::uint16_t port = FreePort();
  WriteOptions(installation, port);
  PutCard(installation, "<Name>&");
  Program program(installation, "IdReaderPolice");
  ASSERT_TRUE(WaitFor(program, [&] { return Answers(port); }));
  EXPECT_EQ(Exchange(port, kRequest), ReplyFor("&lt;Name&gt;&amp;"));
  EXPECT_TRUE(EndedNormally(program.End(SIGTERM)));
}

// A reader library that another user could replace never runs: every request is answered as
// with no reader, and the log says which file and what to do.
TEST_F(BlackBoxTest, ReaderLibraryThatOthersCouldReplaceIsNotLoaded) {
  const Installation installation(root_, "app");
  const fs::path library = installation.Folder() / "libsdtapi.so";
  fs::permissions(library, static_cast<fs::perms>(0666));
  const std::uint16_t port = FreePort();
  WriteOptions(installation, port);
  Program program(installation, "IdReaderPolice");
  ASSERT_TRUE(WaitFor(program, [&] { return Answers(port); }));
  EXPECT_EQ(Exchange(port, kRequest), std::string("<PoliceResponse></PoliceResponse>") + '\0');
  EXPECT_TRUE(EndedNormally(program.End(SIGTERM)));
  EXPECT_FALSE(fs::exists(installation.Work() / "IdCardSim.trace"));
  const std::string log = installation.Log();
  EXPECT_NE(log.find("未加载读卡器库 libsdtapi.so：其他用户可以改写文件 " + library.string() +
                     "（权限 0666），请执行 chmod o-w " + library.string()),
            std::string::npos)
      << log;
}

// Everything the program and the reader library make is its user's and group's only; a settings
// file that others could read before stays so, and the log says it; with LogGuestData=0 the log
// holds neither ID number nor address nor birthday, while the front desk gets them all.
TEST_F(BlackBoxTest, GuestsDataIsKeptFromOtherUsers) {
  const Installation installation(root_, "app");
  const std::uint16_t port = FreePort();
  installation.WriteFile("Option.ini", "[SysOption]\r\nPolicePortNo=" + std::to_string(port) +
                                           "\r\nPassword=secret\r\nLogGuestData=0\r\n");
  fs::permissions(installation.Folder() / "Option.ini", fs::perms(0644));
  PutCard(installation, "王小红");
  Program program(installation, "IdReaderPolice");
  ASSERT_TRUE(WaitFor(program, [&] { return Answers(port); }));
  EXPECT_EQ(Exchange(port, kRequest), ReplyFor("王小红"));
  // SQLite's journals exist while the record store is open.
  for (const char* name : {"Client.db-wal", "Client.db-shm"}) {
    const fs::path journal = installation.Folder() / name;
    if (fs::exists(journal)) {
      EXPECT_EQ(FileMode(journal) & 07027U, 0U) << name;
    }
  }
  EXPECT_TRUE(EndedNormally(program.End(SIGTERM)));

  EXPECT_EQ(FileMode(installation.Folder() / "Client.db"), 0640U);
  EXPECT_EQ(FileMode(installation.Folder() / "Option.ini"), 0644U);
  std::vector<fs::path> made;
  for (const auto& entry : fs::directory_iterator(installation.Folder())) {
    if (entry.path().extension() == ".LOG") made.push_back(entry.path());
  }
  ASSERT_EQ(made.size(), 1U);
  for (const char* name : {"wz.txt", "zp.wlt", "zp.bmp"})
    made.push_back(installation.Work() / name);
  for (const fs::path& file : made) {
    EXPECT_EQ(FileMode(file) & 07027U, 0U) << file << " " << std::oct << FileMode(file);
  }

  const std::string option = (installation.Folder() / "Option.ini").string();
  const std::string log = installation.Log();
  EXPECT_NE(
      log.find("文件 " + option + " 可被其他用户读取（权限 0644），其中有管理员密码的散列值；" +
               "请执行 chmod o-rwx " + option + " 收回其他用户的权限"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("<IdCardNo>**************877X</IdCardNo>"), std::string::npos) << log;
  EXPECT_NE(log.find("<Address>***</Address><Birthday>***</Birthday>"), std::string::npos) << log;
  for (const char* kept : {"11010119900307877X", "南池子", "1990-03-07"}) {
    EXPECT_EQ(log.find(kept), std::string::npos) << kept;
  }
}

// A guest's reply as the front desk receives it; values are UTF-8.
struct ReplyGuest {
  const char* typeId;
  const char* idCardNo;
  const char* name;
  const char* nationality;
  const char* genderId;
  const char* salutation;
  const char* countryCode;
  const char* address;
  const char* birthday;
};

std::string GuestReply(const ReplyGuest& g) {
  return std::string("<PoliceResponse><Guest><RoomNo></RoomNo><EnterTime></EnterTime>") +
         "<IdCardTypeID>" + g.typeId + "</IdCardTypeID><IdCardNo>" + g.idCardNo +
         "</IdCardNo><Name>" + g.name + "</Name><Nationality>" + g.nationality +
         "</Nationality><GenderID>" + g.genderId + "</GenderID><SalutationID>" + g.salutation +
         "</SalutationID><CountryCode>" + g.countryCode +
         "</CountryCode><ProvinceCode></ProvinceCode><Address>" + g.address +
         "</Address><Birthday>" + g.birthday + "</Birthday></Guest></PoliceResponse>" + '\0';
}

// Each kind of card on the simulated reader, with the hotel's type codes and the Chinese name of
// a foreign guest where the card has one; the log keeps the guests' numbers, names, addresses
// and birthdays out as it does for a resident card.
TEST_F(BlackBoxTest, EveryKindOfCardIsAnsweredWithItsGuest) {
  const Installation installation(root_, "app");
  const std::uint16_t port = FreePort();
  installation.WriteFile("Option.ini", "[SysOption]\r\nPolicePortNo=" + std::to_string(port) +
                                           "\r\nLogGuestData=0\r\n[PoliceOption]\r\n"
                                           "ForeignName=1\r\nPermitCardTypeID=14\r\n"
                                           "ForeignCardTypeID=93\r\n");
  Program program(installation, "IdReaderPolice");
  ASSERT_TRUE(WaitFor(program, [&] { return Answers(port); }));
  static const struct {
    const char* card;
    ReplyGuest guest;
    const char* logged;  // the masked part of the reply's log line
  } cases[] = {
      {"Kind=resident",
       {"11", "11010119900307877X", "李晓明", "汉", "0", "1", "", "北京市东城区南池子大街11号",
        "1990-03-07"},
       "<IdCardNo>**************877X</IdCardNo>"},
      {"Kind=permit\nIdNo=820000199208150020",
       {"14", "820000199208150020", "陈美玲", "", "1", "2", "MAC", "广东省深圳市福田区福华一路88号",
        "1992-08-15"},
       "<IdCardNo>**************0020</IdCardNo>"},
      {"Kind=foreign2017",
       {"93", "USA110079031501", "史密斯", "", "0", "1", "USA", "", "1979-03-15"},
       "<IdCardNo>***********1501</IdCardNo>"},
      {"Kind=foreign2023\nChineseName=\nEnglishName=GARCIA LOPEZ DE LA FUENTE MARIA FERNANDA",
       {"93", "932684198506200028", "GARCIA LOPEZ DE LA FUENTE MARIA FERNANDA", "", "1", "2", "ESP",
        "", "1985-06-20"},
       "<IdCardNo>**************0028</IdCardNo>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    installation.WriteWorkFile("IdCardSim.ini", std::string("[Card]\n") + c.card + "\n");
    EXPECT_EQ(Exchange(port, kRequest), GuestReply(c.guest));
  }
  installation.WriteWorkFile("IdCardSim.ini", "[Card]\nKind=foreign2023\nFlag=X\n");
  EXPECT_EQ(Exchange(port, kRequest), std::string("<PoliceResponse></PoliceResponse>") + '\0');
  EXPECT_TRUE(EndedNormally(program.End(SIGTERM)));

  const std::vector<std::string> entries = installation.LogEntryTexts();
  EXPECT_NE(std::find(entries.begin(), entries.end(), "读卡内信息失败: 不支持的证件类型“X”"),
            entries.end());
  const std::string log = installation.Log();
  for (const auto& c : cases) {
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.logged;
    for (const char* kept : {c.guest.idCardNo, c.guest.name, c.guest.birthday}) {
      EXPECT_EQ(log.find(kept), std::string::npos) << kept;
    }
  }
  EXPECT_NE(log.find("<Address>***</Address><Birthday>***</Birthday>"), std::string::npos);
  EXPECT_NE(log.find("<Address></Address><Birthday>***</Birthday>"), std::string::npos);
  EXPECT_EQ(log.find("南池子"), std::string::npos);
  EXPECT_EQ(log.find("福华"), std::string::npos);
}

// Type codes and the name choice that cannot be used are named in the log once, at the start,
// and the defaults answer: the English name, the resident card's code.
TEST_F(BlackBoxTest, CardSettingsThatCannotBeUsedAreLoggedOnceAndDefaultsAnswer) {
  const Installation installation(root_, "app");
  const std::uint16_t port = FreePort();
  installation.WriteFile("Option.ini", "[SysOption]\r\nPolicePortNo=" + std::to_string(port) +
                                           "\r\n[PoliceOption]\r\nForeignName=yes\r\n"
                                           "PermitCardTypeID=0x0E\r\nForeignCardTypeID=\r\n");
  installation.WriteWorkFile("IdCardSim.ini", "[Card]\nKind=foreign2017\n");
  Program program(installation, "IdReaderPolice");
  ASSERT_TRUE(WaitFor(program, [&] { return Answers(port); }));
  const std::string reply = GuestReply(
      {"11", "USA110079031501", "SMITH JOHN WILLIAM", "", "0", "1", "USA", "", "1979-03-15"});
  EXPECT_EQ(Exchange(port, kRequest), reply);
  EXPECT_EQ(Exchange(port, kRequest), reply);
  EXPECT_TRUE(EndedNormally(program.End(SIGTERM)));

  const std::vector<std::string> entries = installation.LogEntryTexts();
  for (const char* notice :
       {"Option.ini 中 [PoliceOption] 的 ForeignName=yes 不可用：应为 0 或 1，按默认值 0 处理",
        "Option.ini 中 [PoliceOption] 的 PermitCardTypeID=0x0E 不可用：应为 1 到 9999 "
        "之间的十进制数，按默认值 11 处理",
        "Option.ini 中 [PoliceOption] 的 ForeignCardTypeID= 不可用：应为 1 到 9999 "
        "之间的十进制数，按默认值 11 处理"}) {
    EXPECT_EQ(std::count(entries.begin(), entries.end(), notice), 1) << notice;
  }
}

// A link planted under the name of the day's log: nothing is written through it, and the log
// goes on beside the program, saying so.
TEST_F(BlackBoxTest, ALinkUnderTheLogsNameIsNotWrittenThrough) {
  const Installation installation(root_, "app");
  const std::uint16_t port = FreePort();
  WriteOptions(installation, port);
  PutCard(installation, "王小红");
  const fs::path target = root_ / "elsewhere.txt";
  WriteFileBytes(target, "keep");
  const fs::path log = installation.Folder() / (FormatCompactDate(WallClockNow()) + ".LOG");
  fs::create_symlink(target, log);

  Program program(installation, "IdReaderPolice");
  ASSERT_TRUE(WaitFor(program, [&] { return Answers(port); }));
  EXPECT_EQ(Exchange(port, kRequest), ReplyFor("王小红"));
  EXPECT_TRUE(EndedNormally(program.End(SIGTERM)));

  EXPECT_EQ(ReadFileBytes(target), "keep");
  // Midnight may have passed since the link was made: then the program's log has another name.
  if (fs::is_symlink(log)) GTEST_SKIP() << "the day changed during the test";
  const std::vector<std::string> entries = installation.LogEntryTexts();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front(),
            "日志文件 " + log.string() + " 原是指向 " + target.string() +
                " 的符号链接：没有通过它写入，已删除该链接，日志从此写在新建的文件中");
  EXPECT_NE(installation.Log().find("返回结果: "), std::string::npos);
}

}  // namespace
}  // namespace vireo::test
