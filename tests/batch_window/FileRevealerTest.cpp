// The file revealer's desktop way, run for real: the file manager asked over a session bus of the
// test's own (skipped without dbus-daemon), or no bus at all, and "xdg-open" replaced by a script
// first on PATH that records its arguments.
#include "VOFileRevealer.h"

#include "tests/support/PrivateSessionBus.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

namespace vo_test {
namespace {

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

class FileRevealerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tools.isValid() && files.isValid());
        record = tools.filePath(QStringLiteral("arguments"));
        const QString script = tools.filePath(QStringLiteral("xdg-open"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '%1.part' && mv '%1.part' '%1'\n")
                .arg(record)
                .toUtf8());
        file.close();
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        path.emplace("PATH", QFile::encodeName(tools.path()) + ':' + qgetenv("PATH"));
        VOFileRevealer::setLauncher({});
    }
    void TearDown() override { VOFileRevealer::setBusTimeout(0); }

    // What the recording xdg-open was given: "<count>|<first argument>".
    QString xdgOpenArguments() const {
        if (!vorla::test::spinUntil([&] { return QFileInfo::exists(record); })) return {};
        QFile result(record);
        return result.open(QIODevice::ReadOnly) ? QString::fromUtf8(result.readAll()) : QString();
    }

    QTemporaryDir tools, files;
    QString record;
    std::optional<ScopedEnvironment> path;
};

// Without a file manager on the session bus, the folder opens with xdg-open, handed over as one
// argument: a name with spaces and shell syntax runs nothing.
TEST_F(FileRevealerTest, WithoutTheFileManagerTheFolderOpensAsOneArgument) {
    const QString folder = files.filePath(QStringLiteral("out $(touch hacked); b"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/shot.vorladoc")));
    const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS",
                                "unix:path=" + QFile::encodeName(tools.filePath(QStringLiteral("no-bus"))));
    VOFileRevealer::reveal(folder + QStringLiteral("/shot.vorladoc"));
    EXPECT_EQ(xdgOpenArguments(), QStringLiteral("1|") + folder);
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("hacked"))));
    EXPECT_FALSE(QFileInfo::exists(files.filePath(QStringLiteral("hacked"))));
}

// The bus is reached and the file manager asked without holding the main thread: the test's file
// manager answers from the main thread's event loop, so a call that waited there would never be
// answered. One that never answers gives way to the folder once the time-out has passed.
TEST_F(FileRevealerTest, TheFileManagerIsAskedWithoutWaitingAndASilentOneGivesWayToTheFolder) {
    struct Case {
        const char* what;
        vorla::test::PrivateSessionBus::Answer answer;
        VOFileRevealer::Outcome outcome;
    };
    const Case cases[] = {
        {"a file manager that answers", vorla::test::PrivateSessionBus::Answer::Always,
         VOFileRevealer::Outcome::ShownByFileManager},
        {"one that never answers", vorla::test::PrivateSessionBus::Answer::Never,
         VOFileRevealer::Outcome::FolderOpened},
    };
    const QString folder = files.filePath(QStringLiteral("out b"));
    const QString shot = folder + QStringLiteral("/shot 1.jpg");
    ASSERT_TRUE(QDir().mkpath(folder));
    VOFileRevealer::setBusTimeout(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(record);
        vorla::test::PrivateSessionBus bus;
        if (!bus.start()) GTEST_SKIP() << bus.why().toStdString();
        const ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", bus.address());
        ASSERT_TRUE(bus.addFileManager(c.answer)) << bus.why().toStdString();

        std::optional<VOFileRevealer::Outcome> outcome;
        VOFileRevealer::revealOnDesktop(shot, [&](VOFileRevealer::Outcome o) { outcome = o; });
        EXPECT_FALSE(outcome) << "the call returns before anything has answered";
        ASSERT_TRUE(vorla::test::spinUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(*outcome, c.outcome);
        EXPECT_EQ(bus.calls(),
                  (QList<QStringList>{{QString::fromLatin1(QUrl::fromLocalFile(shot).toEncoded())}}));
        if (c.outcome == VOFileRevealer::Outcome::FolderOpened) {
            EXPECT_EQ(xdgOpenArguments(), QStringLiteral("1|") + folder);
        }
    }
}

// GIO's shared session connection ends the program with SIGTERM when its bus goes away, unless told
// otherwise: a bus that ends while the file manager is being asked fails the call, and the folder
// opens instead.
TEST_F(FileRevealerTest, ABusThatGoesAwayDuringTheCallEndsNothingButTheCall) {
    vorla::test::PrivateSessionBus bus;
    if (!bus.start()) GTEST_SKIP() << bus.why().toStdString();
    const ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    ASSERT_TRUE(bus.addFileManager(vorla::test::PrivateSessionBus::Answer::Never)) << bus.why().toStdString();
    const QString shot = files.filePath(QStringLiteral("shot.jpg"));
    VOFileRevealer::setBusTimeout(60000);
    std::optional<VOFileRevealer::Outcome> outcome;
    VOFileRevealer::revealOnDesktop(shot, [&](VOFileRevealer::Outcome o) { outcome = o; });
    ASSERT_TRUE(vorla::test::spinUntil([&] { return !bus.calls().isEmpty(); }));
    bus.killDaemon();
    ASSERT_TRUE(vorla::test::spinUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, VOFileRevealer::Outcome::FolderOpened);
    EXPECT_EQ(xdgOpenArguments(), QStringLiteral("1|") + files.path());
}

} // namespace
} // namespace vo_test
