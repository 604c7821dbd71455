#include "ui/ModeTexts.h"

#include "host/Host.h"
#include "ui/QtText.h"

namespace vireo {

QString ModeTitleText(int mode) { return QStringFromGbk(ModeTitle(mode)); }

QString ListenerStartLine(int mode) {
  switch (mode) {
    case kModeDoorlock:
      return QStringLiteral(u"门锁接口监听服务器已经启动...");
    case kModePolice:
      return QStringLiteral(u"公安接口监听服务器已经启动...");
    case kModeMember:
      return QStringLiteral(u"会员卡接口监听服务器已经启动...");
    default:
      return {};
  }
}

QString ListenerStopLine() { return QStringLiteral(u"接口监听服务器已经停止。"); }

}  // namespace vireo
