// Build-time tool: makes an empty record-store database from its SQLite schema file.
//   vireo_make_clientdb <schema.sql> <Client.db>
// The file is made under a temporary name and renamed into place, so a failed run leaves no
// half-made database behind.

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <cstdio>

namespace {

// The statements of a script: ";" ends one, outside quotes; "--" starts a comment to the end of
// the line.
QStringList Statements(const QString& script) {
  QStringList statements;
  QString current;
  QChar quote;
  for (qsizetype i = 0; i < script.size(); ++i) {
    const QChar c = script[i];
    if (quote.isNull() && c == u'-' && i + 1 < script.size() && script[i + 1] == u'-') {
      while (i < script.size() && script[i] != u'\n') ++i;
      current += u'\n';
      continue;
    }
    if (quote.isNull() && c == u';') {
      if (!current.trimmed().isEmpty()) statements << current.trimmed();
      current.clear();
      continue;
    }
    if (c == u'\'' || c == u'"') {
      if (quote.isNull()) {
        quote = c;
      } else if (quote == c) {
        quote = QChar();
      }
    }
    current += c;
  }
  if (!current.trimmed().isEmpty()) statements << current.trimmed();
  return statements;
}

bool Make(const QString& schemaFile, const QString& target) {
  QFile schema(schemaFile);
  if (!schema.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(schemaFile));
    return false;
  }
  const QStringList statements = Statements(QString::fromUtf8(schema.readAll()));
  const QString made = target + QStringLiteral(".new");
  QFile::remove(made);
  bool ok = true;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(made);
    ok = db.open();
    if (!ok) std::fprintf(stderr, "%s: %s\n", qPrintable(made), qPrintable(db.lastError().text()));
    for (const QString& statement : statements) {
      if (!ok) break;
      QSqlQuery query(db);
      ok = query.exec(statement);
      if (!ok) {
        std::fprintf(stderr, "%s: %s\n%s\n", qPrintable(schemaFile),
                     qPrintable(query.lastError().text()), qPrintable(statement));
      }
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
  if (ok) {
    QFile::remove(target);
    ok = QFile::rename(made, target);
    if (!ok) std::fprintf(stderr, "cannot write %s\n", qPrintable(target));
  }
  if (!ok) QFile::remove(made);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <schema.sql> <Client.db>\n", argv[0]);
    return 2;
  }
  return Make(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
