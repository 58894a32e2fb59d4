#pragma once
// The open and save panels of the application: non-native file dialogs, each a sheet of the window
// it acts on (window-modal on it, opening over it), or application-modal without one. The open
// panel lists only the files whose extension is allowed (without regard to case) and folders to
// browse. A document package (a folder with the document's extension) is one file in every panel:
// never entered, nothing written inside it; an open panel for documents chooses it, a save panel
// asks before replacing it (see VOPackageFileDialog). What the dialog answers is checked again: an
// open panel answers only existing files of an allowed type (or packages), a save panel a path
// with an allowed extension (the first one added when the name has none). Panels start in the
// folder last used for their kind of file, else in the Pictures folder (never wherever the
// program happened to be started), and never inside a package. An open panel remembers the folder
// it answered from; what a save panel answered is remembered by its caller once the write has
// succeeded (a failed write leaves the remembered folder as it was).
#include "VOPanelServices.h"

#include <QFileDialog>

class QAbstractItemView;
class QLineEdit;
class VOPackageFileDialog;

class VOAppPanels : public VOPanelServices {
public:
    // window: the window the panels act on (a document's window); without one, or while it is not
    // shown, the window acted on now (vorla::ui::windowActedOn).
    explicit VOAppPanels(std::function<QWidget*()> window = {});

    // The window the next panel is a sheet of; null when there is none.
    QWidget* panelWindow() const;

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
    // export's image panel start from it. What it answers is its chosenPaths().
    static VOPackageFileDialog* makeSavePanel(QWidget* parent, const VOSavePanelRequest& request);
    // The folder a panel starts in: the requested one when it is a folder, else the one remembered
    // under folderKey when it still is one, else the Pictures folder, else the home folder. A
    // folder that is a package or lies in one stands for the folder holding that package.
    static QString startingFolder(const QString& requested, const QString& folderKey);
    // Remembers under folderKey the folder that holds the first of the paths (nothing without a
    // key or a path); never a package or a folder inside one (the folder holding the package).
    static void rememberFolder(const QString& folderKey, const QStringList& paths);
    // The outermost document package that path is or lies in; empty when there is none.
    static QString enclosingPackage(const QString& path);
    // folder itself, or the folder that holds the outermost package it is or lies in.
    static QString folderOutsidePackages(const QString& folder);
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

private:
    std::function<QWidget*()> m_window;
};

// The dialog of every panel. A document package is one file in it: shown with a file's icon,
// never entered (whichever way the user goes there: a double click, Enter, a typed path, the
// folder list, Back, the sidebar; the dialog then shows the folder that holds the package, the
// package named), and nothing is chosen inside it.
// - Open: a double click on a package, or Enter with it selected, chooses it (the dialog answers
//   it) when the panel chooses packages; otherwise (photographs, folders) nothing is answered.
// - Save: the path is the name with the extension of the default suffix's format added (as
//   written); an existing file or package there asks "“name” already exists. Do you want to replace
//   it?", a question of the dialog's own (over it): Replace answers it, Cancel keeps the dialog
//   open. A double click on a package, or Enter with it named, chooses it as the name.
class VOPackageFileDialog : public QFileDialog {
    Q_OBJECT
public:
    // packagesChosen: an open panel answers packages (the document open panel); a save panel
    // ignores it.
    VOPackageFileDialog(QWidget* parent, bool packagesChosen);
    // What was chosen when the dialog was accepted (a save panel: the path to write).
    QStringList chosenPaths() const { return m_chosen; }
    void accept() override;
    // The path a save panel writes for the name chosen: the default suffix added unless the name
    // already ends in a spelling of its format.
    QString savePath(const QString& chosen) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void acceptOpen(const QStringList& selected);
    void acceptSave(const QString& selected);
    // The user asked for the package (a double click, Enter): chosen as a file.
    void choosePackage(const QString& package);
    // The folder that holds the package, the package named in it (the user went into it).
    void showPackage(const QString& package);
    // The folder shown changed: never one inside a package.
    void folderShown(const QString& folder);
    void packageSelected(QAbstractItemView* view);
    void keepSaveLabel();
    void answer(const QStringList& paths);
    QLineEdit* nameField() const;

    bool m_packagesChosen = false;
    bool m_asking = false; // the question to replace is up
    QStringList m_chosen;
};
