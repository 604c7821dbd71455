/*
 * Builds the console window and keeps its display current while requests are served. Actions are
 * made first, then the menu entries and tool buttons that trigger them, then the memo, the request
 * list and the status panels; FormCreate runs last because it writes to the memo and the panels.
 * From then on a timer drives the display: each tick moves posted rows from the program's activity
 * into the list's model and redraws the panels from the program's present state. Commands run
 * through RunGuarded, and the option, password and exit commands ask for the administrator
 * password first.
 */
#include "ui/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "net/Activity.h"
#include "net/Listener.h"
#include "program/ModeTexts.h"
#include "program/Program.h"
#include "recordstore/DoorlockRecordManager.h"
#include "settings/SysOption.h"
#include "text/QtText.h"
#include "ui/AboutForm.h"
#include "ui/ActivityList.h"
#include "ui/ChangePasswordForm.h"
#include "ui/CheckPasswordForm.h"
#include "ui/Images.h"
#include "ui/IssueRecordForm.h"
#include "ui/MessageBox.h"
#include "ui/ModeTests.h"
#include "ui/StatusPanel.h"

namespace vireo {

TMainForm::TMainForm(Program& program, QWidget* owner) : QDialog(owner), program_(program) {
  setObjectName(QStringLiteral("MainForm"));
  // Replaces a dialog's default flags, so that this one gets minimise and maximise buttons like a
  // main window.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral(u"青岚Vireo公安接口"));
  setWindowIcon(ProgramIcon());
  // Set before the children are made: they inherit the font, and the digit width that sizes the
  // list's columns further down is measured from it.
  QFont designed = font();
  designed.setPointSize(8);
  setFont(designed);

  // Owns the actions, so it must exist before the first MakeAction call.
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
  // Only a program that keeps card-issue records shows them.
  IssueRecordAction =
      program_.UsedRecordStore() != nullptr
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
  // A null action must not reach AddMenuItem, which reads its icon and text at once.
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

  ActivityModel = new ActivityTableModel(this);
  ActivityModel->setObjectName(QStringLiteral("ActivityModel"));
  ActivityList = new ActivityView(this);
  ActivityList->setObjectName(QStringLiteral("ActivityList"));
  ActivityList->setModel(ActivityModel);
  // Tab leaves the list for the status bar's panels rather than walking its cells.
  ActivityList->setTabKeyNavigation(false);
  const int digit = ActivityList->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  // The subject's widest text is an ID card's: its kind, up to ten Chinese characters of two
  // digits' width each, and its masked number of 18, whose last four must stay in sight.
  for (const auto& [column, digits] : {std::pair{ActivityTableModel::TimeColumn, 10},
                                       {ActivityTableModel::ClientColumn, 17},
                                       {ActivityTableModel::OperationColumn, 12},
                                       {ActivityTableModel::ResultColumn, 10},
                                       {ActivityTableModel::SubjectColumn, 42}}) {
    // Widths are counted in digits so that they follow the font: with a digit 6 pixels wide, the
    // time column gets 60 pixels and the subject column 252.
    ActivityList->setColumnWidth(column, digits * digit);
  }

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  // The panels share the bar's width in a row of their own (StatusPanelRow): a box layout
  // would squeeze every panel alike, down to a caption and an ellipsis, while another shows
  // more of a long path.
  auto* panels = new QWidget(StatusBar);
  panels->setObjectName(QStringLiteral("StatusPanels"));
  auto* row = new StatusPanelRow(panels);
  ListenPanel = new StatusPanel(QStringLiteral("ListenPanel"), panels);
  ConnectionsPanel = new StatusPanel(QStringLiteral("ConnectionsPanel"), panels);
  RequestsPanel = new StatusPanel(QStringLiteral("RequestsPanel"), panels);
  DevicePanel = new StatusPanel(QStringLiteral("DevicePanel"), panels);
  StorePanel = new StatusPanel(QStringLiteral("StorePanel"), panels);
  for (StatusPanel* panel : {ListenPanel, ConnectionsPanel, RequestsPanel, DevicePanel, StorePanel})
    row->addWidget(panel);
  // The stretch of 1 gives the row the bar's whole width to divide among the panels.
  StatusBar->addWidget(panels, 1);

  auto* split = new QSplitter(Qt::Vertical, this);
  split->setObjectName(QStringLiteral("ConsoleSplitter"));
  // Neither the memo nor the list can be dragged down to nothing.
  split->setChildrenCollapsible(false);
  split->addWidget(InfoMemo);
  split->addWidget(ActivityList);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 3);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(MainMenu);
  layout->addWidget(ToolBar);
  layout->addWidget(split, 1);
  layout->addWidget(StatusBar);

  // Only set up here; FormCreate starts it once the listener has been tried, so no tick runs
  // before that.
  ActivityTimer = new QTimer(this);
  ActivityTimer->setObjectName(QStringLiteral("ActivityTimer"));
  ActivityTimer->setInterval(100);
  connect(ActivityTimer, &QTimer::timeout, this, [this] { TakeActivity(); });

  resize(873, 500);
  // The size must be set first, because rect() enters the sum. On an available area of 1920 by
  // 1040 at the origin the centres are (959, 519) and (436, 249), so the window's corner goes to
  // (523, 270). Without a primary screen the position is left to the platform.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  FormCreate();
}

// Runs while the child widgets still exist, as the stop line goes into InfoMemo; QObject deletes
// them only after this body. The guard matters because an exception leaving a destructor would end
// the process.
TMainForm::~TMainForm() {
  RunGuarded([this] { FormDestroy(); });
}

// Connects the action to a member function of the window through RunGuarded, so that an exception
// from a command ends in the error box and does not travel through Qt's event loop.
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
  // Only text, icon and enabled state follow the action; another property, such as visibility,
  // would have to be copied here too. The setters make the item emit its own changed signal, not
  // the action's, so this does not loop. With the item as context, the connection ends when the
  // item is deleted.
  connect(action, &QAction::changed, item, [item, action] {
    item->setText(action->text());
    item->setIcon(action->icon());
    item->setEnabled(action->isEnabled());
  });
  menu->addAction(item);
  return item;
}

// The tool bar makes the button itself, so the button has to be looked up by its action before it
// can be named. It shows the action directly and needs no copying as menu entries do.
void TMainForm::AddToolButton(const QString& name, QAction* action) {
  ToolBar->addAction(action);
  ToolBar->widgetForAction(action)->setObjectName(name);
}

void TMainForm::AddToolSeparator(const QString& name) {
  ToolBar->addSeparator()->setObjectName(name);
}

// The order matters: title first, then the start problems, the listener, the first status, the
// timer and last the serving. A listener that fails does not cut this short, because its exception
// is dealt with inside the guard.
void TMainForm::FormCreate() {
  // The application name is also the caption of ShowError's box, so it is set before the listener
  // can fail. An empty mode title leaves both the name and the constructor's window title as they
  // are.
  const QString title = ModeTitleText(program_.InterfaceMode());
  if (!title.isEmpty()) {
    QApplication::setApplicationName(title);
    setWindowTitle(title);
  }
  // Logged before the port opens, so that no request's lines come before them.
  const std::vector<QString> problems = program_.ReportStartProblems();
  // The store connects on its own thread: a failure that comes after the start is shown when it
  // comes, once (the program logs it).
  if (const TDoorlockRecordManager* store = program_.UsedRecordStore())
    storeOutcomeAwaited_ = !store->Status().Known;
  // A listener that cannot start (its port taken) is reported; the window still opens.
  RunGuarded([this] {
    // Both handlers record the reason and refresh the panels before a box appears, because the box
    // blocks until it is answered and the timer is not running yet. A taken port gets a text of
    // its own and its box here; the other errors are thrown on for RunGuarded to show. Either way
    // there is one box.
    try {
      StartListener();
    } catch (const PortUnavailableError& error) {
      // The box goes when it is answered; the window and the panel keep saying the same.
      notListening_ =
          PortTakenText(program_.InterfaceMode(), error.Port(), QStringFromGbk(error.what()));
      InfoMemo->appendPlainText(notListening_);
      ShowStatus();
      ShowError(notListening_);
    } catch (const std::exception& error) {
      notListening_ = QStringFromGbk(error.what());
      InfoMemo->appendPlainText(notListening_);
      ShowStatus();
      throw;
    }
  });
  // Collected before the listener started, but added to the memo after the listener's own lines.
  for (const QString& problem : problems) InfoMemo->appendPlainText(problem);
  // Fills the panels now rather than at the first tick, 100 ms later.
  ShowStatus();
  ActivityTimer->start();
  program_.Serve();
}

// Runs on every tick. The panels are refreshed even when no row came, since connections, the
// device and the record store can change without one.
void TMainForm::TakeActivity() {
  program_.Activity()->Take(taken_);
  ActivityModel->Append(taken_);
  ShowStatus();
}

void TMainForm::ShowStatus() {
  // Short texts that the bar keeps whole: what the longer panels give up first is their paths.
  const auto whole = [](StatusPanel* panel, const QString& text, const QString& reason = {}) {
    // Passing the text's full length as the part to keep leaves nothing that may be shortened.
    panel->Show(text, reason, {}, text.size());
  };
  if (program_.Listening()) {
    const Listener& listener = program_.TCPServer();
    whole(ListenPanel, QStringLiteral(u"监听 %1:%2")
                           .arg(QString::fromStdString(program_.SysOption().ListenAddress))
                           .arg(listener.Port()));
    whole(ConnectionsPanel, QStringLiteral(u"连接 %1").arg(listener.OpenConnections()));
  } else {
    // The recorded reason is empty when no start has failed, so a general sentence stands in for
    // it.
    whole(ListenPanel, QStringLiteral(u"未监听"),
          notListening_.isEmpty() ? QStringLiteral(u"监听服务器没有启动。") : notListening_);
    whole(ConnectionsPanel, QStringLiteral(u"连接 0"));
  }

  const ActivitySink& activity = *program_.Activity();
  // The whole part of the program's time is the day: 45000.75 gives 45000, and the number changes
  // at midnight.
  const auto today = static_cast<std::int64_t>(std::floor(program_.Now()));
  // On a new day the sink's running totals become the baseline. If they stand at 120 and 3 then,
  // totals of 125 and 4 later show as 5 and 1. Requests counted between midnight and the first
  // refresh after it fall to the old day. The differences are unsigned, so the totals must never
  // go down. day_ starts at 0, so the first call takes a baseline as well.
  if (today != day_) {
    day_ = today;
    servedBefore_ = activity.Served();
    failedBefore_ = activity.Failed();
  }
  QString requests = QStringLiteral(u"今日请求 成功 %1 / 失败 %2")
                         .arg(activity.Served() - servedBefore_)
                         .arg(activity.Failed() - failedBefore_);
  // Measured before the note on dropped rows is added, so that the note is what gets shortened and
  // the counts stay whole.
  const qsizetype counts = requests.size();
  if (const std::uint64_t dropped = activity.Dropped(); dropped > 0)
    requests += QStringLiteral(u"（列表未及显示 %1 行）").arg(dropped);
  RequestsPanel->Show(requests, {}, {}, counts);

  const DeviceStatus& state = program_.DeviceState();
  const QString device = QStringFromGbk(state.Text);
  const QString caption = QStringLiteral(u"设备：");
  constexpr auto kPath = StatusPanel::Shortening::FoldersFirst;
  // A problem is tested before presence, so its text wins whenever there is one. The panel then
  // shows only the file name, "reader.dll" for "plugins/reader.dll", and gives the problem as the
  // reason.
  if (!state.Problem.empty()) {
    // A plug-in copied in later is not loaded until the next start; the panel says so.
    DevicePanel->Show(caption + QFileInfo(device).fileName(),
                      DeviceProblemText(program_.InterfaceMode(), state),
                      QStringLiteral(u"未加载（放入后须重启）"), caption.size(), kPath);
  } else if (program_.Devices().Present()) {
    // A device that is present but gives no text is shown as ready.
    DevicePanel->Show(caption + (device.isEmpty() ? QStringLiteral(u"已就绪") : device), {}, {},
                      caption.size(), kPath);
  } else {
    const QString none = caption + QStringLiteral(u"无");
    DevicePanel->Show(none, NoDeviceText(), {}, none.size());
  }
  ShowStoreStatus();
}

// Hides the panel when the program keeps no record store; otherwise it shows one of three states:
// connecting, in order or failed.
void TMainForm::ShowStoreStatus() {
  const TDoorlockRecordManager* store = program_.UsedRecordStore();
  if (store == nullptr) {
    StorePanel->setVisible(false);
    return;
  }
  StorePanel->setVisible(true);
  // Taken once into a local, so that the memo line and the panel describe the same outcome even if
  // the store's thread reports in between.
  const RecordStoreStatus status = store->Status();
  // The flag is cleared at the first known outcome, so a late failure enters the memo once and not
  // on every tick. A late success adds no line.
  if (storeOutcomeAwaited_ && status.Known) {
    storeOutcomeAwaited_ = false;
    if (!status.Ok) InfoMemo->appendPlainText(StoreProblemText(status));
  }
  // The part to keep ends with the first space. The caption takes 4 characters, so an engine name
  // of 6 letters puts the space at index 10 and keeps 11. Without a space indexOf gives -1 and
  // nothing is reserved.
  const QString where = QStringLiteral(u"记录库：") + QStringFromGbk(status.Where);
  // The caption and the engine's name stay; the file (its folders first) or the server is what
  // gets shortened.
  const qsizetype kept = where.indexOf(u' ') + 1;
  constexpr auto kPath = StatusPanel::Shortening::FoldersFirst;
  // Ok is read only after Known, so a store still connecting is not shown as failed.
  if (!status.Known)
    StorePanel->Show(where, {}, QStringLiteral(u"正在连接"), kept, kPath);
  else if (status.Ok)
    StorePanel->Show(where, {}, QStringLiteral(u"正常"), kept, kPath);
  else
    StorePanel->Show(where, StoreProblemText(status), QStringLiteral(u"出错"), kept, kPath);
}

// The timer stops first because StopListener can open a modal error box, whose event loop would
// otherwise go on delivering ticks during the teardown.
void TMainForm::FormDestroy() {
  ActivityTimer->stop();
  program_.EndServing();
  StopListener();
}

void TMainForm::StartListener() {
  // Cleared before the attempt, so that a reason from an earlier failure does not outlive a start
  // that succeeds.
  notListening_.clear();
  program_.StartListener();
  const QString line = ListenerStartLine(program_.InterfaceMode());
  // A mode may have no start line; an empty one would leave a blank line in the memo.
  if (!line.isEmpty()) InfoMemo->appendPlainText(line);
  // Which clients are let in, where whoever wonders why a client is refused looks first (the
  // listener has logged the same line as it started).
  InfoMemo->appendPlainText(QStringFromGbk(SettingsClientsLine(program_.SysOption())));
}

void TMainForm::StopListener() {
  // The callback shows the listener's message in the error box while the stop is still under way.
  const auto result =
      program_.StopListener([](const std::string& message) { ShowError(QStringFromGbk(message)); });
  if (result != Listener::StopResult::Stopped) return;
  InfoMemo->appendPlainText(ListenerStopLine());
}

// A confirmed close is tested first, so the password dialog does not open for it.
bool TMainForm::FormCloseQuery() {
  return closeConfirmed_ || CheckAdminPassword(this, program_.SysOption());
}

// When the password is refused, QDialog::reject is not called and the dialog stays visible, which
// makes QDialog's close event ignore the close.
void TMainForm::reject() {
  if (FormCloseQuery()) QDialog::reject();
}

// Goes to done() directly, past the question in reject(). The flag is set first, so that a
// reject() arriving during the close does not ask either.
void TMainForm::CloseConfirmed() {
  closeConfirmed_ = true;
  QDialog::done(QDialog::Accepted);
}

void TMainForm::OptionActionExecute() {
  if (!CheckAdminPassword(this, program_.SysOption())) return;
  program_.Devices().ShowOption();
}

void TMainForm::TestActionExecute() {
  // A command that can do nothing says why and what to do rather than nothing at all.
  const auto refuse = [this](const QString& text) {
    ShowMessage(this, text, PromptCaption(), MessageIcon::Error);
  };
  if (!program_.Devices().Present()) {
    const DeviceStatus& state = program_.DeviceState();
    // A device that reported a problem is explained by that problem; the general text is for when
    // there is nothing more to tell.
    refuse(state.Problem.empty() ? NoDeviceText()
                                 : DeviceProblemText(program_.InterfaceMode(), state));
    return;
  }
  if (const ModeTest test = TestOf(program_.InterfaceMode())) test(this, program_);
}

void TMainForm::IssueRecordActionExecute() {
  // The store is checked again although the action exists only with one, since this method is
  // public. The clock is handed over as a function, so each call gives the program's time at that
  // moment.
  if (TDoorlockRecordManager* store = program_.UsedRecordStore())
    ShowIssueRecords(this, *store, [this] { return program_.Now(); });
}

// The change dialog opens only after the present password has been accepted.
void TMainForm::ChangePasswordActionExecute() {
  if (CheckAdminPassword(this, program_.SysOption()))
    ChangeAdminPassword(this, program_.SysOption());
}

void TMainForm::AboutActionExecute() { ShowAbout(program_.InterfaceMode()); }

void TMainForm::ExitActionExecute() { close(); }

}  // namespace vireo
