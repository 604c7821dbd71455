#include "recordstore/Schema.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include "recordstore/SqlDialect.h"
#include "recordstore/SqlSupport.h"
#include "settings/LogFile.h"
#include "text/Text.h"

namespace vireo {
namespace {

// Newest first is a walk of the time index backwards; a filter on an exact column walks that
// column's part of its index. A guest name is matched anywhere inside it, which no index helps
// with.
constexpr struct {
  const char* name;
  const char* columns;
} kQueryIndexes[] = {
    {"IX_IssueCardRecord_OpratingTime", "OpratingTime"},
    {"IX_IssueCardRecord_RoomNo_Time", "RoomNo, OpratingTime"},
    {"IX_IssueCardRecord_RegisterId_Time", "RegisterId, OpratingTime"},
    {"IX_IssueCardRecord_CardNo_Time", "CardNo, OpratingTime"},
};

}  // namespace

void AddMissingIndexes(QSqlDatabase& db, const SqlDialect& dialect, TLogFile& log) {
  QStringList present;
  {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (query.exec(dialect.IndexNamesQuery())) {
      while (query.next()) present << query.value(0).toString();
    }
  }
  for (const auto& index : kQueryIndexes) {
    const QString name = QLatin1String(index.name);
    if (present.contains(name.toLower())) continue;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("create index if not exists %1 on T_IssueCardRecord (%2)")
                        .arg(name, QLatin1String(index.columns)))) {
      log.WriteLog(Gbk("记录库没有索引 ") + index.name + Gbk("，也无法建立（") +
                   ErrorText(query.lastError()) +
                   Gbk("）：查询发卡记录会较慢。请由数据库的所有者运行架构文件中的 "
                       "CREATE INDEX 语句"));
    }
  }
}

}  // namespace vireo
