// Replacing the implementation that calls by name run, for a class found by its registered name.

#include "NSObject+QuorBase.h"
#include "RuntimeLogCapture.h"

#include "platform/core/KeyValueObserving.h"
#include "platform/core/MethodTable.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

using vorla::MethodImplementation;
using vorla::test::RuntimeLogCapture;
namespace MethodTable = vorla::MethodTable;

// At global scope: registered types are found by their plain names.
class SwizzleBase : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QString greet(const QString& name) const { return QStringLiteral("hello ") + name; }
    Q_INVOKABLE int level() const { return 1; }
};

class SwizzleTarget : public SwizzleBase {
    Q_OBJECT
public:
    Q_INVOKABLE int twice(int value) const { return 2 * value; }
    Q_INVOKABLE void touch(QObject* sender) { touchedBy = sender; }
    QObject* touchedBy = nullptr;
};

class SwizzleTargetChild : public SwizzleTarget {
    Q_OBJECT
};

namespace {

// Calls the method by signature through the method table and fails the test if the call cannot be
// made. Returns the result, an invalid QVariant if none is set.
QVariant call(QObject* receiver, const char* signature, const QVariantList& arguments = {}) {
    QVariant result;
    EXPECT_TRUE(MethodTable::invoke(receiver, signature, arguments, &result)) << signature;
    return result;
}

// Every test leaves the table as it found it.
class SwizzleMethod : public ::testing::Test {
protected:
    // Registering the pointer type lets the class be found by the name "SwizzleTarget".
    void SetUp() override { qRegisterMetaType<SwizzleTarget*>(); }
    // Installing an empty implementation clears an entry. Afterwards the table must be empty, so a
    // test that swizzles any other signature fails here.
    void TearDown() override {
        for (const char* signature : {"twice(int)", "greet(QString)", "level()", "touch(QObject*)"})
            MethodTable::install(&SwizzleTarget::staticMetaObject, signature, {});
        ASSERT_TRUE(MethodTable::isEmpty());
    }
};

TEST_F(SwizzleMethod, CallsByNameRunTheNewImplementationAndTheOldOneStaysCallable) {
    SwizzleTarget object;
    EXPECT_EQ(call(&object, "twice(int)", {21}).toInt(), 42) << "the compiled method before";

    // Preset to a -1 block so the test can see the swizzle overwrite it with the old
    // implementation. The new block captures `previous` by reference and so calls the handed-back
    // one.
    MethodImplementation previous = [](QObject*, const QVariantList&) { return QVariant(-1); };
    JXSwizzleMethod(QStringLiteral("SwizzleTarget"), QStringLiteral("twice(int)"), &previous,
                    [&previous](QObject* self, const QVariantList& arguments) {
                        return QVariant(previous(self, arguments).toInt() + 1);
                    });
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous(&object, {21}).toInt(), 42) << "the handed-back callable runs the old method";
    // Trace: 21 goes to the old method, which gives 42, and the new block adds 1, giving 43.
    EXPECT_EQ(call(&object, "twice(int)", {21}).toInt(), 43);
    // The signature's spaces are normalised and the string "5" is converted to int: 5 doubled is
    // 10, plus 1 is 11.
    EXPECT_EQ(call(&object, "twice( int )", {QStringLiteral("5")}).toInt(), 11) << "normalised, converted";
    SwizzleTargetChild child;
    // The subclass has no entry of its own and runs its parent's: 1 doubled is 2, plus 1 is 3.
    EXPECT_EQ(call(&child, "twice(int)", {1}).toInt(), 3) << "a subclass without its own entry";

    // A second swizzle replaces the class's entry and hands back the first replacement.
    MethodImplementation first;
    JXSwizzleMethod(QStringLiteral("SwizzleTarget"), QStringLiteral("twice(int)"), &first,
                    [](QObject*, const QVariantList&) { return QVariant(0); });
    ASSERT_TRUE(first);
    // The handed-back value is the first replacement, so it still gives 43, while calls by name
    // now get 0.
    EXPECT_EQ(first(&object, {21}).toInt(), 43);
    EXPECT_EQ(call(&object, "twice(int)", {21}).toInt(), 0);
}

TEST_F(SwizzleMethod, InheritedMethodsCountAndOnlyTheClassAndItsSubclassesChange) {
    SwizzleBase base;
    SwizzleTarget object;
    MethodImplementation previous;
    // greet is declared on the base class but swizzled on the subclass. The base's own objects
    // keep the compiled method.
    JXSwizzleMethod(QStringLiteral("SwizzleTarget"), QStringLiteral("greet(QString)"), &previous,
                    [&previous](QObject* self, const QVariantList& arguments) {
                        return QVariant(previous(self, arguments).toString().toUpper());
                    });
    ASSERT_TRUE(previous);
    EXPECT_EQ(call(&object, "greet(QString)", {QStringLiteral("you")}).toString(), QStringLiteral("HELLO YOU"));
    EXPECT_EQ(call(&base, "greet(QString)", {QStringLiteral("you")}).toString(), QStringLiteral("hello you"));

    // A bare name stands for the method of that name; a getter also answers key-value reads
    // (what bindings read).
    JXSwizzleMethod(QStringLiteral("SwizzleTarget"), QStringLiteral("level"), nullptr,
                    [](QObject*, const QVariantList&) { return QVariant(7); });
    EXPECT_EQ(call(&object, "level()").toInt(), 7);
    // The swizzled getter also answers reads by key. The base class has no entry and no such
    // property, so its read is invalid.
    EXPECT_EQ(vorla::KeyValueObserving::valueForKey(&object, QStringLiteral("level")).toInt(), 7);
    EXPECT_FALSE(vorla::KeyValueObserving::valueForKey(&base, QStringLiteral("level")).isValid());
}

TEST_F(SwizzleMethod, QueuedCallsRunTheNewImplementationLater) {
    SwizzleTarget object;
    QObject* seen = nullptr;
    MethodImplementation previous;
    JXSwizzleMethod(QStringLiteral("SwizzleTarget"), QStringLiteral("touch(QObject*)"), &previous,
                    [&](QObject* self, const QVariantList& arguments) {
                        seen = arguments.value(0).value<QObject*>();
                        return previous(self, arguments);
                    });
    QObject sender;
    // With a queued connection the call returns true at once, but the new implementation runs only
    // when the event loop processes events.
    ASSERT_TRUE(MethodTable::invoke(&object, "touch(QObject*)", {QVariant::fromValue(&sender)}, nullptr,
                                    Qt::QueuedConnection));
    EXPECT_EQ(seen, nullptr) << "not yet";
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, &sender);
    // The new block forwards the QVariant arguments, and the old method received them converted
    // back to its QObject* parameter.
    EXPECT_EQ(object.touchedBy, &sender) << "the old implementation, called by the new one, converted the argument";
}

TEST_F(SwizzleMethod, AnUnknownClassOrMethodLogsTheWarningAndChangesNothing) {
    SwizzleTarget object;
    struct Case {
        const char* className;
        const char* selector;
        const char* warning;
    };
    // An unknown or empty class name fails as class not found. An unknown name, wrong parameter
    // types, or a bare name with no such method fail as method not found.
    const Case cases[] = {
        {"NoSuchClass", "twice(int)", "Could not swizzle -[NoSuchClass twice(int)], class not found."},
        {"", "twice(int)", "Could not swizzle -[ twice(int)], class not found."},
        {"SwizzleTarget", "thrice(int)", "Could not swizzle -[SwizzleTarget thrice(int)], method not found."},
        {"SwizzleTarget", "twice(double)", "Could not swizzle -[SwizzleTarget twice(double)], method not found."},
        {"SwizzleTarget", "nothing", "Could not swizzle -[SwizzleTarget nothing], method not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        RuntimeLogCapture log;
        // Preset to a non-empty block so the failing swizzle can be seen to clear it.
        MethodImplementation previous = [](QObject*, const QVariantList&) { return QVariant(1); };
        bool installedRan = false;
        JXSwizzleMethod(QString::fromLatin1(c.className), QString::fromLatin1(c.selector), &previous,
                        [&](QObject*, const QVariantList&) {
                            installedRan = true;
                            return QVariant();
                        });
        EXPECT_FALSE(previous) << "the out value stays cleared";
        EXPECT_EQ(log.messages(JXLogFlagWarning), QStringList{QString::fromLatin1(c.warning)});
        EXPECT_TRUE(MethodTable::isEmpty());
        // The compiled method still answers, 4 doubled is 8, and the block passed in never runs.
        EXPECT_EQ(call(&object, "twice(int)", {4}).toInt(), 8);
        EXPECT_FALSE(installedRan);
    }
    // A call by name of a method the class does not have runs nothing.
    EXPECT_FALSE(MethodTable::invoke(&object, "thrice(int)", {1}));
}

} // namespace

#include "SwizzleMethodTest.moc"
