#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "host/CommandLine.h"

namespace vireo {
namespace {

using Action = CommandLine::Action;

CommandLine Parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "DoorlockInterface");
  return ParseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

struct LineCase {
  const char* name;
  std::vector<const char*> arguments;
  Action action;
  const char* dataDir;  // the folder taken, for kRun
  const char* error;    // a part of the message, for kError
  const char* deviceDir = "";
};

TEST(CommandLineTest, ReadsEveryFormAndRefusesWhatItDoesNotKnow) {
  const LineCase cases[] = {
      {"nothing: beside the executable", {}, Action::kRun, "", nullptr},
      {"a folder after the option",
       {"--data-dir", "/var/lib/vireo/doorlock"},
       Action::kRun,
       "/var/lib/vireo/doorlock",
       nullptr},
      {"a folder after =", {"--data-dir=/srv/d"}, Action::kRun, "/srv/d", nullptr},
      {"a relative folder", {"--data-dir", "data"}, Action::kRun, "data", nullptr},
      {"help", {"--help"}, Action::kHelp, "", nullptr},
      {"short help", {"-h"}, Action::kHelp, "", nullptr},
      {"version", {"--version"}, Action::kVersion, "", nullptr},
      {"help wins over what follows", {"--help", "--bogus"}, Action::kHelp, "", nullptr},
      {"an unknown option", {"--data-directory", "/d"}, Action::kError, "", "--data-directory"},
      {"Qt's own option", {"-platform", "offscreen"}, Action::kError, "", "-platform"},
      {"an argument", {"extra"}, Action::kError, "", "extra"},
      {"no folder after the option", {"--data-dir"}, Action::kError, "", "--data-dir"},
      {"an empty folder", {"--data-dir="}, Action::kError, "", "--data-dir"},
      {"two folders", {"--data-dir", "/a", "--data-dir", "/b"}, Action::kError, "", "--data-dir"},
      {"the device folder beside the data folder",
       {"--data-dir", "/var/lib/vireo/doorlock", "--device-dir=/usr/lib/vireo/devices/doorlock"},
       Action::kRun,
       "/var/lib/vireo/doorlock",
       nullptr,
       "/usr/lib/vireo/devices/doorlock"},
      {"the device folder alone", {"--device-dir", "/d"}, Action::kRun, "", nullptr, "/d"},
      {"two device folders",
       {"--device-dir", "/a", "--device-dir=/b"},
       Action::kError,
       "",
       "--device-dir"},
      {"no device folder after the option", {"--device-dir"}, Action::kError, "", "--device-dir"},
      {"a prefix of the option is no option",
       {"--device-directory=/d"},
       Action::kError,
       "",
       "--device-directory"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine line = Parse(c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.dataDir, std::filesystem::path(c.dataDir));
    EXPECT_EQ(line.deviceDir, std::filesystem::path(c.deviceDir));
    if (c.error != nullptr) {
      EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
    }
  }
}

TEST(CommandLineTest, VersionAndHelpNameTheProgramAndTheOption) {
  const std::string version = VersionText("IdReaderPolice");
  EXPECT_EQ(version.rfind("IdReaderPolice ", 0), 0U) << version;
  EXPECT_EQ(version.back(), '\n');
  EXPECT_NE(version.find_first_of("0123456789"), std::string::npos) << version;
  const std::string usage = UsageText("MemberInterface");
  for (const char* part : {"MemberInterface", "--data-dir", "--device-dir", "--version", "--help"})
    EXPECT_NE(usage.find(part), std::string::npos) << part;
}

TEST(CommandLineTest, DataDirMustBeAFolderTheUserMayWrite) {
  test::TempDir dir;
  const std::filesystem::path file = dir / "Option.ini";
  test::WriteFileBytes(file, "");
  const std::filesystem::path readOnly = dir / "readonly";
  std::filesystem::create_directory(readOnly);
  chmod(readOnly.c_str(), 0555);

  EXPECT_EQ(DataDirProblem(dir.Path()), "");
  EXPECT_NE(DataDirProblem(dir / "missing").find("不存在"), std::string::npos);
  EXPECT_NE(DataDirProblem(file).find("不是文件夹"), std::string::npos);
  // Root may write anywhere: there the mode does not refuse.
  if (geteuid() != 0) {
    EXPECT_NE(DataDirProblem(readOnly).find("不能读写"), std::string::npos);
  }
  chmod(readOnly.c_str(), 0755);
}

}  // namespace
}  // namespace vireo
