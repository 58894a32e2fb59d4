// libFuzzer harness for the command-file reader: the input is the file's bytes. Any input must be
// read, refused (a command with nothing set) or answered with no command, cleanly. Bookmarks of
// the seeds name files of a fixed folder that the harness makes, so that mutations reach the
// resolution of existing, missing and non-regular files.

#include "FuzzSupport.h"

#include "VOCommand.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {
int g_argc = 1;
char g_name[] = "fuzz_command";
char* g_argv[] = {g_name, nullptr};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vorla::fuzz::quietLogs();
    static QCoreApplication application(g_argc, g_argv);
    // The files the seeds' bookmarks name: two photographs, the output and a folder.
    const QString folder = QStringLiteral("/tmp/vorla-fuzz-command");
    QDir().mkpath(folder + QStringLiteral("/folder"));
    for (const char* name : {"a.jpg", "b.jpg", "out.tif"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        // Made exclusively: a file already there (or a link put in its place) is left as it is.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) file.write("x");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto command = VOCommand::commandWithPlistData(bytes);
    if (command) {
        // What the launch does with a command it read.
        (void)command->description();
        (void)command->inputImagePaths();
        (void)command->outputImagePath();
        if (command->outputFormat() < VOCommand::minimumOutputFormat ||
            command->outputFormat() > VOCommand::maximumOutputFormat)
            __builtin_trap();
    }
    return 0;
}
