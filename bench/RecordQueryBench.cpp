// How long the records dialog's reads take on a large T_IssueCardRecord, through the record store
// as the dialog calls it. Fills the table up to --records rows (set-based, in one statement),
// optionally drops the dialog's indexes first so that the store's Open adds them (timed), then
// times each query 5 times and prints the first and the median in milliseconds.
//
//   vireo_recordquery_bench --sqlite <Client.db> [--records N] [--drop-indexes]
//   vireo_recordquery_bench --pg <port> [--database D] [--records N] [--drop-indexes]
//
// PostgreSQL: a server on 127.0.0.1 whose user "vireo" logs in without a password, with the
// schema loaded (bench/recordquery.sh starts a throwaway one).

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "recordstore/DoorlockRecordManager.h"
#include "settings/LogFile.h"
#include "text/DateTime.h"
#include "text/Text.h"

namespace {

using vireo::IssueCardCursor;
using vireo::IssueCardFilter;
using vireo::IssueCardPage;
using vireo::RecordStoreSettings;
using vireo::TDoorlockRecordManager;

constexpr int kPage = 100;

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

void Exec(QSqlDatabase& db, const QString& sql) {
  QSqlQuery query(db);
  if (!query.exec(sql)) Die(query.lastError().text().toStdString() + "\n" + sql.toStdString());
}

long long Count(QSqlDatabase& db) {
  QSqlQuery query(db);
  if (!query.exec(QStringLiteral("select count(*) from T_IssueCardRecord")) || !query.next())
    Die(query.lastError().text().toStdString());
  return query.value(0).toLongLong();
}

// Rows numbered from `from` to `to` - 1: two rows per operation time, 150 s apart from
// 2026-01-01 on, 300 rooms, one guest name, register id and card number per row.
void Fill(QSqlDatabase& db, bool sqlite, long long from, long long to) {
  if (sqlite) {
    Exec(db, QStringLiteral(
                 "with recursive s(i) as (select %1 union all select i + 1 from s where i < %2) "
                 "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, "
                 "LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime) "
                 "select 'REG' || i, 100000 + i, printf('1%03d', (i * 7) % 300), 1, t, t, t, "
                 "i % 10 = 0, '客人' || i, t from (select i, strftime('%Y-%m-%d %H:%M:%S', "
                 "'2026-01-01', '+' || ((i / 2) * 150) || ' seconds') || '.000' as t from s)")
                 .arg(from)
                 .arg(to - 1));
  } else {
    Exec(db, QStringLiteral(
                 "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, "
                 "LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime) "
                 "select 'REG' || i, (100000 + i)::text, '1' || lpad(((i * 7) % 300)::text, 3, "
                 "'0'), 1, t, t, t + interval '2 days', i % 10 = 0, '客人' || i, t from (select "
                 "i, timestamp '2026-01-01' + (i / 2) * interval '150 seconds' as t from "
                 "generate_series(%1, %2) i) s")
                 .arg(from)
                 .arg(to - 1));
    Exec(db, QStringLiteral("analyze T_IssueCardRecord"));
  }
}

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Time(const std::function<void()>& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return Ms(std::chrono::steady_clock::now() - start);
}

void Measure(const char* what, const std::function<std::size_t()>& action) {
  std::vector<double> times;
  std::size_t result = 0;
  for (int i = 0; i < 5; ++i) times.push_back(Time([&] { result = action(); }));
  const double first = times[0];
  std::sort(times.begin(), times.end());
  std::printf("| %s | %zu | %.1f | %.1f |\n", what, result, first, times[2]);
}

const IssueCardPage& Page(const vireo::StoreResult<IssueCardPage>& read) {
  if (!read.Ok()) Die(vireo::Utf8FromGbk(read.Error));
  return *read.Value;
}

std::size_t Rows(const vireo::StoreResult<IssueCardPage>& read) { return Page(read).Rows.size(); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  std::string sqliteFile, database = "vireo_schema";
  int port = 0;
  long long records = 200'000;
  bool dropIndexes = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto next = [&]() -> std::string {
      if (i + 1 >= argc) Die("missing value after " + arg);
      return argv[++i];
    };
    if (arg == "--sqlite") {
      sqliteFile = next();
    } else if (arg == "--pg") {
      port = std::stoi(next());
    } else if (arg == "--database") {
      database = next();
    } else if (arg == "--records") {
      records = std::stoll(next());
    } else if (arg == "--drop-indexes") {
      dropIndexes = true;
    } else {
      Die("usage: vireo_recordquery_bench (--sqlite FILE | --pg PORT [--database D]) "
          "[--records N] [--drop-indexes]");
    }
  }
  const bool sqlite = !sqliteFile.empty();
  if (!sqlite && port == 0) Die("--sqlite or --pg is required");

  RecordStoreSettings settings;
  if (sqlite) {
    settings.DatabaseFile = sqliteFile;
  } else {
    settings.Driver = "QPSQL";
    settings.Host = "127.0.0.1";
    settings.Port = port;
    settings.Database = database;
    settings.User = "vireo";
  }
  settings.Timeout = 0;

  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QString::fromStdString(settings.Driver), "fill");
    if (sqlite) {
      db.setDatabaseName(QString::fromStdString(sqliteFile));
    } else {
      db.setHostName(QStringLiteral("127.0.0.1"));
      db.setPort(port);
      db.setDatabaseName(QString::fromStdString(database));
      db.setUserName(QStringLiteral("vireo"));
    }
    if (!db.open()) Die(db.lastError().text().toStdString());
    const long long have = Count(db);
    if (have < records) {
      const double ms = Time([&] { Fill(db, sqlite, have, records); });
      std::printf("filled %lld rows in %.0f ms\n", records - have, ms);
    }
    if (dropIndexes) {
      for (const char* index :
           {"IX_IssueCardRecord_OpratingTime", "IX_IssueCardRecord_RoomNo_Time",
            "IX_IssueCardRecord_RegisterId_Time", "IX_IssueCardRecord_CardNo_Time"})
        Exec(db, QStringLiteral("drop index if exists %1").arg(QLatin1String(index)));
    }
    std::printf("%lld records, %s\n", Count(db), sqlite ? "SQLite" : "PostgreSQL");
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("fill"));

  const QTemporaryDir logDir;
  vireo::TLogFile log((logDir.path() + QStringLiteral("/bench.LOG")).toStdString());
  TDoorlockRecordManager store(log);
  std::printf("open (connect%s): %.0f ms\n", dropIndexes ? ", adding the indexes" : "",
              Time([&] { store.Open(settings); }));

  std::printf("\n| Query | Rows | First ms | Median of 5 ms |\n|---|---:|---:|---:|\n");
  Measure("first page, no filter",
          [&] { return Rows(store.QueryIssueCardRecords({}, std::nullopt, kPage)); });
  Measure("count, no filter", [&] {
    return static_cast<std::size_t>(store.CountIssueCardRecords({}).Value.value_or(0));
  });
  IssueCardFilter room;
  room.RoomNo = "1150";
  Measure("room 1150, first page",
          [&] { return Rows(store.QueryIssueCardRecords(room, std::nullopt, kPage)); });
  Measure("room 1150, count", [&] {
    return static_cast<std::size_t>(store.CountIssueCardRecords(room).Value.value_or(0));
  });
  // The cursor after half the table, as page 1000 would have it.
  std::optional<IssueCardCursor> middle;
  for (long long done = 0; done < records / 2; done += 10'000) {
    middle = Page(store.QueryIssueCardRecords({}, middle, 10'000)).Next;
  }
  Measure("a page in the middle (keyset)",
          [&] { return Rows(store.QueryIssueCardRecords({}, middle, kPage)); });
  IssueCardFilter card;
  card.CardNo = "150000";
  Measure("card number, first page",
          [&] { return Rows(store.QueryIssueCardRecords(card, std::nullopt, kPage)); });
  IssueCardFilter day;
  day.TimeRange = true;
  day.From = vireo::EncodeDateTime({2026, 3, 1, 0, 0, 0, 0});
  day.To = vireo::EncodeDateTime({2026, 3, 1, 23, 59, 59, 999});
  Measure("one day, first page",
          [&] { return Rows(store.QueryIssueCardRecords(day, std::nullopt, kPage)); });
  IssueCardFilter guest;
  guest.GuestName = vireo::Gbk("客人12345");
  Measure("guest name part, first page",
          [&] { return Rows(store.QueryIssueCardRecords(guest, std::nullopt, kPage)); });
  IssueCardFilter nobody;
  nobody.GuestName = vireo::Gbk("无此人");
  Measure("guest name found nowhere (whole walk)",
          [&] { return Rows(store.QueryIssueCardRecords(nobody, std::nullopt, kPage)); });
  // What an export of everything reads: every record, a page of 1000 at a time.
  std::size_t exported = 0;
  const double walk = Time([&] {
    std::optional<IssueCardCursor> after;
    for (bool more = true; more;) {
      const auto read = store.QueryIssueCardRecords({}, after, 1000);
      const IssueCardPage& page = Page(read);
      exported += page.Rows.size();
      more = page.More;
      after = page.Next;
    }
  });
  std::printf("| every record, pages of 1000 (an export's reads) | %zu | %.1f | |\n", exported,
              walk);
  int serial = 0;
  Measure("one record written (AddIssueCardRecord)", [&] {
    const vireo::TDateTime now = vireo::Now();
    store.AddIssueCardRecord(vireo::NoClient(), {"BENCH" + std::to_string(++serial), "1", "9999", 1,
                                                 now, now, now, false, "", now});
    return std::size_t{1};
  });
  return 0;
}
