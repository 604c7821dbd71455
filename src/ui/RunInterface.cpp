#include "ui/RunInterface.h"

#include <QApplication>
#include <memory>
#include <optional>

#include "host/Host.h"
#include "modes/Modes.h"
#include "net/Listener.h"
#include "ui/Images.h"
#include "ui/MainForm.h"
#include "ui/ServiceRun.h"
#include "ui/TerminationWatch.h"

namespace vireo {

namespace {

// Closes, as if cancelled, every modal dialog open over `keep` (or every one when `keep` is
// null), innermost first. Each returns to its caller once the event loop unwinds to it.
void CancelDialogsAbove(const QWidget* keep) {
  constexpr int kMaxDepth = 64;
  for (int i = 0; i < kMaxDepth; ++i) {
    QWidget* top = QApplication::activeModalWidget();
    if (top == nullptr || top == keep) return;
    if (auto* dialog = qobject_cast<QDialog*>(top))
      dialog->reject();
    else
      top->close();
  }
}

void RunMainForm(QApplication& application) {
  application.setWindowIcon(ProgramIcon());

  // A request to end may come while the window is still being created (an error box of its
  // start is open): the window is then released without being shown.
  bool endRequested = false;
  const TerminationWatch watch(
      [&endRequested] {
        CancelDialogsAbove(MainForm);
        endRequested = true;
        if (MainForm != nullptr) MainForm->CloseConfirmed();
      },
      // The process may end before the window is released: the requests in progress are
      // finished (and logged) now, without a box; the release then finds the listener stopped.
      [] {
        if (MainForm != nullptr && MainForm->TCPServer != nullptr) MainForm->TCPServer->Stop();
      });

  // A service's boxes nobody sees go to the log; its start that fails ends the program.
  std::optional<ServiceBoxes> serviceBoxes;
  if (RunsAsService) serviceBoxes.emplace();
  auto form = std::make_unique<TMainForm>();
  MainForm = form.get();
  struct ClearGlobal {
    ~ClearGlobal() { MainForm = nullptr; }
  } clearGlobal;
  if (serviceBoxes) serviceBoxes->EndStart(*form);
  std::optional<ServiceNotifier> notifier;
  if (form->TCPServer != nullptr && form->TCPServer->Active()) notifier.emplace(*form);
  if (!endRequested) form->exec();
}

}  // namespace

void RunInterface(QApplication& application, TBasePolice* device) {
  InterfaceMode = kModePolice;
  if (device != nullptr) PoliceDevice = device;
  RunMainForm(application);
}

void RunDoorlockInterface(QApplication& application, TBaseDoorlock* device) {
  InterfaceMode = kModeDoorlock;
  if (device != nullptr) DoorlockDevice = device;
  RunMainForm(application);
}

void RunMemberInterface(QApplication& application, TBaseMember* device) {
  InterfaceMode = kModeMember;
  if (device != nullptr) MemberDevice = device;
  RunMainForm(application);
}

}  // namespace vireo
