#pragma once
// The desktop's application registry as the external-editor chooser needs it. Plain C++ types only:
// this header is shared between the registry's code and the Qt code.
#include <string>
#include <vector>

struct VOEditorChoice {
    std::string name;        // the entry's Name, in the user's language
    std::string desktopFile; // the path of its desktop file
};

// The Name of the desktop entry at desktopFile; empty when it cannot be read.
std::string vo_desktopEntryName(const std::string& desktopFile);
// The applications registered for a MIME type, in the registry's order.
std::vector<VOEditorChoice> vo_applicationsForType(const std::string& mimeType);
