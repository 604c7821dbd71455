/*
 * Shows an exception raised during event delivery and then returns false from notify, and installs
 * Qt's own translation only when its file loads.
 */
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

}  // namespace vireo
