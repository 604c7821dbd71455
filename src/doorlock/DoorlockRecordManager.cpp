#include "doorlock/DoorlockRecordManager.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "settings/IniFile.h"
#include "settings/LogFile.h"
#include "text/Convert.h"
#include "text/Text.h"

namespace vireo {
namespace {

constexpr std::string_view kSection = "RecordStore";
// How long a statement waits for another program that holds the SQLite file, and how long a
// connection attempt waits for a database server.
constexpr int kBusyTimeoutMs = 5000;
constexpr int kConnectTimeoutSeconds = 5;
// A connection attempt that fails only after this long has met a server that does not answer
// (a refusal or a missing file fails at once). Such an attempt is not made again for
// kRetryAfter: the operations meanwhile fail at once with its message, rather than each waiting
// for an attempt of its own while every other caller waits behind it.
constexpr std::chrono::seconds kUnanswered{1};
constexpr std::chrono::seconds kRetryAfter{kConnectTimeoutSeconds};
// An open connection whose server's host has gone (powered off, cable pulled) gives no sign of
// it: without these a statement on it waits until TCP gives up, which takes many minutes. Idle,
// it is probed after 10 s, every 5 s, and given up after 3 probes unanswered; data sent and not
// acknowledged for 20 s ends it too. (A server process that hangs on a host that is up answers
// both; only the callers' time limit bounds that.)
constexpr const char* kKeepaliveOptions =
    "keepalives=1;keepalives_idle=10;keepalives_interval=5;keepalives_count=3;"
    "tcp_user_timeout=20000";

// The indexes that the records dialog's queries need, beside those the schema files have always
// made; both schema files make them too, and a store adds those missing when it connects, so
// that a database made before them is queried as fast. Newest first is a walk of the time
// index backwards; a filter on an exact column walks that column's part of its index. A
// guest name is matched anywhere inside it, which no index helps with.
constexpr struct {
  const char* name;
  const char* columns;
} kQueryIndexes[] = {
    {"IX_IssueCardRecord_OpratingTime", "OpratingTime"},
    {"IX_IssueCardRecord_RoomNo_Time", "RoomNo, OpratingTime"},
    {"IX_IssueCardRecord_RegisterId_Time", "RegisterId, OpratingTime"},
    {"IX_IssueCardRecord_CardNo_Time", "CardNo, OpratingTime"},
};

// A failure inside the store; its text is GBK, ready for the log.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

QString QStringFromGbk(std::string_view gbk) {
  return QString::fromStdU16String(UnicodeFromGbk(gbk));
}

std::string GbkFromQString(const QString& text) {
  return GbkFromUnicode(
      {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())});
}

// One line: a server's message may run over several.
std::string ErrorText(const QSqlError& error) { return GbkFromQString(error.text().simplified()); }

[[noreturn]] void Fail(const QSqlError& error) {
  throw StoreError(Gbk("记录库操作失败：") + ErrorText(error));
}

// "yyyy-MM-dd hh:mm:ss.zzz" of the local wall time that `value` holds: the form in which both
// engines take a timestamp, with no time zone attached, so nothing converts it.
QString SqlTimestamp(TDateTime value) {
  constexpr double kBeyondYear9999 = 2'958'466;  // days; keeps the decoding in range
  if (!std::isfinite(value) || std::fabs(value) > kBeyondYear9999) {
    throw ConvertError("Invalid date-time value");
  }
  const DateTimeParts p = DecodeDateTime(value);
  if (p.year < 1 || p.year > 9999) throw ConvertError("Invalid date-time value");
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day,
                p.hour, p.minute, p.second, p.millisecond);
  return QString::fromLatin1(buffer);
}

// Reads a timestamp as the engines give it back as text: "yyyy-MM-dd hh:mm:ss" with an
// optional fraction of up to six digits (PostgreSQL drops trailing zeros of the fraction).
TDateTime ParseSqlTimestamp(const QString& text) {
  const std::string s = text.toStdString();
  DateTimeParts p;
  std::size_t pos = 0;
  const auto number = [&](std::size_t digits, int& value) {
    value = 0;
    for (std::size_t i = 0; i < digits; ++i, ++pos) {
      if (pos >= s.size() || s[pos] < '0' || s[pos] > '9') return false;
      value = value * 10 + (s[pos] - '0');
    }
    return true;
  };
  const auto expect = [&](std::string_view any) {
    return pos < s.size() && any.find(s[pos++]) != std::string_view::npos;
  };
  bool ok = number(4, p.year) && expect("-") && number(2, p.month) && expect("-") &&
            number(2, p.day) && expect(" T") && number(2, p.hour) && expect(":") &&
            number(2, p.minute) && expect(":") && number(2, p.second);
  if (ok && pos < s.size()) {
    ok = expect(".") && pos < s.size() && s.size() - pos <= 6;
    for (int scale = 100; ok && pos < s.size(); ++pos, scale /= 10) {
      ok = s[pos] >= '0' && s[pos] <= '9';
      if (ok) p.millisecond += (s[pos] - '0') * scale;  // digits past the third count nothing
    }
  }
  if (!ok) throw ConvertError("'" + s + "' is not a valid date and time");
  return EncodeDateTime(p);  // throws for a date that does not exist
}

void Prepare(QSqlQuery& query, const QString& statement) {
  if (!query.prepare(statement)) Fail(query.lastError());
}

// A stored date-time for the records dialog: 0 when empty or unreadable, so that one odd row
// (written by hand) does not hide the others.
TDateTime TimeOrZero(const QString& text) {
  if (text.isEmpty()) return 0;
  try {
    return ParseSqlTimestamp(text);
  } catch (const std::exception&) {
    return 0;
  }
}

// Named values of a statement, bound after it is prepared.
using Binds = std::vector<std::pair<QString, QVariant>>;

void Bind(QSqlQuery& query, const Binds& binds) {
  for (const auto& [name, value] : binds) query.bindValue(name, value);
}

std::atomic<unsigned> connectionCount{0};

// The SSL options of libpq that the settings name, each ";key=value" for Qt's connect options.
// Qt hands those to libpq with every ";" made a space, so a value goes in libpq's quotes (a
// Windows path has backslashes, perhaps spaces), and an SslMode is one of libpq's own words: a
// value of the settings file never adds options of its own.
QString SslOptions(const RecordStoreSettings& settings) {
  static constexpr std::string_view kModes[] = {"disable", "allow",     "prefer",
                                                "require", "verify-ca", "verify-full"};
  QString options;
  if (!settings.SslMode.empty()) {
    if (std::find(std::begin(kModes), std::end(kModes), settings.SslMode) == std::end(kModes)) {
      throw StoreError(Gbk("[RecordStore] SslMode 的值“") + settings.SslMode +
                       Gbk("”无效，应为 disable、allow、prefer、require、verify-ca、verify-full "
                           "之一；没有连接数据库"));
    }
    options += QStringLiteral(";sslmode=") + QString::fromLatin1(settings.SslMode);
  }
  if (!settings.SslRootCert.empty()) {
    if (settings.SslRootCert.find(';') != std::string::npos) {
      throw StoreError(Gbk("[RecordStore] SslRootCert 的路径“") + settings.SslRootCert +
                       Gbk("”含有分号，无法交给数据库驱动；请把文件放在没有分号的路径下"));
    }
    QString path = QStringFromGbk(settings.SslRootCert);
    path.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    path.replace(QLatin1Char('\''), QLatin1String("\\'"));
    options += QStringLiteral(";sslrootcert='") + path + QLatin1Char('\'');
  }
  return options;
}

// Where the server is, as Qt's connect options: the ports of a list of hosts (Qt gives libpq one
// port only), and a session that takes writes. With several hosts libpq tries them in turn and
// skips a standby, so the store lands on whichever is the primary now; with one, a standby is
// refused at once rather than at the first write.
QString ServerOptions(const RecordStoreSettings& settings) {
  QString options = QStringLiteral(";target_session_attrs=read-write");
  if (settings.PortList.empty()) return options;
  const bool wellFormed = settings.PortList.find_first_not_of("0123456789,") == std::string::npos &&
                          settings.PortList.front() != ',' && settings.PortList.back() != ',' &&
                          settings.PortList.find(",,") == std::string::npos;
  if (!wellFormed) {
    throw StoreError(Gbk("[RecordStore] Port 的值“") + settings.PortList +
                     Gbk("”无效，应为一个端口号，或以逗号分隔、与 Host 所列主机一一对应的端口号；"
                         "没有连接数据库"));
  }
  return options + QStringLiteral(";port=") + QString::fromLatin1(settings.PortList);
}

}  // namespace

RecordStoreSettings RecordStoreSettings::Load(const std::filesystem::path& iniFile,
                                              const std::filesystem::path& dir) {
  const IniFile ini(iniFile);
  RecordStoreSettings settings;
  settings.Driver = ini.ReadString(kSection, "Driver", settings.Driver);
  settings.DatabaseFile = dir / "Client.db";
  settings.Host = ini.ReadString(kSection, "Host", settings.Host);
  settings.Database = ini.ReadString(kSection, "Database", settings.Database);
  settings.User = ini.ReadString(kSection, "User", settings.User);
  settings.Service = ini.ReadString(kSection, "Service", settings.Service);
  // A port given here would override the one of the service.
  settings.Port = ini.ReadInteger(kSection, "Port", settings.Service.empty() ? settings.Port : 0);
  if (const auto ports = ini.Read(kSection, "Port");
      ports && ports->find(',') != std::string::npos) {
    settings.Port = 0;
    std::remove_copy_if(ports->begin(), ports->end(), std::back_inserter(settings.PortList),
                        [](char c) { return c == ' ' || c == '\t'; });
  }
  settings.Timeout = ini.ReadInteger(kSection, "Timeout", settings.Timeout);
  settings.SslMode = ini.ReadString(kSection, "SslMode", settings.SslMode);
  settings.SslRootCert = ini.ReadString(kSection, "SslRootCert", settings.SslRootCert);
  return settings;
}

namespace {

std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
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
    ports.assign(hosts.size(), std::to_string(settings.Port));
  }
  if (ports.empty()) return settings.Host;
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
  if (settings.Driver != "QPSQL") return settings.Driver;
  std::string where = "PostgreSQL ";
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
         Gbk("请检查 Option.ini 的 [RecordStore] 设置（Driver 应为 QSQLITE 或 QPSQL）。") + back;
}

class TDoorlockRecordManager::Impl {
 public:
  explicit Impl(TLogFile& log)
      : log_(log),
        connectionName_(QStringLiteral("vireo-recordstore-%1").arg(++connectionCount)),
        thread_([this] { Loop(); }) {}

  ~Impl() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  // How long a caller waits for an operation from now on; 0 or less: as long as it takes.
  void SetTimeout(int seconds) { timeoutSeconds_ = std::max(seconds, 0); }

  // Runs `operation` on the store's thread and waits for it, at most the timeout counted from
  // this call, so the time spent behind other operations counts too. True when it ran. False
  // when the caller gave up (logged as one entry naming `name`): an operation not yet begun is
  // dropped, one under way runs on but is not run again. `operation` therefore owns what it
  // uses, and its caller reads a result only after true. An error it raises is logged as one
  // entry and drops the connection, so that the next operation connects afresh.
  bool Run(std::string_view name, std::function<void()> operation) noexcept {
    try {
      const int seconds = timeoutSeconds_;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      auto call = std::make_shared<Call>(std::move(operation));
      std::future<void> finished = call->done.get_future();
      {
        const std::lock_guard<std::mutex> hold(lock_);
        tasks_.push_back(call);
      }
      wake_.notify_one();
      if (seconds == 0) {
        finished.wait();
        return true;
      }
      if (finished.wait_until(deadline) == std::future_status::ready) return true;
      {
        const std::lock_guard<std::mutex> hold(lock_);
        call->abandoned = true;
        std::erase(tasks_, call);
      }
      log_.WriteLog(Gbk("记录库操作 ") + std::string(name) + Gbk(" 在 ") + std::to_string(seconds) +
                        Gbk(" 秒内没有完成，已放弃（[RecordStore] Timeout）"),
                    LogLevel::kError);
      return false;
    } catch (...) {
      // Only a failure to queue the call lands here; the store reports nothing to its caller.
      return false;
    }
  }

  // Queues `operation` and returns at once; its failure is not logged, only kept as the
  // store's status.
  void Post(std::function<void()> operation) noexcept {
    try {
      auto call = std::make_shared<Call>(std::move(operation));
      call->quiet = true;
      {
        const std::lock_guard<std::mutex> hold(lock_);
        tasks_.push_back(std::move(call));
      }
      wake_.notify_one();
    } catch (...) {
      // A check that could not be queued is made at the next one.
    }
  }

  RecordStoreStatus Status() {
    const std::lock_guard<std::mutex> hold(statusLock_);
    return status_;
  }

  // Makes sure the connection is there and answers.
  void Check() {
    QSqlQuery query(Database());
    if (!query.exec(QStringLiteral("select 1"))) Fail(query.lastError());
  }

  // The operations below run on the store's thread only.

  void Configure(const RecordStoreSettings& settings) {
    Drop();
    settings_ = settings;
    {
      const std::lock_guard<std::mutex> hold(statusLock_);
      status_.Where = RecordStoreWhere(settings);
      status_.Advice = RecordStoreAdvice(settings);
    }
    configured_ = true;
    indexesChecked_ = false;
    retryAt_ = {};
    Connect();
  }

  TDateTime GetLastCheckInTime(const std::string& roomKey) {
    QSqlQuery query(Database());
    query.setForwardOnly(true);
    // As text, so that no driver turns the timestamp into a time of another zone.
    Prepare(query, QStringLiteral("select cast(LastCheckInTime as varchar(32)) from T_Room where "
                                  "RoomNo=:RoomNo"));
    query.bindValue(QStringLiteral(":RoomNo"), QStringFromGbk(roomKey));
    Execute(query);
    if (!query.next()) {
      if (query.lastError().isValid()) Fail(query.lastError());
      return 0;
    }
    const QString text = query.value(0).toString();
    return text.isEmpty() ? 0 : ParseSqlTimestamp(text);
  }

  void SetLastCheckInTime(const std::string& roomKey, TDateTime time) {
    const QString stamp = SqlTimestamp(time);
    QSqlDatabase& db = Database();
    // One transaction, so that an error leaves nothing behind and another program sharing the
    // database never sees the room missing between our update and our insert: SQLite holds its
    // write lock from the update on; PostgreSQL needs the table locked against other writers
    // (readers go on) so that two front desks do not both add the room.
    if (!db.transaction()) Fail(db.lastError());
    bool added = false;
    {
      QSqlQuery query(db);
      if (settings_.Driver == "QPSQL") {
        repeatable_ = false;
        if (!query.exec(QStringLiteral("lock table T_Room in share row exclusive mode"))) {
          Fail(query.lastError());
        }
      }
      Prepare(query,
              QStringLiteral(
                  "update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo"));
      query.bindValue(QStringLiteral(":LastCheckInTime"), stamp);
      query.bindValue(QStringLiteral(":RoomNo"), QStringFromGbk(roomKey));
      Execute(query);
      if (query.numRowsAffected() == 0) {
        InsertRoom(db, roomKey, stamp);
        added = true;
      }
    }
    if (!db.commit()) Fail(db.lastError());
    if (added) LogNewRoom(roomKey);
  }

  // A room is added when it has no row. A row may be there all the same, without a time that
  // reads (empty, or not a date-time): the look-up gave 0 for it, and an insert would fail on
  // the unique index at every copy card of that room. Its time is set instead, and so it
  // reads from then on.
  void AddRoom(const std::string& roomKey, TDateTime time) { SetLastCheckInTime(roomKey, time); }

  void AddIssueCardRecord(const std::string& registerId, const std::string& cardNo,
                          const std::string& roomNo, std::int32_t cardType,
                          TDateTime lastCheckInTime, TDateTime checkInTime, TDateTime checkOutTime,
                          bool isCopy, const std::string& guestName, TDateTime opratingTime) {
    const QString times[] = {SqlTimestamp(lastCheckInTime), SqlTimestamp(checkInTime),
                             SqlTimestamp(checkOutTime), SqlTimestamp(opratingTime)};
    QSqlQuery query(Database());
    Prepare(query,
            QStringLiteral("insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, "
                           "LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, GuestName, "
                           "OpratingTime)\n"
                           " Values(:RegisterId, :CardNo, :RoomNo, :CardType, :LastCheckInTime, "
                           ":CheckInTime, :CheckOutTime, :IsCopy, :GuestName, :OpratingTime)"));
    query.bindValue(QStringLiteral(":RegisterId"), QStringFromGbk(registerId));
    query.bindValue(QStringLiteral(":CardNo"), QStringFromGbk(cardNo));
    query.bindValue(QStringLiteral(":RoomNo"), QStringFromGbk(roomNo));
    query.bindValue(QStringLiteral(":CardType"), static_cast<int>(cardType));
    query.bindValue(QStringLiteral(":LastCheckInTime"), times[0]);
    query.bindValue(QStringLiteral(":CheckInTime"), times[1]);
    query.bindValue(QStringLiteral(":CheckOutTime"), times[2]);
    query.bindValue(QStringLiteral(":IsCopy"), isCopy);
    query.bindValue(QStringLiteral(":GuestName"), QStringFromGbk(guestName));
    query.bindValue(QStringLiteral(":OpratingTime"), times[3]);
    Execute(query);
  }

  IssueCardPage QueryIssueCardRecords(const IssueCardFilter& filter,
                                      const std::optional<IssueCardCursor>& after, int limit) {
    Binds binds;
    QString where = FilterConditions(filter, binds);
    const QString key = IsSqlite() ? QStringLiteral("rowid") : QStringLiteral("ctid");
    if (after) {
      // The first condition lets the engine start its walk of the time index at the page's
      // end rather than at the newest row.
      where += QStringLiteral(
                   " and OpratingTime <= :AfterTime1 and (OpratingTime < :AfterTime2 or %1 < %2)")
                   .arg(key, IsSqlite() ? QStringLiteral(":AfterKey")
                                        : QStringLiteral("cast(:AfterKey as tid)"));
      const QString time = QString::fromStdString(after->OpratingTime);
      binds.emplace_back(QStringLiteral(":AfterTime1"), time);
      binds.emplace_back(QStringLiteral(":AfterTime2"), time);
      if (IsSqlite()) {
        binds.emplace_back(QStringLiteral(":AfterKey"),
                           QString::fromStdString(after->RowKey).toLongLong());
      } else {
        binds.emplace_back(QStringLiteral(":AfterKey"), QString::fromStdString(after->RowKey));
      }
    }
    const int rows = std::clamp(limit, 1, 10'000);
    binds.emplace_back(QStringLiteral(":Limit"), rows + 1);  // one more tells whether more follow

    QSqlQuery query(Database());
    query.setForwardOnly(true);
    // The columns read as text have names of their own: PostgreSQL would take a cast column's
    // name (its column's) for the column in "order by", sorting by the text and not the index.
    Prepare(query,
            QStringLiteral(
                "select RegisterId, CardNo, RoomNo, CardType, cast(LastCheckInTime as "
                "varchar(32)) as LastCheckInText, cast(CheckInTime as varchar(32)) as "
                "CheckInText, cast(CheckOutTime as varchar(32)) as CheckOutText, case when "
                "IsCopy then 1 else 0 end as Copy, GuestName, cast(OpratingTime as varchar(32)) "
                "as OpratingText, cast(%1 as varchar(32)) as RowKey from T_IssueCardRecord where "
                "%2 order by OpratingTime desc, %1 desc limit :Limit")
                .arg(key, where));
    Bind(query, binds);
    Execute(query);
    IssueCardPage page;
    while (query.next()) {
      if (static_cast<int>(page.Rows.size()) == rows) {
        page.More = true;
        break;
      }
      IssueCardRecord& r = page.Rows.emplace_back();
      r.RegisterId = GbkFromQString(query.value(0).toString());
      r.CardNo = GbkFromQString(query.value(1).toString());
      r.RoomNo = GbkFromQString(query.value(2).toString());
      r.CardType = query.value(3).toInt();
      r.LastCheckInTime = TimeOrZero(query.value(4).toString());
      r.CheckInTime = TimeOrZero(query.value(5).toString());
      r.CheckOutTime = TimeOrZero(query.value(6).toString());
      r.IsCopy = query.value(7).toInt() != 0;
      r.GuestName = GbkFromQString(query.value(8).toString());
      r.OpratingTime = TimeOrZero(query.value(9).toString());
      page.Next = IssueCardCursor{query.value(9).toString().toStdString(),
                                  query.value(10).toString().toStdString()};
    }
    if (query.lastError().isValid()) Fail(query.lastError());
    if (!page.More) page.Next.reset();
    return page;
  }

  std::int64_t CountIssueCardRecords(const IssueCardFilter& filter) {
    Binds binds;
    const QString where = FilterConditions(filter, binds);
    QSqlQuery query(Database());
    query.setForwardOnly(true);
    Prepare(query, QStringLiteral("select count(*) from T_IssueCardRecord where ") + where);
    Bind(query, binds);
    Execute(query);
    if (!query.next()) Fail(query.lastError());
    return query.value(0).toLongLong();
  }

  int TimeoutSeconds() const { return timeoutSeconds_; }

 private:
  // The conditions of `filter`, joined by "and", with their values added to `binds`: every
  // value typed by the user travels as a bound value, never inside the statement's text.
  QString FilterConditions(const IssueCardFilter& filter, Binds& binds) const {
    QStringList conditions{QStringLiteral("OpratingTime is not null")};
    const auto exact = [&](const char* column, const std::string& value) {
      if (value.empty()) return;
      const QString name = QLatin1String(column);
      conditions << name + QStringLiteral(" = :") + name;
      binds.emplace_back(QLatin1Char(':') + name, QStringFromGbk(value));
    };
    exact("RoomNo", filter.RoomNo);
    exact("RegisterId", filter.RegisterId);
    exact("CardNo", filter.CardNo);
    if (!filter.GuestName.empty()) {
      // A position rather than LIKE: a name holding % or _ is matched as it stands, and the
      // match has the same (exact) case on both engines.
      conditions << (IsSqlite() ? QStringLiteral("instr(GuestName, :GuestName) > 0")
                                : QStringLiteral("strpos(GuestName, :GuestName) > 0"));
      binds.emplace_back(QStringLiteral(":GuestName"), QStringFromGbk(filter.GuestName));
    }
    if (filter.TimeRange) {
      conditions << QStringLiteral("OpratingTime >= :From and OpratingTime <= :To");
      binds.emplace_back(QStringLiteral(":From"), SqlTimestamp(filter.From));
      binds.emplace_back(QStringLiteral(":To"), SqlTimestamp(filter.To));
    }
    return conditions.join(QStringLiteral(" and "));
  }

  // Adds the indexes of kQueryIndexes that the database lacks. Once per Open, on its first
  // connection. A failure (on PostgreSQL a desk's role that does not own the table) costs
  // speed, not function: it is logged, and the store goes on.
  void AddMissingIndexes() {
    QStringList present;
    {
      QSqlQuery query(db_);
      query.setForwardOnly(true);
      if (query.exec(IsSqlite() ? QStringLiteral("select lower(name) from sqlite_master where "
                                                 "type = 'index'")
                                : QStringLiteral("select lower(indexname) from pg_indexes where "
                                                 "schemaname = current_schema()"))) {
        while (query.next()) present << query.value(0).toString();
      }
    }
    for (const auto& index : kQueryIndexes) {
      const QString name = QLatin1String(index.name);
      if (present.contains(name.toLower())) continue;
      QSqlQuery query(db_);
      if (!query.exec(QStringLiteral("create index if not exists %1 on T_IssueCardRecord (%2)")
                          .arg(name, QLatin1String(index.columns)))) {
        log_.WriteLog(Gbk("记录库没有索引 ") + index.name + Gbk("，也无法建立（") +
                      ErrorText(query.lastError()) +
                      Gbk("）：查询发卡记录会较慢。请由数据库的所有者运行架构文件中的 "
                          "CREATE INDEX 语句"));
      }
    }
  }

  // One operation handed to the store's thread, shared by its caller and the thread so that
  // either may be gone first.
  struct Call {
    explicit Call(std::function<void()> op) : operation(std::move(op)) {}
    const std::function<void()> operation;
    std::promise<void> done;
    bool abandoned = false;  // under lock_: the caller has given up waiting
    bool quiet = false;      // a check of the status: its failure is not logged
  };

  void Loop() {
    for (;;) {
      std::shared_ptr<Call> call;
      {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) break;
        call = std::move(tasks_.front());
        tasks_.pop_front();
      }
      Guarded(*call);
      call->done.set_value();
    }
    // The connection belongs to this thread: it goes before the thread does.
    Drop();
  }

  void Guarded(const Call& call) noexcept {
    try {
      try {
        RunOnFreshConnectionIfLost(call);
        SetStatus(true, {});
      } catch (const std::exception& error) {
        SetStatus(false, error.what());
        if (!call.quiet) log_.WriteLog(error.what(), LogLevel::kError);
        Disconnect();
      }
    } catch (...) {
      // Nothing of an operation reaches its caller; the log writer itself never throws.
    }
  }

  // A connection kept open between operations may have been lost meanwhile (its server
  // restarted) without anybody noticing. When the operation fails on such a connection before
  // running any statement (preparing one and beginning a transaction change nothing), it runs
  // once more on a new connection; a failure after a statement has run is not repeated, since
  // the statement may have taken effect. Nor is it run again once its caller has given up.
  void RunOnFreshConnectionIfLost(const Call& call) {
    repeatable_ = added_ && db_.isOpen();
    try {
      call.operation();
    } catch (const StoreError&) {
      if (!repeatable_ || Abandoned(call)) throw;
      Disconnect();
      call.operation();
    }
  }

  void SetStatus(bool ok, std::string error) {
    const std::lock_guard<std::mutex> hold(statusLock_);
    status_.Known = true;
    status_.Ok = ok;
    status_.Error = std::move(error);
  }

  bool Abandoned(const Call& call) {
    const std::lock_guard<std::mutex> hold(lock_);
    return call.abandoned;
  }

  void Execute(QSqlQuery& query) {
    repeatable_ = false;
    if (!query.exec()) Fail(query.lastError());
  }

  // The open connection, connecting first when there is none (not yet, or dropped after an
  // error). Throws StoreError when it cannot be had.
  QSqlDatabase& Database() {
    if (!configured_) throw StoreError(Gbk("记录库尚未打开"));
    if (!db_.isOpen()) Connect();
    return db_;
  }

  void Connect() {
    repeatable_ = false;  // a failure from here on is not one of a connection kept from before
    if (!added_) {
      const bool sqlite = IsSqlite();
      if (sqlite && settings_.DatabaseFile.empty()) throw StoreError(Gbk("没有设置记录库文件"));
      // Before the connection is set up, so that settings it cannot use stop every attempt.
      const QString server = sqlite ? QString() : SslOptions(settings_) + ServerOptions(settings_);
      db_ = QSqlDatabase::addDatabase(QString::fromStdString(settings_.Driver), connectionName_);
      added_ = true;
      if (sqlite) {
        // A URI with mode=rw opens the file read-write and never creates it: a missing file is
        // an error here, not a new empty database.
        const QString file = QString::fromStdU16String(
            std::filesystem::absolute(settings_.DatabaseFile).generic_u16string());
        db_.setDatabaseName(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) +
                            QStringLiteral("?mode=rw"));
        db_.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
      } else {
        db_.setHostName(QStringFromGbk(settings_.Host));
        if (settings_.Port > 0) db_.setPort(settings_.Port);
        db_.setDatabaseName(QStringFromGbk(settings_.Database));
        db_.setUserName(QStringFromGbk(settings_.User));
        QString options = QStringLiteral("connect_timeout=%1;").arg(kConnectTimeoutSeconds) +
                          QLatin1String(kKeepaliveOptions);
        if (!settings_.Service.empty()) {
          options += QStringLiteral(";service=") + QStringFromGbk(settings_.Service);
        }
        db_.setConnectOptions(options + server);
      }
    }
    const auto attempt = std::chrono::steady_clock::now();
    if (attempt < retryAt_) throw StoreError(unanswered_);
    if (!db_.open()) {
      const std::string error = Gbk("无法连接记录库 ") + RecordStoreWhere(settings_) + Gbk("：") +
                                ErrorText(db_.lastError());
      const auto failed = std::chrono::steady_clock::now();
      if (failed - attempt >= kUnanswered) {
        retryAt_ = failed + kRetryAfter;
        unanswered_ = error;
      }
      throw StoreError(error);
    }
    for (const QString& statement : SessionStatements()) {
      QSqlError error;
      {
        QSqlQuery query(db_);
        if (!query.exec(statement)) error = query.lastError();
      }
      if (error.isValid()) {
        db_.close();
        Fail(error);
      }
    }
    if (!indexesChecked_) {
      indexesChecked_ = true;
      AddMissingIndexes();
    }
  }

  bool IsSqlite() const { return settings_.Driver == "QSQLITE"; }

  // Run on every new connection.
  QStringList SessionStatements() const {
    if (IsSqlite()) {
      // WAL lets readers and one writer of several programs share the file; FULL makes a
      // record acknowledged to the front desk survive a crash and a power cut.
      return {QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=FULL")};
    }
    if (settings_.Driver == "QPSQL") {
      // The text form of timestamps that ParseSqlTimestamp reads.
      return {QStringLiteral("set datestyle to ISO, YMD")};
    }
    return {};
  }

  void Disconnect() {
    if (db_.isOpen()) db_.close();
  }

  // Forgets the connection entirely: the next Connect builds it from the settings again.
  void Drop() {
    if (!added_) return;
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName_);
    added_ = false;
  }

  void InsertRoom(QSqlDatabase& db, const std::string& roomKey, const QString& stamp) {
    QSqlQuery query(db);
    Prepare(query, QStringLiteral("insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, "
                                  ":LastCheckInTime)"));
    query.bindValue(QStringLiteral(":RoomNo"), QStringFromGbk(roomKey));
    query.bindValue(QStringLiteral(":LastCheckInTime"), stamp);
    Execute(query);
  }

  void LogNewRoom(const std::string& roomKey) { log_.WriteLog(Gbk("新建房间") + roomKey); }

  TLogFile& log_;
  const QString connectionName_;

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Call>> tasks_;
  bool stopping_ = false;
  std::atomic<int> timeoutSeconds_{RecordStoreSettings().Timeout};

  std::mutex statusLock_;
  RecordStoreStatus status_;

  // The store's thread only.
  RecordStoreSettings settings_;
  bool configured_ = false;
  bool indexesChecked_ = false;  // since Open
  bool added_ = false;
  QSqlDatabase db_;
  // Whether the operation under way may run again when it fails: it began on a connection kept
  // from before, and has neither connected anew nor run a statement since.
  bool repeatable_ = false;
  // Until then no connection is attempted, after one that the server did not answer.
  std::chrono::steady_clock::time_point retryAt_;
  std::string unanswered_;  // that attempt's message

  std::thread thread_;  // last: starts once everything above exists
};

TDoorlockRecordManager::TDoorlockRecordManager(TLogFile& log)
    : impl_(std::make_unique<Impl>(log)) {}

TDoorlockRecordManager::~TDoorlockRecordManager() = default;

void TDoorlockRecordManager::Open(const RecordStoreSettings& settings) {
  impl_->SetTimeout(settings.Timeout);
  impl_->Run("Open", [impl = impl_.get(), settings] { impl->Configure(settings); });
}

// The operations capture their arguments by value, and a result lives in shared ownership: a
// caller that gave up may be gone before its operation ends.

RecordStoreStatus TDoorlockRecordManager::Status() const { return impl_->Status(); }

void TDoorlockRecordManager::Probe() {
  impl_->Post([impl = impl_.get()] { impl->Check(); });
}

void TDoorlockRecordManager::Post(std::function<void()> task) { impl_->Post(std::move(task)); }

TDateTime TDoorlockRecordManager::GetLastCheckInTime(const std::string& roomKey) {
  return LookUpLastCheckInTime(roomKey).value_or(0);
}

std::optional<TDateTime> TDoorlockRecordManager::LookUpLastCheckInTime(const std::string& roomKey) {
  // Set only when the look-up ends without an error.
  auto result = std::make_shared<std::optional<TDateTime>>();
  const bool ran = impl_->Run("GetLastCheckInTime", [impl = impl_.get(), roomKey, result] {
    *result = impl->GetLastCheckInTime(roomKey);
  });
  return ran ? *result : std::nullopt;
}

void TDoorlockRecordManager::SetLastCheckInTime(const std::string& roomKey, TDateTime time) {
  impl_->Run("SetLastCheckInTime",
             [impl = impl_.get(), roomKey, time] { impl->SetLastCheckInTime(roomKey, time); });
}

void TDoorlockRecordManager::AddRoom(const std::string& roomKey, TDateTime time) {
  impl_->Run("AddRoom", [impl = impl_.get(), roomKey, time] { impl->AddRoom(roomKey, time); });
}

void TDoorlockRecordManager::AddIssueCardRecord(
    const std::string& registerId, const std::string& cardNo, const std::string& roomNo,
    std::int32_t cardType, TDateTime lastCheckInTime, TDateTime checkInTime, TDateTime checkOutTime,
    bool isCopy, const std::string& guestName, TDateTime opratingTime) {
  impl_->Run("AddIssueCardRecord", [=, impl = impl_.get()] {
    impl->AddIssueCardRecord(registerId, cardNo, roomNo, cardType, lastCheckInTime, checkInTime,
                             checkOutTime, isCopy, guestName, opratingTime);
  });
}

namespace {

std::string GaveUpText(int seconds) {
  return Gbk("记录库在 ") + std::to_string(seconds) + Gbk(" 秒内没有回答（[RecordStore] Timeout）");
}

}  // namespace

IssueCardPage TDoorlockRecordManager::QueryIssueCardRecords(
    const IssueCardFilter& filter, const std::optional<IssueCardCursor>& after, int limit) {
  auto result = std::make_shared<IssueCardPage>();
  const bool ran =
      impl_->Run("QueryIssueCardRecords", [impl = impl_.get(), filter, after, limit, result] {
        try {
          *result = impl->QueryIssueCardRecords(filter, after, limit);
        } catch (const std::exception& error) {
          *result = IssueCardPage{};
          result->Error = error.what();
          throw;  // logged, and the connection dropped, as for every operation
        }
      });
  if (ran) return *result;
  IssueCardPage page;
  page.Error = GaveUpText(impl_->TimeoutSeconds());
  return page;
}

std::optional<std::int64_t> TDoorlockRecordManager::CountIssueCardRecords(
    const IssueCardFilter& filter, std::string& error) {
  struct Result {
    std::optional<std::int64_t> count;
    std::string error;
  };
  auto result = std::make_shared<Result>();
  const bool ran = impl_->Run("CountIssueCardRecords", [impl = impl_.get(), filter, result] {
    try {
      result->count = impl->CountIssueCardRecords(filter);
      result->error.clear();
    } catch (const std::exception& e) {
      result->count.reset();
      result->error = e.what();
      throw;
    }
  });
  error = ran ? result->error : GaveUpText(impl_->TimeoutSeconds());
  return ran ? result->count : std::nullopt;
}

}  // namespace vireo
