// The default application for a MIME type, asked of the desktop's application registry. Kept apart
// from every Qt header: the registry's headers use names Qt defines as macros.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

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
