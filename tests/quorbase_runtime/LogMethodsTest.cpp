// Listing the methods a class declares itself, found by its registered name, to the system log.

#include "NSObject+QuorBase.h"
#include "RuntimeLogCapture.h"

#include "platform/core/SystemLog.h"

#include <gtest/gtest.h>

#include <QObject>

using vorla::test::RuntimeLogCapture;

// At global scope: registered types are found by their plain names.
class LogListedBase : public QObject {
    Q_OBJECT
public slots:
    void inherited() {}
};

// Declares a signal, a slot and an invokable method of its own, beside the inherited ones.
class LogListedClass : public LogListedBase {
    Q_OBJECT
public:
    Q_INVOKABLE int twice(int value) const { return 2 * value; }
signals:
    void changed(const QString& text);
public slots:
    void reset() {}
};

struct LogListedGadget {
    Q_GADGET
public:
    Q_INVOKABLE void touch() {}
};

namespace {

struct SystemLogLines {
    QStringList lines;
    SystemLogLines() {
        vorla::setSystemLogSink([this](const QString& line) { lines << line; });
    }
    ~SystemLogLines() { vorla::setSystemLogSink(nullptr); }
};

TEST(LogMethodsOfClass, ListsTheClassesOwnMethods) {
    qRegisterMetaType<LogListedClass*>();
    qRegisterMetaType<LogListedGadget>();
    SystemLogLines log;
    JXLogMethodsOfClass(QStringLiteral("LogListedClass"));
    EXPECT_EQ(log.lines, (QStringList{"3 methods", "Method no #0: changed(QString)", "Method no #1: reset()",
                                      "Method no #2: twice(int)"}));
    log.lines.clear();
    JXLogMethodsOfClass(QStringLiteral("LogListedGadget"));
    EXPECT_EQ(log.lines, (QStringList{"1 methods", "Method no #0: touch()"}));
}

TEST(LogMethodsOfClass, AnUnknownClassCountsNoMethodsBesideAWarning) {
    SystemLogLines system;
    RuntimeLogCapture log;
    for (const char* name : {"NoSuchClass", "", "QObject*"}) JXLogMethodsOfClass(QString::fromLatin1(name));
    EXPECT_EQ(system.lines, (QStringList{"0 methods", "0 methods", "0 methods"}));
    EXPECT_EQ(log.messages().filter(QStringLiteral("class not found")).size(), 3) << log.messages().join('\n').toStdString();
}

} // namespace

#include "LogMethodsTest.moc"
