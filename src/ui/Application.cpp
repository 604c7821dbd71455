#include "ui/Application.h"

#include <cstdio>
#include <string>

#include "text/Text.h"
#include "ui/MessageBox.h"

namespace vireo {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  if (qtTranslator_.load(QString::fromLatin1(kQtTranslation), applicationDirPath()))
    installTranslator(&qtTranslator_);
}

bool Application::notify(QObject* receiver, QEvent* event) {
  bool handled = false;
  RunGuarded([&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

bool TextCodecUsable(int& argc, char** argv) {
  const std::string problem = TextCodecProblem();
  if (problem.empty()) return true;
  std::fprintf(stderr, "%s\n", problem.c_str());
  // A box on a platform without a screen would wait, unseen, for ever.
  QApplication application(argc, argv);
  const QString platform = QGuiApplication::platformName();
  if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
    ShowMessage(nullptr, QString::fromUtf8(problem), PromptCaption(), MessageIcon::Error);
  return false;
}

}  // namespace vireo
