#include <algorithm>
#include <iterator>
#include <string_view>

#include "recordstore/SqlDialect.h"
#include "recordstore/SqlSupport.h"
#include "text/Text.h"

namespace vireo {
namespace {

// How long a connection attempt waits for the server.
constexpr int kConnectTimeoutSeconds = 5;
// An open connection whose server's host has gone (powered off, cable pulled) gives no sign of
// it: without these a statement on it waits until TCP gives up, which takes many minutes. Idle,
// it is probed after 10 s, every 5 s, and given up after 3 probes unanswered; data sent and not
// acknowledged for 20 s ends it too. (A server process that hangs on a host that is up answers
// both; only the callers' time limit bounds that.)
constexpr const char* kKeepaliveOptions =
    "keepalives=1;keepalives_idle=10;keepalives_interval=5;keepalives_count=3;"
    "tcp_user_timeout=20000";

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

class PostgresDialect final : public SqlDialect {
 public:
  QString Driver() const override { return QStringLiteral("QPSQL"); }

  QString ConnectOptions(const RecordStoreSettings& settings) const override {
    const QString server = SslOptions(settings) + ServerOptions(settings);
    QString options = QStringLiteral("connect_timeout=%1;").arg(kConnectTimeoutSeconds) +
                      QLatin1String(kKeepaliveOptions);
    if (!settings.Service.empty()) {
      options += QStringLiteral(";service=") + QStringFromGbk(settings.Service);
    }
    return options + server;
  }

  void SetUp(QSqlDatabase& db, const RecordStoreSettings& settings,
             const QString& options) const override {
    db.setHostName(QStringFromGbk(settings.Host));
    if (settings.Port > 0) db.setPort(settings.Port);
    db.setDatabaseName(QStringFromGbk(settings.Database));
    db.setUserName(QStringFromGbk(settings.User));
    db.setConnectOptions(options);
  }

  // The text form of timestamps that ParseSqlTimestamp reads.
  QStringList SessionStatements() const override {
    return {QStringLiteral("set datestyle to ISO, YMD")};
  }

  // The table locked against other writers (readers go on), so that two front desks do not
  // both add the room.
  QString RoomLockStatement() const override {
    return QStringLiteral("lock table T_Room in share row exclusive mode");
  }

  QString IndexNamesQuery() const override {
    return QStringLiteral(
        "select lower(indexname) from pg_indexes where schemaname = current_schema()");
  }

  QString ContainsCondition(const QString& column, const QString& parameter) const override {
    return QStringLiteral("strpos(%1, %2) > 0").arg(column, parameter);
  }

  QString RowKey() const override { return QStringLiteral("ctid"); }
  QString RowKeyParameter(const QString& parameter) const override {
    return QStringLiteral("cast(%1 as tid)").arg(parameter);
  }
  QVariant RowKeyValue(const std::string& text) const override {
    return QString::fromStdString(text);
  }
};

}  // namespace

std::unique_ptr<SqlDialect> MakePostgresDialect() { return std::make_unique<PostgresDialect>(); }

}  // namespace vireo
