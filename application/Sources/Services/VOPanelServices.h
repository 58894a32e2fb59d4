#pragma once
// The open and save panels a document runs (as sheets on its window when there is one). The answer
// comes through the completion: the chosen paths, empty when the user cancelled.
#include <QString>
#include <QStringList>
#include <functional>

struct VOOpenPanelRequest {
    QStringList allowedExtensions; // lower case, compared without regard to case; empty: any file
    bool allowsMultipleSelection = true;
    bool canChooseDirectories = false;
    // Folders with this extension (lower case, no dot) are packages: chosen like files, never
    // entered; other folders are only browsed. Empty: none.
    QString packageExtension;
    QString directory;
};

struct VOSavePanelRequest {
    QStringList allowedExtensions; // the first is the one added to a name without one
    QString directory;
    QString fileName;
    QString title;
};

class VOPanelServices {
public:
    virtual ~VOPanelServices() = default;
    virtual void runOpenPanel(const VOOpenPanelRequest& request,
                              std::function<void(const QStringList& paths)> completion) = 0;
    virtual void runSavePanel(const VOSavePanelRequest& request,
                              std::function<void(const QString& path)> completion) = 0;
};
