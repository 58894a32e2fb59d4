#pragma once
// A session bus of one's own (a dbus-daemon started for the run, listening in a temporary folder,
// with no services to start) and, on it, a file manager of one's own that records the items it is
// asked to show (org.freedesktop.FileManager1.ShowItems) and answers each call, or never answers
// (the calls are answered with an error only when the bus is taken down). The file manager's calls
// are handled by the main thread's event loop, so a caller that blocks that thread gets no answer.
//
// Header only, for the tests and the benchmarks; needs GIO and the dbus-daemon program.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// GIO declares struct members named "signals", which Qt's keyword macro would rewrite; the macro
// is back for what follows.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace vorla::test {

class PrivateSessionBus {
public:
    enum class Answer { Always, Never };

    PrivateSessionBus() = default;
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    ~PrivateSessionBus() { stop(); }

    // Starts the daemon; false, with why(), when dbus-daemon is not installed or does not start.
    bool start() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty()) return fail(QStringLiteral("dbus-daemon is not installed"));
        if (!m_folder.isValid()) return fail(QStringLiteral("no temporary folder"));
        const QString config = m_folder.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return fail(QStringLiteral("cannot write ") + config);
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                       "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                       "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(m_folder.path())
                       .toUtf8());
        file.close();
        m_daemon.start(program, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                 QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000)) return fail(QStringLiteral("dbus-daemon does not start"));
        while (!m_daemon.canReadLine())
            if (!m_daemon.waitForReadyRead(5000))
                return fail(QStringLiteral("dbus-daemon prints no address"));
        m_address = m_daemon.readLine().trimmed();
        return !m_address.isEmpty() || fail(QStringLiteral("dbus-daemon printed an empty address"));
    }

    QString why() const { return m_why; }
    QByteArray address() const { return m_address; }

    // Owns the file manager's name on the bus and serves its object.
    bool addFileManager(Answer answer) {
        m_answer = answer;
        GError* error = nullptr;
        m_connection = g_dbus_connection_new_for_address_sync(
            m_address.constData(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!m_connection) return fail(takeMessage(error));
        static const char* xml = "<node><interface name='org.freedesktop.FileManager1'>"
                                 "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
                                 "<arg type='s' name='startupId' direction='in'/></method>"
                                 "</interface></node>";
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, &error);
        if (!node) return fail(takeMessage(error));
        static const GDBusInterfaceVTable table{&PrivateSessionBus::methodCalled, nullptr, nullptr, {}};
        m_registration =
            g_dbus_connection_register_object(m_connection, "/org/freedesktop/FileManager1",
                                              node->interfaces[0], &table, this, nullptr, &error);
        g_dbus_node_info_unref(node);
        if (!m_registration) return fail(takeMessage(error));
        GVariant* reply = g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u /* do not queue */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!reply) return fail(takeMessage(error));
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        return result == 1 /* primary owner */ || fail(QStringLiteral("the file manager's name is taken"));
    }

    // The items of each call received, in order.
    QList<QStringList> calls() const { return m_calls; }

    // Ends the daemon alone, as a session ending would: the calls held stay unanswered and the
    // connections to the bus are closed under their owners.
    void killDaemon() {
        if (m_daemon.state() == QProcess::NotRunning) return;
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    void stop() {
        for (GDBusMethodInvocation* invocation : std::as_const(m_held))
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                       "taken down");
        m_held.clear();
        if (m_connection) {
            if (m_registration) g_dbus_connection_unregister_object(m_connection, m_registration);
            m_registration = 0;
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
            m_connection = nullptr;
        }
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000)) m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }

private:
    static void methodCalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<PrivateSessionBus*>(data);
        if (g_strcmp0(method, "ShowItems") != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                       method);
            return;
        }
        QStringList items;
        GVariantIter* uris = nullptr;
        const gchar* startup = nullptr;
        g_variant_get(parameters, "(as&s)", &uris, &startup);
        const gchar* uri = nullptr;
        while (g_variant_iter_loop(uris, "&s", &uri))
            items << QString::fromUtf8(uri);
        g_variant_iter_free(uris);
        self->m_calls << items;
        if (self->m_answer == Answer::Always)
            g_dbus_method_invocation_return_value(invocation, nullptr);
        else
            self->m_held << invocation; // answered (with an error) only by stop()
    }

    static QString takeMessage(GError* error) {
        const QString message = QString::fromUtf8(error ? error->message : "unknown error");
        g_clear_error(&error);
        return message;
    }

    bool fail(const QString& why) {
        m_why = why;
        return false;
    }

    QTemporaryDir m_folder;
    QProcess m_daemon;
    QByteArray m_address;
    QString m_why;
    Answer m_answer = Answer::Always;
    GDBusConnection* m_connection = nullptr;
    guint m_registration = 0;
    QList<QStringList> m_calls;
    QList<GDBusMethodInvocation*> m_held;
};

} // namespace vorla::test
