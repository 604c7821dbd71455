#include "ui/ServiceBoxes.h"

#include <QGuiApplication>
#include <QStringList>
#include <cstdio>

#include "platform/Platform.h"
#include "program/Program.h"
#include "program/ServiceNotifier.h"
#include "settings/LogFile.h"
#include "text/QtText.h"

namespace vireo {

ServiceBoxes::ServiceBoxes(TLogFile& log) : log_(log) {
  const QString platform = QGuiApplication::platformName();
  screen_ = platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
  hook_ = [this](const MessageRequest& request) {
    const bool error = request.icon == MessageIcon::Error;
    if (starting_ && error) startErrors_.push_back(request.text);
    if (screen_) {
      // Shown as always: the hook stands aside for the box and comes back after it.
      SetMessageBoxHook({});
      ShowMessage(nullptr, request.text, request.caption, request.icon);
      SetMessageBoxHook(hook_);
      return;
    }
    // The start's own errors go into its report; the rest would wait unseen for ever.
    if (!starting_ || !error) {
      log_.WriteLog(GbkFromQString(request.caption + QStringLiteral(u"：") + request.text),
                    error ? LogLevel::kError : LogLevel::kInfo);
    }
  };
  SetMessageBoxHook(hook_);
}

ServiceBoxes::~ServiceBoxes() { SetMessageBoxHook({}); }

void ServiceBoxes::EndStart(const Program& program) {
  starting_ = false;
  if (program.Listening()) return;
  QString text =
      startErrors_.empty()
          ? QStringLiteral(u"监听服务器没有启动。")
          : QStringList(startErrors_.begin(), startErrors_.end()).join(QLatin1Char('\n'));
  log_.WriteLog(GbkFromQString(text), LogLevel::kError);
  if (StandardErrorIsTerminal()) std::fprintf(stderr, "%s\n", text.toUtf8().constData());
  throw StartFailed();
}

}  // namespace vireo
