#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <string>

#include "recordstore/RecordStoreSettings.h"

namespace vireo {

// What differs between the engines the store speaks to, and nothing else: the statements of the
// store are written once, in the SQL both engines read, with these pieces put in.
class SqlDialect {
 public:
  virtual ~SqlDialect() = default;

  // The Qt SQL driver's name.
  virtual QString Driver() const = 0;
  // Checks that the settings can be used and gives what the connection needs of them beyond
  // the driver's fields. Throws StoreError for settings that no attempt could use, before any
  // connection is set up, so that they stop every attempt.
  virtual QString ConnectOptions(const RecordStoreSettings& settings) const = 0;
  // Points a new connection at the database of `settings`.
  virtual void SetUp(QSqlDatabase& db, const RecordStoreSettings& settings,
                     const QString& options) const = 0;
  // Run on every new connection.
  virtual QStringList SessionStatements() const = 0;
  // Run at the start of the transaction that updates a room's time or adds it; empty: none.
  virtual QString RoomLockStatement() const = 0;
  // The names of the indexes of the store's schema, lower case, one per row.
  virtual QString IndexNamesQuery() const = 0;
  // A condition that `column` holds the text bound to `parameter` anywhere inside it, as it
  // stands (a % or _ is no wildcard) and with its case.
  virtual QString ContainsCondition(const QString& column, const QString& parameter) const = 0;
  // A row's place among the rows of one time, as a column, as the parameter that compares with
  // it, and the value of a cursor's text for that parameter.
  virtual QString RowKey() const = 0;
  virtual QString RowKeyParameter(const QString& parameter) const = 0;
  virtual QVariant RowKeyValue(const std::string& text) const = 0;
};

// The dialect of `driver` (QSQLITE, QPSQL); nothing for any other name: the store refuses it
// rather than speak one engine's SQL to another.
std::unique_ptr<SqlDialect> MakeDialect(const std::string& driver);

std::unique_ptr<SqlDialect> MakeSqliteDialect();
std::unique_ptr<SqlDialect> MakePostgresDialect();

}  // namespace vireo
