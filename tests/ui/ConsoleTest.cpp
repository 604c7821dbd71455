// The main window as the operator's console: the list of the requests served, the status bar's
// panels and the start problems they show.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeDoorlock.h"
#include "FakeMember.h"
#include "LogEntries.h"
#include "PgServer.h"
#include "TcpClient.h"
#include "UiTestSupport.h"
#include "doorlock/DoorlockPlugin.h"
#include "doorlock/DoorlockRecordManager.h"
#include "host/Activity.h"
#include "host/Host.h"
#include "host/Listener.h"
#include "platform/Platform.h"
#include "text/Text.h"
#include "ui/ActivityList.h"
#include "ui/MainForm.h"
#include "ui/QtText.h"

namespace vireo::test {
namespace {

using Column = TActivityModel::Column;

QString Cell(const TMainForm& form, int row, Column column) {
  return form.ActivityModel->data(form.ActivityModel->index(row, column)).toString();
}

bool WaitForRows(const TMainForm& form, int rows) {
  return WaitUntil([&] { return form.ActivityModel->rowCount() >= rows; });
}

// Every text the list shows, in one string.
QString AllRowTexts(const TMainForm& form) {
  QString texts;
  for (int row = 0; row < form.ActivityModel->rowCount(); ++row)
    texts += form.ActivityModel->RowText(row) + u'\n';
  return texts;
}

class ConsoleTest : public UiTest {
 protected:
  void TearDown() override {
    DeviceState = {};
    DoorlockDevice = nullptr;
    MemberDevice = nullptr;
    DoorlockRecordManager = nullptr;
    UiTest::TearDown();
  }
};

std::string MemberWrite(const std::string& cardNo, const std::string& password) {
  return "<MemberRequest type=\"WriteMemberCard\"><RequestID>7</RequestID><CardNo>" + cardNo +
         "</CardNo><Password>" + password + "</Password><Expire>2030-01-01</Expire><Name>" +
         password + "</Name></MemberRequest>" + '\0';
}

std::string IssueCard(const std::string& room) {
  return "<DoorRequest type=\"IssueCard\"><RequestID>1</RequestID><RegisterId>R001</RegisterId>"
         "<Building>00</Building><Floor>03</Floor><Room>" +
         room +
         "</Room><Guest>张三</Guest><InDate>2008-05-01</InDate><InTime>12:00:00</InTime>"
         "<OutDate>2008-05-03</OutDate><OutTime>12:00:00</OutTime><IsCopy>0</IsCopy>"
         "</DoorRequest>" +
         '\0';
}

struct RowCase {
  const char* name;
  int mode;
  std::string request;
  const char16_t* operation;
  const char16_t* result;
  const char16_t* subject;
  bool failed;
};

TEST_F(ConsoleTest, EachRequestIsARowWithItsOperationResultAndSubject) {
  FakeDoorlock doorlock;
  doorlock.issueCardNo = 4711;
  doorlock.readResult = false;
  FakeMember member;
  const std::vector<RowCase> cases = {
      {"issued card", kModeDoorlock, IssueCard("305"), u"发卡", u"成功", u"305", false},
      {"failed read", kModeDoorlock, "<DoorRequest type=\"ReadCard\"/>" + std::string(1, '\0'),
       u"读卡", u"失败", u"", true},
      {"erased card", kModeDoorlock, "<DoorRequest type=\"EraseCard\"/>" + std::string(1, '\0'),
       u"注销卡", u"成功", u"", false},
      {"no XML", kModeDoorlock, std::string("<DoorRequest type=") + '\0', u"无法解析", u"无应答",
       u"", true},
      {"unknown type", kModeDoorlock, "<DoorRequest type=\"Open\"/>" + std::string(1, '\0'),
       u"未知操作", u"无应答", u"", true},
      {"member card written", kModeMember, MemberWrite("8800123", "pw-991"), u"写会员卡", u"成功",
       u"8800123", false},
      {"member no XML", kModeMember, std::string("<MemberRequest") + '\0', u"无法解析", u"无应答",
       u"", true},
      {"ID card", kModePolice, std::string("<PoliceRequest/>") + '\0', u"读取身份证", u"成功",
       u"居民身份证 **************877X", false},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    InterfaceMode = c.mode;
    DoorlockDevice = &doorlock;
    MemberDevice = &member;
    TMainForm form;
    ASSERT_TRUE(form.TCPServer->Active());
    Exchange(form.TCPServer->Port(), c.request);
    ASSERT_TRUE(WaitForRows(form, 1));
    EXPECT_EQ(form.ActivityModel->rowCount(), 1);
    EXPECT_EQ(Cell(form, 0, Column::ClientColumn), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Cell(form, 0, Column::OperationColumn), QString::fromUtf16(c.operation));
    EXPECT_EQ(Cell(form, 0, Column::ResultColumn), QString::fromUtf16(c.result));
    EXPECT_EQ(Cell(form, 0, Column::SubjectColumn), QString::fromUtf16(c.subject));
    EXPECT_TRUE(Cell(form, 0, Column::TakenColumn).endsWith(QStringLiteral(" ms")));
    EXPECT_EQ(Cell(form, 0, Column::TimeColumn).size(), 8);
    // A failed row stands out by an icon as well as by colour.
    const QModelIndex result = form.ActivityModel->index(0, Column::ResultColumn);
    EXPECT_EQ(form.ActivityModel->data(result, Qt::DecorationRole).isValid(), c.failed);
    EXPECT_EQ(form.ActivityModel->data(result, Qt::BackgroundRole).isValid(), c.failed);
    // No password of a member-card write, no whole ID number.
    const QString texts = AllRowTexts(form);
    EXPECT_FALSE(texts.contains(QStringLiteral("pw-991")));
    EXPECT_FALSE(texts.contains(QStringLiteral("11010119900307")));
  }
}

// The operator sees which kind of card was read, and of its number the last four characters.
TEST_F(ConsoleTest, AnIdCardsRowNamesItsKind) {
  static const struct {
    TCardKind kind;
    const char* idCardNo;
    const char16_t* subject;
  } cases[] = {
      {TCardKind::Permit, "830000199208150020", u"港澳台居民居住证 **************0020"},
      {TCardKind::Foreign2017, "USA110079031501", u"外国人永久居留身份证 ***********1501"},
      {TCardKind::Foreign2023, "932684198506200028", u"外国人永久居留身份证 **************0028"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idCardNo);
    police_.guest->Kind = c.kind;
    police_.guest->IdCardNo = c.idCardNo;
    TMainForm form;
    Exchange(form.TCPServer->Port(), std::string("<PoliceRequest/>") + '\0');
    ASSERT_TRUE(WaitForRows(form, 1));
    EXPECT_EQ(Cell(form, 0, Column::SubjectColumn), QString::fromUtf16(c.subject));
  }
}

TEST_F(ConsoleTest, NewestRowComesFirstAndCtrlCCopiesTheSelectedRows) {
  FakeDoorlock doorlock;
  InterfaceMode = kModeDoorlock;
  DoorlockDevice = &doorlock;
  TMainForm form;
  form.show();
  for (const char* room : {"101", "102", "103"}) Exchange(form.TCPServer->Port(), IssueCard(room));
  ASSERT_TRUE(WaitForRows(form, 3));
  EXPECT_EQ(Cell(form, 0, Column::SubjectColumn), QStringLiteral("103"));
  EXPECT_EQ(Cell(form, 2, Column::SubjectColumn), QStringLiteral("101"));

  form.ActivityList->setFocus();
  form.ActivityList->selectRow(0);
  form.ActivityList->selectionModel()->select(
      form.ActivityModel->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QApplication::clipboard()->clear();
  QTest::keyClick(form.ActivityList, Qt::Key_C, Qt::ControlModifier);
  const QStringList lines = QApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], form.ActivityModel->RowText(0));
  EXPECT_EQ(lines[1], form.ActivityModel->RowText(2));
  EXPECT_TRUE(lines[0].contains(QStringLiteral(u"发卡\t成功\t103\t"))) << Utf8(lines[0]);
  // The list is read-only.
  EXPECT_FALSE(form.ActivityModel->flags(form.ActivityModel->index(0, 0)) & Qt::ItemIsEditable);
}

TEST_F(ConsoleTest, AThousandAndOneRequestsLeaveTheLastThousandRows) {
  TMainForm form;
  const std::string request = std::string("<PoliceRequest/>") + '\0';
  for (int i = 0; i < 1001; ++i) Exchange(form.TCPServer->Port(), request);
  ASSERT_TRUE(
      WaitUntil([&] { return form.RequestsPanel->text().contains(QStringLiteral(u"成功 1001")); }));
  form.TakeActivity();
  EXPECT_EQ(form.ActivityModel->rowCount(), 1000);
  EXPECT_EQ(form.Activity->Dropped(), 0U);
}

TEST(ActivitySink, RowsBeyondTheQueueAreDroppedAndCounted) {
  ActivitySink sink(3);
  ASSERT_EQ(sink.Capacity(), 4U);
  for (int i = 0; i < 6; ++i) {
    ActivityRow row;
    row.subject = std::to_string(i);
    row.result = i == 5 ? ActivityResult::Failure : ActivityResult::Success;
    sink.Post(row);
  }
  EXPECT_EQ(sink.Dropped(), 2U);
  EXPECT_EQ(sink.Served(), 5U);
  EXPECT_EQ(sink.Failed(), 1U);
  std::vector<ActivityRow> rows;
  sink.Take(rows);
  ASSERT_EQ(rows.size(), 4U);
  EXPECT_EQ(rows.front().subject, "0");
  EXPECT_EQ(rows.back().subject, "3");
  sink.Take(rows);
  EXPECT_TRUE(rows.empty());
  // Room again once the window took the rows.
  sink.Post(ActivityRow());
  sink.Take(rows);
  EXPECT_EQ(rows.size(), 1U);
  EXPECT_EQ(sink.Dropped(), 2U);
}

// Workers post at once while the window takes: every row arrives once, in each worker's
// order, or is counted as dropped.
TEST(ActivitySink, ConcurrentPostsArriveWholeOrAreCounted) {
  constexpr int kWorkers = 8;
  constexpr int kRows = 5000;
  ActivitySink sink(64);
  std::atomic<int> running{kWorkers};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kRows; ++i) {
        ActivityRow row;
        row.client = std::to_string(w);
        row.subject = std::to_string(i);
        sink.Post(std::move(row));
      }
      --running;
    });
  }
  std::vector<int> last(kWorkers, -1);
  std::size_t arrived = 0;
  std::vector<ActivityRow> rows;
  bool ordered = true;
  for (;;) {
    const bool done = running == 0;
    sink.Take(rows);
    for (const ActivityRow& row : rows) {
      const int w = std::stoi(row.client);
      const int i = std::stoi(row.subject);
      ordered = ordered && i > last[w];
      last[w] = i;
    }
    arrived += rows.size();
    if (done && rows.empty()) break;
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(arrived + sink.Dropped(), std::size_t{kWorkers} * kRows);
  EXPECT_EQ(sink.Served() + sink.Failed(), std::uint64_t{kWorkers} * kRows);
}

TEST(ActivityModel, ABatchLargerThanTheListKeepsItsNewestRows) {
  TestApp();
  TActivityModel model;
  std::vector<ActivityRow> rows(TActivityModel::kCapacity + 5);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].subject = std::to_string(i);
  model.Append(rows);
  std::vector<ActivityRow> two(2);
  model.Append(two);
  EXPECT_EQ(model.rowCount(), TActivityModel::kCapacity);
  EXPECT_EQ(model.data(model.index(2, TActivityModel::SubjectColumn)).toString(),
            QString::number(TActivityModel::kCapacity + 4));
  EXPECT_EQ(model.data(model.index(TActivityModel::kCapacity - 1, TActivityModel::SubjectColumn))
                .toString(),
            QString::number(7));
}

TEST_F(ConsoleTest, TakenPortNamesThePortAndTheKeyAndTheBarSaysNotListening) {
  TMainForm first;
  const std::uint16_t port = first.TCPServer->Port();
  EXPECT_EQ(first.ListenPanel->text(), QStringLiteral(u"监听 0.0.0.0:%1").arg(port));
  EXPECT_FALSE(first.ListenPanel->Problem());
  SysOption->PolicePortNo = port;

  const TMainForm second;
  ASSERT_EQ(messages_.size(), 1U);
  const QString text = messages_[0].text;
  EXPECT_TRUE(text.contains(QStringLiteral(u"端口 %1 ").arg(port))) << Utf8(text);
  EXPECT_TRUE(text.contains(QStringLiteral("Option.ini"))) << Utf8(text);
  EXPECT_TRUE(text.contains(QStringLiteral("PolicePortNo"))) << Utf8(text);
  EXPECT_EQ(second.ListenPanel->text(), QStringLiteral(u"未监听"));
  EXPECT_TRUE(second.ListenPanel->Problem());
  // The panel keeps the system's text; a click shows it.
  EXPECT_TRUE(text.endsWith(second.ListenPanel->Reason())) << Utf8(second.ListenPanel->Reason());
  second.ListenPanel->click();
  ASSERT_EQ(messages_.size(), 2U);
  EXPECT_EQ(messages_[1].text, second.ListenPanel->Reason());
}

TEST_F(ConsoleTest, MissingPluginIsShownInTheBarAndLoggedOnce) {
  InterfaceMode = kModeDoorlock;
  const std::filesystem::path folder = dir_ / "empty";
  std::filesystem::create_directory(folder);
  std::string refusal;
  const auto device = LoadDoorlockDevice(folder, *LogFile, &refusal);
  ASSERT_EQ(device, nullptr);
  DeviceState =
      PluginDeviceStatus(folder / SharedLibraryFileName(kDoorlockPluginName), false, refusal);
  TMainForm form;
  EXPECT_TRUE(form.DevicePanel->Problem());
  EXPECT_EQ(form.DevicePanel->text(), QStringLiteral(u"设备：未加载"));
  EXPECT_TRUE(form.DevicePanel->Reason().startsWith(QStringLiteral(u"无法加载门锁设备库")))
      << Utf8(form.DevicePanel->Reason());
  form.DevicePanel->click();
  ASSERT_EQ(messages_.size(), 1U);
  EXPECT_EQ(messages_[0].text, form.DevicePanel->Reason());
  const auto entries = LogEntries(LogFile->FileName());
  EXPECT_EQ(std::count(entries.begin(), entries.end(), refusal), 1);
}

TEST_F(ConsoleTest, MissingClientDbIsShownInTheBarAndLoggedOnce) {
  InterfaceMode = kModeDoorlock;
  TDoorlockRecordManager store(*LogFile);
  RecordStoreSettings settings;
  settings.DatabaseFile = dir_ / "Client.db";
  store.Open(settings);
  DoorlockRecordManager = &store;
  FakeDoorlock doorlock;
  DoorlockDevice = &doorlock;
  TMainForm form;
  form.StoreTimer->setInterval(50);
  EXPECT_TRUE(form.StorePanel->Problem());
  EXPECT_TRUE(form.StorePanel->FullText().startsWith(QStringLiteral(u"记录库：SQLite ")))
      << Utf8(form.StorePanel->FullText());
  EXPECT_TRUE(form.StorePanel->Reason().startsWith(QStringLiteral(u"无法连接记录库 SQLite ")))
      << Utf8(form.StorePanel->Reason());
  EXPECT_TRUE(form.StorePanel->Reason().contains(QStringLiteral("unable to open database file")));
  // The bar's panels never make the window wider than designed, whatever their texts.
  DeviceState.Text = std::string(200, 'x');
  form.TakeActivity();
  EXPECT_LE(form.minimumSizeHint().width(), 873);
  // The window's checks do not add to the log.
  QTest::qWait(500);
  const auto entries = LogEntries(LogFile->FileName());
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const std::string& entry) {
                            return entry.find("unable to open database file") != std::string::npos;
                          }),
            1);
  form.StoreTimer->stop();
  DoorlockRecordManager = nullptr;
}

TEST_F(ConsoleTest, StorePanelFollowsAPostgreSqlServerThatGoesAndComesBack) {
  const auto binDir = PgBinDir();
  if (!binDir) {
    if (PgRequired()) FAIL() << "PostgreSQL is not installed";
    GTEST_SKIP() << "PostgreSQL is not installed";
  }
  PgServer server(*binDir);
  server.Start();
  server.CreateDatabase("vireo", VIREO_RESOURCE_DIR "/RecordStorePostgreSql.sql");
  InterfaceMode = kModeDoorlock;
  TDoorlockRecordManager store(*LogFile);
  RecordStoreSettings settings;
  settings.Driver = "QPSQL";
  settings.Host = "127.0.0.1";
  settings.Port = server.Port();
  settings.Database = "vireo";
  settings.User = kPgUser;
  store.Open(settings);
  DoorlockRecordManager = &store;
  TMainForm form;
  form.StoreTimer->setInterval(100);
  const QString where =
      QStringLiteral(u"记录库：PostgreSQL 127.0.0.1:%1 数据库 vireo").arg(server.Port());
  EXPECT_EQ(form.StorePanel->FullText(), where + QStringLiteral(u" 正常"));
  EXPECT_FALSE(form.StorePanel->Problem());

  server.Stop();
  EXPECT_TRUE(WaitUntil([&] { return form.StorePanel->Problem(); }, 30s));
  EXPECT_EQ(form.StorePanel->FullText(), where + QStringLiteral(u" 出错"));
  EXPECT_TRUE(form.StorePanel->Reason().startsWith(QStringLiteral(u"无法连接记录库 PostgreSQL")) ||
              form.StorePanel->Reason().startsWith(QStringLiteral(u"记录库操作失败：")))
      << Utf8(form.StorePanel->Reason());

  server.Start();
  EXPECT_TRUE(WaitUntil([&] { return !form.StorePanel->Problem(); }, 30s))
      << Utf8(form.StorePanel->Reason());
  EXPECT_EQ(form.StorePanel->FullText(), where + QStringLiteral(u" 正常"));
  form.StoreTimer->stop();
  DoorlockRecordManager = nullptr;
}

}  // namespace
}  // namespace vireo::test
