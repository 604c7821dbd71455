#pragma once

// Reads an SQLite database beside the code under test, as an outside observer: every column as
// UTF-8 text. The caller links Qt6::Sql.

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace vireo::test {

using Rows = std::vector<std::vector<std::string>>;

inline Rows SqliteRows(const std::filesystem::path& file, const char* sql) {
  static std::atomic<int> serial{0};
  const QString name = QStringLiteral("observer%1").arg(++serial);
  Rows rows;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(QString::fromStdString(file.string()));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    EXPECT_TRUE(db.open()) << file;
    QSqlQuery query(db);
    EXPECT_TRUE(query.exec(QString::fromUtf8(sql))) << sql;
    while (query.next()) {
      std::vector<std::string> row;
      for (int i = 0; i < query.record().count(); ++i)
        row.push_back(query.value(i).toString().toStdString());
      rows.push_back(std::move(row));
    }
  }
  QSqlDatabase::removeDatabase(name);
  return rows;
}

}  // namespace vireo::test
