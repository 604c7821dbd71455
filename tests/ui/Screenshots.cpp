// Takes the pictures of the windows in docs/screenshots: the main window with its start line,
// the password prompt, the password change, the port dialog, the About box, and the main window
// (with requests in its activity list) and Test dialog of the door-lock and member-card modes;
// the records dialog and its export's confirmation, the Test command's box without a plug-in,
// and the door-lock window at 800 pixels with a record store that cannot be opened. Run
// it under a display (docs/screenshots.sh uses Xvfb); the first argument is the folder for the PNG
// files.
//
// Xvfb has no window manager, so the tool draws a plain title bar with the window's caption
// above each window's picture.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>

#include "FakeMember.h"
#include "Place.h"
#include "doorlock/BaseDoorlock.h"
#include "doorlock/DoorlockMessageHandler.h"
#include "host/Host.h"
#include "modes/Modes.h"
#include "net/Activity.h"
#include "police/IdReaderPolice.h"
#include "program/Program.h"
#include "recordstore/DoorlockRecordManager.h"
#include "settings/LogFile.h"
#include "text/DateTime.h"
#include "text/Text.h"
#include "ui/AboutForm.h"
#include "ui/Application.h"
#include "ui/ChangePasswordForm.h"
#include "ui/CheckPasswordForm.h"
#include "ui/DoorlockTestForm.h"
#include "ui/Images.h"
#include "ui/IssueRecordForm.h"
#include "ui/MainForm.h"
#include "ui/MemberTestForm.h"
#include "ui/MessageBox.h"
#include "ui/OptionForm.h"

namespace {

constexpr int kTitleHeight = 28;
constexpr int kBorder = 1;

void Settle() {
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

// `client` under a title bar with the icon and caption of `window`.
QImage Framed(const QWidget& window, const QPixmap& client) {
  QImage image(client.width() + 2 * kBorder, client.height() + kTitleHeight + kBorder,
               QImage::Format_ARGB32);
  image.fill(QColor(0x5b, 0x6b, 0x7d));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient bar(0, 0, 0, kTitleHeight);
  bar.setColorAt(0, QColor(0x3d, 0x6f, 0xa8));
  bar.setColorAt(1, QColor(0x2a, 0x55, 0x88));
  painter.fillRect(QRect(0, 0, image.width(), kTitleHeight), bar);
  int x = 8;
  const QIcon icon = window.windowIcon();
  if (!icon.isNull()) {
    painter.drawPixmap(x, (kTitleHeight - 16) / 2, icon.pixmap(16, 16));
    x += 22;
  }
  QFont font = QApplication::font();
  font.setPointSize(10);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(x, 0, image.width() - x - 34, kTitleHeight), Qt::AlignVCenter,
                   window.windowTitle());
  // The close box.
  const QRect close(image.width() - 28, 5, 20, 18);
  painter.fillRect(close, QColor(0xc6, 0x3c, 0x32));
  painter.setPen(QPen(Qt::white, 1.6));
  painter.drawLine(close.topLeft() + QPoint(6, 5), close.bottomRight() - QPoint(6, 5));
  painter.drawLine(close.topRight() + QPoint(-6, 5), close.bottomLeft() + QPoint(6, -5));
  painter.drawPixmap(kBorder, kTitleHeight, client);
  return image;
}

QImage Framed(QWidget& window) {
  window.show();
  Settle();
  for (QLineEdit* edit : window.findChildren<QLineEdit*>()) edit->deselect();
  const QImage image = Framed(window, window.grab());
  window.hide();
  return image;
}

// The box that `command` shows, taken instead of shown modally.
QImage BoxOf(QWidget& owner, const std::function<void()>& command) {
  std::optional<vireo::MessageRequest> asked;
  vireo::SetMessageBoxHook([&asked](const vireo::MessageRequest& request) { asked = request; });
  command();
  vireo::SetMessageBoxHook({});
  if (!asked) return {};
  const std::unique_ptr<QMessageBox> box = vireo::MakeMessageBox(&owner, *asked);
  return Framed(*box);
}

// The main window with its tool menu open.
QImage WithToolMenu(vireo::TMainForm& main) {
  main.show();
  Settle();
  const QRect item = main.MainMenu->actionGeometry(main.ToolMenu->menuAction());
  main.ToolMenu->popup(main.MainMenu->mapToGlobal(item.bottomLeft()));
  Settle();
  QPixmap client = main.grab();
  QPainter painter(&client);
  painter.drawPixmap(main.mapFromGlobal(main.ToolMenu->pos()), main.ToolMenu->grab());
  painter.end();
  main.ToolMenu->hide();
  main.hide();
  return Framed(main, client);
}

// A night at the front desk, for the records dialog.
void AddSampleRecords(vireo::TDoorlockRecordManager& store) {
  static const struct {
    const char* registerId;
    const char* room;
    const char* guest;
    bool copy;
    int hour, minute;
  } records[] = {
      {"D20261215-0031", "0103305", "张伟", false, 18, 2},
      {"D20261215-0031", "0103305", "张伟", true, 18, 3},
      {"D20261215-0034", "0102208", "王芳", false, 18, 40},
      {"D20261215-0035", "0105512", "O'Neil, Jo", false, 19, 15},
      {"D20261215-0036", "0101101", "李娜", false, 19, 58},
      {"D20261215-0038", "0203301", "刘洋", false, 20, 31},
      {"D20261215-0039", "0103306", "陈静", false, 21, 7},
      {"D20261215-0039", "0103306", "陈静", true, 21, 8},
      {"D20261215-0041", "0104418", "赵磊", false, 22, 46},
      {"D20261215-0042", "0103305", "孙丽", false, 23, 12},
  };
  long long cardNo = 73120455;
  for (const auto& r : records) {
    const double at = vireo::EncodeDateTime({2026, 12, 15, r.hour, r.minute, 17, 0});
    const double checkIn = vireo::EncodeDateTime({2026, 12, 15, r.hour, 0, 0, 0});
    const double checkOut = vireo::EncodeDateTime({2026, 12, 17, 12, 0, 0, 0});
    store.AddIssueCardRecord(
        vireo::NoClient(),
        {r.registerId, std::to_string(cardNo++), r.room, 1, checkIn - 10.0 / 1440,
         checkIn - 10.0 / 1440, checkOut + 30.0 / 1440, r.copy, vireo::Gbk(r.guest), at});
  }
}

// An encoder that is there, for the status bar's device panel; the pictures call nothing.
class PictureDoorlock final : public vireo::TBaseDoorlock {
 public:
  void ShowOption() override {}
  void OpenPort() override {}
  void Beep() override {}
  void ClosePort() override {}
  bool IssueCard(const std::string&, const std::string&, const std::string&, const std::string&,
                 const std::string&, vireo::TDateTime, vireo::TDateTime, vireo::TDateTime,
                 vireo::TDateTime, bool, std::int64_t&) override {
    return false;
  }
  bool ReadCard(std::int64_t&) override { return false; }
  bool EraseCard() override { return false; }
};

// Rows as a morning at the front desk leaves them, taken into the list as the window's timer
// would.
void ShowSampleActivity(vireo::Program& program, vireo::TMainForm& main,
                        std::initializer_list<std::tuple<vireo::ActivityOperation,
                                                         vireo::ActivityResult, const char*, int>>
                            rows) {
  auto time = std::chrono::system_clock::now() - std::chrono::minutes(20);
  for (const auto& [operation, result, subject, ms] : rows) {
    vireo::ActivityRow row;
    time += std::chrono::seconds(97);
    row.time = time;
    row.client = "192.168.1.20";
    row.operation = operation;
    row.result = result;
    row.subject = subject;
    row.taken = std::chrono::milliseconds(ms);
    program.Activity()->Post(row);
  }
  main.TakeActivity();
}

bool Save(const QImage& image, const QDir& folder, const char* name) {
  const QString path = folder.filePath(QString::fromLatin1(name));
  if (!image.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
    return false;
  }
  std::printf("%s\n", path.toLocal8Bit().constData());
  return true;
}

int Take(const QDir& folder, const std::filesystem::path& settingsDir) {
  // A free port, and a port for the port dialog to show.
  std::ofstream(settingsDir / "Option.ini", std::ios::binary)
      << "[SysOption]\r\nPolicePortNo=0\r\nDoorlockPortNo=0\r\nMemberPortNo=0\r\n"
         "[DoorlockOption]\r\nPortName="
         "COM3\r\n";
  // The door-lock program's records dialog reads the empty database of the build, filled below.
  std::filesystem::copy_file(
      std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "Client.db",
      settingsDir / "Client.db");
  const auto make = [&settingsDir](int mode, vireo::ModeDevices devices,
                                   std::unique_ptr<vireo::TDoorlockRecordManager> store = {}) {
    return std::make_unique<vireo::Program>(vireo::ProgramSetup{.Mode = mode,
                                                                .Dir = settingsDir,
                                                                .Devices = std::move(devices),
                                                                .Store = std::move(store)});
  };

  bool saved = true;
  {
    // The reader as the program makes it; the pictures read no card.
    const auto program = std::make_unique<vireo::Program>(
        vireo::ProgramSetup{.Mode = vireo::kModePolice, .Dir = settingsDir});
    vireo::TMainForm main(*program);
    saved &= Save(Framed(main), folder, "main-window.png");
    saved &= Save(WithToolMenu(main), folder, "main-menu.png");
    main.show();

    vireo::TCheckPasswordForm prompt(&main, program->SysOption());
    prompt.edtPswd->setText(QStringLiteral("example"));
    saved &= Save(Framed(prompt), folder, "check-password.png");

    vireo::TChangePasswordForm change(&main, program->SysOption());
    change.edtPswd->setText(QStringLiteral("example"));
    change.edtConfirmPswd->setText(QStringLiteral("exam"));
    saved &= Save(Framed(change), folder, "change-password.png");

    vireo::TOptionForm option(program->Option());
    saved &= Save(Framed(option), folder, "port-settings.png");

    vireo::TAboutForm about(vireo::kModePolice);
    saved &= Save(Framed(about), folder, "about.png");
    main.hide();
  }
  {
    // The plug-in as the door-lock program reports it, the store on the build's empty Client.db.
    vireo::ModeDevices devices;
    devices.State.Text = "/opt/vireo/libdoorlockdevice.so";
    PictureDoorlock& encoder = vireo::test::Place<PictureDoorlock>(devices.DoorlockDevice);
    const auto program = make(vireo::kModeDoorlock, std::move(devices));
    vireo::TMainForm main(*program);
    using Result = vireo::ActivityResult;
    ShowSampleActivity(*program, main,
                       {{vireo::kIssueCardOperation, Result::Success, "0103305", 412},
                        {vireo::kIssueCardOperation, Result::Success, "0103305", 398},
                        {vireo::kReadCardOperation, Result::Success, "1000", 130},
                        {vireo::kReadCardOperation, Result::Failure, "", 2011},
                        {vireo::kUnparsableOperation, Result::NoReply, "", 0},
                        {vireo::kEraseCardOperation, Result::Success, "", 220},
                        {vireo::kIssueCardOperation, Result::Success, "0101208", 405}});
    saved &= Save(Framed(main), folder, "doorlock-main-window.png");
    saved &= Save(WithToolMenu(main), folder, "doorlock-main-menu.png");
    vireo::TDoorlockTestForm test(encoder, program->SysOption(), &program->DoorlockRecordManager(),
                                  &main);
    // As after a read: the number and the result line.
    test.CardNoTxt->setText(QStringLiteral("1000"));
    test.ResultLbl->setText(QStringLiteral(u"读卡：成功"));
    saved &= Save(Framed(test), folder, "doorlock-test.png");
    AddSampleRecords(program->DoorlockRecordManager());
    vireo::IssueRecordForm records(program->DoorlockRecordManager(), &main);
    records.QueryBtnClick();
    records.RecordGrid->selectRow(0);
    saved &= Save(Framed(records), folder, "issue-records.png");
    // One room's records exported with the room typed and 查询 not pressed.
    const QTemporaryDir exports;
    records.ChooseExportFile = [&exports] {
      return exports.filePath(QStringLiteral(u"发卡记录-0103305.csv"));
    };
    records.RoomNoEdit->setText(QStringLiteral("0103305"));
    saved &= Save(BoxOf(records, [&records] { records.ExportBtnClick(); }), folder,
                  "export-confirmation.png");
  }
  {
    // No plug-in where the program looks for it: the Test command says so.
    vireo::ModeDevices devices;
    devices.State = vireo::PluginDeviceStatus(
        "/opt/vireo/doorlock/libdoorlockdevice.so", false,
        vireo::Gbk("无法加载门锁设备库 libdoorlockdevice.so: /opt/vireo/doorlock/"
                   "libdoorlockdevice.so: cannot open shared object file: No such file or "
                   "directory"));
    const auto program = make(vireo::kModeDoorlock, std::move(devices));
    vireo::TMainForm main(*program);
    main.show();
    Settle();
    saved &= Save(BoxOf(main, [&main] { main.TestActionExecute(); }), folder, "test-no-device.png");
    main.hide();
  }
  {
    // A narrow window whose Client.db cannot be opened.
    vireo::ModeDevices devices;
    devices.State.Text = "/opt/vireo/doorlock/libdoorlockdevice.so";
    vireo::test::Place<PictureDoorlock>(devices.DoorlockDevice);
    vireo::TLogFile log(vireo::TLogFile::DailyFileName(settingsDir));
    auto broken = std::make_unique<vireo::TDoorlockRecordManager>(log);
    vireo::RecordStoreSettings away;
    away.DatabaseFile = "/opt/vireo/doorlock/Client.db";
    broken->Open(away);
    // The open is the store's thread's: the picture is of its outcome.
    while (!broken->Status().Known) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto program = make(vireo::kModeDoorlock, std::move(devices), std::move(broken));
    vireo::TMainForm main(*program);
    main.resize(800, 500);
    using Result = vireo::ActivityResult;
    ShowSampleActivity(*program, main,
                       {{vireo::kIssueCardOperation, Result::Success, "0103305", 412},
                        {vireo::kReadCardOperation, Result::Success, "73120455", 130}});
    saved &= Save(Framed(main), folder, "doorlock-800-store-error.png");
  }
  {
    vireo::ModeDevices devices;
    vireo::test::FakeMember& member =
        vireo::test::Place<vireo::test::FakeMember>(devices.MemberDevice);
    const auto program = make(vireo::kModeMember, std::move(devices));
    vireo::TMainForm main(*program);
    saved &= Save(Framed(main), folder, "member-main-window.png");
    vireo::TMemberTestForm test(member);
    test.CardNoEdit->setText(QStringLiteral("8800123"));
    test.PasswordEdit->setText(QStringLiteral("654321"));
    test.ResultLbl->setText(QStringLiteral(u"读卡：成功"));
    saved &= Save(Framed(test), folder, "member-test.png");
  }
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  vireo::Application application(argc, argv);
  application.setWindowIcon(vireo::ProgramIcon());
  const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
  if (!folder.exists()) {
    std::fprintf(stderr, "no folder %s\n", folder.path().toLocal8Bit().constData());
    return 1;
  }
  const QTemporaryDir settings;
  if (!settings.isValid()) return 1;
  return Take(folder, settings.path().toStdString());
}
