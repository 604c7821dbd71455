/*
 * Runs whole ID card reads against simulated reader and photo libraries and judges them by what
 * they leave behind. A test sets the simulation through an ini file, calls the read, then compares
 * the result, the GBK message, the buffer, the card files and the trace of library calls. The
 * trace is compared in full in most tests, so the order and number of calls count as much as the
 * outcome. The first group uses the ready library folder; the second fills temporary folders
 * itself to see how loading fails, recovers and is refused.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

#include "Descriptors.h"
#include "PoliceTestSupport.h"
#include "police/IdReader.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

using Lines = std::vector<std::string>;

// Takes `head` by value, so a list that several cases share, such as `open` below, stays unchanged
// when a case's own lines are appended.
Lines Joined(Lines head, const Lines& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Builds the trace of a port search: {{1001, 1}, {1002, 144}} gives "SDT_OpenPort 1001 -> 1" and
// then "SDT_OpenPort 1002 -> 144". In the expected traces 144 ends the search and 1 moves it on to
// the next port.
Lines OpenAttempts(std::initializer_list<std::pair<int, int>> portsAndResults) {
  Lines lines;
  for (const auto& [port, result] : portsAndResults) {
    lines.push_back("SDT_OpenPort " + std::to_string(port) + " -> " + std::to_string(result));
  }
  return lines;
}

// `last` is included: the default gives sixteen failures, 1001 to 1016, after which the search
// turns to the serial ports. With 1015 it gives fifteen, leaving 1016 for the case to open.
Lines FailedUsbOpens(int last = 1016) {
  Lines lines;
  for (int port = 1001; port <= last; ++port) {
    lines.push_back("SDT_OpenPort " + std::to_string(port) + " -> 1");
  }
  return lines;
}

// The loops below use one `reader_` for all their cases, so they also show that a read does not
// depend on how the one before it ended.
class IdReaderTest : public SimReaderTest {
 protected:
  bool Read(std::string& message) { return reader_.ReadIdCard(buffer_, message); }

  // Files of an earlier read, to see whether a read removes them.
  void PlaceOldFiles() const {
    for (const char* name : {"wz.txt", "zp.wlt", "zp.bmp"}) WriteFileBytes(dir_ / name, "old");
  }
  // Compares the content and not just the presence, so a file that was deleted and written anew
  // counts as changed.
  bool OldFilesInPlace() const {
    return std::all_of(std::begin(kFiles), std::end(kFiles),
                       [this](const char* name) { return ReadFileBytes(dir_ / name) == "old"; });
  }
  // Not the opposite of OldFilesInPlace: if only some of the files were removed, both are false.
  bool NoFilesLeft() const {
    return std::none_of(std::begin(kFiles), std::end(kFiles),
                        [this](const char* name) { return Exists(name); });
  }

  // PlaceOldFiles has its own list of the same names; a file added to one must be added to the
  // other, or the checks look at files that were never placed.
  static constexpr const char* kFiles[] = {"wz.txt", "zp.wlt", "zp.bmp"};
  IdReader reader_{LibraryDir()};
  CardText buffer_{};
};

TEST_F(IdReaderTest, CardOnUsbReaderIsReadIntoTheBuffer) {
  // A filler other than zero tells bytes the read left alone from zeros it wrote.
  buffer_.fill(0xAA);
  std::string message = "stale";
  ASSERT_TRUE(Read(message));
  EXPECT_EQ(message, "");
  EXPECT_EQ(TraceLines(), Joined(OpenAttempts({{1001, 144}}), CardReadTrace(1001, 2)));

  const std::string card = ReadFileBytes(dir_ / "wz.txt");
  // Must stop the test on a mismatch: the comparison below takes its length from the file alone
  // and would run past the buffer if the file were longer.
  ASSERT_EQ(card.size(), 256u);
  // Plain char may be signed: the byte 0xAA would then be -86 and differ from the buffer's 170
  // without the cast.
  EXPECT_TRUE(std::equal(card.begin(), card.end(), buffer_.begin(), [](char a, unsigned char b) {
    return static_cast<unsigned char>(a) == b;
  }));
  // The card file is shorter than the buffer: the rest is not written.
  EXPECT_TRUE(std::all_of(buffer_.begin() + 256, buffer_.end(), [](auto b) { return b == 0xAA; }));
  EXPECT_TRUE(Exists("zp.wlt"));
  EXPECT_TRUE(Exists("zp.bmp"));
}

// The search stops at the first port that opens, so with "1003, 1005, 2" neither 1005 nor 2 is
// tried. Serial ports come after all sixteen USB ports, and only 1 and 2 are tried: a reader on 3
// is not found. Each case starts again at 1001, whatever port the previous one found.
TEST_F(IdReaderTest, ReaderIsLookedForOnUsbPortsFirstThenSerialOnes) {
  static const struct {
    const char* ports;
    Lines opens;
    int port;  // 0: not found
    int portKind;
  } cases[] = {
      {"1003, 1005, 2", OpenAttempts({{1001, 1}, {1002, 1}, {1003, 144}}), 1003, 2},
      {"1016", Joined(FailedUsbOpens(1015), OpenAttempts({{1016, 144}})), 1016, 2},
      {"1,2", Joined(FailedUsbOpens(), OpenAttempts({{1, 144}})), 1, 1},
      {"2", Joined(FailedUsbOpens(), OpenAttempts({{1, 1}, {2, 144}})), 2, 1},
      {"3", Joined(FailedUsbOpens(), OpenAttempts({{1, 1}, {2, 1}})), 0, 0},
      {"", Joined(FailedUsbOpens(), OpenAttempts({{1, 1}, {2, 1}})), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ports);
    ClearTrace();
    WriteIni(std::string("[Reader]\nPorts=") + c.ports + "\n");
    std::string message;
    EXPECT_EQ(Read(message), c.port != 0);
    if (c.port != 0) {
      EXPECT_EQ(TraceLines(), Joined(c.opens, CardReadTrace(c.port, c.portKind)));
    } else {
      EXPECT_EQ(message, Gbk("端口打开失败，请检测相应的端口或者重新连接读卡器！"));
      EXPECT_EQ(TraceLines(), c.opens);  // nothing was opened, so nothing is closed
    }
  }
}

// Each step has two attempts of its own: one miss in both still gives the card, as the last case
// shows. FindMisses=9 leaves the same trace as 2, which proves there is no third attempt. A
// failure in either step closes the port without reading the card, but the messages differ: no
// card for finding, a failed read for selecting.
TEST_F(IdReaderTest, FindingAndSelectingAreTriedTwiceBackToBack) {
  const Lines open = OpenAttempts({{1001, 144}});
  const Lines read = {"SDT_ReadBaseMsgToFile 1001 wz.txt zp.wlt 1 -> 144", "GetBmp zp.wlt 2 -> 1",
                      "SDT_ClosePort 1001 -> 144"};
  const std::string missedFind = "SDT_StartFindIDCard 1001 1 -> 128";
  const std::string found = "SDT_StartFindIDCard 1001 1 -> 159";
  const std::string missedSelect = "SDT_SelectIDCard 1001 1 -> 129";
  const std::string selected = "SDT_SelectIDCard 1001 1 -> 144";
  const std::string closed = "SDT_ClosePort 1001 -> 144";
  static const std::string noCard = Gbk("未放卡或者卡未放好，请重新放卡！");
  static const std::string readFailed = Gbk("读卡失败！");
  const struct {
    const char* ini;
    bool result;
    std::string message;
    Lines afterOpen;
  } cases[] = {
      {"FindMisses=1", true, "", Joined({missedFind, found, selected}, read)},
      {"FindMisses=2", false, noCard, {missedFind, missedFind, closed}},
      {"FindMisses=9", false, noCard, {missedFind, missedFind, closed}},
      {"SelectMisses=1", true, "", Joined({found, missedSelect, selected}, read)},
      {"SelectMisses=2", false, readFailed, {found, missedSelect, missedSelect, closed}},
      {"FindMisses=1\nSelectMisses=1", true, "",
       Joined({missedFind, found, missedSelect, selected}, read)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    ClearTrace();
    WriteIni(std::string("[Reader]\n") + c.ini + "\n");
    std::string message;
    EXPECT_EQ(Read(message), c.result);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(TraceLines(), Joined(open, c.afterOpen));
  }
}

// Together with the next test this fixes the moment of deletion: after the card is selected and
// before its files are read. Until then a failure must not cost the caller the earlier card.
TEST_F(IdReaderTest, FailedFindOrSelectLeavesTheEarlierFilesAndTheBuffer) {
  for (const char* ini : {"FindMisses=2", "SelectMisses=2"}) {
    SCOPED_TRACE(ini);
    WriteIni(std::string("[Reader]\n") + ini + "\n");
    PlaceOldFiles();
    buffer_.fill(0xAA);
    std::string message;
    EXPECT_FALSE(Read(message));
    EXPECT_TRUE(OldFilesInPlace());
    EXPECT_TRUE(std::all_of(buffer_.begin(), buffer_.end(), [](auto b) { return b == 0xAA; }));
  }
}

TEST_F(IdReaderTest, FailedFileReadComesAfterTheEarlierFilesAreDeleted) {
  WriteIni("[Reader]\nReadFails=1\n");
  PlaceOldFiles();
  std::string message;
  EXPECT_FALSE(Read(message));
  EXPECT_EQ(message, Gbk("读卡失败！"));
  EXPECT_TRUE(NoFilesLeft());
  // After the failed file read the photo decoder is not called, but the port is still closed.
  EXPECT_EQ(
      TraceLines(),
      Joined(OpenAttempts({{1001, 144}}),
             {"SDT_StartFindIDCard 1001 1 -> 159", "SDT_SelectIDCard 1001 1 -> 144",
              "SDT_ReadBaseMsgToFile 1001 wz.txt zp.wlt 1 -> 65", "SDT_ClosePort 1001 -> 144"}));
}

TEST_F(IdReaderTest, SuccessfulReadReplacesTheEarlierFiles) {
  PlaceOldFiles();
  std::string message;
  ASSERT_TRUE(Read(message));
  // Only the content is judged here; that the files exist after a read is checked in the first
  // test.
  for (const char* name : kFiles) EXPECT_NE(ReadFileBytes(dir_ / name), "old") << name;
}

// The decoder's result affects only the message: the read succeeds for every code listed, and
// codes without a text, such as -5 and 2, leave the message empty.
TEST_F(IdReaderTest, PhotoDecoderComplaintStillGivesTheCard) {
  static const struct {
    int bmpResult;
    const char* message;
  } cases[] = {{0, "调用sdtapi.dll错误！"},
               {-1, "相片解码错误！"},
               {-2, "wlt文件后缀错误！"},
               {-3, "wlt文件打开错误！"},
               {-4, "wlt文件格式错误！"},
               {-6, "设备连接错误！"},
               {-5, ""},
               {2, ""},
               {1, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bmpResult);
    ClearTrace();
    WriteIni("[Reader]\nBmpResult=" + std::to_string(c.bmpResult) + "\n");
    // Cleared for each case, or the digit left by the previous card would satisfy the check below.
    buffer_.fill(0);
    std::string message = "stale";
    EXPECT_TRUE(Read(message));
    EXPECT_EQ(message, Gbk(c.message));
    EXPECT_EQ(buffer_[122], '1');  // the citizen number's first digit
    EXPECT_EQ(TraceLines(),
              Joined(OpenAttempts({{1001, 144}}), CardReadTrace(1001, 2, c.bmpResult)));
  }
}

// The library reports success but leaves no card file. This is thrown, unlike the ordinary
// failures, which return false with a message.
TEST_F(IdReaderTest, CardFileMissingAfterReportedSuccessIsRaised) {
  WriteIni("[Reader]\nReadFails=2\n");
  std::string message;
  EXPECT_THROW(Read(message), std::runtime_error);
  // The port is closed even when the read is left by an exception.
  EXPECT_EQ(TraceLines().back(), "SDT_ClosePort 1001 -> 144");
}

// Library folders built from the simulated libraries: file name in the folder -> source file.
class IdReaderLibraryTest : public SimReaderTest {
 protected:
  // `name` and `source` may differ, which lets one library stand under another's name. Copying
  // does not overwrite, so a name can be placed only once in a test.
  void Place(const char* name, const char* source) const {
    std::filesystem::copy_file(LibraryDir() / source, libraries_ / name);
  }
  const TempDir libraries_;
};

// The cases are an empty folder, a missing decoder, the decoder under the reader library's name,
// and the reader library under the decoder's name. The last two files load but lack the function
// looked for.
TEST_F(IdReaderLibraryTest, LibraryThatCannotBeLoadedFailsTheReadNamingTheFile) {
  static const struct {
    std::vector<std::pair<const char*, const char*>> files;
    std::string message;
  } cases[] = {
      {{}, Gbk("无法加载读卡器库 libsdtapi.so: ")},
      {{{"libsdtapi.so", "libsdtapi.so"}}, Gbk("无法加载相片解码库 libWltRS.so: ")},
      {{{"libsdtapi.so", "libWltRS.so"}, {"libWltRS.so", "libWltRS.so"}},
       "libsdtapi.so" + Gbk(" 中没有函数 ") + "SDT_OpenPort"},
      {{{"libsdtapi.so", "libsdtapi.so"}, {"libWltRS.so", "libsdtapi.so"}},
       "libWltRS.so" + Gbk(" 中没有函数 ") + "GetBmp"},
  };
  for (const auto& c : cases) {
    const TempDir folder;
    for (const auto& [name, source] : c.files) {
      std::filesystem::copy_file(LibraryDir() / source, folder / name);
    }
    IdReader reader(folder.Path());
    CardText buffer{};
    std::string message;
    EXPECT_FALSE(reader.ReadIdCard(buffer, message));
    // rfind with position 0 tests for a prefix: the loader's own reason may follow the expected
    // text.
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    // A second read with the same reader must fail with the same message, not with a different one
    // left over from the first failure.
    EXPECT_FALSE(reader.ReadIdCard(buffer, message));
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
  }
  EXPECT_TRUE(TraceLines().empty());
}

TEST_F(IdReaderLibraryTest, LoadersReasonKeepsAChineseFolderName) {
  const std::filesystem::path folder = libraries_ / "读卡器";
  std::filesystem::create_directory(folder);
  IdReader reader(folder);
  CardText buffer{};
  std::string message;
  EXPECT_FALSE(reader.ReadIdCard(buffer, message));
  // The loader names the file that it could not load; the message is GBK like every other.
  EXPECT_NE(message.find(Gbk((folder / "libsdtapi.so").string())), std::string::npos)
      << Utf8FromGbk(message);
}

// One reader object serves both reads, so a failed load must not be remembered as final.
TEST_F(IdReaderLibraryTest, NextReadLoadsTheLibrariesOnceTheyAreInPlace) {
  IdReader reader(libraries_.Path());
  CardText buffer{};
  std::string message;
  EXPECT_FALSE(reader.ReadIdCard(buffer, message));
  Place("libsdtapi.so", "libsdtapi.so");
  Place("libWltRS.so", "libWltRS.so");
  EXPECT_TRUE(reader.ReadIdCard(buffer, message)) << message;
}

// A reader library that stays in the process after its release, with no photo decoder: every read
// loads it again and fails, and each gives back every descriptor it took.
TEST_F(IdReaderLibraryTest, FailedLoadsOfALibraryThatStaysLeaveNoDescriptorOpen) {
  Place("libsdtapi.so", "libsdtapi_resident.so");
  IdReader reader(libraries_.Path());
  CardText buffer{};
  // An ASSERT that fails inside the lambda leaves only the lambda; the test itself goes on.
  const auto read = [&](int times) {
    for (int i = 0; i < times; ++i) {
      std::string message;
      ASSERT_FALSE(reader.ReadIdCard(buffer, message));
      ASSERT_EQ(message.rfind(Gbk("无法加载相片解码库 libWltRS.so: "), 0), 0u)
          << Utf8FromGbk(message);
    }
  };
  // The count is taken after ten reads, so descriptors opened once and kept do not matter; one
  // lost per read would then show as 1000 more.
  read(10);
  const std::size_t afterTen = OpenDescriptorCount();
  read(1000);
  EXPECT_EQ(OpenDescriptorCount(), afterTen);
}

// The reader library or the photo decoder where another user could replace it is not loaded:
// the read fails as with no library, naming the file and the remedy, and the next read after
// the mending loads it.
TEST_F(IdReaderLibraryTest, LibraryThatAnotherUserCouldReplaceIsNotLoaded) {
  Place("libsdtapi.so", "libsdtapi.so");
  Place("libWltRS.so", "libWltRS.so");
  // The text is put together in UTF-8 and converted as a whole, path included, because the read's
  // message is GBK.
  const auto refusal = [&](const char* library, const char* name, const char* mode) {
    const std::string file = (libraries_ / name).string();
    return Gbk(std::string("未加载") + library + " " + name + "：其他用户可以改写文件 " + file +
               "（权限 " + mode + "），请执行 chmod o-w " + file);
  };
  // Only one library per case has the write bit for others (the 2 in the last digit's 6), so the
  // refusal must name that one. In the second case the reader library passes and the decoder alone
  // stops the read.
  const struct {
    mode_t reader, decoder;
    std::string message;
  } cases[] = {
      {0666, 0755, refusal("读卡器库", "libsdtapi.so", "0666")},
      {0755, 0646, refusal("相片解码库", "libWltRS.so", "0646")},
  };
  IdReader reader(libraries_.Path());
  CardText buffer{};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8FromGbk(c.message));
    ASSERT_EQ(chmod((libraries_ / "libsdtapi.so").c_str(), c.reader), 0);
    ASSERT_EQ(chmod((libraries_ / "libWltRS.so").c_str(), c.decoder), 0);
    std::string message;
    EXPECT_FALSE(reader.ReadIdCard(buffer, message));
    EXPECT_EQ(message, c.message);
  }
  // Checked before the successful read below, which leaves a trace of its own.
  EXPECT_TRUE(TraceLines().empty());

  // Only the decoder needs mending: the last case already left the reader library at 0755.
  ASSERT_EQ(chmod((libraries_ / "libWltRS.so").c_str(), 0755), 0);
  std::string message;
  EXPECT_TRUE(reader.ReadIdCard(buffer, message)) << Utf8FromGbk(message);
}

// The reader's library linked to a name in a folder that others may write: every read is
// refused, before and after someone puts a library there, and nothing of it runs.
TEST_F(IdReaderLibraryTest, LinkIntoAFolderOthersMayWriteIsRefusedAtEveryRead) {
  const TempDir open;
  ASSERT_EQ(chmod(open.Path().c_str(), 0777), 0);
  // The link is made while its target does not exist, so the first round meets a dangling link.
  std::filesystem::create_symlink(open / "libsdtapi.so", libraries_ / "libsdtapi.so");
  Place("libWltRS.so", "libWltRS.so");
  const std::string refusal =
      Gbk("未加载读卡器库 libsdtapi.so：其他用户可以改写文件夹 " + open.Path().string() +
          "（权限 0777），请执行 chmod o-w " + open.Path().string());
  IdReader reader(libraries_.Path());
  CardText buffer{};
  // The refusal is the same with and without a library behind the link and names the folder, not
  // the file: the folder's mode decides.
  for (const bool planted : {false, true}) {
    if (planted) std::filesystem::copy_file(LibraryDir() / "libsdtapi.so", open / "libsdtapi.so");
    std::string message;
    EXPECT_FALSE(reader.ReadIdCard(buffer, message));
    EXPECT_EQ(message, refusal) << Utf8FromGbk(message);
  }
  EXPECT_TRUE(TraceLines().empty());
}

}  // namespace
}  // namespace vireo::test
