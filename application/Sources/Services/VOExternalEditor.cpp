// The default application for a MIME type, asked of the desktop's application registry. Kept apart
// from every Qt header: the registry's headers use names Qt defines as macros.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

// After GIO: its headers use "signals" as a name, which the Qt headers behind the log define.
#include "JXDebug.h"

#include <string>

std::string vo_defaultApplicationDesktopFile(const char* mimeType) {
    std::string path;
    GAppInfo* info = g_app_info_get_default_for_type(mimeType, FALSE);
    if (!info) return path;
    if (G_IS_DESKTOP_APP_INFO(info)) {
        if (const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info))) path = file;
    }
    g_object_unref(info);
    return path;
}

// Launches the desktop entry at desktopFile with one file; false when the entry cannot be read or
// the launch fails.
bool vo_launchDesktopFileWithFile(const char* desktopFile, const char* filePath) {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(desktopFile);
    if (!info) return false;
    GFile* file = g_file_new_for_path(filePath);
    GList* files = g_list_append(nullptr, file);
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch(G_APP_INFO(info), files, nullptr, &error);
    if (error) {
        JXLogWarning("{}: {}", desktopFile, error->message);
        g_error_free(error);
    }
    g_list_free(files);
    g_object_unref(file);
    g_object_unref(info);
    return launched;
}

// Opens a web address with the desktop's default application for its scheme; false (with the
// reason logged) when there is none or it cannot be started. The application is started, not
// waited for.
bool vo_openURIWithDefaultApplication(const char* uri) {
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    if (error) {
        JXLogWarning("{}: {}", uri, error->message);
        g_error_free(error);
    }
    return launched;
}
