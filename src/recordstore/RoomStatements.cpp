/*
 * Reads and writes a room's last check-in time and appends card-issue records, as SQL run on the
 * connection that StoreConnection lends. Times are bound as text made by BoundTimestamp, and GBK
 * texts are converted to QString on the way in. Failures leave as exceptions: nothing here rolls
 * back, because StoreConnection closes the connection after a failed operation, which discards an
 * open transaction.
 */
#include <QSqlDatabase>
#include <QSqlQuery>

#include "recordstore/RecordStatements.h"
#include "recordstore/SqlSupport.h"
#include "recordstore/SqlTime.h"
#include "recordstore/StoreConnection.h"
#include "settings/LogFile.h"
#include "text/Text.h"

namespace vireo {
namespace {

// Runs inside the transaction of UpsertLastCheckInTime and takes its finished stamp, so that
// update and insert would store the same text.
void InsertRoom(StoreConnection& c, QSqlDatabase& db, const std::string& roomKey,
                const QString& stamp) {
  QSqlQuery query(db);
  Prepare(query, QStringLiteral("insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, "
                                ":LastCheckInTime)"));
  query.bindValue(QStringLiteral(":RoomNo"), QStringFromGbk(roomKey));
  query.bindValue(QStringLiteral(":LastCheckInTime"), stamp);
  c.Execute(query);
}

}  // namespace

// Returns 0 both for a room without a row and for a row without a time. A time that is present but
// unreadable throws instead, unlike in TimeOrZero, so that it is not mistaken for a room that has
// none.
TDateTime SelectLastCheckInTime(StoreConnection& c, const std::string& roomKey) {
  QSqlQuery query(c.Database());
  query.setForwardOnly(true);
  // As text, so that no driver turns the timestamp into a time of another zone.
  Prepare(query, QStringLiteral("select cast(LastCheckInTime as varchar(32)) from T_Room where "
                                "RoomNo=:RoomNo"));
  query.bindValue(QStringLiteral(":RoomNo"), QStringFromGbk(roomKey));
  c.Execute(query);
  if (!query.next()) {
    // next() also returns false on an error while fetching; without this check a failed read would
    // pass for an unknown room.
    if (query.lastError().isValid()) Fail(query.lastError());
    return 0;
  }
  const std::string text = query.value(0).toString().toStdString();
  return text.empty() ? 0 : ParseSqlTimestamp(text);
}

void UpsertLastCheckInTime(StoreConnection& c, const std::string& roomKey, TDateTime time) {
  // Made before the connection is asked for, so that a value outside the years 1 to 9999 throws
  // with no transaction begun.
  const QString stamp = BoundTimestamp(time);
  QSqlDatabase& db = c.Database();
  // One transaction, so that an error leaves nothing behind and another program sharing the
  // database never sees the room missing between our update and our insert.
  if (!db.transaction()) Fail(db.lastError());
  bool added = false;
  {
    // The inner block destroys the query before the commit, so that no statement of it is still
    // active then.
    QSqlQuery query(db);
    if (const QString lock = c.Dialect().RoomLockStatement(); !lock.isEmpty()) {
      // The lock statement does not go through Execute, so the connection is told of it
      // separately, before it runs.
      c.Changed();
      if (!query.exec(lock)) Fail(query.lastError());
    }
    Prepare(query, QStringLiteral(
                       "update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo"));
    query.bindValue(QStringLiteral(":LastCheckInTime"), stamp);
    query.bindValue(QStringLiteral(":RoomNo"), QStringFromGbk(roomKey));
    c.Execute(query);
    // Both engines count the rows matched, even when the new time equals the old one, so 0 means
    // that the room has no row.
    if (query.numRowsAffected() == 0) {
      InsertRoom(c, db, roomKey, stamp);
      added = true;
    }
  }
  if (!db.commit()) Fail(db.lastError());
  // Logged only once the commit has succeeded, so the log names no room whose insert was undone.
  if (added) c.Log().WriteLog(Gbk("新建房间") + roomKey);
}

void InsertIssueCardRecord(StoreConnection& c, const IssueCardRecord& record) {
  // All four are converted before the statement is prepared: one bad date stops the whole record.
  // The order here must match the indexes bound below, where times[3] is OpratingTime.
  const QString times[] = {BoundTimestamp(record.LastCheckInTime),
                           BoundTimestamp(record.CheckInTime), BoundTimestamp(record.CheckOutTime),
                           BoundTimestamp(record.OpratingTime)};
  QSqlQuery query(c.Database());
  Prepare(query,
          QStringLiteral("insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, "
                         "LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, GuestName, "
                         "OpratingTime)\n"
                         " Values(:RegisterId, :CardNo, :RoomNo, :CardType, :LastCheckInTime, "
                         ":CheckInTime, :CheckOutTime, :IsCopy, :GuestName, :OpratingTime)"));
  query.bindValue(QStringLiteral(":RegisterId"), QStringFromGbk(record.RegisterId));
  query.bindValue(QStringLiteral(":CardNo"), QStringFromGbk(record.CardNo));
  query.bindValue(QStringLiteral(":RoomNo"), QStringFromGbk(record.RoomNo));
  query.bindValue(QStringLiteral(":CardType"), static_cast<int>(record.CardType));
  query.bindValue(QStringLiteral(":LastCheckInTime"), times[0]);
  query.bindValue(QStringLiteral(":CheckInTime"), times[1]);
  query.bindValue(QStringLiteral(":CheckOutTime"), times[2]);
  query.bindValue(QStringLiteral(":IsCopy"), record.IsCopy);
  query.bindValue(QStringLiteral(":GuestName"), QStringFromGbk(record.GuestName));
  query.bindValue(QStringLiteral(":OpratingTime"), times[3]);
  c.Execute(query);
}

}  // namespace vireo
