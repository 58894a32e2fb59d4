#pragma once
// A launch commanded by a host application's plug-in, for the suite's tests: commanded mode on,
// one document controller that refuses documents except around a command, plug-in versions from
// 2.0 (included) to 3.0 (excluded), and the program's exit and termination recorded.
#include "tests/vo_document_import/ImportFixture.h"

#include "VOApplicationServices.h"
#include "VOCommand.h"
#include "VOCommandProcessing.h"
#include "VODocumentController.h"

#include <QList>
#include <QUrl>

#include <optional>
#include <vector>

namespace vo_test {

class CommandedFixture : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        controller.emplace();
        controller->setDisableDocumentCreation(true);
        VOCommandProcessing::setPluginVersionBounds(QStringLiteral("2.0"), QStringLiteral("3.0"));
        VOCommandProcessing::setExitFunction([this](int status) { exits.push_back(status); });
        VODocument::setTerminationHandler([this](int status) { terminations.push_back(status); });
        VOApplicationServices::sharedAppController()->setCommanded(true);
    }
    void TearDown() override {
        // Imports still running end before their documents go.
        if (controller)
            for (vorla::Document* document : controller->documents())
                if (auto* voDocument = qobject_cast<VODocument*>(document))
                    spinUntil([&] { return !voDocument->isImporting(); });
        controller.reset();
        VOApplicationServices::sharedAppController()->setCommanded(false);
        VODocument::setTerminationHandler(nullptr);
        VOCommandProcessing::setExitFunction(nullptr);
        VOCommandProcessing::setPluginVersionBounds(QString(), QString());
        ImportTest::TearDown();
    }

    // Writes a command file the way a plug-in does; the output file is made by the writer.
    QString writeCommand(const QStringList& inputs, qint32 format, const QString& version,
                         const QString& host = QStringLiteral("Lightroom"),
                         const QString& output = QStringLiteral("host.tif")) {
        QList<QUrl> urls;
        for (const QString& path : inputs)
            urls.append(QUrl::fromLocalFile(path));
        const VOCommand command(urls, QUrl::fromLocalFile(dir.filePath(output)), format, host, version);
        const QString path = dir.filePath(QStringLiteral("plugintool.vorlacmd"));
        EXPECT_TRUE(command.writePlistRepresentationAtPath(path));
        return path;
    }

    std::optional<VODocumentController> controller;
    std::vector<int> exits;
    std::vector<int> terminations;
};

} // namespace vo_test
