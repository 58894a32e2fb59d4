#pragma once
// The application's own small windows, built in code: the start-up window, the preferences window
// "VOPreferences", the external-editor chooser and the media browser. Each is a non-native
// QDialog; the application controller decides when they are shown and what their answers do.
#include "platform/core/WorkerPool.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QIdentityProxyModel>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QListView;
class QListWidget;

namespace vorla {
class UserDefaultsController;
}

// The start-up window: three choices of what continuing opens and a continue button.
class VOStartupWindow : public QDialog {
    Q_OBJECT
public:
    // Each opens a new document, then: the import panel, the media browser, nothing more. A
    // choice's value is its radio button's id.
    enum class Choice { ImportPhotos = 0, MediaBrowser = 1, NewDocument = 2 };
    Q_ENUM(Choice)

    explicit VOStartupWindow(QWidget* parent = nullptr);
    Choice choice() const;
    void setChoice(Choice choice);
    // The continue button (tests press it).
    QAbstractButton* continueButton() const { return m_continue; }

signals:
    void choiceChanged(VOStartupWindow::Choice choice);
    void continuePressed();

private:
    QButtonGroup* m_choices = nullptr;
    QAbstractButton* m_continue = nullptr;
};

// The preferences window: every control shows and edits one key of the shared defaults controller
// (edits apply at once; closing the window saves what is still pending). The external editor is
// shown by editorLabel (else by its file name) and chosen or reset through the application's
// actions.
class VOPreferencesWindow : public QDialog {
    Q_OBJECT
public:
    explicit VOPreferencesWindow(vorla::UserDefaultsController& controller,
                                 std::function<QString()> editorLabel = {}, QWidget* parent = nullptr);
    // The control bound to a key (null when none).
    QWidget* controlForKey(const QString& key) const;

signals:
    void windowWillClose();

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void bindCheckBox(class QCheckBox* box, const QString& key);
    void bindLineEdit(class QLineEdit* edit, const QString& key);
    void bindComboBox(class QComboBox* combo, const QString& key);

    vorla::UserDefaultsController& m_controller;
    bool m_closing = false;
};

// The external-editor chooser: the applications the desktop knows for a type of image (JPEG
// unless told), and "Other…" for an executable file. accepted() with chosenPath() set: a desktop
// file or an executable.
class VOExternalEditorChooser : public QDialog {
    Q_OBJECT
public:
    explicit VOExternalEditorChooser(QWidget* parent = nullptr,
                                     const QString& mimeType = QStringLiteral("image/jpeg"));
    QString chosenPath() const { return m_chosen; }
    QListWidget* list() const { return m_list; }
    // OK: the selected application (false when none is selected).
    bool chooseSelected();
    // Chooses an executable (as "Other…" does after its file dialog); false when the path is not
    // an executable file.
    bool chooseExecutable(const QString& path);

private:
    QListWidget* m_list = nullptr;
    QString m_chosen;
};

// The media browser's folders: the root folder's subfolders and image files (by the accepted
// extensions, without regard to case; hidden entries left out), folders first, each sorted by name.
// The invalid index stands for the root folder. A folder is read with QDir when it is first shown
// (fetchMore) and again only when asked (refresh); nothing changes behind the view's back, so what
// the view lists is exactly what the model holds.
class VOMediaFolderModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // The absolute path of an entry (for the root folder, the invalid index: the root path).
    static constexpr int FilePathRole = Qt::UserRole + 1;
    // A file's size and time of last modification when its folder was last read, as one string: it
    // changes when the file is replaced under the same name.
    static constexpr int FileStampRole = Qt::UserRole + 2;

    VOMediaFolderModel(const QString& rootPath, QStringList imageExtensions, QObject* parent = nullptr);
    ~VOMediaFolderModel() override;

    QString rootPath() const;
    QString filePath(const QModelIndex& index) const;
    bool isDir(const QModelIndex& index) const;
    // The index of an entry already listed under the root; invalid for anything else (the root
    // itself included).
    QModelIndex indexForPath(const QString& path) const;
    // Whether the path names an image file (by its extension, without regard to case).
    bool isImage(const QString& path) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // Reads a folder again; when its entries changed they replace the old ones (and what was read
    // below them); when only the sizes or times of files changed, those files' data change.
    void refresh(const QModelIndex& folder);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Node;
    Node* nodeFor(const QModelIndex& index) const;
    std::vector<std::unique_ptr<Node>> readFolder(Node* node) const;

    std::unique_ptr<Node> m_root;
    QStringList m_extensions;
    QIcon m_folderIcon;
    QIcon m_fileIcon;
};

// The media browser's files with thumbnails (64 pixels at most) as their icons. Thumbnails are read
// on worker threads and set on the main thread; until then a file shows the model's own icon. A
// thumbnail is kept for the file's path, size and time of last modification: a file replaced under
// the same name is read again once its folder has been read again.
class VOThumbnailModel : public QIdentityProxyModel {
    Q_OBJECT
public:
    explicit VOThumbnailModel(QObject* parent = nullptr);
    ~VOThumbnailModel() override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The thumbnail of an image file, oriented; null when it cannot be read. Any thread.
    static QImage thumbnailImage(const QString& path);

private:
    struct Thumbnail {
        QString stamp; // the file's FileStampRole when it was read
        QIcon icon;
    };
    void storeThumbnail(const QString& path, const QString& stamp, const QImage& image);
    VOMediaFolderModel* folders() const;

    mutable QHash<QString, Thumbnail> m_icons; // by path: the latest file's thumbnail only
    mutable QSet<QString> m_pending;           // path and stamp of each file being read, or unreadable
    // The browser's own readers: a folder of photographs never waits behind the process's other
    // work, nor holds it up. Declared last, so it waits for its running readers (queued ones are
    // dropped) before the rest goes.
    mutable vorla::WorkerPool m_readers{QStringLiteral("thumbnails"), 2};
};

// The media browser: the Pictures folder (or another root) as a browsable list with thumbnails;
// "Add" hands the chosen image files to the add function.
class VOMediaBrowser : public QDialog {
    Q_OBJECT
public:
    VOMediaBrowser(const QString& root, QStringList imageExtensions, QWidget* parent = nullptr);
    QString rootPath() const;
    QListView* view() const { return m_view; }
    // The folder shown, as the line above the photographs names it: the root's name, then each
    // folder entered ("Pictures › Trip › Day 1").
    QString locationText() const;
    // Files selected now (image files only).
    QStringList selectedImagePaths() const;
    // Where "Add" and a double click send the chosen files.
    void setAddFunction(std::function<void(const QStringList&)> add) { m_add = std::move(add); }
    // Sends the selected image files; false when there are none.
    bool addSelection();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Shows a folder (an index of the view's model; the invalid index is the root), read anew.
    void showFolder(const QModelIndex& folder);

    QString shownFolderPath() const;
    void showLocation();

    VOMediaFolderModel* m_model = nullptr;
    VOThumbnailModel* m_thumbnails = nullptr;
    QListView* m_view = nullptr;
    QLabel* m_location = nullptr;
    std::function<void(const QStringList&)> m_add;
};
