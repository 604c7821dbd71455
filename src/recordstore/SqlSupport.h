#pragma once

// What the store's parts share about Qt SQL: the one exception type of a failure, texts to and
// from the driver, and preparing and binding statements.

#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/DateTime.h"
#include "text/QtText.h"

namespace vireo {

// A failure inside the store; its text is GBK, ready for the log.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The driver's message on one line (a server's message may run over several), GBK.
std::string ErrorText(const QSqlError& error);

// Throws StoreError "记录库操作失败：" and the driver's message.
[[noreturn]] void Fail(const QSqlError& error);

void Prepare(QSqlQuery& query, const QString& statement);

// A date-time as the value bound to a timestamp column (SqlTime.h's form); throws ConvertError as
// SqlTimestamp does.
QString BoundTimestamp(TDateTime value);

// Named values of a statement, bound after it is prepared.
using Binds = std::vector<std::pair<QString, QVariant>>;
void Bind(QSqlQuery& query, const Binds& binds);

}  // namespace vireo
