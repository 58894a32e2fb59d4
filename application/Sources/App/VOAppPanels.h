#pragma once
// The open and save panels of the application: non-native file dialogs, window-modal on the
// active window (a sheet) or application-modal without one. The open panel lists only the files
// whose extension is allowed (without regard to case) and folders to browse; folders with the
// request's package extension are chosen like files (a document package), never entered. What
// the dialog answers is checked again: an open panel answers only existing files of an allowed
// type (or packages), a save panel a path with an allowed extension (the first one added when
// the name has none). Panels start in the folder last used for their kind of file, else in the
// Pictures folder (never wherever the program happened to be started).
#include "VOPanelServices.h"

#include <QFileDialog>

class VOAppPanels : public VOPanelServices {
public:
    void runOpenPanel(const VOOpenPanelRequest& request,
                      std::function<void(const QStringList& paths)> completion) override;
    void runSavePanel(const VOSavePanelRequest& request,
                      std::function<void(const QString& path)> completion) override;

    // File > Open: the panel choosing document packages; each one chosen is opened (or brought
    // forward) by the shared document controller.
    static void openDocuments(VOPanelServices& panels);

    // A save panel for the request, not yet shown: our own dialog (not the platform's), saving any
    // file name, with the request's title, the name filter and default suffix of its extensions, its
    // folder when that exists, and its file name selected. Both the document's save panel and the
    // export's image panel start from it.
    static QFileDialog* makeSavePanel(QWidget* parent, const VOSavePanelRequest& request);
    // The folder a panel starts in: the requested one when it is a folder, else the one remembered
    // under folderKey when it still is one, else the Pictures folder, else the home folder.
    static QString startingFolder(const QString& requested, const QString& folderKey);
    // Remembers under folderKey the folder that holds the first of the paths (nothing without a
    // key or a path).
    static void rememberFolder(const QString& folderKey, const QStringList& paths);
    // "*.jpg *.JPG ..." for the extensions; empty for none.
    static QString nameFilter(const QStringList& extensions);
    // The paths an open panel may answer for the request (see the header comment).
    static QStringList acceptedPaths(const QStringList& chosen, const VOOpenPanelRequest& request);
    // The path a save panel answers: the chosen one with an allowed extension (the first added
    // when it has none of them); empty when nothing was chosen.
    static QString acceptedSavePath(const QString& chosen, const VOSavePanelRequest& request);
    // Whether the path ends in a spelling of the format that extension names, without regard to
    // case ("x.JPEG" for "jpg", "x.tif" for "tiff"); an extension of no known format matches only
    // itself.
    static bool hasExtensionOfFormat(const QString& path, const QString& extension);
};

// The open panel's dialog: a package folder selected is accepted like a file.
class VOPackageFileDialog : public QFileDialog {
    Q_OBJECT
public:
    VOPackageFileDialog(QWidget* parent, const QString& packageExtension);
    // What was chosen when the dialog was accepted.
    QStringList chosenPaths() const { return m_chosen; }
    void accept() override;

private:
    QString m_packageExtension;
    QStringList m_chosen;
};
