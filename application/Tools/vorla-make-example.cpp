// Build step: makes an example document package from photographs, for the Help menu's examples.
//
//   vorla-make-example <package.vorladoc> <photo>...
//
// Imports the photographs into a headless document and saves it as the package (replacing an
// older one). Exits 0 on success, 1 with a message on standard error otherwise.
#include "VODocument.h"
#include "VOMatcher.h"

#include "JXDebug.h"
#include "platform/core/ProgramThreads.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Every thread of the run has ended before main() returns.
    vorla::ProgramScope programScope;
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: vorla-make-example <package.vorladoc> <photo>...\n");
        return 2;
    }
    const QString package = QFileInfo(arguments[1]).absoluteFilePath();
    QStringList photos;
    for (const QString& photo : arguments.mid(2))
        photos << QFileInfo(photo).absoluteFilePath();
    QDir().mkpath(QFileInfo(package).absolutePath());

    VODocument document(true);
    int status = 1;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (document.isImporting()) return;
        poll.stop();
        if (document.matcher()->imageCount() != photos.size()) {
            std::fprintf(stderr, "vorla-make-example: %lld of %lld photographs could be read\n",
                         static_cast<long long>(document.matcher()->imageCount()),
                         static_cast<long long>(photos.size()));
        } else {
            QString error;
            if (document.saveTo(QUrl::fromLocalFile(package), &error))
                status = 0;
            else
                std::fprintf(stderr, "vorla-make-example: %s\n", qPrintable(error));
        }
        QCoreApplication::quit();
    });
    document.addImagesWithPaths(photos);
    poll.start();
    app.exec();
    document.prepareForDeallocation();
    return status;
}
