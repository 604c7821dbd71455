/*
 * Driver names are compared exactly, case included: "qsqlite" gets null like any unknown name.
 */
#include "recordstore/SqlDialect.h"

namespace vireo {

std::unique_ptr<SqlDialect> MakeDialect(const std::string& driver) {
  if (driver == "QSQLITE") return MakeSqliteDialect();
  if (driver == "QPSQL") return MakePostgresDialect();
  return nullptr;
}

}  // namespace vireo
