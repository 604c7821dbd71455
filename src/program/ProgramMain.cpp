#include "program/ProgramMain.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "host/CommandLine.h"
#include "net/ListenerError.h"
#include "platform/Platform.h"
#include "program/ModeTexts.h"
#include "program/Program.h"
#include "program/ServiceNotifier.h"
#include "program/TerminationWatch.h"
#include "settings/LogFile.h"
#include "text/QtText.h"
#include "text/Text.h"

namespace vireo {
namespace {

// The window module, loaded from beside the executable; null with `error` set when it is not
// there or does not export its entry.
const WindowEntry* LoadWindow(std::unique_ptr<SharedLibrary>& module, std::string& error) {
  module = LoadSharedLibrary(ExecutableDir() / SharedLibraryFileName(kWindowModuleName), error);
  if (module == nullptr) return nullptr;
  using EntryFunction = const WindowEntry* (*)();
  const auto entry = reinterpret_cast<EntryFunction>(module->Symbol(kWindowEntrySymbol));
  if (entry == nullptr) {
    error = std::string("no ") + kWindowEntrySymbol;
    return nullptr;
  }
  return entry();
}

// A start that failed: one error entry of the log, the same text on stderr unless the log's
// mirror already put it there.
[[noreturn]] void ReportFailedStart(Program& program, const QString& text) {
  program.LogFile().WriteLog(GbkFromQString(text), LogLevel::kError);
  if (StandardErrorIsTerminal()) std::fprintf(stderr, "%s\n", text.toUtf8().constData());
  throw StartFailed();
}

}  // namespace

int RunWithoutWindow(Program& program, int& argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QString title = QStringFromGbk(program.Title());
  if (!title.isEmpty()) QCoreApplication::setApplicationName(title);
  const TerminationWatch watch([] { QCoreApplication::quit(); },
                               [&program] { program.StopListener(); });
  // Logged before the port opens, so that no request's lines come before them.
  program.ReportStartProblems();
  QString failure;
  try {
    program.StartListener();
  } catch (const PortUnavailableError& error) {
    failure = PortTakenText(program.InterfaceMode(), error.Port(), QStringFromGbk(error.what()));
  } catch (const std::exception& error) {
    failure = QStringFromGbk(error.what());
  }
  if (!program.Listening()) {
    ReportFailedStart(program,
                      failure.isEmpty() ? QStringLiteral(u"监听服务器没有启动。") : failure);
  }
  program.Serve();
  QCoreApplication::exec();
  program.EndServing();
  // As the window's error box would, under the program's title.
  program.StopListener([&program, &title](const std::string& message) {
    program.LogFile().WriteLog(
        GbkFromQString(title + QStringLiteral(u"：") + QStringFromGbk(message)), LogLevel::kError);
  });
  return 0;
}

int ProgramMain(const char* name, int mode, int& argc, char** argv, const WindowEntry* window) {
  // Before any window: a service manager or a shell shows what went wrong on stderr.
  const CommandLine line = ParseCommandLine(argc, argv);
  switch (line.action) {
    case CommandLine::Action::kHelp:
      std::fputs(UsageText(name).c_str(), stdout);
      return 0;
    case CommandLine::Action::kVersion:
      std::fputs(VersionText(name).c_str(), stdout);
      return 0;
    case CommandLine::Action::kError:
      std::fprintf(stderr, "%s: %s（--help 列出可用的选项）\n", name, line.error.c_str());
      return 2;
    case CommandLine::Action::kRun:
      break;
  }
  std::filesystem::path dir = ExecutableDir();
  if (!line.dataDir.empty()) {
    if (const std::string problem = DataDirProblem(line.dataDir); !problem.empty()) {
      std::fprintf(stderr, "%s: %s\n", name, problem.c_str());
      return 2;
    }
    std::error_code error;
    dir = std::filesystem::absolute(line.dataDir, error).lexically_normal();
    // The reader library's card files and the simulated devices' settings and traces go to the
    // working folder: with the programs' folder read-only, that is the data folder too.
    if (!error) std::filesystem::current_path(dir, error);
    if (error) {
      std::fprintf(stderr, "%s: %s: %s\n", name, line.dataDir.string().c_str(),
                   error.message().c_str());
      return 2;
    }
  }
  std::filesystem::path deviceDir = dir;
  if (!line.deviceDir.empty()) {
    std::error_code error;
    deviceDir = std::filesystem::absolute(line.deviceDir, error).lexically_normal();
    if (error) {
      std::fprintf(stderr, "%s: %s: %s\n", name, line.deviceDir.string().c_str(),
                   error.message().c_str());
      return 2;
    }
  }
  // The window's libraries are loaded only for a program that shows it.
  std::unique_ptr<SharedLibrary> module;
  if (!line.noWindow && window == nullptr) {
    std::string error;
    window = LoadWindow(module, error);
    if (window == nullptr) {
      std::fprintf(stderr, "%s: %s（没有窗口时请用 --no-window）\n", name, error.c_str());
      return 1;
    }
  }
  // Without its code page the program would answer, log and title everything empty.
  if (const std::string problem = TextCodecProblem(); !problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    if (window != nullptr) window->ShowStartProblem(argc, argv, problem.c_str());
    return 1;
  }
  try {
    Program program(
        {.Mode = mode, .Dir = dir, .DeviceDir = deviceDir, .RunsAsService = !line.dataDir.empty()});
    if (window == nullptr) return RunWithoutWindow(program, argc, argv);
    return window->Run(program, argc, argv);
  } catch (const StartFailed&) {
    // Written to the log and stderr already.
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", name, error.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unknown error\n", name);
  }
  return 1;
}

}  // namespace vireo
