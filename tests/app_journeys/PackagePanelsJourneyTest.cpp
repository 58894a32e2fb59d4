// Document packages in the program's open and save panels, as a user meets them: a package is one
// file. A double click or Enter on it in File ▸ Open opens it; choosing an existing one in File ▸
// Save or Save As (a double click, or its name typed and Enter) asks before replacing it, Cancel
// keeps it as it was and Replace writes the document in its place. No panel (documents,
// photographs, exports, the batch's) shows what a package holds, chooses or writes a path inside
// one, or starts in or remembers a folder inside one.
#include "tests/app_journeys/AppJourney.h"

#include "VOBatchManager.h"
#include "VOBatchWindowController.h"
#include "VODefaultsKeys.h"
#include "VODocumentWindow.h"

#include "platform/core/DocumentController.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSet>
#include <QTest>

namespace vo_journey {
namespace {

// Every file and folder under root by its path inside it: a file with its bytes, a folder as
// "<folder>".
QMap<QString, QByteArray> packageTree(const QString& root) {
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(root).relativeFilePath(path);
        if (QFileInfo(path).isDir()) {
            tree.insert(name, QByteArray("<folder>"));
            continue;
        }
        QFile file(path);
        tree.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return tree;
}

// The paths of a tree that are a document package themselves (a document written inside another).
QStringList nestedPackages(const QMap<QString, QByteArray>& tree) {
    QStringList nested;
    for (const QString& name : tree.keys())
        if (name.endsWith(QLatin1String(".vorladoc"), Qt::CaseInsensitive) ||
            name.contains(QLatin1String(".vorladoc/"), Qt::CaseInsensitive))
            nested << name;
    return nested;
}

bool copyTree(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) return false;
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir() ? !copyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target)) return false;
    }
    return true;
}

QString replaceQuestion(const QString& name) {
    return QString::fromUtf8("\u201c%1\u201d already exists. Do you want to replace it?").arg(name);
}

QString rememberedFolder(const QString& key) {
    return QDir::cleanPath(vorla::UserDefaults::standard().objectForKey(key).toString());
}

// A package of another document, made by hand: known bytes, a file only it holds (notes.txt).
void writePackage(const QString& package) {
    for (const auto& [name, bytes] : {std::pair{"data", "an older document"}, {"version", "1"},
                                      {"Contents/PkgInfo", "????????"}, {"Contents/notes.txt", "not mine"}}) {
        const QString path = package + QLatin1Char('/') + QString::fromLatin1(name);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) > 0);
    }
}

class PackagePanels : public AppJourney {
protected:
    // The panel that came up, open or save.
    static QFileDialog* panel(QFileDialog::AcceptMode mode) {
        auto* dialog = vorla::test::activeModalDialog<QFileDialog>(QString(), 20000);
        return dialog && dialog->acceptMode() == mode && dialog->isVisible() ? dialog : nullptr;
    }
    // The folder the panel shows; "<gone>" once it has closed and gone.
    static QString shownFolder(const QFileDialog* dialog) {
        return dialog ? QDir::cleanPath(dialog->directory().absolutePath()) : QStringLiteral("<gone>");
    }
    static QAbstractItemView* fileList(QFileDialog* dialog) {
        return dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    }
    // The entry named name in the panel's list of its folder, once the folder has been read.
    static QModelIndex entry(QFileDialog* dialog, const QString& name) {
        QAbstractItemView* view = fileList(dialog);
        QModelIndex found;
        waitFor([&] {
            if (!view || !view->model()) return false;
            const QModelIndex root = view->rootIndex();
            for (int row = 0; row < view->model()->rowCount(root); ++row)
                if (const QModelIndex index = view->model()->index(row, 0, root); index.data().toString() == name)
                    found = index;
            return found.isValid();
        });
        return found;
    }
    // Where the entry shows in the list, scrolled into view; a null point when it is not listed.
    static QPoint entryPoint(QFileDialog* dialog, const QString& name) {
        const QModelIndex index = entry(dialog, name);
        if (!index.isValid()) return {};
        fileList(dialog)->scrollTo(index);
        return fileList(dialog)->visualRect(index).center();
    }
    static void doubleClick(QFileDialog* dialog, const QString& name) {
        const QPoint at = entryPoint(dialog, name);
        ASSERT_FALSE(at.isNull()) << name.toStdString() << " is listed";
        QWidget* viewport = fileList(dialog)->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    }
    // A click on the entry, then Enter in the list.
    static void clickThenEnter(QFileDialog* dialog, const QString& name) {
        const QPoint at = entryPoint(dialog, name);
        ASSERT_FALSE(at.isNull()) << name.toStdString() << " is listed";
        QAbstractItemView* view = fileList(dialog);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Return);
    }
    // The name typed into the panel's name field (what was there selected and replaced), then Enter.
    static void typeName(QFileDialog* dialog, const QString& name) {
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        // The keys go where the user's go: the panel is the active window, its name field the focus.
        dialog->activateWindow();
        QApplication::setActiveWindow(dialog);
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == dialog; }))
            << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
        field->setFocus();
        ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, name);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Records the folders the panel enters.
    static void recordEntered(QFileDialog* dialog, QStringList* entered) {
        QObject::connect(dialog, &QFileDialog::directoryEntered, dialog,
                         [entered](const QString& folder) { entered->append(folder); });
    }
    // The recent documents hold each document once, none inside a package.
    void expectRecentDocumentsWhole() {
        QStringList paths;
        for (const QUrl& url : documents().recentDocumentURLs()) paths << QDir::cleanPath(url.toLocalFile());
        EXPECT_EQ(paths.size(), QSet<QString>(paths.begin(), paths.end()).size()) << paths.join(' ').toStdString();
        for (const QString& path : paths)
            EXPECT_FALSE(QFileInfo(path).absolutePath().contains(QLatin1String(".vorladoc"))) << path.toStdString();
    }

    QString folder() const { return QDir::cleanPath(scratch.path()); }
};

TEST_F(PackagePanels, SaveAndSaveAsAskBeforeReplacingAPackageAndNeverWriteInsideOne) {
    // A package of another document beside where documents are kept.
    const QString old = folder() + QStringLiteral("/old.vorladoc");
    writePackage(old);
    const QMap<QString, QByteArray> before = packageTree(old);
    vorla::UserDefaults::standard().setObject(folder(), VODefaultsKeys::LastDocumentFolder);

    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    importBracket(document);
    ASSERT_FALSE(HasFatalFailure());
    VODocumentWindow* window = windowOf(document);

    // File ▸ Save of the untitled document. Choosing the package asks; Cancel keeps it and the panel.
    chooseMenuItem(window, QStringLiteral("saveDocument:"));
    const QPointer<QFileDialog> save = panel(QFileDialog::AcceptSave);
    ASSERT_TRUE(save);
    ASSERT_EQ(shownFolder(save), folder());
    QStringList entered;
    recordEntered(save, &entered);
    struct Gesture {
        const char* what;
        std::function<void(QFileDialog*)> choose;
    };
    const Gesture gestures[] = {
        {"double click", [](QFileDialog* d) { doubleClick(d, QStringLiteral("old.vorladoc")); }},
        {"name typed and Enter", [](QFileDialog* d) { typeName(d, QStringLiteral("old")); }},
    };
    for (const Gesture& gesture : gestures) {
        SCOPED_TRACE(gesture.what);
        ASSERT_TRUE(save) << "the panel answered";
        if (shownFolder(save) != folder()) save->setDirectory(folder()); // back beside the package
        gesture.choose(save);
        ASSERT_FALSE(HasFatalFailure());
        QString message;
        const bool asked = answerAlert(QStringLiteral("Cancel"), &message);
        EXPECT_TRUE(asked) << "choosing an existing package asks; the panel shows " << shownFolder(save).toStdString();
        if (asked) {
            EXPECT_EQ(message, replaceQuestion(QStringLiteral("old.vorladoc")));
        }
        vorla::test::spinFor(100);
        EXPECT_TRUE(save && save->isVisible()) << "Cancel keeps the panel for another name";
        EXPECT_EQ(shownFolder(save), folder()) << "the package is not entered";
        EXPECT_EQ(packageTree(old), before) << "Cancel keeps the package, byte for byte";
        ASSERT_TRUE(document->fileURL().isEmpty()) << "saved to " << document->fileURL().toLocalFile().toStdString();
    }
    EXPECT_TRUE(entered.isEmpty()) << entered.join(' ').toStdString();

    // Replace: the document in the package's place, written whole; nothing of the old one is left.
    typeName(save, QStringLiteral("old"));
    QString message;
    ASSERT_TRUE(answerAlert(QStringLiteral("Replace"), &message)) << "the panel shows " << shownFolder(save).toStdString();
    EXPECT_EQ(message, replaceQuestion(QStringLiteral("old.vorladoc")));
    ASSERT_TRUE(waitFor([&] { return !document->isDocumentEdited() && !document->fileURL().isEmpty(); }));
    EXPECT_EQ(QDir::cleanPath(document->fileURL().toLocalFile()), old);
    const QMap<QString, QByteArray> replaced = packageTree(old);
    EXPECT_FALSE(replaced.contains(QStringLiteral("Contents/notes.txt")));
    EXPECT_NE(replaced.value(QStringLiteral("data")), before.value(QStringLiteral("data")));
    EXPECT_EQ(nestedPackages(replaced), QStringList());
    for (const QString& path : bracket.paths()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(replaced.values().contains(file.readAll())) << "each photograph copied whole";
    }
    EXPECT_EQ(rememberedFolder(VODefaultsKeys::LastDocumentFolder), folder());

    // File ▸ Save As to a new name: no question. Then back over the package by a double click:
    // Replace writes exactly what the new name holds.
    chooseMenuItem(window, QStringLiteral("saveDocumentAs:"));
    QPointer<QFileDialog> saveAs = panel(QFileDialog::AcceptSave);
    ASSERT_TRUE(saveAs);
    typeName(saveAs, QStringLiteral("copy"));
    const QString copy = folder() + QStringLiteral("/copy.vorladoc");
    ASSERT_TRUE(waitFor([&] { return QDir::cleanPath(document->fileURL().toLocalFile()) == copy; }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a new name asks nothing";
    const QMap<QString, QByteArray> copied = packageTree(copy);

    chooseMenuItem(window, QStringLiteral("saveDocumentAs:"));
    saveAs = panel(QFileDialog::AcceptSave);
    ASSERT_TRUE(saveAs);
    entered.clear();
    recordEntered(saveAs, &entered);
    doubleClick(saveAs, QStringLiteral("old.vorladoc"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(answerAlert(QStringLiteral("Replace"), &message));
    EXPECT_EQ(message, replaceQuestion(QStringLiteral("old.vorladoc")));
    ASSERT_TRUE(waitFor([&] { return QDir::cleanPath(document->fileURL().toLocalFile()) == old; }));
    EXPECT_EQ(packageTree(old), copied) << "the package replaced, byte for byte";
    EXPECT_EQ(packageTree(copy), copied) << "the other package untouched";
    EXPECT_TRUE(entered.isEmpty()) << entered.join(' ').toStdString();
    EXPECT_EQ(rememberedFolder(VODefaultsKeys::LastDocumentFolder), folder());
    expectRecentDocumentsWhole();
}

TEST_F(PackagePanels, OpenOpensAPackageByDoubleClickOrEnterAndNeverEntersIt) {
    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    importBracket(document);
    ASSERT_FALSE(HasFatalFailure());
    const QString saved = folder() + QStringLiteral("/garden.vorladoc");
    chooseMenuItem(windowOf(document), QStringLiteral("saveDocument:"));
    ASSERT_TRUE(answerSaveDialog(saved));
    ASSERT_TRUE(waitFor([&] { return !document->isDocumentEdited() && !document->fileURL().isEmpty(); }));
    // Two more packages to open.
    for (const char* name : {"hill.vorladoc", "lake.vorladoc"})
        ASSERT_TRUE(copyTree(saved, folder() + '/' + QString::fromLatin1(name)));

    struct Gesture {
        const char* package;
        const char* what;
        std::function<void(QFileDialog*, const QString&)> choose;
    };
    const Gesture gestures[] = {
        {"hill.vorladoc", "double click", [](QFileDialog* d, const QString& n) { doubleClick(d, n); }},
        {"lake.vorladoc", "click and Enter", [](QFileDialog* d, const QString& n) { clickThenEnter(d, n); }},
    };
    for (const Gesture& gesture : gestures) {
        SCOPED_TRACE(gesture.what);
        const QString package = folder() + '/' + QString::fromLatin1(gesture.package);
        const QMap<QString, QByteArray> before = packageTree(package);
        chooseMenuItem(windowOf(document), QStringLiteral("openDocument:"));
        const QPointer<QFileDialog> open = panel(QFileDialog::AcceptOpen);
        ASSERT_TRUE(open);
        ASSERT_EQ(shownFolder(open), folder());
        QStringList entered;
        recordEntered(open, &entered);
        gesture.choose(open, QString::fromLatin1(gesture.package));
        ASSERT_FALSE(HasFatalFailure());
        const bool opened = waitFor([&] {
            for (VODocument* d : openDocuments())
                if (QDir::cleanPath(d->fileURL().toLocalFile()) == package) return true;
            return false;
        });
        EXPECT_TRUE(opened) << "the package opens as a document; the panel shows "
                            << (open ? shownFolder(open).toStdString() : std::string("<gone>"));
        EXPECT_TRUE(!open || !open->isVisible());
        EXPECT_TRUE(entered.isEmpty()) << entered.join(' ').toStdString();
        EXPECT_EQ(rememberedFolder(VODefaultsKeys::LastDocumentFolder), folder());
        EXPECT_EQ(packageTree(package), before);
        if (open && open->isVisible()) open->reject();
    }
    EXPECT_EQ(openDocuments().size(), 3);
    expectRecentDocumentsWhole();
}

TEST_F(PackagePanels, NoPanelStartsInsideAPackageOrChoosesAPathInOne) {
    // Folders remembered inside a package, as a save inside one left them: photographs, documents
    // and exports.
    const QString package = folder() + QStringLiteral("/old.vorladoc");
    writePackage(package);
    const QMap<QString, QByteArray> before = packageTree(package);
    const QString inside = package + QStringLiteral("/Contents");
    for (const QString& key : {VODefaultsKeys::LastImportFolder, VODefaultsKeys::LastDocumentFolder,
                               VODefaultsKeys::OutputFolder})
        vorla::UserDefaults::standard().setObject(inside, key);

    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    VODocumentWindow* window = windowOf(document);
    struct Panel {
        const char* action;
        QFileDialog::AcceptMode mode;
        QString key; // the folder it remembers; empty: none read back here
        bool writes; // a save panel: a path typed inside the package is tried
    };
    const Panel panels[] = {
        {"importPhotos:", QFileDialog::AcceptOpen, VODefaultsKeys::LastImportFolder, false},
        {"openDocument:", QFileDialog::AcceptOpen, VODefaultsKeys::LastDocumentFolder, false},
        {"saveDocument:", QFileDialog::AcceptSave, VODefaultsKeys::LastDocumentFolder, true},
        {"exportToFile:", QFileDialog::AcceptSave, QString(), true},
    };
    for (const Panel& p : panels) {
        SCOPED_TRACE(p.action);
        // The panels of the document's photographs once it has them.
        if (QLatin1String(p.action) == QLatin1String("saveDocument:")) {
            importBracket(document);
            ASSERT_FALSE(HasFatalFailure());
        }
        chooseMenuItem(window, QString::fromLatin1(p.action));
        const QPointer<QFileDialog> shown = panel(p.mode);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shownFolder(shown), folder()) << "a folder remembered inside a package is the package's folder";
        if (!p.key.isEmpty()) {
            EXPECT_EQ(rememberedFolder(p.key), folder());
        }
        if (!p.writes) {
            shown->reject();
            ASSERT_TRUE(waitFor([&] { return !QApplication::activeModalWidget(); }));
            continue;
        }
        // A path typed inside the package: nothing is chosen there; the panel shows the package.
        typeName(shown, inside + QStringLiteral("/inside"));
        ASSERT_FALSE(HasFatalFailure());
        vorla::test::spinFor(200);
        const bool stayed = shown && shown->isVisible();
        EXPECT_TRUE(stayed) << "nothing is chosen inside a package";
        if (!stayed) continue;
        EXPECT_TRUE(waitFor([&] { return shownFolder(shown) == folder(); })) << shownFolder(shown).toStdString();
        EXPECT_EQ(shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), QStringLiteral("old.vorladoc"));
        shown->reject();
        ASSERT_TRUE(waitFor([&] { return !QApplication::activeModalWidget() && !document->processing(); }));
    }
    waitFor([&] { return !document->processing(); });
    EXPECT_EQ(packageTree(package), before) << "nothing written inside the package";
    EXPECT_TRUE(document->fileURL().isEmpty());
}

TEST_F(PackagePanels, TheBatchPanelsNeitherChooseNorEnterAPackage) {
    const QString package = folder() + QStringLiteral("/old.vorladoc");
    writePackage(package);
    const QMap<QString, QByteArray> before = packageTree(package);
    vorla::UserDefaults::standard().setObject(package + QStringLiteral("/Contents"), VODefaultsKeys::LastImportFolder);
    const QString shots = folder() + QStringLiteral("/shots");
    ASSERT_EQ(writeBatchPhotographs(shots, 1, 2).size(), 2);

    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    chooseMenuItem(windowOf(document), QStringLiteral("showBatchWindow:"));
    VOBatchWindowController* batch = app().batchWindowController();
    ASSERT_TRUE(waitFor([&] { return batch->window()->isVisible(); }));
    VOBatchManager* manager = app().batchManager();
    manager->setOutputFolderURL(QUrl::fromLocalFile(package + QStringLiteral("/Contents")));

    // Add: the package is no photograph nor folder of photographs.
    QTest::mouseClick(batch->addButton(), Qt::LeftButton);
    const QPointer<QFileDialog> add = panel(QFileDialog::AcceptOpen);
    ASSERT_TRUE(add);
    EXPECT_EQ(shownFolder(add), folder()) << "a folder remembered inside a package is the package's folder";
    add->setDirectory(folder());
    QStringList entered;
    recordEntered(add, &entered);
    doubleClick(add, QStringLiteral("old.vorladoc"));
    ASSERT_FALSE(HasFatalFailure());
    vorla::test::spinFor(200);
    ASSERT_TRUE(add && add->isVisible()) << "the package is not chosen";
    EXPECT_EQ(shownFolder(add), folder()) << "the package is not entered";
    EXPECT_TRUE(entered.isEmpty()) << entered.join(' ').toStdString();
    if (shownFolder(add) != folder()) add->setDirectory(folder()); // back beside the package
    typeName(add, QStringLiteral("shots"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor([&] { return manager->jobs().size() == 1 && !manager->importing(); }));
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !batch->openDialog();
    }));

    // Start: the output folder is never the package nor inside it.
    ASSERT_TRUE(waitFor([&] { return batch->goButtonEnabled(); }));
    QTest::mouseClick(batch->actionButton(), Qt::LeftButton);
    const QPointer<QFileDialog> output = panel(QFileDialog::AcceptOpen);
    ASSERT_TRUE(output);
    EXPECT_EQ(shownFolder(output), folder()) << "an output folder inside a package is the package's folder";
    output->setDirectory(folder());
    entered.clear();
    recordEntered(output, &entered);
    doubleClick(output, QStringLiteral("old.vorladoc"));
    ASSERT_FALSE(HasFatalFailure());
    vorla::test::spinFor(200);
    EXPECT_TRUE(entered.isEmpty()) << entered.join(' ').toStdString();
    ASSERT_TRUE(output) << "the package is not chosen";
    if (shownFolder(output) != folder()) output->setDirectory(folder());
    // Chosen with the panel's button: refused.
    const QPoint at = entryPoint(output, QStringLiteral("old.vorladoc"));
    ASSERT_FALSE(at.isNull());
    QTest::mouseClick(fileList(output)->viewport(), Qt::LeftButton, {}, at);
    auto* buttons = output->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QAbstractButton* choose = nullptr;
    for (QAbstractButton* button : buttons->buttons())
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) choose = button;
    ASSERT_NE(choose, nullptr);
    QTest::mouseClick(choose, Qt::LeftButton);
    vorla::test::spinFor(300);
    EXPECT_TRUE(output && output->isVisible()) << "a package is no output folder";
    EXPECT_FALSE(manager->processing());
    if (output && output->isVisible()) output->reject();
    waitFor([&] { return !manager->processing(); });
    EXPECT_EQ(packageTree(package), before) << "nothing written inside the package";
}

} // namespace
} // namespace vo_journey
