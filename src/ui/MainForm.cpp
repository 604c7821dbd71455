#include "ui/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <string>

#include "doorlock/BaseDoorlock.h"
#include "host/Host.h"
#include "host/Listener.h"
#include "member/BaseMember.h"
#include "police/BasePolice.h"
#include "ui/AboutForm.h"
#include "ui/ChangePasswordForm.h"
#include "ui/CheckPasswordForm.h"
#include "ui/DoorlockTestForm.h"
#include "ui/Images.h"
#include "ui/IssueRecordForm.h"
#include "ui/MemberTestForm.h"
#include "ui/MessageBox.h"
#include "ui/ModeTexts.h"
#include "ui/QtText.h"

namespace vireo {

TMainForm* MainForm = nullptr;

TMainForm::TMainForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral(u"青岚Vireo公安接口"));
  setWindowIcon(ProgramIcon());
  QFont designed = font();
  designed.setPointSize(8);
  setFont(designed);

  ActionList = new QObject(this);
  ActionList->setObjectName(QStringLiteral("ActionList"));
  OptionAction = MakeAction(QStringLiteral("OptionAction"), QStringLiteral(u"选项(&O)..."), 0,
                            &TMainForm::OptionActionExecute);
  ChangePasswordAction =
      MakeAction(QStringLiteral("ChangePasswordAction"), QStringLiteral(u"更改管理员密码(&C)"), 1,
                 &TMainForm::ChangePasswordActionExecute);
  AboutAction = MakeAction(QStringLiteral("AboutAction"), QStringLiteral(u"关于(&A)..."), 2,
                           &TMainForm::AboutActionExecute);
  ExitAction = MakeAction(QStringLiteral("ExitAction"), QStringLiteral(u"退出(&X)"), 3,
                          &TMainForm::ExitActionExecute);
  TestAction = MakeAction(QStringLiteral("TestAction"), QStringLiteral(u"测试(&T)"), -1,
                          &TMainForm::TestActionExecute);
  // Only the door-lock program keeps card-issue records.
  IssueRecordAction =
      InterfaceMode == kModeDoorlock
          ? MakeAction(QStringLiteral("IssueRecordAction"), QStringLiteral(u"发卡记录(&R)..."), -1,
                       &TMainForm::IssueRecordActionExecute)
          : nullptr;

  MainMenu = new QMenuBar(this);
  MainMenu->setObjectName(QStringLiteral("MainMenu"));
  FileMenu = MainMenu->addMenu(QStringLiteral(u"文件(&F)"));
  FileMenu->setObjectName(QStringLiteral("FileMenu"));
  ExitMenuItem = AddMenuItem(FileMenu, QStringLiteral("ExitMenuItem"), ExitAction);
  ToolMenu = MainMenu->addMenu(QStringLiteral(u"工具(&T)"));
  ToolMenu->setObjectName(QStringLiteral("ToolMenu"));
  OptionMenuItem = AddMenuItem(ToolMenu, QStringLiteral("OptionMenuItem"), OptionAction);
  T1 = AddMenuItem(ToolMenu, QStringLiteral("T1"), TestAction);
  IssueRecordMenuItem =
      IssueRecordAction != nullptr
          ? AddMenuItem(ToolMenu, QStringLiteral("IssueRecordMenuItem"), IssueRecordAction)
          : nullptr;
  N1 = ToolMenu->addSeparator();
  N1->setObjectName(QStringLiteral("N1"));
  ChangePasswordMenuItem =
      AddMenuItem(ToolMenu, QStringLiteral("ChangePasswordMenuItem"), ChangePasswordAction);
  HelpMenu = MainMenu->addMenu(QStringLiteral(u"帮助(&H)"));
  HelpMenu->setObjectName(QStringLiteral("HelpMenu"));
  AboutMenuItem = AddMenuItem(HelpMenu, QStringLiteral("AboutMenuItem"), AboutAction);

  ToolBar = new QToolBar(this);
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  ToolBar->setFixedHeight(25);
  ToolBar->setIconSize(QSize(16, 16));
  ToolBar->setMovable(false);
  ToolBar->setFloatable(false);
  ToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  AddToolButton(QStringLiteral("OptionButton"), OptionAction);
  AddToolButton(QStringLiteral("ChangePasswordButton"), ChangePasswordAction);
  AddToolSeparator(QStringLiteral("ToolButton1"));
  AddToolButton(QStringLiteral("HelpButton"), AboutAction);
  AddToolSeparator(QStringLiteral("ToolButton2"));
  AddToolButton(QStringLiteral("ExitButton"), ExitAction);

  InfoMemo = new QPlainTextEdit(this);
  InfoMemo->setObjectName(QStringLiteral("InfoMemo"));

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(MainMenu);
  layout->addWidget(ToolBar);
  layout->addWidget(InfoMemo, 1);
  layout->addWidget(StatusBar);

  resize(873, 500);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  FormCreate();
}

TMainForm::~TMainForm() {
  RunGuarded([this] { FormDestroy(); });
}

QAction* TMainForm::MakeAction(const QString& name, const QString& caption, int image,
                               void (TMainForm::*handler)()) {
  auto* action = new QAction(ActionImage(image), caption, ActionList);
  action->setObjectName(name);
  connect(action, &QAction::triggered, this,
          [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
  return action;
}

// A menu entry of its own name that takes caption, image and state from its action and
// triggers it.
QAction* TMainForm::AddMenuItem(QMenu* menu, const QString& name, QAction* action) {
  auto* item = new QAction(action->icon(), action->text(), menu);
  item->setObjectName(name);
  connect(item, &QAction::triggered, action, &QAction::trigger);
  connect(action, &QAction::changed, item, [item, action] {
    item->setText(action->text());
    item->setIcon(action->icon());
    item->setEnabled(action->isEnabled());
  });
  menu->addAction(item);
  return item;
}

void TMainForm::AddToolButton(const QString& name, QAction* action) {
  ToolBar->addAction(action);
  ToolBar->widgetForAction(action)->setObjectName(name);
}

void TMainForm::AddToolSeparator(const QString& name) {
  ToolBar->addSeparator()->setObjectName(name);
}

void TMainForm::FormCreate() {
  const QString title = ModeTitleText(InterfaceMode);
  if (!title.isEmpty()) {
    QApplication::setApplicationName(title);
    setWindowTitle(title);
  }
  // A listener that cannot start (its port taken) is reported; the window still opens.
  RunGuarded([this] { StartListener(); });
}

void TMainForm::FormDestroy() { StopListener(); }

void TMainForm::StartListener() {
  if (TCPServer == nullptr) TCPServer = std::make_unique<Listener>(ModeHandlerFactory());
  TCPServer->Start(ModePort(InterfaceMode), SettingsListenerOptions());
  const QString line = ListenerStartLine(InterfaceMode);
  if (!line.isEmpty()) InfoMemo->appendPlainText(line);
  // Which clients are let in, where whoever wonders why a client is refused looks first (the
  // listener has logged the same line as it started).
  InfoMemo->appendPlainText(QStringFromGbk(SettingsClientsLine()));
}

void TMainForm::StopListener() {
  if (TCPServer != nullptr) {
    const auto result =
        TCPServer->Stop([](const std::string& message) { ShowError(QStringFromGbk(message)); });
    if (result != Listener::StopResult::Stopped) return;
  }
  InfoMemo->appendPlainText(ListenerStopLine());
}

bool TMainForm::FormCloseQuery() { return closeConfirmed_ || CheckAdminPassword(this); }

void TMainForm::reject() {
  if (FormCloseQuery()) QDialog::reject();
}

void TMainForm::CloseConfirmed() {
  closeConfirmed_ = true;
  QDialog::done(QDialog::Accepted);
}

void TMainForm::OptionActionExecute() {
  if (!CheckAdminPassword(this)) return;
  if (InterfaceMode == kModeDoorlock && DoorlockDevice != nullptr) DoorlockDevice->ShowOption();
  if (InterfaceMode == kModePolice && PoliceDevice != nullptr) PoliceDevice->ShowOption();
  if (InterfaceMode == kModeMember && MemberDevice != nullptr) MemberDevice->ShowOption();
}

void TMainForm::TestActionExecute() {
  if (InterfaceMode == kModeDoorlock && DoorlockDevice != nullptr) {
    ShowDoorlockTest(this);
    return;
  }
  if (InterfaceMode == kModeMember && MemberDevice != nullptr) {
    ShowMemberTest();
    return;
  }
  if (InterfaceMode != kModePolice || PoliceDevice == nullptr) return;
  const std::unique_ptr<TGuest> guest = PoliceDevice->ReadGuest();
  if (guest == nullptr) return;
  ShowMessage(this, QStringFromGbk(GuestToXml(*guest)), QApplication::applicationName(),
              MessageIcon::None);
}

void TMainForm::IssueRecordActionExecute() {
  if (InterfaceMode == kModeDoorlock) ShowIssueRecords(this);
}

void TMainForm::ChangePasswordActionExecute() {
  if (CheckAdminPassword(this)) ChangeAdminPassword(this);
}

void TMainForm::AboutActionExecute() { ShowAbout(); }

void TMainForm::ExitActionExecute() { close(); }

}  // namespace vireo
