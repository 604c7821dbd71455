/*
 * Turns the [RecordStore] section into settings, and settings into the two GBK texts that people
 * read: where the store is and what to do when it fails. Load starts from the struct's defaults
 * and hands each one to the reader as the fallback for its key. RecordStoreWhere builds the server
 * part through ServerList, and RecordStoreAdvice embeds RecordStoreWhere's text for PostgreSQL.
 * Both text functions work from the settings alone, so they can be called before a connection
 * exists or after one has failed.
 */
#include "recordstore/RecordStoreSettings.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "settings/IniFile.h"
#include "text/Text.h"

namespace vireo {
namespace {

constexpr std::string_view kSection = "RecordStore";

}  // namespace

RecordStoreSettings RecordStoreSettings::Load(const std::filesystem::path& iniFile,
                                              const std::filesystem::path& dir) {
  const IniFile ini(iniFile);
  RecordStoreSettings settings;
  settings.Driver = ini.ReadString(kSection, "Driver", settings.Driver);
  // Comes from `dir` alone: no key of the section can move the database file.
  settings.DatabaseFile = dir / "Client.db";
  settings.Host = ini.ReadString(kSection, "Host", settings.Host);
  settings.Database = ini.ReadString(kSection, "Database", settings.Database);
  settings.User = ini.ReadString(kSection, "User", settings.User);
  settings.Service = ini.ReadString(kSection, "Service", settings.Service);
  // A port given here would override the one of the service.
  settings.Port = ini.ReadInteger(kSection, "Port", settings.Service.empty() ? settings.Port : 0);
  // Read again as text, because a list such as "5432,5433" does not fit the integer field. Without
  // a comma PortList stays empty and the number above stands.
  if (const auto ports = ini.Read(kSection, "Port");
      ports && ports->find(',') != std::string::npos) {
    settings.Port = 0;
    // "5432, 5433" becomes "5432,5433". Only spaces and tabs go; other stray characters stay in
    // the list.
    std::remove_copy_if(ports->begin(), ports->end(), std::back_inserter(settings.PortList),
                        [](char c) { return c == ' ' || c == '\t'; });
  }
  settings.Timeout = ini.ReadInteger(kSection, "Timeout", settings.Timeout);
  settings.SslMode = ini.ReadString(kSection, "SslMode", settings.SslMode);
  settings.SslRootCert = ini.ReadString(kSection, "SslRootCert", settings.SslRootCert);
  return settings;
}

namespace {

// Gives one part more than there are commas, empty parts included: "a,,b" gives "a", "" and "b",
// and an empty text gives one empty part. Hosts and ports can therefore be matched by position.
std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    // At the last part `comma` is npos; the huge count is cut off at the end of the text by
    // substr.
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// "host:port", each host with its port when Host lists several ("db1:5432,db2:5433"), so that
// the window says which port goes with which host; a list that does not pair up as it stands.
std::string ServerList(const RecordStoreSettings& settings) {
  if (settings.Host.empty()) {
    const std::string port = !settings.PortList.empty() ? settings.PortList
                             : settings.Port > 0        ? std::to_string(settings.Port)
                                                        : std::string();
    return Gbk("默认主机") + (port.empty() ? "" : ":" + port);
  }
  const std::vector<std::string> hosts = SplitAtCommas(settings.Host);
  std::vector<std::string> ports;
  if (!settings.PortList.empty()) {
    ports = SplitAtCommas(settings.PortList);
  } else if (settings.Port > 0) {
    // One port serves every host: "db1,db2" with 5432 is shown as "db1:5432,db2:5432".
    ports.assign(hosts.size(), std::to_string(settings.Port));
  }
  // No port is set, as when a Service is named without a Port key; none is made up for the
  // display.
  if (ports.empty()) return settings.Host;
  // Only a PortList can differ in length, since a single port was repeated to fit. "db1,db2" with
  // "5432,5433,5434" reads "db1,db2:5432,5433,5434".
  if (ports.size() != hosts.size()) return settings.Host + ":" + settings.PortList;
  std::string list;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    list += (i == 0 ? "" : ",") + hosts[i] + ":" + ports[i];
  }
  return list;
}

}  // namespace

std::string RecordStoreWhere(const RecordStoreSettings& settings) {
  if (settings.Driver == "QSQLITE") {
    return "SQLite " + GbkFromSystem(settings.DatabaseFile.string());
  }
  // An unknown driver is shown by its bare name, since no other setting has a meaning for it.
  if (settings.Driver != "QPSQL") return settings.Driver;
  std::string where = "PostgreSQL ";
  // The service is named in addition to the host. With Service "hotel" and neither Host, Port nor
  // Database set, the text is "PostgreSQL 服务 hotel 默认主机 数据库 （默认）".
  if (!settings.Service.empty()) where += Gbk("服务 ") + settings.Service + " ";
  where += ServerList(settings);
  where += Gbk(" 数据库 ") + (settings.Database.empty() ? Gbk("（默认）") : settings.Database);
  return where;
}

std::string RecordStoreAdvice(const RecordStoreSettings& settings) {
  // Issues are answered whatever the store does: say what is lost meanwhile.
  const std::string lost = Gbk("前台发卡照常应答，但发卡记录和房间的入住时间都不会保存。\n");
  const std::string back = Gbk("记录库恢复后状态栏显示“正常”，不用重启本程序。");
  if (settings.Driver == "QSQLITE") {
    const std::string file = GbkFromSystem(settings.DatabaseFile.filename().string());
    const std::string folder = GbkFromSystem(settings.DatabaseFile.parent_path().string());
    return Gbk("记录库文件 ") + GbkFromSystem(settings.DatabaseFile.string()) +
           Gbk(" 无法使用（不存在、没有读写权限或已损坏）。") + lost + Gbk("请把 ") + file +
           Gbk(" 放回文件夹 ") + folder +
           Gbk("，并让运行本程序的用户能读写它和这个文件夹；没有备份时，在该文件夹中运行 "
               "sqlite3 ") +
           file + Gbk(" < RecordStoreSqlite.sql 新建一个空的记录库（架构文件随程序安装）。") + back;
  }
  if (settings.Driver == "QPSQL") {
    return Gbk("无法使用 PostgreSQL 记录库 ") + RecordStoreWhere(settings) + Gbk("。") + lost +
           Gbk("请确认数据库服务器在运行、本机能连到它，Option.ini 的 [RecordStore] 设置（Host、"
               "Port、Database、User）正确，密码在运行本程序的用户的 .pgpass 文件中。") +
           back;
  }
  return Gbk("记录库无法使用。") + lost +
         // The settings are read at start: here only a restart helps.
         Gbk("请把 Option.ini 的 [RecordStore] Driver 改为 QSQLITE 或 QPSQL，然后重启本程序。");
}

}  // namespace vireo
