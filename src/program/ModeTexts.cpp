#include "program/ModeTexts.h"

#include <QDir>
#include <QFileInfo>

#include "host/Host.h"
#include "modes/Modes.h"
#include "text/QtText.h"

namespace vireo {

QString ModeTitleText(int mode) { return QStringFromGbk(ModeTitle(mode)); }

QString ListenerStartLine(int mode) {
  const ModeConsole* console = ConsoleOf(mode);
  return console != nullptr ? QStringFromGbk(console->StartLine) : QString();
}

QString ListenerStopLine() { return QStringLiteral(u"接口监听服务器已经停止。"); }

QString PortTakenText(int mode, int port, const QString& systemText) {
  const ModeConsole* console = ConsoleOf(mode);
  const QString key = console != nullptr ? QString::fromStdString(console->PortKey) : QString();
  return QStringLiteral(
             u"无法在端口 %1 上监听，本程序现在不接受任何请求。端口可能已被另一个程序"
             u"（或本程序的另一个副本）占用。\n请关闭占用端口的程序，或在程序目录下 "
             u"Option.ini 的 [SysOption] 段中把 %2 改为一个空闲的端口（前台系统也要改用"
             u"该端口），然后重新启动本程序。\n系统信息：%3")
      .arg(port)
      .arg(key, systemText);
}

QString PluginMissingText(int mode, const QString& file, const QString& loaderText) {
  const ModeConsole* console = ConsoleOf(mode);
  const QString kind = console != nullptr ? QStringFromGbk(console->PluginKind) : QString();
  const QString maker = console != nullptr ? QStringFromGbk(console->PluginMaker) : QString();
  const QFileInfo where(file);
  return QStringLiteral(
             u"没有加载%1：文件夹 %2 中没有 %3，或者它无法加载。本程序照常接受请求，但每个卡操作"
             u"都会失败。\n请把%4提供的 %3 放到这个文件夹中（运行本程序的用户要能读取它，其他用户"
             u"不能改写它），然后重新启动本程序：设备库只在程序启动时加载。\n加载信息：%5")
      .arg(kind, QDir::toNativeSeparators(where.path()), where.fileName(), maker, loaderText);
}

QString DeviceProblemText(int mode, const DeviceStatus& device) {
  return PluginMissingText(mode, QStringFromGbk(device.Text), QStringFromGbk(device.Problem));
}

QString StoreProblemText(const RecordStoreStatus& status) {
  return QStringFromGbk(status.Advice) + QStringLiteral(u"\n数据库信息：") +
         QStringFromGbk(status.Error);
}

QString NoDeviceText() {
  return QStringLiteral(u"没有设备：每个卡操作都会失败。请查看日志中设备库的加载记录。");
}

QString NoCardReadText(const QString& readerText) {
  return QStringLiteral(u"没有读到身份证：") + readerText +
         QStringLiteral(
             u"\n请把身份证放在阅读器上，检查阅读器的连接和端口设置（工具 → 选项），"
             u"然后再点“测试”。");
}

}  // namespace vireo
