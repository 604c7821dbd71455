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

QString PortTakenText(int mode, int port, const QString& systemText) {
  QString key = QStringLiteral("PolicePortNo");
  if (mode == kModeDoorlock) key = QStringLiteral("DoorlockPortNo");
  if (mode == kModeMember) key = QStringLiteral("MemberPortNo");
  return QStringLiteral(
             u"无法在端口 %1 上监听，本程序现在不接受任何请求。端口可能已被另一个程序"
             u"（或本程序的另一个副本）占用。\n请关闭占用端口的程序，或在程序目录下 "
             u"Option.ini 的 [SysOption] 段中把 %2 改为一个空闲的端口（前台系统也要改用"
             u"该端口），然后重新启动本程序。\n系统信息：%3")
      .arg(port)
      .arg(key, systemText);
}

}  // namespace vireo
