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
// written through the final render. Prints the path of each file written; exits with 1 when
// nothing could be written.
#include "VOApplicationServices.h"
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
    QVariant preset;
    if (parser.isSet(presetOption)) {
        const QString id = parser.value(presetOption);
        for (const QVariant& candidate :
             VOApplicationServices::sharedAppController()->presetsManager()->presets()) {
            if (candidate.toMap().value(QStringLiteral("id")).toString() == id) {
                preset = candidate;
                break;
            }
        }
        if (!preset.isValid()) {
            std::fprintf(stderr, "vorla-process: no built-in preset %s\n", qPrintable(id));
            return 2;
        }
    }

    clock.start();
    VODocument document(true);
    auto renderer = document.renderer();
    auto matcher = document.matcher();
    document.addImagesWithPathsRunningEventLoop(files);
    QSet<QString> taken;
    for (const auto& image : matcher->images())
        taken.insert(image->sourcePath());
    for (const QString& file : files)
        if (!taken.contains(file))
            std::fprintf(stderr,
                         "vorla-process: %s: left out (unreadable, of another size or orientation, or "
                         "beyond seven exposures)\n",
                         qPrintable(file));
    const int count = int(matcher->imageCount());
    if (count == 0) {
        std::fprintf(stderr, "vorla-process: no exposure could be read\n");
        return 1;
    }
    stage("load");

    if (count > 1 && !parser.isSet(noAlignOption)) {
        const bool aligned = matcher->match();
        renderer->setHasImageAlignment(aligned);
        if (!aligned) std::fprintf(stderr, "vorla-process: automatic alignment failed; merging unaligned\n");
    } else {
        renderer->setHasImageAlignment(false);
    }
    stage("align");

    if (preset.isValid()) renderer->setFromPreset(preset);

    QString name = parser.isSet(nameOption) ? parser.value(nameOption) : renderer->outputName();
    if (!isSafeName(name)) {
        std::fprintf(stderr, "vorla-process: the name must be a plain file name\n");
        return 2;
    }

    // The merge and the base layer the development stands on.
    if (renderer->prepareBaseImageNeeded()) renderer->prepareBaseImage();
    stage("merge");

    renderer->setOutputSizing(sizing);
    int written = 0;
    struct Output {
        qint32 type;
        bool wanted;
    };
    const Output outputs[] = {{0, true}, {3, !parser.isSet(noExrOption)}};
    for (const Output& output : outputs) {
        if (!output.wanted) continue;
        renderer->setOutputType(output.type);
        const QString path =
            outputFolder.absoluteFilePath(name + "." + VORenderer::extensionForOutputType(output.type));
        renderer->setOutputPath(path);
        if (renderer->hiresRender()) {
            std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
            ++written;
        } else {
            std::fprintf(stderr, "vorla-process: could not write %s\n", qPrintable(path));
        }
        stage(output.type == 0 ? "jpeg" : "exr");
    }
    std::fflush(stdout);
    return written > 0 ? 0 : 1;
}
