// vorla-plugin: plays a host application's plug-in. It writes the command file naming the
// photographs to merge, the output file and its type, then starts the application, which opens one
// document of the photographs, renders into the output file when the user saves, and quits.
//
//   vorla-plugin [options] OUTPUT PHOTO...
//     -f, --format N          output type: 0 JPEG, 1 TIFF 8-bit, 2 TIFF 16-bit (default), 3 OpenEXR,
//                             4 Radiance HDR
//     --host NAME             the host application's name (default: none)
//     --plugin-version V      the version the command carries (default 1.0)
//     --command PATH          where the command is written (default: the place the application
//                             looks, "<Pictures>/.Vorla/plugintool.vorlacmd")
//     --application PROGRAM   the application to start (default: "vorla" beside this program, else
//                             on the PATH)
//     --no-launch             write the command and print how to start the application
//
// The output file is created empty (an existing one is emptied), as a host does before it starts
// the application. The application takes a command file made less than five seconds before it
// starts; started later, it takes it with the argument "-batch".
// Exit status: 0 when the command was written (and the application started), 1 when it could not
// be, 2 on a usage error.
#include "VOCommand.h"

#include "platform/core/ProgramThreads.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

namespace {

constexpr int kFailure = 1;
constexpr int kUsage = 2;

void say(const QString& text) {
    std::fprintf(stderr, "vorla-plugin: %s\n", qPrintable(text));
}

QString applicationPath(const QString& given) {
    if (!given.isEmpty()) return given;
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/vorla");
    if (QFileInfo(beside).isExecutable()) return beside;
    return QStandardPaths::findExecutable(QStringLiteral("vorla"));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // Every thread of the run has ended before main() returns.
    vorla::ProgramScope programScope;
    QCoreApplication::setApplicationName(QStringLiteral("vorla-plugin"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes a host plug-in's command file and starts the application on it."));
    parser.addHelpOption();
    const QCommandLineOption format({QStringLiteral("f"), QStringLiteral("format")},
                                    QStringLiteral("Output type 0 to 4 (default 2, TIFF 16-bit)."),
                                    QStringLiteral("N"), QStringLiteral("2"));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("The host application's name."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption version(QStringLiteral("plugin-version"),
                                     QStringLiteral("The plug-in version of the command (default 1.0)."),
                                     QStringLiteral("V"), QStringLiteral("1.0"));
    const QCommandLineOption command(QStringLiteral("command"),
                                     QStringLiteral("Where the command is written."), QStringLiteral("PATH"),
                                     VOCommand::defaultCommandFilePath());
    const QCommandLineOption program(QStringLiteral("application"),
                                     QStringLiteral("The application to start."), QStringLiteral("PROGRAM"));
    const QCommandLineOption noLaunch(
        QStringLiteral("no-launch"),
        QStringLiteral("Write the command and print how to start the application."));
    parser.addOptions({format, host, version, command, program, noLaunch});
    parser.addPositionalArgument(QStringLiteral("OUTPUT"),
                                 QStringLiteral("The file the application renders into."));
    parser.addPositionalArgument(QStringLiteral("PHOTO"),
                                 QStringLiteral("The photographs to merge, in order."),
                                 QStringLiteral("PHOTO..."));
    parser.process(application);

    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() < 2) {
        say(QStringLiteral("an output file and at least one photograph are needed (see --help)"));
        return kUsage;
    }
    bool isNumber = false;
    const int outputFormat = parser.value(format).toInt(&isNumber);
    if (!isNumber || outputFormat < VOCommand::minimumOutputFormat ||
        outputFormat > VOCommand::maximumOutputFormat) {
        say(QStringLiteral("the format must be 0 to 4, not \"%1\"").arg(parser.value(format)));
        return kUsage;
    }
    QList<QUrl> photos;
    for (const QString& photo : arguments.mid(1)) {
        const QFileInfo info(photo);
        if (!info.isFile()) {
            say(QStringLiteral("%1: no such file").arg(photo));
            return kFailure;
        }
        photos.append(QUrl::fromLocalFile(info.absoluteFilePath()));
    }
    const QUrl output = QUrl::fromLocalFile(QFileInfo(arguments.first()).absoluteFilePath());

    const QString commandPath = QFileInfo(parser.value(command)).absoluteFilePath();
    if (!QDir().mkpath(QFileInfo(commandPath).absolutePath())) {
        say(QStringLiteral("cannot make the folder of %1").arg(commandPath));
        return kFailure;
    }
    const VOCommand plugInCommand(photos, output, outputFormat,
                                  parser.isSet(host) ? parser.value(host) : QString(), parser.value(version));
    QString reason;
    if (!plugInCommand.writePlistRepresentationAtPath(commandPath, &reason)) {
        say(QStringLiteral("cannot write the command %1: %2").arg(commandPath, reason));
        return kFailure;
    }
    std::printf("%s\n", qPrintable(commandPath));

    const QString vorla = applicationPath(parser.value(program));
    const bool atDefaultPlace =
        commandPath == QFileInfo(VOCommand::defaultCommandFilePath()).absoluteFilePath();
    if (parser.isSet(noLaunch) || vorla.isEmpty() || !atDefaultPlace) {
        if (!atDefaultPlace)
            say(QStringLiteral("the application reads commands only from %1")
                    .arg(VOCommand::defaultCommandFilePath()));
        say(QStringLiteral("start the application within five seconds, or later with: %1 -batch")
                .arg(vorla.isEmpty() ? QStringLiteral("vorla") : vorla));
        return 0;
    }
    // An argument list, never a shell: the path is started as it is.
    if (!QProcess::startDetached(vorla, {})) {
        say(QStringLiteral("cannot start %1; start it with: %1 -batch").arg(vorla));
        return kFailure;
    }
    return 0;
}
