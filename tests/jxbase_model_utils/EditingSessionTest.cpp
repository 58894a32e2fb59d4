// The editing session: the order of the writes of a commit, cancelling, and the notification
// guard during a commit.

#include "FEEditingSession.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Records every write of its properties, and asks the session whether to notify while it writes.
class Edited : public QObject {
    Q_OBJECT
    Q_PROPERTY(int a READ a WRITE setA)
    Q_PROPERTY(int b READ b WRITE setB)
    Q_PROPERTY(QString title READ title WRITE setTitle)
public:
    int a() const { return m_a; }
    void setA(int a) { record(QStringLiteral("a"), a, &m_a); }
    int b() const { return m_b; }
    void setB(int b) { record(QStringLiteral("b"), b, &m_b); }
    QString title() const { return m_title; }
    void setTitle(const QString& title) {
        writes << QStringLiteral("title=") + title;
        // Records whether the session would notify for "title" at the moment of the write.
        notified << session->shouldNotifyValueChangeForKey(QStringLiteral("title"));
        m_title = title;
    }

    QStringList writes;
    QList<bool> notified;
    FEEditingSession* session = nullptr;

private:
    // Logs "key=value" and records the session's notify answer for key at that moment, which is
    // how the tests see the guard. session must point to a live session before any setter runs.
    void record(const QString& key, int value, int* field) {
        writes << QStringLiteral("%1=%2").arg(key).arg(value);
        notified << session->shouldNotifyValueChangeForKey(key);
        *field = value;
    }
    // These start values, 1 and 2, are what startEditingObject records for a and b.
    int m_a = 1;
    int m_b = 2;
    QString m_title;
};

class EditingSession : public ::testing::Test {
protected:
    // Every test links the object to the fixture's session before any setter is called.
    void SetUp() override { object.session = &session; }
    void edit(int a, int b) {
        object.setA(a);
        object.setB(b);
        // Clears the logs after the user-style edit, so only the writes of the later commit or
        // cancel remain.
        object.writes.clear();
        object.notified.clear();
    }
    FEEditingSession session;
    Edited object;
};

TEST_F(EditingSession, CommitReturnsToTheStartThenSetsEachChangedValueOnce) {
    session.startEditingObject(&object, {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_TRUE(session.started());
    // Starting reads the current value of each listed key through its property.
    EXPECT_EQ(session.values(), (QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}}));
    edit(5, 2);

    session.commitEditing();
    // The commit first writes every start value back (a=1, b=2), then writes only what changed
    // (a=5). b still holds its start value, so it is not written a second time.
    EXPECT_EQ(object.writes,
              (QStringList{QStringLiteral("a=1"), QStringLiteral("b=2"), QStringLiteral("a=5")}));
    // No change notification for the session's keys during the commit.
    EXPECT_EQ(object.notified, (QList<bool>{false, false, false}));
    EXPECT_EQ(object.a(), 5);
    EXPECT_EQ(object.b(), 2);

    EXPECT_FALSE(session.started());
    EXPECT_FALSE(session.commiting());
    EXPECT_TRUE(session.keys().isEmpty());
    EXPECT_EQ(session.object(), nullptr);
    EXPECT_EQ(session.values().size(), 2); // kept until the next start
    // After the commit the guard is lifted, and a notifies again.
    EXPECT_TRUE(session.shouldNotifyValueChangeForKey(QStringLiteral("a")));
}

TEST_F(EditingSession, CancelSetsBackOnlyWhatChanged) {
    session.startEditingObject(&object, {QStringLiteral("a"), QStringLiteral("b")});
    edit(5, 2);
    session.cancelEditing();
    // Cancel writes only a back to 1, because b still holds its start value. The write is
    // notified, since the guard is for commits.
    EXPECT_EQ(object.writes, QStringList{QStringLiteral("a=1")});
    EXPECT_EQ(object.notified, QList<bool>{true});
    EXPECT_EQ(object.a(), 1);
    EXPECT_FALSE(session.started());
    EXPECT_EQ(session.object(), nullptr);
}

TEST_F(EditingSession, NullStartValuesAreLeftAloneOnCancel) {
    // A null title and a key that names no property have no start value.
    session.startEditingObject(&object,
                               {QStringLiteral("title"), QStringLiteral("missing"), QStringLiteral("a")});
    // Only a gets a start value; the null title and the key that names no property are left out of
    // values().
    EXPECT_EQ(session.values(), (QVariantMap{{QStringLiteral("a"), 1}}));
    object.setTitle(QStringLiteral("edited"));
    object.writes.clear();
    session.cancelEditing();
    EXPECT_EQ(object.title(), QStringLiteral("edited"));
    // Since title has no start value, cancel writes nothing and the edited title stays.
    EXPECT_TRUE(object.writes.isEmpty());
}

TEST_F(EditingSession, AGoneObjectEndsTheSessionQuietly) {
    auto edited = std::make_unique<Edited>();
    edited->session = &session;
    session.startEditingObject(edited.get(), {QStringLiteral("a")});
    edited.reset();
    // The object was destroyed before the commit, so the commit writes nothing and simply ends the
    // session.
    session.commitEditing();
    EXPECT_FALSE(session.started());
    session.startEditingObject(&object, {QStringLiteral("a")});
    EXPECT_EQ(session.object(), &object);
    session.cancelEditing();
    // The session then starts on a new object, and a cancel with nothing changed writes nothing.
    EXPECT_TRUE(object.writes.isEmpty());
}

TEST_F(EditingSession, GuardAppliesOnlyToTheSessionKeysDuringACommit) {
    session.startEditingObject(&object, {QStringLiteral("a")});
    edit(9, 4);
    session.commitEditing();
    // With only a under edit, the commit writes a twice: the start value, then the edited value.
    EXPECT_EQ(object.writes, (QStringList{QStringLiteral("a=1"), QStringLiteral("a=9")}));
    EXPECT_EQ(object.notified, (QList<bool>{false, false}));
    // b was not under edit: the session never wrote it.
    EXPECT_EQ(object.b(), 4);
    // b is outside the session's keys, and after the commit it notifies.
    EXPECT_TRUE(session.shouldNotifyValueChangeForKey(QStringLiteral("b")));
}

} // namespace

#include "EditingSessionTest.moc"
