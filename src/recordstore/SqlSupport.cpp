/*
 * Turns Qt SQL failures into StoreError: Prepare passes a failed statement's error to Fail, which
 * adds a fixed prefix to ErrorText's message.
 */
#include "recordstore/SqlSupport.h"

#include "recordstore/SqlTime.h"
#include "text/Text.h"

namespace vireo {

// simplified() also folds line breaks and runs of blanks into single spaces.
std::string ErrorText(const QSqlError& error) { return GbkFromQString(error.text().simplified()); }

void Fail(const QSqlError& error) { throw StoreError(Gbk("记录库操作失败：") + ErrorText(error)); }

void Prepare(QSqlQuery& query, const QString& statement) {
  if (!query.prepare(statement)) Fail(query.lastError());
}

QString BoundTimestamp(TDateTime value) { return QString::fromStdString(SqlTimestamp(value)); }

void Bind(QSqlQuery& query, const Binds& binds) {
  for (const auto& [name, value] : binds) query.bindValue(name, value);
}

}  // namespace vireo
