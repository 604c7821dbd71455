// Starts and stops the PostgreSQL server that the record-store tests share, as the setup and
// cleanup steps of their CTest fixture:
//   recordstore_pgserver start <info file> <schema file>
//   recordstore_pgserver stop <info file>
// The info file holds the port, the server's folder and PostgreSQL's program folder, one a
// line, or "unavailable" and the reason when PostgreSQL is not installed and may be missing.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "PgServer.h"

namespace {

using vireo::test::PgServer;

int Stop(const std::filesystem::path& info);

int Start(const std::filesystem::path& info, const std::filesystem::path& schema) {
  if (std::filesystem::exists(info)) Stop(info);  // left by a run that was cut short
  const auto binDir = vireo::test::PgBinDir();
  if (!binDir) {
    if (vireo::test::PgRequired()) {
      std::fprintf(stderr, "PostgreSQL is not installed (CI=true: required)\n");
      return 1;
    }
    std::ofstream(info) << "unavailable\nPostgreSQL is not installed\n";
    return 0;
  }
  PgServer server(*binDir);
  server.Start();
  server.CreateDatabase(vireo::test::kPgTemplate, schema);
  std::ofstream out(info);
  out << server.Port() << '\n' << server.Folder().string() << '\n' << binDir->string() << '\n';
  if (!out.flush()) throw std::runtime_error("cannot write " + info.string());
  server.Release();
  return 0;
}

int Stop(const std::filesystem::path& info) {
  std::ifstream in(info);
  std::string port, folder, binDir;
  if (std::getline(in, port) && port != "unavailable" && std::getline(in, folder) &&
      std::getline(in, binDir)) {
    PgServer::StopAndRemove(binDir, folder);
  }
  in.close();
  std::filesystem::remove(info);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "start" && argc == 4) return Start(argv[2], argv[3]);
    if (command == "stop" && argc == 3) return Stop(argv[2]);
    std::fprintf(stderr, "usage: %s start <info file> <schema file> | stop <info file>\n", argv[0]);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
