#include <QUrl>
#include <filesystem>

#include "recordstore/SqlDialect.h"
#include "recordstore/SqlSupport.h"
#include "text/Text.h"

namespace vireo {
namespace {

// How long a statement waits for another program that holds the file.
constexpr int kBusyTimeoutMs = 5000;

class SqliteDialect final : public SqlDialect {
 public:
  QString Driver() const override { return QStringLiteral("QSQLITE"); }

  QString ConnectOptions(const RecordStoreSettings& settings) const override {
    if (settings.DatabaseFile.empty()) throw StoreError(Gbk("没有设置记录库文件"));
    return QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs);
  }

  void SetUp(QSqlDatabase& db, const RecordStoreSettings& settings,
             const QString& options) const override {
    // A URI with mode=rw opens the file read-write and never creates it: a missing file is an
    // error here, not a new empty database.
    const QString file = QString::fromStdU16String(
        std::filesystem::absolute(settings.DatabaseFile).generic_u16string());
    db.setDatabaseName(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) +
                       QStringLiteral("?mode=rw"));
    db.setConnectOptions(options);
  }

  QStringList SessionStatements() const override {
    // WAL lets readers and one writer of several programs share the file; FULL makes a record
    // acknowledged to the front desk survive a crash and a power cut.
    return {QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=FULL")};
  }

  // The transaction holds the file's write lock from its update on.
  QString RoomLockStatement() const override { return {}; }

  QString IndexNamesQuery() const override {
    return QStringLiteral("select lower(name) from sqlite_master where type = 'index'");
  }

  QString ContainsCondition(const QString& column, const QString& parameter) const override {
    return QStringLiteral("instr(%1, %2) > 0").arg(column, parameter);
  }

  QString RowKey() const override { return QStringLiteral("rowid"); }
  QString RowKeyParameter(const QString& parameter) const override { return parameter; }
  QVariant RowKeyValue(const std::string& text) const override {
    return QString::fromStdString(text).toLongLong();
  }
};

}  // namespace

std::unique_ptr<SqlDialect> MakeSqliteDialect() { return std::make_unique<SqliteDialect>(); }

}  // namespace vireo
