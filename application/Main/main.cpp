// The program's entry point: the process set up, the application object, the program assembled
// on it (VOProgram, shared with the suites that drive the whole program), launched with the files
// named on the command line (the desktop's %F) and any other addresses there (only logged), run,
// and torn down before the application goes.
#include "VOProgram.h"

#include "platform/core/OutputFileSet.h"
#include "platform/core/ProgramThreads.h"
#include "platform/ui/Application.h"

#include <cstdio>
#include <cstring>

namespace {

// Answered before the graphical application is made, so that it needs no display.
constexpr const char* kUsage =
    "Usage: vorla [options] [PHOTO... | DOCUMENT.vorladoc]\n"
    "Merges a bracket of photographs into one high-dynamic-range image and develops it.\n"
    "\n"
    "  PHOTO...            photographs of one bracket to open in a new document\n"
    "  DOCUMENT.vorladoc   a saved document to open\n"
    "  -batch              commanded mode: process the command a host's plug-in left\n"
    "  -KEY VALUE          sets the user default KEY for this run (-JXExtendedLogging YES)\n"
    "  -Log...             adds a log filter\n"
    "  -h, --help          prints this text and ends\n"
    "  --version           prints the version and ends\n";

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("vorla %s\n", VORLA_PROGRAM_VERSION);
            return 0;
        }
    }
    // Before any thread of ours: SIGINT, SIGTERM and SIGHUP remove the temporary files of the writes
    // in progress (atomic saves, packages) and end the program with the signal's status.
    vorla::files::startTerminationSignalThread();
    VOProgram::prepareProcess(argc, argv);
    // An exception a handler lets out is stopped and logged there: the program carries on.
    vorla::ui::Application app(argc, argv);
    // Every thread of the program has ended before main() returns (after the program's teardown).
    vorla::ProgramScope programScope;
    VOProgram program;
    const QStringList arguments = QCoreApplication::arguments();
    program.launch(VOProgram::fileArguments(arguments), VOProgram::urlArguments(arguments));
    return program.exec();
}
