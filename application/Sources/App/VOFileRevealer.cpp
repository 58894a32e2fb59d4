#include "VOFileRevealer.h"

#include "JXDebug.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

// GIO declares struct members named "signals", which Qt's keyword macro would rewrite.
#ifdef signals
#undef signals
#endif
#include <gio/gio.h>

namespace {

VOFileRevealer::Launcher& installedLauncher() {
    static VOFileRevealer::Launcher launcher;
    return launcher;
}

// Asks the session's file manager to select the item; answers whether one did.
bool showItemsOverBus(const QString& path) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        JXLogVerbose("no session bus: {}", QString::fromUtf8(error ? error->message : ""));
        g_clear_error(&error);
        return false;
    }
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    const gchar* uris[] = {uri.constData(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        JXLogVerbose("the file manager did not answer: {}", QString::fromUtf8(error ? error->message : ""));
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

} // namespace

void VOFileRevealer::reveal(const QString& path) {
    if (path.isEmpty()) return;
    if (const Launcher& launcher = installedLauncher())
        launcher(path);
    else
        revealOnDesktop(path);
}

void VOFileRevealer::setLauncher(Launcher launcher) {
    installedLauncher() = std::move(launcher);
}

QString VOFileRevealer::containingFolder(const QString& path) {
    return QFileInfo(QDir::cleanPath(path)).absolutePath();
}

void VOFileRevealer::revealOnDesktop(const QString& path) {
    if (showItemsOverBus(path)) return;
    const QString folder = containingFolder(path);
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {folder}))
        JXLogError("could not open the folder {}", folder);
}
