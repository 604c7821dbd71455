#include <QSqlQuery>
#include <QStringList>
#include <algorithm>

#include "recordstore/RecordStatements.h"
#include "recordstore/SqlSupport.h"
#include "recordstore/SqlTime.h"
#include "recordstore/StoreConnection.h"

namespace vireo {
namespace {

// The conditions of `filter`, joined by "and", with their values added to `binds`.
QString FilterConditions(const SqlDialect& dialect, const IssueCardFilter& filter, Binds& binds) {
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
    // A position rather than LIKE: a name holding % or _ is matched as it stands, and the match
    // has the same (exact) case on both engines.
    conditions << dialect.ContainsCondition(QStringLiteral("GuestName"),
                                            QStringLiteral(":GuestName"));
    binds.emplace_back(QStringLiteral(":GuestName"), QStringFromGbk(filter.GuestName));
  }
  if (filter.TimeRange) {
    conditions << QStringLiteral("OpratingTime >= :From and OpratingTime <= :To");
    binds.emplace_back(QStringLiteral(":From"), BoundTimestamp(filter.From));
    binds.emplace_back(QStringLiteral(":To"), BoundTimestamp(filter.To));
  }
  return conditions.join(QStringLiteral(" and "));
}

TDateTime ReadTime(const QSqlQuery& query, int column) {
  return TimeOrZero(query.value(column).toString().toStdString());
}

}  // namespace

IssueCardPage SelectIssueCardPage(StoreConnection& c, const IssueCardFilter& filter,
                                  const std::optional<IssueCardCursor>& after, int limit) {
  QSqlDatabase& db = c.Database();
  const SqlDialect& dialect = c.Dialect();
  Binds binds;
  QString where = FilterConditions(dialect, filter, binds);
  const QString key = dialect.RowKey();
  if (after) {
    // The first condition lets the engine start its walk of the time index at the page's end
    // rather than at the newest row.
    where += QStringLiteral(
                 " and OpratingTime <= :AfterTime1 and (OpratingTime < :AfterTime2 or %1 < %2)")
                 .arg(key, dialect.RowKeyParameter(QStringLiteral(":AfterKey")));
    const QString time = QString::fromStdString(after->OpratingTime);
    binds.emplace_back(QStringLiteral(":AfterTime1"), time);
    binds.emplace_back(QStringLiteral(":AfterTime2"), time);
    binds.emplace_back(QStringLiteral(":AfterKey"), dialect.RowKeyValue(after->RowKey));
  }
  const int rows = std::clamp(limit, 1, 10'000);
  binds.emplace_back(QStringLiteral(":Limit"), rows + 1);  // one more tells whether more follow

  QSqlQuery query(db);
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
  c.Execute(query);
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
    r.LastCheckInTime = ReadTime(query, 4);
    r.CheckInTime = ReadTime(query, 5);
    r.CheckOutTime = ReadTime(query, 6);
    r.IsCopy = query.value(7).toInt() != 0;
    r.GuestName = GbkFromQString(query.value(8).toString());
    r.OpratingTime = ReadTime(query, 9);
    page.Next = IssueCardCursor{query.value(9).toString().toStdString(),
                                query.value(10).toString().toStdString()};
  }
  if (query.lastError().isValid()) Fail(query.lastError());
  if (!page.More) page.Next.reset();
  return page;
}

std::int64_t CountIssueCards(StoreConnection& c, const IssueCardFilter& filter) {
  QSqlDatabase& db = c.Database();
  Binds binds;
  const QString where = FilterConditions(c.Dialect(), filter, binds);
  QSqlQuery query(db);
  query.setForwardOnly(true);
  Prepare(query, QStringLiteral("select count(*) from T_IssueCardRecord where ") + where);
  Bind(query, binds);
  c.Execute(query);
  if (!query.next()) Fail(query.lastError());
  return query.value(0).toLongLong();
}

}  // namespace vireo
