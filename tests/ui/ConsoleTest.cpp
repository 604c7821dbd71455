// The main window as the operator's console: the list of the requests served, the status bar's
// panels and the start problems they show. One file above the usual size: the cases share the
// fixture of a console on a running listener, and the table of every mode's activity texts.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QStatusBar>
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
#include "StoreOpened.h"
#include "TcpClient.h"
#include "UiTestSupport.h"
#include "doorlock/DoorlockPlugin.h"
#include "host/Host.h"
#include "member/MemberPlugin.h"
#include "modes/Modes.h"
#include "net/Activity.h"
#include "net/Listener.h"
#include "platform/Platform.h"
#include "recordstore/DoorlockRecordManager.h"
#include "text/DateTime.h"
#include "text/QtText.h"
#include "text/Text.h"
#include "ui/ActivityList.h"
#include "ui/MainForm.h"
#include "ui/StatusPanel.h"

namespace vireo::test {
namespace {

using Column = ActivityTableModel::Column;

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

class ConsoleTest : public UiTest {};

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
  const std::vector<RowCase> cases = {
      // The room key as the records dialog searches it: building, floor, room.
      {"issued card", kModeDoorlock, IssueCard("305"), u"发卡", u"成功", u"0003305", false},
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
    ModeDevices devices;
    FakeDoorlock& doorlock = Place<FakeDoorlock>(devices.DoorlockDevice);
    doorlock.issueCardNo = 4711;
    doorlock.readResult = false;
    Place<FakeMember>(devices.MemberDevice);
    Place<FakePolice>(devices.PoliceDevice).guest = std::make_unique<TGuest>(SampleGuest());
    const auto program = MakeProgram(c.mode, std::move(devices));
    TMainForm form(*program);
    ASSERT_TRUE(program->Listening());
    Exchange(program->TCPServer().Port(), c.request);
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
    CardKind kind;
    const char* idCardNo;
    const char16_t* subject;
  } cases[] = {
      {CardKind::Permit, "830000199208150020", u"港澳台居民居住证 **************0020"},
      {CardKind::Foreign2017, "USA110079031501", u"外国人永久居留身份证 ***********1501"},
      {CardKind::Foreign2023, "932684198506200028", u"外国人永久居留身份证 **************0028"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idCardNo);
    police_->guest->Kind = c.kind;
    police_->guest->IdCardNo = c.idCardNo;
    TMainForm form(program());
    Exchange(program().TCPServer().Port(), std::string("<PoliceRequest/>") + '\0');
    ASSERT_TRUE(WaitForRows(form, 1));
    EXPECT_EQ(Cell(form, 0, Column::SubjectColumn), QString::fromUtf16(c.subject));
  }
}

TEST_F(ConsoleTest, NewestRowComesFirstAndCtrlCCopiesTheSelectedRows) {
  mode_ = kModeDoorlock;
  Place<FakeDoorlock>(devices_.DoorlockDevice);
  TMainForm form(program());
  form.show();
  for (const char* room : {"101", "102", "103"})
    Exchange(program().TCPServer().Port(), IssueCard(room));
  ASSERT_TRUE(WaitForRows(form, 3));
  EXPECT_EQ(Cell(form, 0, Column::SubjectColumn), QStringLiteral("0003103"));
  EXPECT_EQ(Cell(form, 2, Column::SubjectColumn), QStringLiteral("0003101"));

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
  EXPECT_TRUE(lines[0].contains(QStringLiteral(u"发卡\t成功\t0003103\t"))) << Utf8(lines[0]);
  // The list is read-only.
  EXPECT_FALSE(form.ActivityModel->flags(form.ActivityModel->index(0, 0)) & Qt::ItemIsEditable);

  // A room key that a spreadsheet would take for a formula is pasted as text.
  const std::string formula =
      "<DoorRequest type=\"IssueCard\"><RequestID>1</RequestID><RegisterId>R</RegisterId>"
      "<Building>=1+2</Building><Floor>03</Floor><Room>305</Room></DoorRequest>" +
      std::string(1, '\0');
  Exchange(program().TCPServer().Port(), formula);
  ASSERT_TRUE(WaitForRows(form, 4));
  form.ActivityList->selectRow(0);
  QApplication::clipboard()->clear();
  QTest::keyClick(form.ActivityList, Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral(u"\t'=1+203305\t")))
      << Utf8(QApplication::clipboard()->text());
}

// Rows that arrive while the user reads older ones further down leave those in place, also when
// the row last clicked drops out of the list, and are counted on a marker that brings the list
// back to the newest row; at the top the newest row stays in view.
TEST_F(ConsoleTest, NewRowsKeepTheNewestInViewOrAreCountedWhileTheUserReadsOlderOnes) {
  TMainForm form(program());
  form.ActivityTimer->stop();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ActivityView& view = *form.ActivityList;
  int added = 0;
  const auto add = [&](int count) {
    std::vector<ActivityRow> rows(static_cast<std::size_t>(count));
    for (ActivityRow& row : rows) row.subject = std::to_string(added++);
    form.ActivityModel->Append(rows);
    QApplication::processEvents();
  };
  const auto topSubject = [&] {
    return view.model()
        ->data(view.indexAt(QPoint(2, 2)).siblingAtColumn(Column::SubjectColumn))
        .toString();
  };

  add(ActivityTableModel::kCapacity);
  EXPECT_TRUE(view.AtNewest());
  add(3);
  EXPECT_TRUE(view.AtNewest());
  EXPECT_EQ(topSubject(), QString::number(added - 1));
  EXPECT_FALSE(view.NewRowsMarker->isVisible());

  // The user clicks a row at the bottom of the list and scrolls back up to read.
  view.scrollToBottom();
  QApplication::processEvents();
  const QModelIndex oldest = view.model()->index(ActivityTableModel::kCapacity - 1, 0);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(oldest).center());
  ASSERT_EQ(view.currentIndex().row(), ActivityTableModel::kCapacity - 1);
  // The view brings a clicked row into view once a double click can no longer come.
  QTest::qWait(QApplication::doubleClickInterval() + 200);
  view.scrollTo(view.model()->index(400, 0), QAbstractItemView::PositionAtTop);
  QApplication::processEvents();
  const QString reading = topSubject();
  ASSERT_FALSE(view.AtNewest());

  add(5);
  EXPECT_EQ(topSubject(), reading) << "the rows being read stay in place";
  EXPECT_TRUE(view.NewRowsMarker->isVisible());
  EXPECT_EQ(view.NewRowsMarker->text(), QStringLiteral(u"5 条新记录"));
  // The marker hides no row, the top one's 房号 included: the rows are below it.
  EXPECT_FALSE(view.NewRowsMarker->geometry().intersects(view.viewport()->geometry()))
      << "marker " << view.NewRowsMarker->geometry().top() << "-"
      << view.NewRowsMarker->geometry().bottom() << ", rows from "
      << view.viewport()->geometry().top();
  add(2);
  EXPECT_EQ(topSubject(), reading);
  EXPECT_EQ(view.NewRowsMarker->text(), QStringLiteral(u"7 条新记录"));

  QTest::mouseClick(view.NewRowsMarker, Qt::LeftButton);
  EXPECT_TRUE(view.AtNewest());
  EXPECT_EQ(topSubject(), QString::number(added - 1));
  EXPECT_FALSE(view.NewRowsMarker->isVisible());
  add(1);
  EXPECT_EQ(topSubject(), QString::number(added - 1));
  EXPECT_FALSE(view.NewRowsMarker->isVisible());
}

// The panel counts the requests of the local day: they start afresh at midnight, the first
// time the panel is shown after it.
TEST_F(ConsoleTest, TheDaysCountsStartAfreshAtMidnight) {
  TDateTime now = EncodeDateTime({2030, 6, 1, 23, 59, 0, 0});
  Program program({.Mode = kModePolice,
                   .Dir = dir_.Path(),
                   .Clock = [&now] { return now; },
                   .Store = std::make_unique<TDoorlockRecordManager>(*log_)});
  TMainForm form(program);
  const auto post = [&program](ActivityResult result) {
    ActivityRow row;
    row.result = result;
    program.Activity()->Post(std::move(row));
  };
  const auto counts = [&form] {
    form.TakeActivity();
    const QString text = form.RequestsPanel->text();
    return Utf8(text.left(text.indexOf(QStringLiteral(u"失败")) + 4));
  };
  EXPECT_EQ(counts(), "今日请求 成功 0 / 失败 0");
  post(ActivityResult::Success);
  post(ActivityResult::Success);
  post(ActivityResult::Failure);
  EXPECT_EQ(counts(), "今日请求 成功 2 / 失败 1");
  now = EncodeDateTime({2030, 6, 1, 23, 59, 59, 999});
  EXPECT_EQ(counts(), "今日请求 成功 2 / 失败 1");
  now = EncodeDateTime({2030, 6, 2, 0, 0, 0, 0});
  EXPECT_EQ(counts(), "今日请求 成功 0 / 失败 0");
  post(ActivityResult::NoReply);
  EXPECT_EQ(counts(), "今日请求 成功 0 / 失败 1");
}

TEST_F(ConsoleTest, AThousandAndOneRequestsLeaveTheLastThousandRows) {
  TMainForm form(program());
  const std::string request = std::string("<PoliceRequest/>") + '\0';
  for (int i = 0; i < 1001; ++i) Exchange(program().TCPServer().Port(), request);
  ASSERT_TRUE(
      WaitUntil([&] { return form.RequestsPanel->text().contains(QStringLiteral(u"成功 1001")); }));
  form.TakeActivity();
  EXPECT_EQ(form.ActivityModel->rowCount(), 1000);
  EXPECT_EQ(program().Activity()->Dropped(), 0U);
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

TEST(ActivityTableModel, ABatchLargerThanTheListKeepsItsNewestRows) {
  TestApp();
  ActivityTableModel model;
  std::vector<ActivityRow> rows(ActivityTableModel::kCapacity + 5);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].subject = std::to_string(i);
  model.Append(rows);
  std::vector<ActivityRow> two(2);
  model.Append(two);
  EXPECT_EQ(model.rowCount(), ActivityTableModel::kCapacity);
  EXPECT_EQ(model.data(model.index(2, ActivityTableModel::SubjectColumn)).toString(),
            QString::number(ActivityTableModel::kCapacity + 4));
  EXPECT_EQ(
      model.data(model.index(ActivityTableModel::kCapacity - 1, ActivityTableModel::SubjectColumn))
          .toString(),
      QString::number(7));
}

TEST_F(ConsoleTest, TakenPortNamesThePortAndTheKeyAndTheBarSaysNotListening) {
  TMainForm first(program());
  const std::uint16_t port = program().TCPServer().Port();
  EXPECT_EQ(first.ListenPanel->text(), QStringLiteral(u"监听 0.0.0.0:%1").arg(port));
  EXPECT_FALSE(first.ListenPanel->Problem());
  const auto other = MakeProgram(kModePolice);
  other->SysOption().PolicePortNo = port;

  const TMainForm second(*other);
  ASSERT_EQ(messages_.size(), 1U);
  const QString text = messages_[0].text;
  EXPECT_TRUE(text.contains(QStringLiteral(u"端口 %1 ").arg(port))) << Utf8(text);
  EXPECT_TRUE(text.contains(QStringLiteral("Option.ini"))) << Utf8(text);
  EXPECT_TRUE(text.contains(QStringLiteral("PolicePortNo"))) << Utf8(text);
  EXPECT_EQ(second.ListenPanel->text(), QStringLiteral(u"未监听"));
  EXPECT_TRUE(second.ListenPanel->Problem());
  // Once the box is gone the window and the panel say the same, the system's text last.
  EXPECT_TRUE(text.contains(QStringLiteral(u"\n系统信息："))) << Utf8(text);
  EXPECT_EQ(second.InfoMemo->toPlainText(), text);
  EXPECT_EQ(second.ListenPanel->Reason(), text);
  second.ListenPanel->click();
  ASSERT_EQ(messages_.size(), 2U);
  EXPECT_EQ(messages_[1].text, QStringLiteral(u"未监听\n\n") + text);
  EXPECT_EQ(messages_[1].icon, MessageIcon::Error);
}

// A plug-in missing at the start is said in Chinese where the person starting the program looks
// (InfoMemo), in the log, in the device panel's box and by the Test command: which file, which
// folder, that the program must be started again once it is there, the loader's text last.
TEST_F(ConsoleTest, MissingPluginSaysWhichFileWhereAndToRestart) {
  const struct {
    int mode;
    const char* baseName;
    const char16_t* library;
  } cases[] = {{kModeDoorlock, kDoorlockPluginName, u"门锁设备库"},
               {kModeMember, kMemberPluginName, u"会员卡设备库"}};
  const std::filesystem::path folder = dir_ / "empty";
  std::filesystem::create_directory(folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baseName);
    messages_.clear();
    // The mode's own loader, on a folder without its plug-in.
    Program program({.Mode = c.mode,
                     .Dir = dir_.Path(),
                     .DeviceDir = folder,
                     .Store = std::make_unique<TDoorlockRecordManager>(*log_)});
    ASSERT_FALSE(program.Devices().Present());
    const std::string refusal = program.DeviceState().Problem;
    const QString file = QString::fromStdString(SharedLibraryFileName(c.baseName));
    TMainForm form(program);
    EXPECT_TRUE(form.DevicePanel->Problem());
    EXPECT_EQ(form.DevicePanel->FullText(),
              QStringLiteral(u"设备：") + file + QStringLiteral(u" 未加载（放入后须重启）"));
    const QString reason = form.DevicePanel->Reason();
    EXPECT_TRUE(reason.startsWith(QStringLiteral(u"没有加载") + QString::fromUtf16(c.library)))
        << Utf8(reason);
    EXPECT_TRUE(reason.contains(QStringLiteral(u"文件夹 ") +
                                QString::fromStdString(folder.string()) +
                                QStringLiteral(u" 中没有 ") + file))
        << Utf8(reason);
    EXPECT_TRUE(reason.contains(QStringLiteral(u"然后重新启动本程序"))) << Utf8(reason);
    EXPECT_TRUE(reason.endsWith(QStringLiteral(u"\n加载信息：") + QStringFromGbk(refusal)))
        << Utf8(reason);
    EXPECT_TRUE(form.InfoMemo->toPlainText().contains(reason));
    form.DevicePanel->click();
    form.TestAction->trigger();
    ASSERT_EQ(messages_.size(), 2U);
    EXPECT_EQ(messages_[0].text, form.DevicePanel->BoxText());
    EXPECT_TRUE(messages_[0].text.endsWith(reason));
    EXPECT_EQ(messages_[1].text, reason) << "the Test command says it too";
    EXPECT_EQ(messages_[1].icon, MessageIcon::Error);
    QString line = reason;
    line.replace(u'\n', u' ');
    const auto entries = LogEntries(log_->FileName());
    EXPECT_EQ(std::count(entries.begin(), entries.end(), refusal), 1);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), GbkFromQString(line)), 1);
  }
}

// The police Test command with a reader that reads nothing shows the reader's own message.
TEST_F(ConsoleTest, PoliceTestWithoutACardShowsTheReadersMessage) {
  class NoReader : public TBasePolice {
   public:
    void ShowOption() override {}
    std::unique_ptr<TGuest> ReadGuest() override { return nullptr; }
    std::unique_ptr<TGuest> ReadGuestWithProblem(std::string& problem) override {
      problem = Gbk("端口打开失败，请检测相应的端口或者重新连接读卡器！");
      return nullptr;
    }
  };
  ModeDevices devices;
  Place<NoReader>(devices.PoliceDevice);
  const auto program = MakeProgram(kModePolice, std::move(devices));
  TMainForm form(*program);
  form.TestAction->trigger();
  ASSERT_EQ(messages_.size(), 1U);
  EXPECT_TRUE(messages_[0].text.startsWith(
      QStringLiteral(u"没有读到身份证：端口打开失败，请检测相应的端口或者重新连接读卡器！\n")))
      << Utf8(messages_[0].text);
  EXPECT_EQ(messages_[0].icon, MessageIcon::Error);
}

// The store connects on its own thread, so the window may open before the outcome: it shows
// 正在连接 meanwhile, and a failure that comes later is reported as one at the start is, once.
TEST_F(ConsoleTest, StoreFailureKnownAfterTheWindowOpenedIsReportedOnce) {
  mode_ = kModeDoorlock;
  Place<FakeDoorlock>(devices_.DoorlockDevice);
  TMainForm form(program());
  program().StoreTimer()->stop();
  EXPECT_TRUE(form.StorePanel->FullText().endsWith(QStringLiteral(u" 正在连接")))
      << Utf8(form.StorePanel->FullText());
  EXPECT_FALSE(form.InfoMemo->toPlainText().contains(QStringLiteral(u"记录库")));

  RecordStoreSettings settings;
  settings.DatabaseFile = dir_ / "Client.db";
  TDoorlockRecordManager& store = program().DoorlockRecordManager();
  store.Open(settings);
  WaitForOpen(store);
  EXPECT_TRUE(WaitUntil([&] { return form.StorePanel->Problem(); }));
  QTest::qWait(300);  // the window's later looks at the status add nothing
  const QString reason = form.StorePanel->Reason();
  EXPECT_TRUE(reason.contains(QStringLiteral("unable to open database file"))) << Utf8(reason);
  EXPECT_EQ(form.InfoMemo->toPlainText().count(reason), 1) << Utf8(form.InfoMemo->toPlainText());
  QString line = reason;
  line.replace(u'\n', u' ');
  const auto entries = LogEntries(log_->FileName());
  EXPECT_EQ(std::count(entries.begin(), entries.end(), GbkFromQString(line)), 1);
}

// A Client.db that cannot be opened: the window and the log say at the start what that means
// and what to do, the bar keeps saying it, readable at 800 pixels.
TEST_F(ConsoleTest, MissingClientDbSaysWhatToDoAndTheBarStaysReadable) {
  mode_ = kModeDoorlock;
  store_ = std::make_unique<TDoorlockRecordManager>(*log_);
  RecordStoreSettings settings;
  settings.DatabaseFile = dir_ / "Client.db";
  store_->Open(settings);
  WaitForOpen(*store_);
  Place<FakeDoorlock>(devices_.DoorlockDevice);
  // A long path, for the bar below.
  devices_.State.Text = "/opt/" + std::string(200, 'x') + "/libdoorlockdevice.so";
  TMainForm form(program());
  program().StoreTimer()->setInterval(50);
  EXPECT_TRUE(form.StorePanel->Problem());
  const QString file = QString::fromStdString(settings.DatabaseFile.string());
  EXPECT_EQ(form.StorePanel->FullText(),
            QStringLiteral(u"记录库：SQLite ") + file + QStringLiteral(u" 出错"));
  const QString reason = form.StorePanel->Reason();
  EXPECT_TRUE(reason.startsWith(QStringLiteral(u"记录库文件 ") + file)) << Utf8(reason);
  EXPECT_TRUE(reason.contains(QStringLiteral(u"不会保存"))) << Utf8(reason);
  EXPECT_TRUE(reason.contains(QStringLiteral("sqlite3 Client.db < RecordStoreSqlite.sql")))
      << Utf8(reason);
  EXPECT_TRUE(reason.contains(QStringLiteral(u"\n数据库信息：无法连接记录库 SQLite ")))
      << Utf8(reason);
  EXPECT_TRUE(reason.contains(QStringLiteral("unable to open database file")));
  EXPECT_TRUE(form.InfoMemo->toPlainText().contains(reason));
  QString line = reason;
  line.replace(u'\n', u' ');
  const auto started = LogEntries(log_->FileName());
  EXPECT_EQ(std::count(started.begin(), started.end(), GbkFromQString(line)), 1);
  // The window's checks do not add to the log.
  const auto count = [&] {
    const auto entries = LogEntries(log_->FileName());
    return std::count_if(entries.begin(), entries.end(), [](const std::string& entry) {
      return entry.find("unable to open database file") != std::string::npos;
    });
  };
  const auto before = count();
  QTest::qWait(500);
  EXPECT_EQ(count(), before);

  // The bar never makes the window wider than designed, whatever its texts; at 800 pixels the
  // store's state word is still there whole, and the tool tip holds everything.
  form.TakeActivity();
  EXPECT_LE(form.minimumSizeHint().width(), 873);
  form.resize(800, 500);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QApplication::processEvents();
  for (const StatusPanel* panel : {form.ListenPanel, form.ConnectionsPanel, form.RequestsPanel,
                                   form.DevicePanel, form.StorePanel}) {
    SCOPED_TRACE(Utf8(panel->objectName()));
    EXPECT_LE(panel->geometry().right(), form.StatusBar->width());
    EXPECT_GE(panel->width(), panel->minimumSizeHint().width());
  }
  EXPECT_TRUE(form.StorePanel->text().startsWith(QStringLiteral(u"记录库：SQLite ")))
      << Utf8(form.StorePanel->text());
  EXPECT_TRUE(form.StorePanel->text().endsWith(QStringLiteral(u" 出错")))
      << Utf8(form.StorePanel->text());
  EXPECT_TRUE(form.DevicePanel->text().contains(QStringLiteral(u"…")))
      << Utf8(form.DevicePanel->text());
  EXPECT_EQ(form.StorePanel->toolTip(), form.StorePanel->FullText() + u'\n' + reason);
}

// At 800 pixels, and at the designed 873, the bar keeps the file names IT looks for: a path
// gives up its folders first, and the panels share the bar's width, none squeezed to its caption
// while another shows a long path.
TEST_F(ConsoleTest, TheBarKeepsTheFileNamesAtEightHundredPixels) {
  const std::filesystem::path folder = dir_ / "var" / "lib" / "vireo" / "doorlock";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(VIREO_EMPTY_CLIENTDB, folder / "Client.db");
  const std::filesystem::path plugin = "/opt/vireo/doorlock/libdoorlockdevice.so";
  const struct {
    const char* name;
    int width;
    bool pluginLoaded;
    std::filesystem::path database;
    const char16_t* storeState;
  } cases[] = {
      {"store out of reach", 800, true, "/opt/vireo/doorlock/Client.db", u" 出错"},
      {"plug-in missing", 800, false, folder / "Client.db", u" 正常"},
      {"designed width", 873, true, folder / "Client.db", u" 正常"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = std::make_unique<TDoorlockRecordManager>(*log_);
    RecordStoreSettings settings;
    settings.DatabaseFile = c.database;
    store->Open(settings);
    WaitForOpen(*store);
    ModeDevices devices;
    devices.State = PluginDeviceStatus(plugin, c.pluginLoaded,
                                       c.pluginLoaded ? "" : "cannot open shared object file");
    if (c.pluginLoaded) Place<FakeDoorlock>(devices.DoorlockDevice);
    const auto program = MakeProgram(kModeDoorlock, std::move(devices), std::move(store));
    TMainForm form(*program);
    program->StoreTimer()->stop();
    form.resize(c.width, 500);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::processEvents();
    ASSERT_EQ(form.width(), c.width);
    const QString device = form.DevicePanel->text();
    const QString records = form.StorePanel->text();
    EXPECT_TRUE(device.startsWith(QStringLiteral(u"设备：")) &&
                device.contains(QStringLiteral("libdoorlockdevice.so")))
        << Utf8(device);
    if (!c.pluginLoaded) {
      EXPECT_TRUE(device.endsWith(QStringLiteral(u" 未加载（放入后须重启）"))) << Utf8(device);
    }
    EXPECT_TRUE(records.startsWith(QStringLiteral(u"记录库：SQLite ")) &&
                records.endsWith(QStringLiteral("Client.db") + QString::fromUtf16(c.storeState)))
        << Utf8(records);
    for (const StatusPanel* panel : {form.ListenPanel, form.ConnectionsPanel, form.RequestsPanel,
                                     form.DevicePanel, form.StorePanel}) {
      SCOPED_TRACE(Utf8(panel->objectName()));
      EXPECT_LE(panel->mapTo(form.StatusBar, panel->rect().bottomRight()).x(),
                form.StatusBar->width());
      if (panel != form.DevicePanel && panel != form.StorePanel) {
        EXPECT_EQ(panel->text(), panel->FullText()) << "a short panel is never shortened";
      }
    }
  }
}

// The police and member programs keep no records: a store they never use is not shown, not
// checked and not reported.
TEST_F(ConsoleTest, OnlyTheDoorlockProgramShowsTheStore) {
  RecordStoreSettings settings;
  settings.DatabaseFile = dir_ / "Client.db";
  for (const int mode : {kModePolice, kModeMember}) {
    SCOPED_TRACE(mode);
    auto store = std::make_unique<TDoorlockRecordManager>(*log_);
    store->Open(settings);
    WaitForOpen(*store);
    const auto program = MakeProgram(mode, {}, std::move(store));
    TMainForm form(*program);
    EXPECT_TRUE(form.StorePanel->isHidden());
    EXPECT_EQ(program->StoreTimer(), nullptr);
    EXPECT_FALSE(form.InfoMemo->toPlainText().contains(QStringLiteral(u"记录库")));
  }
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
  mode_ = kModeDoorlock;
  store_ = std::make_unique<TDoorlockRecordManager>(*log_);
  store_->Open(PostgreSqlStore(server.Port(), "vireo"));
  WaitForOpen(*store_);
  TMainForm form(program());
  program().StoreTimer()->setInterval(100);
  const QString where =
      QStringLiteral(u"记录库：PostgreSQL 127.0.0.1:%1 数据库 vireo").arg(server.Port());
  EXPECT_EQ(form.StorePanel->FullText(), where + QStringLiteral(u" 正常"));
  EXPECT_FALSE(form.StorePanel->Problem());

  server.Stop();
  EXPECT_TRUE(WaitUntil([&] { return form.StorePanel->Problem(); }, 30s));
  EXPECT_EQ(form.StorePanel->FullText(), where + QStringLiteral(u" 出错"));
  EXPECT_TRUE(form.StorePanel->Reason().startsWith(QStringLiteral(u"无法使用 PostgreSQL 记录库")))
      << Utf8(form.StorePanel->Reason());
  EXPECT_TRUE(form.StorePanel->Reason().contains(
                  QStringLiteral(u"数据库信息：无法连接记录库 PostgreSQL")) ||
              form.StorePanel->Reason().contains(QStringLiteral(u"数据库信息：记录库操作失败：")))
      << Utf8(form.StorePanel->Reason());

  server.Start();
  EXPECT_TRUE(WaitUntil([&] { return !form.StorePanel->Problem(); }, 30s))
      << Utf8(form.StorePanel->Reason());
  EXPECT_EQ(form.StorePanel->FullText(), where + QStringLiteral(u" 正常"));
}

}  // namespace
}  // namespace vireo::test
