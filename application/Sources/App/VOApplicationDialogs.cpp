/*
 * The small dialogs the application delegate builds: a start-up chooser, a preferences window
 * bound to user defaults, an external-editor chooser, and a media browser over a folder tree. Each
 * preferences control writes its key to the UserDefaultsController and follows the controller's
 * valueChanged, so other writers and the window stay in step. In the media browser,
 * VOMediaFolderModel reads a folder only when asked (fetchMore or refresh), and VOThumbnailModel
 * sits on top as an identity proxy. The proxy starts thumbnail reads in its reader pool and stores
 * them back on the main thread, keyed by path and file stamp. The browser shows one folder at a
 * time as the view's root and hands the selected image paths to its m_add callback.
 */
#include "VOApplicationDialogs.h"

#include "VOApplicationServices.h"
#include "VODefaultsKeys.h"
#include "VODocumentStrings.h"

#include "platform/core/FileUtilities.h"
#include "platform/core/UserDefaultsController.h"
#include "platform/imageio/ImageSource.h"
#include "platform/ui/FocusRing.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "VOExternalEditorChoices.h"

#include <algorithm>

using VODocumentStrings::localized;

// ---- Start-up window ---------------------------------------------------------------------------

VOStartupWindow::VOStartupWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("VOStartupWindow"));
    setMinimumWidth(380);
    setWindowTitle(localized(QStringLiteral("startup_window_title")));
    // White 0.9, opaque.
    setAutoFillBackground(true);
    // The window colour is a light grey; setAutoFillBackground makes the dialog paint it behind
    // its children.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f));
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(localized(QStringLiteral("startup_window_message")), this);
    title->setWordWrap(true);
    layout->addWidget(title);
    // Each radio button's id in the group is the integer value of its Choice, so choice() can turn
    // checkedId straight back into a Choice.
    m_choices = new QButtonGroup(this);
    const std::pair<Choice, const char*> choices[] = {{Choice::ImportPhotos, "startup_choice_import"},
                                                      {Choice::MediaBrowser, "startup_choice_media_browser"},
                                                      {Choice::NewDocument, "startup_choice_empty"}};
    for (const auto& [choice, key] : choices) {
        auto* button = new QRadioButton(localized(QString::fromLatin1(key)), this);
        m_choices->addButton(button, int(choice));
        layout->addWidget(button);
    }
    // This runs before the idToggled connection below, so the initial check emits no
    // choiceChanged.
    setChoice(Choice::NewDocument);
    // idToggled fires for the button that goes off as well as the one that comes on; only the
    // checked one emits, giving one choiceChanged per change.
    connect(m_choices, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) emit choiceChanged(Choice(id));
    });
    auto* buttons = new QDialogButtonBox(this);
    m_continue = buttons->addButton(localized(QStringLiteral("startup_continue")), QDialogButtonBox::AcceptRole);
    static_cast<QPushButton*>(m_continue)->setDefault(true);
    // The style draws the default button highlighted with and without the focus: the ring shows
    // when Tab has brought the focus to it.
    vorla::ui::showFocusRing(m_continue);
    // Continue reports through continuePressed only; the button box's accepted signal is not
    // connected, so the dialog does not close itself here.
    connect(m_continue, &QAbstractButton::clicked, this, &VOStartupWindow::continuePressed);
    layout->addWidget(buttons);
}

VOStartupWindow::Choice VOStartupWindow::choice() const {
    // After construction one button of the exclusive group is checked, so checkedId gives one of
    // the three Choice values.
    return Choice(m_choices->checkedId());
}

void VOStartupWindow::setChoice(Choice choice) {
    // A Choice with no button in the group leaves the current check as it is.
    if (QAbstractButton* button = m_choices->button(int(choice))) button->setChecked(true);
}

// ---- Preferences -------------------------------------------------------------------------------

VOPreferencesWindow::VOPreferencesWindow(vorla::UserDefaultsController& controller,
                                         std::function<QString()> editorLabel, QWidget* parent)
    : QDialog(parent), m_controller(controller) {
    using namespace VODefaultsKeys;
    setObjectName(QStringLiteral("VOPreferences"));
    setWindowTitle(localized(QStringLiteral("preferences_title")));
    auto* form = new QFormLayout(this);
    // The key refers to the VODefaultsKeys string; bindCheckBox copies it into its lambdas, so the
    // reference only needs to live through the loop.
    struct Check {
        const QString& key;
        const char* label;
    };
    const Check checks[] = {
        {ShowsStartupWindow, "preferences_shows_startup_window"},
        {AutomaticallyAlignImages, "preferences_automatically_align"},
        {UsesInteractiveAlignment, "preferences_interactive_alignment"},
        {FullResolutionPreviewing, "preferences_full_resolution_previewing"},
        {ShowsProSettings, "preferences_shows_pro_settings"},
        {OutputOpenInExternalEditor, "preferences_open_in_external_editor"},
        {SetsCopyright, "preferences_sets_copyright"},
    };
    for (const Check& check : checks) {
        auto* box = new QCheckBox(localized(QString::fromLatin1(check.label)), this);
        bindCheckBox(box, check.key);
        form->addRow(box);
    }
    auto* copyright = new QLineEdit(this);
    bindLineEdit(copyright, CopyrightString);
    form->addRow(localized(QStringLiteral("preferences_copyright")), copyright);
    auto* outputFolder = new QLineEdit(this);
    bindLineEdit(outputFolder, OutputFolder);
    form->addRow(localized(QStringLiteral("preferences_output_folder")), outputFolder);
    auto* batchFolder = new QLineEdit(this);
    bindLineEdit(batchFolder, DefaultBatchOutputFolder);
    form->addRow(localized(QStringLiteral("preferences_batch_output_folder")), batchFolder);
    // The external editor: its name, and the delegate's actions that choose or reset it.
    auto* editorRow = new QHBoxLayout;
    auto* editorName = new QLabel(this);
    editorName->setObjectName(QStringLiteral("externalEditorLabel"));
    // The label text comes from editorLabel when it is given. Otherwise it is the stored path's
    // complete base name, so "/opt/tools/viewer.desktop" shows as "viewer".
    auto showEditor = [this, editorName, editorLabel] {
        editorName->setText(editorLabel ? editorLabel()
                                        : QFileInfo(m_controller.value(ExternalEditorPath).toString()).completeBaseName());
    };
    showEditor();
    // The label is the context object, so the connection ends when the label goes.
    connect(&m_controller, &vorla::UserDefaultsController::valueChanged, editorName,
            [showEditor](const QString& key) {
                if (key == VODefaultsKeys::ExternalEditorPath) showEditor();
            });
    auto* choose = new QPushButton(localized(QStringLiteral("preferences_choose_editor")), this);
    auto* reset = new QPushButton(localized(QStringLiteral("preferences_default_editor")), this);
    // The buttons do not write the default themselves. They send the delegate's actions by name,
    // and any path those actions store reaches the label through the valueChanged connection
    // above.
    connect(choose, &QPushButton::clicked, this, [] {
        VOApplicationServices::sharedAppController()->performAction(VOApplicationServices::kChooseExternalEditorAction);
    });
    connect(reset, &QPushButton::clicked, this, [] {
        VOApplicationServices::sharedAppController()->performAction(VOApplicationServices::kUnsetExternalEditorAction);
    });
    // The stretch of 1 gives the editor's name the spare width, so the two buttons keep their
    // size.
    editorRow->addWidget(editorName, 1);
    editorRow->addWidget(choose);
    editorRow->addWidget(reset);
    form->addRow(localized(QStringLiteral("preferences_external_editor")), editorRow);
    auto* sizing = new QComboBox(this);
    // The item order is the stored value: index 0 small, 1 medium, 2 large, 3 full.
    for (const char* key : {"preferences_sizing_small", "preferences_sizing_medium", "preferences_sizing_large",
                            "preferences_sizing_full"})
        sizing->addItem(localized(QString::fromLatin1(key)));
    // Binding happens after the items exist, so setCurrentIndex can select the stored index.
    bindComboBox(sizing, OutputSizing);
    form->addRow(localized(QStringLiteral("preferences_output_sizing")), sizing);
}

QWidget* VOPreferencesWindow::controlForKey(const QString& key) const {
    // Only bound controls carry the "defaultsKey" property, so this finds the control for a key,
    // or null for an unbound key.
    for (QWidget* child : findChildren<QWidget*>())
        if (child->property("defaultsKey").toString() == key) return child;
    return nullptr;
}

void VOPreferencesWindow::bindCheckBox(QCheckBox* box, const QString& key) {
    // This is a two-way binding. When valueChanged sets the box, toggled fires, but the value is
    // already equal, so nothing is written back and the echo stops there.
    box->setProperty("defaultsKey", key);
    box->setChecked(m_controller.value(key).toBool());
    connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
        if (m_controller.value(key).toBool() != on) m_controller.setValue(key, on);
    });
    connect(&m_controller, &vorla::UserDefaultsController::valueChanged, box, [this, box, key](const QString& changed) {
        if (changed == key) box->setChecked(m_controller.value(key).toBool());
    });
}

// Text is stored on editingFinished (Return or focus leaving the field), not at every keystroke.
void VOPreferencesWindow::bindLineEdit(QLineEdit* edit, const QString& key) {
    edit->setProperty("defaultsKey", key);
    edit->setText(m_controller.value(key).toString());
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, key] {
        if (m_controller.value(key).toString() != edit->text()) m_controller.setValue(key, edit->text());
    });
    connect(&m_controller, &vorla::UserDefaultsController::valueChanged, edit, [this, edit, key](const QString& changed) {
        // A change from elsewhere does not overwrite text that is being typed in the focused
        // field.
        if (changed == key && !edit->hasFocus()) edit->setText(m_controller.value(key).toString());
    });
}

void VOPreferencesWindow::bindComboBox(QComboBox* combo, const QString& key) {
    combo->setProperty("defaultsKey", key);
    combo->setCurrentIndex(int(m_controller.value(key).toLongLong()));
    connect(combo, &QComboBox::currentIndexChanged, this, [this, key](int index) {
        // Index -1 (no current item) is never written.
        if (index >= 0 && m_controller.value(key).toLongLong() != index) m_controller.setValue(key, index);
    });
    connect(&m_controller, &vorla::UserDefaultsController::valueChanged, combo, [this, combo, key](const QString& changed) {
        if (changed == key) combo->setCurrentIndex(int(m_controller.value(key).toLongLong()));
    });
}

void VOPreferencesWindow::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
}

void VOPreferencesWindow::done(int result) {
    // Every way out (close button, Escape) passes here: a line being edited is committed first.
    if (!m_closing) {
        m_closing = true;
        if (auto* edit = qobject_cast<QLineEdit*>(focusWidget())) emit edit->editingFinished();
        // windowWillClose comes after the commit, so its listeners see the stored values.
        emit windowWillClose();
        m_closing = false;
    }
    QDialog::done(result);
}

// ---- External-editor chooser -------------------------------------------------------------------

VOExternalEditorChooser::VOExternalEditorChooser(QWidget* parent, const QString& mimeType) : QDialog(parent) {
    setObjectName(QStringLiteral("VOExternalEditorChooser"));
    setWindowTitle(localized(QStringLiteral("external_editor_chooser_title")));
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    // There is one row per application vo_applicationsForType offers for the MIME type. The row
    // shows the name and keeps the desktop file in UserRole, which is what becomes m_chosen.
    for (const VOEditorChoice& choice : vo_applicationsForType(mimeType.toStdString())) {
        auto* item = new QListWidgetItem(QString::fromStdString(choice.name), m_list);
        item->setData(Qt::UserRole, QString::fromStdString(choice.desktopFile));
    }
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* other = buttons->addButton(localized(QStringLiteral("external_editor_chooser_other")),
                                            QDialogButtonBox::ActionRole);
    layout->addWidget(buttons);
    // OK accepts only when a row is current; without one the dialog stays open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (chooseSelected()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        m_chosen = item->data(Qt::UserRole).toString();
        accept();
    });
    connect(other, &QPushButton::clicked, this, [this] {
        // The file dialog is not the native one, starts in /usr/bin, is modal to this window and
        // deletes itself when closed.
        auto* dialog = new QFileDialog(this, localized(QStringLiteral("external_editor_chooser_other")),
                                       QStringLiteral("/usr/bin"));
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
            // A picked path that is not an executable regular file leaves the chooser open and
            // m_chosen unchanged.
            if (chooseExecutable(path)) accept();
        });
        dialog->open();
    });
}

bool VOExternalEditorChooser::chooseSelected() {
    const QListWidgetItem* item = m_list->currentItem();
    if (!item) return false;
    m_chosen = item->data(Qt::UserRole).toString();
    return true;
}

bool VOExternalEditorChooser::chooseExecutable(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable()) return false;
    // The path is stored in absolute form, so a relative pick still names the same file later.
    m_chosen = info.absoluteFilePath();
    return true;
}

// ---- Media browser -----------------------------------------------------------------------------

struct VOMediaFolderModel::Node {
    // The entry's file name; indexForPath matches path segments against it.
    QString name;
    QString path;
    QString stamp; // a file's size and time of last modification
    bool isDir = false;
    // Whether the folder has been read. It is set before reading, so an empty folder is not read
    // again by fetchMore.
    bool listed = false;
    // Non-owning pointer: each node is owned by its parent's children vector, and the root by
    // m_root.
    Node* parent = nullptr;
    // The node's position in its parent's children, set after sorting; createIndex uses it in
    // parent() and indexForPath.
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
};

VOMediaFolderModel::VOMediaFolderModel(const QString& rootPath, QStringList imageExtensions, QObject* parent)
    : QAbstractItemModel(parent), m_root(std::make_unique<Node>()), m_extensions(std::move(imageExtensions)) {
    // Extensions are lower-cased once, and suffixes are lowered at each test, so "PEF" and "pef"
    // both match any case on disk.
    for (QString& extension : m_extensions)
        extension = extension.toLower();
    // The root path is made absolute and cleaned, so relativeFilePath and the startsWith test in
    // the browser compare like with like.
    m_root->path = QDir::cleanPath(QFileInfo(rootPath).absoluteFilePath());
    m_root->name = QFileInfo(m_root->path).fileName();
    m_root->isDir = true;
    const QAbstractFileIconProvider icons;
    m_folderIcon = icons.icon(QAbstractFileIconProvider::Folder);
    m_fileIcon = icons.icon(QAbstractFileIconProvider::File);
}

VOMediaFolderModel::~VOMediaFolderModel() = default;

VOMediaFolderModel::Node* VOMediaFolderModel::nodeFor(const QModelIndex& index) const {
    // The invalid index stands for the root; every valid index carries its Node in
    // internalPointer.
    if (!index.isValid()) return m_root.get();
    return static_cast<Node*>(index.internalPointer());
}

QString VOMediaFolderModel::rootPath() const {
    return m_root->path;
}

QString VOMediaFolderModel::filePath(const QModelIndex& index) const {
    return nodeFor(index)->path;
}

bool VOMediaFolderModel::isDir(const QModelIndex& index) const {
    return nodeFor(index)->isDir;
}

bool VOMediaFolderModel::isImage(const QString& path) const {
    const QFileInfo info(path);
    return info.isFile() && m_extensions.contains(info.suffix().toLower());
}

QModelIndex VOMediaFolderModel::indexForPath(const QString& path) const {
    // Example: root "/p" and path "/p/a/b.jpg" give "a/b.jpg". The walk then finds "a", then
    // "b.jpg", among children already read. A folder not yet read, a missing name, the root itself
    // or any path outside the root gives an invalid index.
    const QString relative = QDir(m_root->path).relativeFilePath(QDir::cleanPath(path));
    if (relative.isEmpty() || relative == QStringLiteral(".") || relative.startsWith(QStringLiteral("../"))
        || relative == QStringLiteral("..") || QDir::isAbsolutePath(relative))
        return {};
    const Node* node = m_root.get();
    for (const QString& name : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const auto found = std::find_if(node->children.begin(), node->children.end(),
                                        [&name](const std::unique_ptr<Node>& child) { return child->name == name; });
        if (found == node->children.end()) return {};
        node = found->get();
    }
    return createIndex(node->row, 0, const_cast<Node*>(node));
}

QModelIndex VOMediaFolderModel::index(int row, int column, const QModelIndex& parent) const {
    const Node* node = nodeFor(parent);
    // The tree has only column 0.
    if (column != 0 || row < 0 || size_t(row) >= node->children.size()) return {};
    return createIndex(row, 0, node->children[size_t(row)].get());
}

QModelIndex VOMediaFolderModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const Node* up = nodeFor(child)->parent;
    // Children of the root get an invalid parent, matching nodeFor's mapping of an invalid index
    // to the root.
    if (!up || up == m_root.get()) return {};
    return createIndex(up->row, 0, const_cast<Node*>(up));
}

int VOMediaFolderModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    return int(nodeFor(parent)->children.size());
}

int VOMediaFolderModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool VOMediaFolderModel::hasChildren(const QModelIndex& parent) const {
    const Node* node = nodeFor(parent);
    // A folder not yet read claims children so views offer to open it; once read, it has children
    // only if it found some.
    return node->isDir && (!node->listed || !node->children.empty());
}

bool VOMediaFolderModel::canFetchMore(const QModelIndex& parent) const {
    const Node* node = nodeFor(parent);
    return node->isDir && !node->listed;
}

std::vector<std::unique_ptr<VOMediaFolderModel::Node>> VOMediaFolderModel::readFolder(Node* node) const {
    // Builds a sorted child list without touching the model; callers insert it between the model's
    // begin and end calls. Hidden entries are left out because QDir::Hidden is not in the filter,
    // and files whose suffix is not an image extension are skipped.
    std::vector<std::unique_ptr<Node>> children;
    const QFileInfoList entries =
        QDir(node->path).entryInfoList(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const bool dir = entry.isDir();
        if (!dir && !m_extensions.contains(entry.suffix().toLower())) continue;
        auto child = std::make_unique<Node>();
        child->name = entry.fileName();
        child->path = QDir::cleanPath(node->path + QLatin1Char('/') + child->name);
        child->isDir = dir;
        // A file's stamp has the form "<size> <milliseconds since epoch>", so a rewrite that
        // changes either part changes the stamp; folders keep an empty stamp.
        if (!dir)
            child->stamp = QStringLiteral("%1 %2").arg(entry.size()).arg(
                entry.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch());
        child->parent = node;
        children.push_back(std::move(child));
    }
    // Subfolders first, then the images; each in natural order ("IMG_9" before "img_10").
    std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
        if (a->isDir != b->isDir) return a->isDir;
        return vorla::naturalLess(a->name, b->name);
    });
    // Rows are numbered after sorting, so row always equals the position in the vector.
    for (size_t row = 0; row < children.size(); ++row)
        children[row]->row = int(row);
    return children;
}

void VOMediaFolderModel::fetchMore(const QModelIndex& parent) {
    Node* node = nodeFor(parent);
    if (!node->isDir || node->listed) return;
    node->listed = true;
    std::vector<std::unique_ptr<Node>> children = readFolder(node);
    // An empty result skips beginInsertRows, which cannot take the empty range 0 to -1.
    if (children.empty()) return;
    beginInsertRows(parent, 0, int(children.size()) - 1);
    node->children = std::move(children);
    endInsertRows();
}

void VOMediaFolderModel::refresh(const QModelIndex& folder) {
    // Reads the folder again. If the names and kinds match in sorted order, only changed stamps
    // are reported. Otherwise every row is removed and the new ones are inserted, which drops any
    // subfolders read below.
    Node* node = nodeFor(folder);
    if (!node->isDir) return;
    if (!node->listed) {
        fetchMore(folder);
        return;
    }
    std::vector<std::unique_ptr<Node>> children = readFolder(node);
    const bool same = std::equal(children.begin(), children.end(), node->children.begin(), node->children.end(),
                                 [](const auto& a, const auto& b) { return a->name == b->name && a->isDir == b->isDir; });
    if (same) {
        // The same entries: a file replaced under its name keeps its row and tells of its new stamp.
        for (size_t row = 0; row < children.size(); ++row) {
            Node* kept = node->children[row].get();
            if (kept->stamp == children[row]->stamp) continue;
            kept->stamp = children[row]->stamp;
            const QModelIndex changed = createIndex(int(row), 0, kept);
            // DecorationRole is included so the thumbnail proxy asks again, sees the new stamp and
            // reads a new thumbnail.
            emit dataChanged(changed, changed, {FileStampRole, Qt::DecorationRole});
        }
        return;
    }
    // Replaced whole: the folder itself (the view's root) stays, what was read below it goes.
    if (!node->children.empty()) {
        // The children are cleared between begin and end of the removal, so views drop their
        // indexes before the nodes are deleted.
        beginRemoveRows(folder, 0, int(node->children.size()) - 1);
        node->children.clear();
        endRemoveRows();
    }
    if (children.empty()) return;
    beginInsertRows(folder, 0, int(children.size()) - 1);
    node->children = std::move(children);
    endInsertRows();
}

QVariant VOMediaFolderModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Node* node = nodeFor(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return node->name;
    // These are plain folder and file icons; VOThumbnailModel replaces the file icon once a
    // thumbnail is read.
    case Qt::DecorationRole: return node->isDir ? m_folderIcon : m_fileIcon;
    case FilePathRole: return node->path;
    case FileStampRole: return node->stamp;
    default: return {};
    }
}

Qt::ItemFlags VOMediaFolderModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Files never have children, so views need not ask about them.
    if (!nodeFor(index)->isDir) flags |= Qt::ItemNeverHasChildren;
    return flags;
}

VOThumbnailModel::VOThumbnailModel(QObject* parent) : QIdentityProxyModel(parent) {}

VOThumbnailModel::~VOThumbnailModel() {
    // Reads not yet started are dropped: closing a large folder waits only for the running ones.
    m_readers.clear();
}

VOMediaFolderModel* VOThumbnailModel::folders() const {
    return qobject_cast<VOMediaFolderModel*>(sourceModel());
}

QImage VOThumbnailModel::thumbnailImage(const QString& path) {
    // Runs on a reader thread. Only 8-bit data with 1, 3 or 4 channels becomes an image; anything
    // else, or a file that cannot be read, gives a null image.
    const auto source = vorla::imageio::ImageSource::createWithPath(path);
    if (!source) return {};
    const vorla::imageio::PixelData stamp = source->thumbnail(64);
    if (stamp.isNull() || stamp.sampleType != vorla::imageio::SampleType::UInt8) return {};
    QImage::Format format = QImage::Format_Invalid;
    switch (stamp.channels) {
    case 1: format = QImage::Format_Grayscale8; break;
    case 3: format = QImage::Format_RGB888; break;
    case 4: format = QImage::Format_RGBA8888; break;
    default: return {};
    }
    // The QImage only wraps the stamp's buffer, which goes when the stamp does, so copy() makes it
    // own its pixels.
    return QImage(reinterpret_cast<const uchar*>(stamp.data.constData()), stamp.width, stamp.height,
                  int(stamp.bytesPerRow), format)
        .copy();
}

QVariant VOThumbnailModel::data(const QModelIndex& index, int role) const {
    // Only the decoration of column 0 goes through the thumbnail cache.
    if (role != Qt::DecorationRole || index.column() != 0) return QIdentityProxyModel::data(index, role);
    const QString path = QIdentityProxyModel::data(index, VOMediaFolderModel::FilePathRole).toString();
    const QString stamp = QIdentityProxyModel::data(index, VOMediaFolderModel::FileStampRole).toString();
    // The cache is keyed by path alone. A stale stamp misses, a new read starts, and the old icon
    // is replaced when that read is stored.
    if (const auto found = m_icons.constFind(path); found != m_icons.constEnd() && found->stamp == stamp)
        return found->icon;
    // Example key: "/p/a.jpg\n2048 <ms>". The same file with a new stamp is a new key, so it gets
    // its own read.
    const QString key = path + QLatin1Char('\n') + stamp;
    VOMediaFolderModel* files = folders();
    // Folders and paths that are not existing image files are never read, and a key already
    // pending is not read twice.
    if (!path.isEmpty() && !m_pending.contains(key) && files && files->isImage(path)) {
        m_pending.insert(key);
        const QPointer<const VOThumbnailModel> self(this);
        m_readers.start([self, path, stamp] {
            const QImage image = thumbnailImage(path);
            // Back on the main thread (the application lives longer than any model), where the
            // model may be gone by then.
            QMetaObject::invokeMethod(
                qApp,
                [self, path, stamp, image] {
                    if (self) const_cast<VOThumbnailModel*>(self.data())->storeThumbnail(path, stamp, image);
                },
                Qt::QueuedConnection);
        });
    }
    // Until the thumbnail arrives, the source model's file icon is shown.
    return QIdentityProxyModel::data(index, role);
}

void VOThumbnailModel::storeThumbnail(const QString& path, const QString& stamp, const QImage& image) {
    // A file whose thumbnail cannot be read stays pending: it keeps the model's own icon and is not
    // read again at every repaint (a new file under its name has a new stamp and is read).
    if (image.isNull()) return;
    // The key leaves the pending set only on success, so the same path and stamp can be read again
    // later.
    m_pending.remove(path + QLatin1Char('\n') + stamp);
    VOMediaFolderModel* files = folders();
    if (!files) return;
    const QModelIndex source = files->indexForPath(path);
    // A read of a file since replaced (its folder read again meanwhile) is of no use.
    if (source.isValid() && files->data(source, VOMediaFolderModel::FileStampRole).toString() != stamp) return;
    m_icons.insert(path, {stamp, QIcon(QPixmap::fromImage(image))});
    const QModelIndex index = mapFromSource(source);
    if (index.isValid()) emit dataChanged(index, index, {Qt::DecorationRole});
}

VOMediaBrowser::VOMediaBrowser(const QString& root, QStringList imageExtensions, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("VOMediaBrowser"));
    setWindowTitle(localized(QStringLiteral("media_browser_title")));
    auto* layout = new QVBoxLayout(this);
    // The model and proxy are owned by the dialog. View indexes are proxy indexes, so each use of
    // the folder model maps them to source first.
    m_model = new VOMediaFolderModel(root, std::move(imageExtensions), this);
    // The root's entries are read before the view is attached, so the first showing already has
    // rows.
    m_model->fetchMore({});
    m_thumbnails = new VOThumbnailModel(this);
    m_thumbnails->setSourceModel(m_model);
    m_location = new QLabel(this);
    m_location->setObjectName(QStringLiteral("mediaBrowserLocation"));
    m_location->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_location);
    m_view = new QListView(this);
    m_view->setModel(m_thumbnails);
    m_view->setViewMode(QListView::IconMode);
    m_view->setIconSize(QSize(64, 64));
    m_view->setGridSize(QSize(96, 96));
    m_view->setResizeMode(QListView::Adjust);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(m_view);
    connect(m_view, &QListView::activated, this, [this](const QModelIndex& index) {
        // Activating a folder (double-click or Return) goes into it; activating an image adds the
        // whole current selection.
        if (m_model->isDir(m_thumbnails->mapToSource(index))) {
            showFolder(index);
        } else {
            addSelection();
        }
    });
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* up = buttons->addButton(localized(QStringLiteral("media_browser_up")), QDialogButtonBox::ActionRole);
    QPushButton* add = buttons->addButton(localized(QStringLiteral("media_browser_add")), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Close);
    connect(up, &QPushButton::clicked, this, [this] {
        const QModelIndex current = m_view->rootIndex();
        // At the root nothing happens. In a first-level folder, current.parent() is the invalid
        // index, which stands for the root.
        if (m_model->filePath(m_thumbnails->mapToSource(current)) != m_model->rootPath())
            showFolder(current.parent());
    });
    connect(add, &QPushButton::clicked, this, [this] { addSelection(); });
    // Close only hides the dialog, so the tree and the thumbnails read so far stay for the next
    // showing, and showEvent refreshes them.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    layout->addWidget(buttons);
    showLocation();
    resize(560, 420);
}

void VOMediaBrowser::showFolder(const QModelIndex& folder) {
    // The folder is read again before it becomes the root, so the view shows its present contents;
    // a folder not yet read is read here.
    m_model->refresh(m_thumbnails->mapToSource(folder));
    m_view->setRootIndex(folder);
    showLocation();
}

QString VOMediaBrowser::shownFolderPath() const {
    const QString shown = m_model->filePath(m_thumbnails->mapToSource(m_view->rootIndex()));
    // The invalid root index already maps to the root path; the empty-path test covers any other
    // empty result.
    return QDir::cleanPath(shown.isEmpty() ? m_model->rootPath() : shown);
}

QString VOMediaBrowser::locationText() const {
    const QString root = QDir::cleanPath(m_model->rootPath());
    const QString shown = shownFolderPath();
    // Example: root "/home/u/Pictures" and shown "/home/u/Pictures/Trips/Spain" give "Pictures ›
    // Trips › Spain". A root of "/" has an empty file name, so "/" itself is shown.
    QStringList parts{QFileInfo(root).fileName().isEmpty() ? root : QFileInfo(root).fileName()};
    if (shown.startsWith(root + QLatin1Char('/')))
        parts << shown.mid(root.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.join(QStringLiteral(" \u203A "));
}

void VOMediaBrowser::showLocation() {
    m_location->setText(locationText());
    // The tooltip gives the full path with the platform's separators.
    m_location->setToolTip(QDir::toNativeSeparators(shownFolderPath()));
}

void VOMediaBrowser::showEvent(QShowEvent* event) {
    // What changed in the folder while the browser was hidden shows when it opens again.
    m_model->refresh(m_thumbnails->mapToSource(m_view->rootIndex()));
    QDialog::showEvent(event);
}

QString VOMediaBrowser::rootPath() const {
    return m_model->rootPath();
}

QStringList VOMediaBrowser::selectedImagePaths() const {
    // Only existing image files are kept, each once, in the order of the selection; folders are
    // dropped.
    QStringList paths;
    for (const QModelIndex& index : m_view->selectionModel()->selectedIndexes()) {
        const QString path = m_model->filePath(m_thumbnails->mapToSource(index));
        if (m_model->isImage(path) && !paths.contains(path)) paths << path;
    }
    return paths;
}

bool VOMediaBrowser::addSelection() {
    const QStringList paths = selectedImagePaths();
    // Returns false when nothing is selected or no handler is set; the browser stays open either
    // way.
    if (paths.isEmpty() || !m_add) return false;
    m_add(paths);
    return true;
}
