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
    // Folders with this extension (lower case, no dot) are packages the panel chooses like files;
    // other folders are only browsed. Empty: none is chosen (a panel never enters a document
    // package all the same).
    QString packageExtension;
    // The folder the panel starts in; empty: the one last used for folderKey (see below).
    QString directory;
    // The user default that remembers the folder last chosen from, per kind of file (photographs,
    // documents, exports); the panel starts there, else in the Pictures folder. Empty: no memory.
    // An open panel remembers the folder at its answer.
    QString folderKey;
};

struct VOSavePanelRequest {
    QStringList allowedExtensions; // the first is the one added to a name without one
    QString directory; // as for the open panel
    QString fileName;
    QString title;
    // As for the open panel, except that the panel only starts there: the caller remembers the
    // folder under folderKey once it has written the file there, never when the write failed.
    QString folderKey;
};

class VOPanelServices {
public:
    virtual ~VOPanelServices() = default;
    virtual void runOpenPanel(const VOOpenPanelRequest& request,
                              std::function<void(const QStringList& paths)> completion) = 0;
    virtual void runSavePanel(const VOSavePanelRequest& request,
                              std::function<void(const QString& path)> completion) = 0;
};
