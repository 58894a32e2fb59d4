// The applications the desktop's registry knows, for the external-editor chooser and its label.
// Kept apart from every Qt header: the registry's headers use names Qt defines as macros.
#include "VOExternalEditorChoices.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

std::string vo_desktopEntryName(const std::string& desktopFile) {
    std::string name;
    if (desktopFile.empty()) return name;
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(desktopFile.c_str());
    if (!info) return name;
    if (const char* text = g_app_info_get_name(G_APP_INFO(info))) name = text;
    g_object_unref(info);
    return name;
}

std::vector<VOEditorChoice> vo_applicationsForType(const std::string& mimeType) {
    std::vector<VOEditorChoice> choices;
    GList* all = g_app_info_get_all_for_type(mimeType.c_str());
    for (GList* item = all; item; item = item->next) {
        GAppInfo* info = G_APP_INFO(item->data);
        if (!G_IS_DESKTOP_APP_INFO(info)) continue;
        const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
        const char* name = g_app_info_get_name(info);
        if (!file || !name) continue;
        choices.push_back({name, file});
    }
    g_list_free_full(all, g_object_unref);
    return choices;
}
