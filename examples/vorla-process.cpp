// vorla-process: turns a bracket of photographs into a developed JPEG and a linear OpenEXR file.
//
//   vorla-process [options] FOLDER | FILE...
//     -o, --output DIR    folder of the written files (default: the current folder)
//     -n, --name NAME     base name of the files (default: from the source names)
//     -s, --sizing N      0, 1, 2: longest side 640, 1280, 2048; 3: full size (default 3)
//     -p, --preset ID     a built-in preset ("preset_natural", "preset_punchy", ...) instead of the defaults
//     --no-align          merge without automatic alignment
//     --no-exr            write only the JPEG
//     -v, --verbose       print the time of each stage
//
// Images are loaded, aligned automatically, merged and developed with the default settings, then
// written through the final render, by one batch job on a worker thread while this thread runs the
// event loop. The files of one run appear together or not at all: both are
// written to temporary files and renamed into place at the end. Prints the path of each file written.
// Exit status: 0 when every requested file was written, 1 when the run failed (the reason on standard
// error; old files untouched, output folders made by the run removed), 2 on a usage error; a run ended
// by SIGINT, SIGTERM or SIGHUP removes its temporary files and ends with that signal.
#include "VOApplicationServices.h"
#include "VOBatchJob.h"
#include "VODocument.h"
#include "VODocumentBase.h"
#include "VOPipelineResources.h"
#include "VOPresetsManager.h"
#include "VORenderer.h"
#include "platform/core/FileUtilities.h"
#include "platform/core/LargePages.h"
#include "platform/core/OutputFileSet.h"
#include "platform/core/ProgramThreads.h"
#include "platform/imageio/ImportableTypes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

namespace {

constexpr int kFailure = 1;
constexpr int kUsage = 2;

void say(const QString& text) {
    std::fprintf(stderr, "vorla-process: %s\n", qPrintable(text));
}

// The files of the bracket: the readable images of each folder in natural order (IMG_9 before
// IMG_10), and each file given. A folder without any is an error.
QStringList bracketFiles(const QStringList& arguments, QString* error) {
    QStringList files;
    for (const QString& argument : arguments) {
        const QFileInfo info(argument);
        if (info.isDir()) {
            const QStringList found =
                vorla::imageio::imageFilesInFolder(argument, VODocumentBase::additionalImageTypes());
            if (found.isEmpty()) {
                *error = QStringLiteral("%1: no images (readable types: %2)")
                             .arg(argument, VODocument::importableImageExtensions().join(QStringLiteral(", ")));
                return {};
            }
            files << found;
        } else if (info.isFile()) {
            files << info.absoluteFilePath();
        } else {
            *error = QStringLiteral("%1: no such file or folder").arg(argument);
            return {};
        }
    }
    return files;
}

// A base name that stays inside the output folder and fits a file name with any extension.
bool isUsableName(const QString& name) {
    return !name.isEmpty() && !name.contains('/') && !name.contains(QChar(0)) && name != "." && name != ".." &&
           name.toUtf8().size() <= VORenderer::kMaximumOutputNameBytes;
}

QStringList presetIdentifiers(const QVariantList& presets) {
    QStringList ids;
    for (const QVariant& preset : presets)
        ids << preset.toMap().value(QStringLiteral("id")).toString();
    return ids;
}

// The folders of `path` that do not exist yet, deepest first.
QStringList missingFolders(const QString& path) {
    QStringList missing;
    QString folder = QDir::cleanPath(QDir(path).absolutePath());
    while (!QFileInfo::exists(folder)) {
        missing << folder;
        const QString parent = QFileInfo(folder).path();
        if (parent == folder) break;
        folder = parent;
    }
    return missing;
}

} // namespace

int main(int argc, char** argv) {
    vorla::restartWithLargeHeapPages(argv);
    // Before this program starts threads of its own, so that they inherit the blocked signals.
    vorla::files::startTerminationSignalThread();
    vorla::mapLargeBuffersSeparately();
    QCoreApplication app(argc, argv);
    // Every thread of the run has ended before main() returns.
    vorla::ProgramScope programScope;
    QCoreApplication::setApplicationName(QStringLiteral("vorla-process"));

    const QString missingResources = vo_missingPipelineResources();
    const QVariantList presets =
        missingResources.isEmpty() ? VOApplicationServices::sharedAppController()->presetsManager()->presets()
                                   : QVariantList();
    const QString presetList = presetIdentifiers(presets).join(QStringLiteral(", "));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Merges a bracket of photographs into a JPEG and an OpenEXR file.\n"
                       "Exit status: 0 written, 1 failed (nothing written), 2 usage error."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption outputOption({"o", "output"}, "Folder of the written files.", "dir", ".");
    const QCommandLineOption nameOption({"n", "name"}, "Base name of the written files.", "name");
    const QCommandLineOption sizingOption({"s", "sizing"}, "0, 1, 2 (640, 1280, 2048) or 3 (full size).", "n",
                                          "3");
    const QCommandLineOption presetOption(
        {"p", "preset"},
        QStringLiteral("Identifier of a built-in preset: %1.").arg(presetList.isEmpty() ? "none" : presetList),
        "id");
    const QCommandLineOption noAlignOption("no-align", "Merge without automatic alignment.");
    const QCommandLineOption noExrOption("no-exr", "Write only the JPEG.");
    const QCommandLineOption verboseOption({"v", "verbose"}, "Print the time of each stage.");
    parser.addOptions(
        {outputOption, nameOption, sizingOption, presetOption, noAlignOption, noExrOption, verboseOption});
    parser.addPositionalArgument("bracket", "A folder of exposures, or the exposure files.",
                                 "FOLDER | FILE...");
    if (!parser.parse(QCoreApplication::arguments())) {
        say(parser.errorText());
        return kUsage;
    }
    if (parser.isSet(helpOption)) {
        // Printed here rather than by showHelp(), which ends the process without returning.
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }

    // Everything that can be refused is refused before any image is read.
    bool sizingOk = false;
    const int sizing = parser.value(sizingOption).toInt(&sizingOk);
    if (!sizingOk || sizing < 0 || sizing > 3) {
        say(QStringLiteral("sizing must be 0, 1, 2 or 3"));
        return kUsage;
    }
    if (parser.isSet(nameOption) && !isUsableName(parser.value(nameOption))) {
        say(QStringLiteral("the name must be a plain file name of at most %1 bytes")
                .arg(VORenderer::kMaximumOutputNameBytes));
        return kUsage;
    }
    if (!missingResources.isEmpty()) {
        say(missingResources);
        return kFailure;
    }
    // Without -p no preset applies: an index outside the built-in list.
    qint64 presetIndex = -1;
    if (parser.isSet(presetOption)) {
        const QString id = parser.value(presetOption);
        presetIndex = presetIdentifiers(presets).indexOf(id);
        if (presetIndex < 0) {
            say(QStringLiteral("no built-in preset %1 (valid: %2)").arg(id, presetList));
            return kUsage;
        }
    }
    QString error;
    const QStringList files = bracketFiles(parser.positionalArguments(), &error);
    if (!error.isEmpty() || files.isEmpty()) {
        say(error.isEmpty() ? QStringLiteral("no exposures given") : error);
        return kUsage;
    }

    const QString outputPath = parser.value(outputOption);
    const QStringList createdFolders = missingFolders(outputPath);
    const QDir outputFolder(QDir(outputPath).absolutePath());
    // A failed run leaves no folder it made (rmdir removes only empty ones: nothing else goes).
    auto fail = [&](const QString& reason) {
        if (!reason.isEmpty()) say(reason);
        for (const QString& folder : createdFolders)
            QDir().rmdir(folder);
        return kFailure;
    };
    if (!QDir().mkpath(outputFolder.path())) return fail(QStringLiteral("cannot create %1").arg(outputPath));
    if (!vorla::files::canCreateFilesIn(outputFolder.path(), &error))
        return fail(QStringLiteral("cannot write in %1").arg(error));

    const bool verbose = parser.isSet(verboseOption);
    QElapsedTimer clock;
    auto stage = [&](const char* name) {
        if (verbose) std::fprintf(stderr, "%-8s %8.2f s\n", name, clock.nsecsElapsed() / 1e9);
        clock.restart();
    };
    // One batch job does the work on a worker thread while this thread runs the event loop (the
    // import's end and the job's hand-overs need it). Its outputs replace files of the same name, all
    // together once every one is complete.
    VOBatchJob job;
    job.setSourcePaths(files, false);
    job.setMakesUniqueNames(false);
    job.setWritesOutputsTogether(true);
    job.setAutoAligns(files.size() > 1 && !parser.isSet(noAlignOption));
    job.setWritesDocumentWhenAlignmentFails(false);
    job.setPresetIndex(presetIndex);
    job.setOutputSizing(sizing);
    job.setOutputFormat(0);
    if (!parser.isSet(noExrOption)) job.setExtraOutputFormats({3});
    if (parser.isSet(nameOption)) job.setOutputName(parser.value(nameOption));
    job.setStepHandler([&](const QString& step) { stage(qPrintable(step)); });

    clock.start();
    vorla::ProgramThread worker(
        [&] { job.processToOutputDirectory(outputFolder.absolutePath(), [] { QCoreApplication::quit(); }); },
        {QStringLiteral("bracket"), 0, {}});
    app.exec();
    worker.join();

    // The import's lines name each file left out and say when estimates replaced the files'
    // exposure data.
    for (const QString& message : job.importMessages())
        say(message);
    if (job.importedPaths().isEmpty()) return fail(QStringLiteral("no exposure could be read"));
    if (job.flags() & VOBatchJob::AlignmentFailed) say(QStringLiteral("automatic alignment failed; merging unaligned"));
    if (job.flags() & VOBatchJob::RenderFailed)
        return fail(job.outputError().isEmpty() ? QStringLiteral("the outputs could not be written") : job.outputError());
    for (const QString& path : QStringList{job.outputImagePath()} + job.extraOutputPaths())
        std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
    std::fflush(stdout);
    return 0;
}
