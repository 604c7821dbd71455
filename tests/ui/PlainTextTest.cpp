// Texts from outside the program appear as they came, wherever the windows show them: a request's
// room key and card number in the activity list's tool tips, a device's file and a library's
// message in the status bar, a typed date, a chosen path or a guest's particulars in a box. Qt
// lays out a text whose first line looks like markup as rich text, so markup is what each case
// puts in.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FakeDoorlock.h"
#include "FakeMember.h"
#include "TcpClient.h"
#include "UiTestSupport.h"
#include "host/Host.h"
#include "modes/Modes.h"
#include "recordstore/DoorlockRecordManager.h"
#include "text/DateTime.h"
#include "text/QtText.h"
#include "text/Text.h"
#include "ui/AboutForm.h"
#include "ui/ActivityList.h"
#include "ui/DoorlockTestForm.h"
#include "ui/IssueRecordForm.h"
#include "ui/MainForm.h"
#include "ui/MemberTestForm.h"
#include "ui/OptionForm.h"
#include "ui/StatusPanel.h"

namespace vireo::test {
namespace {

// What a person reads of `text` in a widget showing it in `format` (a tool tip has none: it
// guesses, as AutoText does).
QString Seen(const QString& text, Qt::TextFormat format = Qt::AutoText) {
  const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
  if (!rich) return text;
  QTextDocument document;
  document.setHtml(text);
  return document.toPlainText();
}

// What the box of `request` shows of its text.
QString SeenInBox(const MessageRequest& request) {
  const std::unique_ptr<QMessageBox> box = MakeMessageBox(nullptr, request);
  return Seen(box->text(), box->textFormat());
}

// What a button shows of `text`: "&&" is one "&", a "&" alone marks the next character as its
// mnemonic and is not shown.
QString SeenOnButton(const QString& text) {
  QString seen;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    seen += text[i];
  }
  return seen;
}

// Markup as the front desk could send it (a room key, a card number): bold, an entity, a tag
// spelled as text.
constexpr char16_t kMarkup[] = u"<b>01</b>&amp;&lt;i&gt;";
// The same inside an XML element, as it travels in a request.
constexpr char kMarkupXml[] = "&lt;b&gt;01&lt;/b&gt;&amp;amp;&amp;lt;i&amp;gt;";

class PlainTextTest : public UiTest {};

TEST_F(PlainTextTest, ActivityRowsToolTipsShowTheRequestsTextAsTyped) {
  const QString markup = QString::fromUtf16(kMarkup);
  const struct {
    const char* name;
    int mode;
    std::string request;
    QString subject;
  } cases[] = {
      {"room key", kModeDoorlock,
       std::string("<DoorRequest type=\"IssueCard\"><RequestID>1</RequestID><RegisterId>R1"
                   "</RegisterId><Building>00</Building><Floor>03</Floor><Room>") +
           kMarkupXml + "</Room></DoorRequest>" + '\0',
       QStringLiteral("0003") + markup},
      {"member card number", kModeMember,
       std::string("<MemberRequest type=\"WriteMemberCard\"><RequestID>7</RequestID><CardNo>") +
           kMarkupXml +
           "</CardNo><Password>1</Password><Expire>2030-01-01</Expire><Name>N</Name>"
           "</MemberRequest>" +
           '\0',
       markup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModeDevices devices;
    Place<FakeDoorlock>(devices.DoorlockDevice);
    Place<FakeMember>(devices.MemberDevice);
    const auto program = MakeProgram(c.mode, std::move(devices));
    TMainForm form(*program);
    Exchange(program->TCPServer().Port(), c.request);
    ASSERT_TRUE(WaitUntil([&] { return form.ActivityModel->rowCount() > 0; }));
    const QModelIndex subject = form.ActivityModel->index(0, ActivityTableModel::SubjectColumn);
    ASSERT_EQ(subject.data().toString(), c.subject);
    for (int column = 0; column < ActivityTableModel::ColumnCount; ++column) {
      const QModelIndex cell = form.ActivityModel->index(0, column);
      EXPECT_EQ(Seen(cell.data(Qt::ToolTipRole).toString()), cell.data().toString()) << column;
    }
  }
}

// A plug-in's file, its folder and the loader's text are the system's: the panel, its tool tip
// and its box show them as they are.
TEST_F(PlainTextTest, DevicePanelShowsTheFileAndTheLoadersTextAsTheyAre) {
  const std::string file = "/opt/<b>hotel</b>/lib<b>door&lt;.so";
  const struct {
    const char* name;
    DeviceStatus state;
  } cases[] = {
      {"loaded", PluginDeviceStatus(file, true, "")},
      {"missing", PluginDeviceStatus(file, false, "<img src=\"missing.png\">&lt;")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModeDevices devices;
    devices.State = c.state;
    if (c.state.Problem.empty()) Place<FakeDoorlock>(devices.DoorlockDevice);
    const auto program = MakeProgram(kModeDoorlock, std::move(devices));
    messages_.clear();
    TMainForm form(*program);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::processEvents();
    const StatusPanel& panel = *form.DevicePanel;
    const QString name = QStringLiteral("lib<b>door&lt;.so");
    EXPECT_TRUE(panel.FullText().contains(name)) << Utf8(panel.FullText());
    EXPECT_TRUE(SeenOnButton(panel.text()).contains(name)) << Utf8(panel.text());
    const QString whole =
        panel.Reason().isEmpty() ? panel.FullText() : panel.FullText() + u'\n' + panel.Reason();
    EXPECT_EQ(Seen(panel.toolTip()), whole);
    form.DevicePanel->click();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(SeenInBox(messages_[0]), panel.BoxText());
  }
}

// Boxes that show what somebody typed or chose, or what a device read.
TEST_F(PlainTextTest, BoxesShowTypedTextsPathsAndAGuestAsTheyAre) {
  // A date typed into the door-lock Test dialog.
  FakeDoorlock doorlock;
  {
    TDoorlockTestForm test(doorlock, *sysOption_, nullptr);
    test.CheckInDateTimeTxt->setText(QString::fromUtf16(kMarkup));
    test.WriteCardBtn->click();
  }
  // A file chosen for an export, in a folder that is not there.
  std::filesystem::copy_file(VIREO_EMPTY_CLIENTDB, dir_ / "Client.db");
  TDoorlockRecordManager store(*log_);
  RecordStoreSettings settings;
  settings.DatabaseFile = dir_ / "Client.db";
  store.Open(settings);
  const TDateTime at = EncodeDateTime({2026, 12, 15, 20, 0, 0, 0});
  store.AddIssueCardRecord(NoClient(),
                           {"R1", "5001", "0103305", 1, at, at, at + 1, false, Gbk("客人"), at});
  {
    IssueRecordForm records(store);
    records.QueryBtnClick();
    records.ChooseExportFile = [this] {
      return QString::fromStdString((dir_ / "<b>no</b>" / "r.csv").string());
    };
    records.ExportBtn->click();
  }
  // The police Test command shows the card's particulars.
  police_->guest->Name = "<b>" + Gbk("李") + "</b>&lt;";
  {
    TMainForm form(program());
    form.TestAction->trigger();
  }
  ASSERT_EQ(messages_.size(), 3u);
  EXPECT_TRUE(messages_[0].text.contains(QString::fromUtf16(kMarkup))) << Utf8(messages_[0].text);
  EXPECT_TRUE(messages_[1].text.contains(QStringLiteral("<b>no</b>"))) << Utf8(messages_[1].text);
  for (const MessageRequest& message : messages_) {
    SCOPED_TRACE(Utf8(message.text));
    EXPECT_EQ(SeenInBox(message), message.text);
  }
}

// The dialogs' labels, the result lines and the records' page line among them, never read
// their texts as markup, whatever a later change puts there.
TEST_F(PlainTextTest, LabelsAreOfPlainText) {
  std::filesystem::copy_file(VIREO_EMPTY_CLIENTDB, dir_ / "Client.db");
  TDoorlockRecordManager store(*log_);
  RecordStoreSettings settings;
  settings.DatabaseFile = dir_ / "Client.db";
  store.Open(settings);
  FakeDoorlock doorlock;
  FakeMember member;
  TDoorlockTestForm doorlockTest(doorlock, *sysOption_, &store);
  TMemberTestForm memberTest(member);
  IssueRecordForm records(store);
  TAboutForm about(kModeDoorlock);
  TOptionForm option(*option_);
  for (const QWidget* dialog :
       std::vector<const QWidget*>{&doorlockTest, &memberTest, &records, &about, &option}) {
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
      if (!label->pixmap().isNull()) continue;
      EXPECT_EQ(label->textFormat(), Qt::PlainText)
          << Utf8(dialog->objectName()) << " " << Utf8(label->objectName()) << " "
          << Utf8(label->text());
    }
  }
}

}  // namespace
}  // namespace vireo::test
