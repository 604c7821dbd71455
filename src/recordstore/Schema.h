#pragma once

#include <QSqlDatabase>

namespace vireo {

class SqlDialect;
class TLogFile;

// Adds the indexes that the records dialog's queries need and the database lacks (one made
// before them). Both schema files make them too. A failure (on PostgreSQL a desk's role that
// does not own the table) costs speed, not function: it is logged, and the store goes on.
void AddMissingIndexes(QSqlDatabase& db, const SqlDialect& dialect, TLogFile& log);

}  // namespace vireo
