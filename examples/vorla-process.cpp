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
// written through the final render, by one batch job. Prints the path of each file written; exits with 1 when
// nothing could be written.
#include "VOApplicationServices.h"
#include "VOBatchJob.h"
#include "VODocument.h"
#include "VODocumentBase.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VOPresetsManager.h"
#include "VORenderer.h"
#include "platform/core/FileUtilities.h"
#include "platform/core/LargePages.h"
#include "platform/imageio/ImportableTypes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <cstdio>

namespace {

// The files of the bracket: the readable images of each folder in natural order (IMG_9 before
// IMG_10), and each file given.
QStringList bracketFiles(const QStringList& arguments, QString* error) {
    QStringList files;
    for (const QString& argument : arguments) {
        const QFileInfo info(argument);
        if (info.isDir()) {
            files << vorla::imageio::imageFilesInFolder(argument, VODocumentBase::additionalImageTypes());
        } else if (info.isFile()) {
            files << info.absoluteFilePath();
        } else {
            *error = QStringLiteral("%1: no such file or folder").arg(argument);
            return {};
        }
    }
    return files;
}

// A base name that stays inside the output folder.
bool isSafeName(const QString& name) {
    return !name.isEmpty() && !name.contains('/') && name != "." && name != "..";
}

} // namespace

int main(int argc, char** argv) {
    vorla::restartWithLargeHeapPages(argv);
    vorla::mapLargeBuffersSeparately();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorla-process"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Merges a bracket of photographs into a JPEG and an OpenEXR file."));
    parser.addHelpOption();
    const QCommandLineOption outputOption({"o", "output"}, "Folder of the written files.", "dir", ".");
    const QCommandLineOption nameOption({"n", "name"}, "Base name of the written files.", "name");
    const QCommandLineOption sizingOption({"s", "sizing"}, "0, 1, 2 (640, 1280, 2048) or 3 (full size).", "n",
                                          "3");
    const QCommandLineOption presetOption({"p", "preset"}, "Identifier of a built-in preset.", "id");
    const QCommandLineOption noAlignOption("no-align", "Merge without automatic alignment.");
    const QCommandLineOption noExrOption("no-exr", "Write only the JPEG.");
    const QCommandLineOption verboseOption({"v", "verbose"}, "Print the time of each stage.");
    parser.addOptions(
        {outputOption, nameOption, sizingOption, presetOption, noAlignOption, noExrOption, verboseOption});
    parser.addPositionalArgument("bracket", "A folder of exposures, or the exposure files.",
                                 "FOLDER | FILE...");
    parser.process(app);

    const bool verbose = parser.isSet(verboseOption);
    QElapsedTimer clock;
    auto stage = [&](const char* name) {
        if (verbose) std::fprintf(stderr, "%-8s %8.2f s\n", name, clock.nsecsElapsed() / 1e9);
        clock.restart();
    };

    QString error;
    const QStringList files = bracketFiles(parser.positionalArguments(), &error);
    if (!error.isEmpty() || files.isEmpty()) {
        std::fprintf(stderr, "vorla-process: %s\n",
                     qPrintable(error.isEmpty() ? QStringLiteral("no exposures given") : error));
        return 2;
    }
    bool sizingOk = false;
    const int sizing = parser.value(sizingOption).toInt(&sizingOk);
    if (!sizingOk || sizing < 0 || sizing > 3) {
        std::fprintf(stderr, "vorla-process: sizing must be 0, 1, 2 or 3\n");
        return 2;
    }
    const QDir outputFolder(parser.value(outputOption));
    if (!outputFolder.exists() && !QDir().mkpath(outputFolder.path())) {
        std::fprintf(stderr, "vorla-process: cannot create %s\n", qPrintable(outputFolder.path()));
        return 1;
    }

    // The preset is looked up before any work, so that a wrong identifier fails at once.
    // Without -p no preset applies: an index outside the built-in list.
    qint64 presetIndex = -1;
    if (parser.isSet(presetOption)) {
        const QString id = parser.value(presetOption);
        const QVariantList presets = VOApplicationServices::sharedAppController()->presetsManager()->presets();
        for (qsizetype i = 0; i < presets.size(); ++i) {
            if (presets[i].toMap().value(QStringLiteral("id")).toString() == id) {
                presetIndex = i;
                break;
            }
        }
        if (presetIndex < 0) {
            std::fprintf(stderr, "vorla-process: no built-in preset %s\n", qPrintable(id));
            return 2;
        }
    }

    if (parser.isSet(nameOption) && !isSafeName(parser.value(nameOption))) {
        std::fprintf(stderr, "vorla-process: the name must be a plain file name\n");
        return 2;
    }

    // One batch job does the work on a worker thread while this thread runs the event loop (the
    // import's end and the job's hand-overs need it). Its outputs replace files of the same name.
    VOBatchJob job;
    job.setSourcePaths(files, false);
    job.setMakesUniqueNames(false);
    job.setAutoAligns(files.size() > 1 && !parser.isSet(noAlignOption));
    job.setWritesDocumentWhenAlignmentFails(false);
    job.setPresetIndex(presetIndex);
    job.setOutputSizing(sizing);
    job.setOutputFormat(0);
    if (!parser.isSet(noExrOption)) job.setExtraOutputFormats({3});
    if (parser.isSet(nameOption)) job.setOutputName(parser.value(nameOption));
    job.setStepHandler([&](const QString& step) { stage(qPrintable(step)); });

    clock.start();
    QThread* worker = QThread::create([&] {
        job.processToOutputDirectory(outputFolder.absolutePath(), [] { QCoreApplication::quit(); });
    });
    worker->start();
    app.exec();
    worker->wait();
    delete worker;

    const QStringList imported = job.importedPaths();
    const QSet<QString> taken(imported.begin(), imported.end());
    for (const QString& file : files)
        if (!taken.contains(file))
            std::fprintf(stderr,
                         "vorla-process: %s: left out (unreadable, of another size or orientation, or "
                         "beyond seven exposures)\n",
                         qPrintable(file));
    if (taken.isEmpty()) {
        std::fprintf(stderr, "vorla-process: no exposure could be read\n");
        return 1;
    }
    if (job.flags() & VOBatchJob::AlignmentFailed)
        std::fprintf(stderr, "vorla-process: automatic alignment failed; merging unaligned\n");

    int written = 0;
    for (const QString& path : QStringList{job.outputImagePath()} + job.extraOutputPaths()) {
        if (path.isEmpty()) continue;
        std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
        ++written;
    }
    if (job.flags() & VOBatchJob::RenderFailed) std::fprintf(stderr, "vorla-process: an output could not be written\n");
    std::fflush(stdout);
    return written > 0 ? 0 : 1;
}
