#include "ui/RunInterface.h"

#include <QApplication>
#include <memory>
#include <optional>

#include "program/Program.h"
#include "program/ProgramMain.h"
#include "program/ServiceNotifier.h"
#include "program/TerminationWatch.h"
#include "ui/Application.h"
#include "ui/Images.h"
#include "ui/MainForm.h"
#include "ui/MessageBox.h"
#include "ui/OptionForm.h"
#include "ui/ServiceBoxes.h"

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

int Run(Program& program, int& argc, char** argv) {
  Application application(argc, argv);
  RunMainForm(application, program);
  return 0;
}

void ShowStartProblem(int& argc, char** argv, const char* text) {
  // A box on a platform without a screen would wait, unseen, for ever.
  QApplication application(argc, argv);
  const QString platform = QGuiApplication::platformName();
  if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
    ShowMessage(nullptr, QString::fromUtf8(text), PromptCaption(), MessageIcon::Error);
}

constexpr WindowEntry kEntry{Run, ShowStartProblem};

}  // namespace

void RunMainForm(QApplication& application, Program& program) {
  application.setWindowIcon(ProgramIcon());
  program.SetReaderOptionDialog([&program] { ShowOptionForm(program.Option()); });

  // A request to end may come while the window is still being created (an error box of its
  // start is open): the window is then released without being shown.
  TMainForm* shown = nullptr;
  bool endRequested = false;
  const TerminationWatch watch(
      [&shown, &endRequested] {
        CancelDialogsAbove(shown);
        endRequested = true;
        if (shown != nullptr) shown->CloseConfirmed();
      },
      // The process may end before the window is released: the requests in progress are
      // finished (and logged) now, without a box; the release then finds the listener stopped.
      [&program] { program.StopListener(); });

  // A service's boxes nobody sees go to the log; its start that fails ends the program.
  std::optional<ServiceBoxes> serviceBoxes;
  if (program.RunsAsService()) serviceBoxes.emplace(program.LogFile());
  auto form = std::make_unique<TMainForm>(program);
  shown = form.get();
  struct Forget {
    TMainForm*& form;
    ~Forget() { form = nullptr; }
  } forget{shown};
  if (serviceBoxes) serviceBoxes->EndStart(program);
  if (!endRequested) form->exec();
  program.SetReaderOptionDialog({});
}

const WindowEntry* WindowEntryPoint() { return &kEntry; }

}  // namespace vireo
