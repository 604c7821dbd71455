#pragma once

#include <QApplication>
#include <QTranslator>

namespace vireo {

// The application object of the programs: an exception that escapes an event handler is shown
// in the error box (ShowException) instead of ending the process, and the event loop goes on.
// Qt's own texts (the standard buttons of a message box, "确定" and "取消") are Chinese like all
// the others, whatever the system's language: their translation, kQtTranslation, lies beside the
// executable; without it they stay English.
class Application : public QApplication {
 public:
  static constexpr const char* kQtTranslation = "qtbase_zh_CN";

  // `argc` and `argv` must outlive the object, as QApplication requires.
  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  QTranslator qtTranslator_;
};

}  // namespace vireo
