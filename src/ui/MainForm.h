#pragma once

#include <QDialog>
#include <cstdint>
#include <vector>

#include "net/Activity.h"

class QAction;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QStatusBar;
class QTimer;
class QToolBar;

namespace vireo {

class Program;
class ActivityTableModel;
class ActivityView;
class StatusPanel;

// The program's main window, shown modally by RunMainForm. Creating it titles the window and
// the application after the program's interface mode, starts the program's listener on the
// mode's port and lets the program serve; destroying it stops the listener, waiting for every
// worker. It closes only after the administrator password (or through CloseConfirmed). The
// components are children of the window. Main thread only; `program` must outlive it.
class TMainForm : public QDialog {
 public:
  explicit TMainForm(Program& program, QWidget* owner = nullptr);
  ~TMainForm() override;
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  QMenuBar* MainMenu;
  QMenu* FileMenu;
  QMenu* ToolMenu;
  QMenu* HelpMenu;
  QToolBar* ToolBar;
  QPlainTextEdit* InfoMemo;
  // The requests served, newest first, below InfoMemo.
  ActivityView* ActivityList;
  ActivityTableModel* ActivityModel;
  QStatusBar* StatusBar;
  // The status bar's panels: where the listener listens (or 未监听 and why), the connections
  // open now, today's requests, the device, the record store.
  StatusPanel* ListenPanel;
  StatusPanel* ConnectionsPanel;
  StatusPanel* RequestsPanel;
  StatusPanel* DevicePanel;
  StatusPanel* StorePanel;
  // The window takes the rows the handlers posted to the program's activity every 100 ms.
  QTimer* ActivityTimer;

  // The action list; the menu items and tool buttons trigger these.
  QObject* ActionList;
  QAction* OptionAction;
  QAction* ChangePasswordAction;
  QAction* AboutAction;
  QAction* ExitAction;
  QAction* TestAction;
  QAction* IssueRecordAction;  // in the door-lock mode only; null in the others

  QAction* ExitMenuItem;
  QAction* OptionMenuItem;
  QAction* T1;
  QAction* IssueRecordMenuItem;  // in the door-lock mode only; null in the others
  QAction* N1;
  QAction* ChangePasswordMenuItem;
  QAction* AboutMenuItem;

  // Throws what the listener throws (ListenerError); then no start line is added.
  void StartListener();
  // Takes the rows the handlers posted into the list and brings the panels up to date.
  void TakeActivity();
  // Stops the listener, waiting for every worker; adds the stop line unless the wait had to go
  // beyond its limit, which is reported in the error box.
  void StopListener();

  // Whether the window may close: the administrator password, or a close already confirmed.
  bool FormCloseQuery();

  // Commands. They run on the window's thread; an exception escaping one of them through its
  // action is shown in the error box.
  void OptionActionExecute();
  void TestActionExecute();
  void IssueRecordActionExecute();
  void ChangePasswordActionExecute();
  void AboutActionExecute();
  void ExitActionExecute();

  // Ends the modal showing without asking for the password (a close requested from outside the
  // program). Dialogs open over the window must already be closed.
  void CloseConfirmed();

  // Every way of closing (close box, Esc, exit command, close()) comes here.
  void reject() override;

 private:
  void FormCreate();
  void FormDestroy();
  QAction* MakeAction(const QString& name, const QString& caption, int image,
                      void (TMainForm::*handler)());
  QAction* AddMenuItem(QMenu* menu, const QString& name, QAction* action);
  void AddToolButton(const QString& name, QAction* action);
  void AddToolSeparator(const QString& name);

  void ShowStatus();
  void ShowStoreStatus();

  Program& program_;
  bool closeConfirmed_ = false;
  std::vector<ActivityRow> taken_;  // kept between takes: its storage goes back to the sink
  // Why the listener does not run (for a taken port, the error box's text); empty while it does
  // or has not tried.
  QString notListening_;
  // The store's first outcome, when it was not known at the start.
  bool storeOutcomeAwaited_ = false;
  // Today's counts start from the sink's counts at the start of the day.
  std::int64_t day_ = 0;
  std::uint64_t servedBefore_ = 0;
  std::uint64_t failedBefore_ = 0;
};

}  // namespace vireo
