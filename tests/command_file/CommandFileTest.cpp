// The command file a host application's plug-in leaves: written and read back, bookmarks that no
// longer resolve, and files that are not what a plug-in writes (each refused without a crash).
#include "VOCommand.h"

#include "tests/support/LogCapture.h"

#include "platform/core/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

class CommandFileTest : public ::testing::Test {
protected:
    // Asserting here stops a test before any file is made if the temporary folder could not be
    // created, since every path below comes from dir.filePath.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Creates the file or empties an existing one, then writes the bytes (five by default) and
    // returns its full path. It uses EXPECT rather than ASSERT because gtest's ASSERT macros only
    // work in functions that return void.
    QString touch(const QString& name, const QByteArray& bytes = QByteArray("photo")) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    // The same as touch, with the bytes required; the tests use it for command files rather than
    // photographs.
    QString writeFile(const QString& name, const QByteArray& bytes) { return touch(name, bytes); }

    // Turns local paths into file URLs in the same order, which is the form the VOCommand
    // constructor takes.
    static QList<QUrl> urls(const QStringList& paths) {
        QList<QUrl> list;
        for (const QString& path : paths)
            list.append(QUrl::fromLocalFile(path));
        return list;
    }

    // What a plug-in writes for three photographs and the output "host.tif".
    QVariantMap validRoot() {
        // Each call touches all four files again, so a file that an earlier case deleted exists
        // again before the next case changes the map. The bookmarks are the files' absolute paths
        // as UTF-8 data, which is the form the refusal cases below vary. The output is created
        // empty.
        return QVariantMap{
            {QStringLiteral("format"), qint64(2)},
            {QStringLiteral("version"), QStringLiteral("1.5")},
            {QStringLiteral("host"), QStringLiteral("Lightroom")},
            {QStringLiteral("inputBookmarks"),
             QVariantList{touch(QStringLiteral("a.jpg")).toUtf8(), touch(QStringLiteral("b.jpg")).toUtf8(),
                          touch(QStringLiteral("c.jpg")).toUtf8()}},
            {QStringLiteral("outputBookmark"), touch(QStringLiteral("host.tif"), QByteArray()).toUtf8()},
        };
    }

    // Every file the tests make is inside this folder. QTemporaryDir removes it when the fixture
    // is destroyed.
    QTemporaryDir dir;
    // Collects log messages so a test can look for the warning or error text that a refusal
    // leaves.
    vorla::test::LogCapture log;
};

TEST_F(CommandFileTest, WritingThenReadingGivesTheSameCommandAndAnEmptyOutputFile) {
    // A space, a '#' and a non-ASCII letter are in the names, so a round trip that escaped or cut
    // a path at those characters would fail the comparison with inputImagePaths.
    const QStringList inputs{touch(QStringLiteral("IMG_1.JPG")), touch(QStringLiteral("photo 2 #é.jpg")),
                             touch(QStringLiteral("IMG_3.CR2"))};
    // The host's output file is there already, with something in it: the writer empties it.
    const QString output = touch(QStringLiteral("merged.tif"), QByteArray("old contents"));
    // Both cases write to this one path, so the second write must replace the first file
    // completely.
    const QString commandPath = dir.filePath(QStringLiteral("plugintool.vorlacmd"));
    struct Case {
        QString host;
        qint32 format;
        QString version;
    };
    // The second case has a null host and a different format and version. Its file is the one left
    // for the key check after the loop.
    for (const Case& c : {Case{QStringLiteral("Lightroom"), 2, QStringLiteral("1.5")},
                          Case{QString(), 4, QStringLiteral("1.0.1")}}) {
        SCOPED_TRACE(c.host.toStdString());
        const VOCommand written(urls(inputs), QUrl::fromLocalFile(output), c.format, c.host, c.version);
        ASSERT_TRUE(written.writePlistRepresentationAtPath(commandPath));
        EXPECT_TRUE(QFileInfo(output).isFile());
        // The output held 12 bytes before the first write, so a size of 0 shows that writing the
        // command emptied the host's file.
        EXPECT_EQ(QFileInfo(output).size(), 0);

        QString error;
        const auto read = VOCommand::commandWithPlistRepresentationAtPath(commandPath, &error);
        ASSERT_TRUE(read) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        // Paths come back in the order given, unchanged.
        EXPECT_EQ(read->inputImagePaths(), inputs);
        EXPECT_EQ(read->outputImagePath(), output);
        EXPECT_EQ(read->outputFormat(), c.format);
        EXPECT_EQ(read->version(), c.version);
        EXPECT_EQ(read->host(), c.host);
        // A command without a host reads with a null host, not an empty one.
        EXPECT_EQ(read->host().isNull(), c.host.isNull());
    }
    // The file is an XML property list of the documented keys.
    const QVariantMap root = vorla::plist::readFile(commandPath).toMap();
    // After the loop the file is from the case with no host, so "host" is not written at all.
    // QVariantMap keeps its keys sorted, which is why the expected list is in alphabetical order.
    EXPECT_EQ(QStringList(root.keys()),
              (QStringList{QStringLiteral("format"), QStringLiteral("inputBookmarks"),
                           QStringLiteral("outputBookmark"), QStringLiteral("version")}));
    QFile file(commandPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The writer produces the XML form, not the binary one that the reader also accepts.
    EXPECT_TRUE(file.readAll().startsWith("<?xml"));
}

TEST_F(CommandFileTest, TheWriterFailsWithoutTouchingTheOutputWhenItCannotLeaveTheCommand) {
    const QString output = touch(QStringLiteral("merged.jpg"), QByteArray("the host's"));
    const QString photo = touch(QStringLiteral("a.jpg"));
    // No such folder for the command file.
    const VOCommand command(urls({photo}), QUrl::fromLocalFile(output), 0, QString(), QStringLiteral("1.0"));
    EXPECT_FALSE(
        command.writePlistRepresentationAtPath(dir.filePath(QStringLiteral("missing/cmd.vorlacmd"))));
    // 10 is the length of "the host's". The output keeps its contents, so the writer gave up
    // before emptying it.
    EXPECT_EQ(QFileInfo(output).size(), 10);
    // An input that does not exist has no bookmark.
    const VOCommand missingInput(urls({dir.filePath(QStringLiteral("gone.jpg"))}),
                                 QUrl::fromLocalFile(output), 0, QString(), QStringLiteral("1.0"));
    // The command folder exists here; the input with no file is the only thing that makes the
    // write fail.
    EXPECT_FALSE(missingInput.writePlistRepresentationAtPath(dir.filePath(QStringLiteral("cmd.vorlacmd"))));
    EXPECT_EQ(QFileInfo(output).size(), 10); // the host's file is left as it was
    // The log is not cleared between the two attempts, so these checks show that both messages
    // were logged, not which attempt logged which.
    EXPECT_TRUE(log.messages(JXLogFlagError).join(QLatin1Char('\n')).contains(QStringLiteral("gone.jpg")));
    EXPECT_TRUE(log.messages(JXLogFlagError)
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("Could not make file at location")));
}

TEST_F(CommandFileTest, TheWriterAnswersWhyItWroteNoCommand) {
    const QString photo = touch(QStringLiteral("a.jpg"));
    const QString output = touch(QStringLiteral("out.jpg"), QByteArray());
    struct Case {
        const char* name;
        QString commandPath;
        QList<QUrl> inputs;
        QString outputPath;
        // Each of these strings must appear somewhere in the reason; none has to match it exactly.
        QStringList reasonNames;
    };
    const QString gone = dir.filePath(QStringLiteral("gone.jpg"));
    const QString noFolder = dir.filePath(QStringLiteral("no folder/out.tif"));
    const QString noCommandFolder = dir.filePath(QStringLiteral("none/cmd.vorlacmd"));
    // In the third case the reason must also carry the system's text for a missing path, as well
    // as the output path.
    const std::vector<Case> cases{
        {"no folder for the command", noCommandFolder, urls({photo}), output, {noCommandFolder}},
        {"a missing photograph", dir.filePath(QStringLiteral("c1.vorlacmd")), urls({gone}), output, {gone}},
        {"no folder for the output", dir.filePath(QStringLiteral("c2.vorlacmd")), urls({photo}), noFolder,
         {noFolder, QStringLiteral("No such file or directory")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VOCommand command(c.inputs, QUrl::fromLocalFile(c.outputPath), 0, QString(), QStringLiteral("1.0"));
        // Starting from a non-empty value shows that a failing write overwrites the reason and a
        // successful one clears it.
        QString reason = QStringLiteral("stale");
        EXPECT_FALSE(command.writePlistRepresentationAtPath(c.commandPath, &reason));
        for (const QString& part : c.reasonNames)
            EXPECT_TRUE(reason.contains(part)) << reason.toStdString();
    }
    const VOCommand good(urls({photo}), QUrl::fromLocalFile(output), 0, QString(), QStringLiteral("1.0"));
    QString reason = QStringLiteral("stale");
    EXPECT_TRUE(good.writePlistRepresentationAtPath(dir.filePath(QStringLiteral("c3.vorlacmd")), &reason));
    EXPECT_TRUE(reason.isEmpty());
}

TEST_F(CommandFileTest, BookmarksThatNoLongerResolveGiveNoCommand) {
    struct Case {
        const char* name;
        std::function<void(QVariantMap&)> change;
        const char* warning;
    };
    // The two removal cases delete a file after validRoot has made it, so the bookmark in the map
    // names a path that is gone by the time it is read.
    const std::vector<Case> cases{
        {"the output file was removed",
         [&](QVariantMap&) { QFile::remove(dir.filePath(QStringLiteral("host.tif"))); },
         "Stale output bookmark"},
        {"an input photograph was removed",
         [&](QVariantMap&) { QFile::remove(dir.filePath(QStringLiteral("b.jpg"))); }, "Stale bookmark"},
        {"no output bookmark", [](QVariantMap& root) { root.remove(QStringLiteral("outputBookmark")); },
         "No output bookmark URL"},
        {"an empty input bookmark",
         [](QVariantMap& root) { root[QStringLiteral("inputBookmarks")] = QVariantList{QByteArray()}; },
         "No bookmark URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log stops a warning from an earlier case from passing this case's check.
        log.clear();
        QVariantMap root = validRoot();
        c.change(root);
        // Each case rewrites the same command file; touch empties it first, so no bytes from the
        // previous case stay behind.
        const QString path = writeFile(QStringLiteral("cmd.vorlacmd"), vorla::plist::write(root));
        QString error;
        // Unlike the malformed files in the next test, a bookmark that does not resolve gives a
        // null pointer, not an empty command.
        EXPECT_FALSE(VOCommand::commandWithPlistRepresentationAtPath(path, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(log.messages(JXLogFlagWarning).join(QLatin1Char('\n')).contains(QLatin1String(c.warning)))
            << log.messages().join(QLatin1Char('\n')).toStdString();
    }
}

// Each file is refused like an unreadable one: a command with nothing set (no version, so the
// version check turns it away), never a crash.
TEST_F(CommandFileTest, FilesAPlugInDoesNotWriteAreRefused) {
    // This one folder is used both as an output that is not a regular file and as a command path
    // that is a folder.
    const QString folder = dir.filePath(QStringLiteral("a folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    using Change = std::function<void(QVariantMap&)>;
    // Each change copies its key and value into the closure, so it can be applied after set has
    // returned.
    auto set = [](const char* key, QVariant value) -> Change {
        return [key, value](QVariantMap& root) { root[QString::fromLatin1(key)] = value; };
    };
    struct Case {
        const char* name;
        Change change;
        const char* reason; // a part of the refusal's reason
    };
    // The cases cover each key in a wrong type, formats outside the accepted range, and input
    // paths that are relative, resource-style, URLs, not UTF-8 or cut by a NUL byte. They also
    // cover outputs that exist but are not regular files.
    const std::vector<Case> cases{
        {"format as text", set("format", QStringLiteral("2")), "not an integer"},
        {"format 7", set("format", qint64(7)), "7 is not an output type"},
        {"format -1", set("format", qint64(-1)), "-1 is not an output type"},
        {"format of 2^63", set("format", quint64(1) << 63), "not an output type"},
        {"format as a real", set("format", 2.0), "not an integer"},
        {"format as a boolean", set("format", true), "not an integer"},
        {"version as a number", set("version", qint64(2)), "\"version\" is not a string"},
        {"host as data", set("host", QByteArray("Lightroom")), "\"host\" is not a string"},
        {"inputBookmarks missing", [](QVariantMap& root) { root.remove(QStringLiteral("inputBookmarks")); },
         "not a list"},
        {"inputBookmarks as data", set("inputBookmarks", QByteArray("/tmp/a.jpg")), "not a list"},
        {"inputBookmarks holding text", set("inputBookmarks", QVariantList{QStringLiteral("/tmp/a.jpg")}),
         "something else than data"},
        {"outputBookmark as text", set("outputBookmark", QStringLiteral("/tmp/out.tif")),
         "\"outputBookmark\" is not data"},
        {"a relative input path", set("inputBookmarks", QVariantList{QByteArray("a.jpg")}), "absolute path"},
        {"a resource path", set("inputBookmarks", QVariantList{QByteArray(":/a.jpg")}), "absolute path"},
        {"a file URL instead of a path", set("inputBookmarks", QVariantList{QByteArray("file:///tmp/a.jpg")}),
         "absolute path"},
        {"an input path that is not UTF-8",
         set("inputBookmarks", QVariantList{QByteArray("/tmp/\xff\xfe.jpg")}), "not UTF-8"},
        {"an input path with a NUL byte",
         set("inputBookmarks", QVariantList{QByteArray("/tmp/a.jpg\0x", 12)}), "NUL byte"},
        {"an output that is a folder", set("outputBookmark", folder.toUtf8()), "not a regular file"},
        {"an output that is a device", set("outputBookmark", QByteArray("/dev/null")), "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap root = validRoot();
        c.change(root);
        const QString path = writeFile(QStringLiteral("cmd.vorlacmd"), vorla::plist::write(root));
        QString error;
        const auto command = VOCommand::commandWithPlistRepresentationAtPath(path, &error);
        // A refused file still gives a command object. The checks below show that none of its
        // fields was filled in from the file.
        ASSERT_TRUE(command);
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        EXPECT_TRUE(command->version().isNull());
        EXPECT_TRUE(command->host().isNull());
        EXPECT_TRUE(command->inputImageURLs().isEmpty());
        EXPECT_TRUE(command->outputImageURL().isEmpty());
        EXPECT_EQ(command->outputFormat(), 0);
    }
    // Not a property list, not a dictionary, no file, a file far too large.
    QByteArray large(VOCommand::maximumFileSize + 1, ' ');
    // Every file in this list is written while the list is built, before the loop starts.
    // "none.vorlacmd" is never created, and folder is a directory.
    for (const QString& path :
         {writeFile(QStringLiteral("text.vorlacmd"), QByteArray("format = 2")),
          writeFile(QStringLiteral("truncated.vorlacmd"), vorla::plist::write(validRoot()).left(100)),
          writeFile(QStringLiteral("array.vorlacmd"), vorla::plist::write(QVariantList{qint64(2)})),
          writeFile(QStringLiteral("empty.vorlacmd"), QByteArray()),
          dir.filePath(QStringLiteral("none.vorlacmd")), folder,
          writeFile(QStringLiteral("large.vorlacmd"), large)}) {
        SCOPED_TRACE(path.toStdString());
        // No error string is passed here, so the reader must also work without one.
        const auto command = VOCommand::commandWithPlistRepresentationAtPath(path);
        ASSERT_TRUE(command);
        EXPECT_TRUE(command->version().isNull());
        EXPECT_TRUE(command->inputImageURLs().isEmpty());
    }
}

TEST_F(CommandFileTest, WhatThePlugInMayLeaveOutReadsAsAbsent) {
    struct Case {
        const char* key;
        qint32 format;
        bool hostNull;
        bool versionNull;
    };
    // A missing format reads as 0, and a missing host or version reads as a null string rather
    // than an empty one.
    for (const Case& c :
         {Case{"format", 0, false, false}, Case{"host", 2, true, false}, Case{"version", 2, false, true}}) {
        SCOPED_TRACE(c.key);
        QVariantMap root = validRoot();
        root.remove(QString::fromLatin1(c.key));
        // Reads from bytes in memory, not a file. validRoot still creates the photographs, so the
        // three bookmarks resolve.
        const auto command = VOCommand::commandWithPlistData(vorla::plist::write(root));
        ASSERT_TRUE(command);
        EXPECT_EQ(command->outputFormat(), c.format);
        EXPECT_EQ(command->host().isNull(), c.hostNull);
        EXPECT_EQ(command->version().isNull(), c.versionNull);
        EXPECT_EQ(command->inputImageURLs().size(), 3);
    }
    // A binary property list of the same dictionary is read as well.
    const auto binary =
        VOCommand::commandWithPlistData(vorla::plist::write(validRoot(), vorla::plist::Format::Binary));
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->version(), QStringLiteral("1.5"));
}

TEST_F(CommandFileTest, TheDescriptionNamesEveryField) {
    const QString photo = touch(QStringLiteral("a.jpg"));
    // A format of 3 and a null host, so the description's ending can be checked exactly.
    const VOCommand command(urls({photo}), QUrl::fromLocalFile(dir.filePath(QStringLiteral("o.jpg"))), 3,
                            QString(), QStringLiteral("1.2"));
    const QString text = command.description();
    EXPECT_TRUE(text.startsWith(QStringLiteral("VOCommand 0x"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("input URLs (") + QUrl::fromLocalFile(photo).toString() +
                              QLatin1Char(')')));
    // A null host is printed as "(null)".
    EXPECT_TRUE(text.endsWith(QStringLiteral("output format: 3, version 1.2, host (null)")))
        << text.toStdString();
    // Only the folder and file name at the end of the default path are checked, not where the path
    // starts.
    EXPECT_TRUE(VOCommand::defaultCommandFilePath().endsWith(QStringLiteral("/.Vorla/plugintool.vorlacmd")));
}

} // namespace
