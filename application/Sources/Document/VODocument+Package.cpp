// VODocument: the document package, its writer and reader, the re-pointing of the images' source
// paths after a save and the background re-load of an opened package's photographs.
//
// A package comes from outside: every value of "data" and "version" is checked for its type and
// range, and every member name it lists must be one plain file of the package. Everything is
// checked before anything of the document changes, so a refused package leaves the document as it
// was (a revert that fails keeps the edited state).

#include "VODocument.h"

#include "VOAlertServices.h"
#include "VODocumentBase.h"
#include "VODocumentController.h"
#include "VODocumentStrings.h"
#include "VOEditorServices.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VORenderer.h"

#include "JXDebug.h"
#include "platform/core/Exception.h"
#include "platform/core/FileWrapper.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/PropertyList.h"
#include "platform/imageio/ImageSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <optional>

namespace {

const QString kImagePathsKey = QStringLiteral("imagePaths");
const QString kMatcherKey = QStringLiteral("matcher");
const QString kImagesKey = QStringLiteral("images");
const QString kRendererKey = QStringLiteral("renderer");
const QString kSnapshotsKey = QStringLiteral("snapshots");
const QString kInDevelopModeKey = QStringLiteral("inDevelopMode");
const QString kVersionMember = QStringLiteral("version");
const QString kDataMember = QStringLiteral("data");
const QString kContentsMember = QStringLiteral("Contents");
const QString kPkgInfoMember = QStringLiteral("PkgInfo");
const QByteArray kPkgInfo = QByteArrayLiteral("vodoVrla");
constexpr qint64 kCurrentVersion = 3;
constexpr int kSnapshotCount = 5;
// The "data" of a package of seven photographs is a few hundred kilobytes; more is not a package.
constexpr qint64 kMaximumDataSize = qint64(64) << 20;

const QString kMissingImageError = QStringLiteral("Can't find document image");

// The refusal of a package none of whose photographs can be read: each named with its reason
// ("<member>: <reason>" lines).
QString noneReadableError(const QStringList& unreadable) {
    return QStringLiteral("None of the document's photographs can be read:\n%1").arg(unreadable.join(QLatin1Char('\n')));
}

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

QString damaged(const QString& why) {
    return QStringLiteral("The document package is damaged: %1").arg(why);
}

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The contents of a regular member of at most maxSize bytes; nullopt when the member is missing, is
// not a regular file or is too large.
std::optional<QByteArray> memberContents(const vorla::FileWrapper& package, const QString& name, qint64 maxSize,
                                         QString* why) {
    const auto member = package.fileWrapper(name);
    if (!member) return std::nullopt;
    if (!member->isRegularFile()) {
        *why = QStringLiteral("\"%1\" is not a file").arg(name);
        return std::nullopt;
    }
    if (member->regularFileSize() > maxSize) {
        *why = QStringLiteral("\"%1\" is too large").arg(name);
        return std::nullopt;
    }
    QString readError;
    QByteArray bytes = member->regularFileContents(&readError);
    if (!readError.isEmpty()) {
        *why = readError;
        return std::nullopt;
    }
    return bytes;
}

// The version of the package: 1 without a "version" member; otherwise the integer the member holds.
// nullopt (with *why) when the member holds no integer.
std::optional<qint64> packageVersion(const vorla::FileWrapper& package, QString* why) {
    if (!package.fileWrapper(kVersionMember)) return 1;
    const auto bytes = memberContents(package, kVersionMember, 4096, why);
    if (!bytes) {
        if (why->isEmpty()) *why = QStringLiteral("\"version\" cannot be read");
        return std::nullopt;
    }
    QString plistError;
    const QVariant value = vorla::plist::read(*bytes, &plistError);
    const int type = value.typeId();
    if (type != QMetaType::LongLong && type != QMetaType::Int && type != QMetaType::ULongLong &&
        type != QMetaType::UInt) {
        *why = QStringLiteral("\"version\" holds no integer");
        return std::nullopt;
    }
    return value.toLongLong();
}

// What "data" holds, checked, before any of it reaches the document.
struct PackageContents {
    QStringList imagePaths;
    std::shared_ptr<VOMatcher> matcher;
    std::vector<std::shared_ptr<VOImage>> images;
    std::shared_ptr<VORenderer> renderer;
    QVariantList snapshots;
    bool hasSnapshots = false;
    bool inDevelopMode = false;
};

QStringList allowedDataClasses() {
    QStringList classes = VORenderer::archiveClassNames();
    classes << VOMatcher::className() << QStringLiteral("VOImage");
    classes.removeDuplicates();
    return classes;
}

// Unarchives and checks "data"; raises vorla::Exception (the unarchiver's or ours) on anything wrong.
PackageContents decodeData(const QByteArray& bytes, qint64 version) {
    VORenderer::registerArchiveClass();
    VOMatcher::registerArchiveClass();
    VOImage::registerArchiveClass();
    auto fail = [](const QString& why) { vorla::KeyedUnarchiver::fail(why); };

    vorla::KeyedUnarchiver unarchiver(bytes);
    const QVariant rootValue = unarchiver.decodeValue(QStringLiteral("root"), allowedDataClasses());
    if (rootValue.typeId() != QMetaType::QVariantMap) fail(QStringLiteral("the root is not a dictionary"));
    const QVariantMap root = rootValue.toMap();

    PackageContents contents;
    const QVariant paths = root.value(kImagePathsKey);
    if (paths.typeId() != QMetaType::QVariantList && paths.typeId() != QMetaType::QStringList)
        fail(QStringLiteral("\"imagePaths\" is not an array"));
    for (const QVariant& entry : paths.toList()) {
        if (entry.typeId() != QMetaType::QString) fail(QStringLiteral("an \"imagePaths\" entry is not a text"));
        const QString name = entry.toString();
        if (!vorla::FileWrapper::isValidChildName(name))
            fail(QStringLiteral("\"%1\" is not a file name inside the package").arg(name));
        contents.imagePaths << name;
    }

    contents.matcher = std::dynamic_pointer_cast<VOMatcher>(vorla::archivableFromValue(root.value(kMatcherKey)));
    if (!contents.matcher) fail(QStringLiteral("\"matcher\" is not a matcher"));
    contents.renderer = std::dynamic_pointer_cast<VORenderer>(vorla::archivableFromValue(root.value(kRendererKey)));
    if (!contents.renderer) fail(QStringLiteral("\"renderer\" is not a renderer"));

    if (version >= 2) {
        const QVariant images = root.value(kImagesKey);
        if (images.typeId() != QMetaType::QVariantList) fail(QStringLiteral("\"images\" is not an array"));
        for (const QVariant& entry : images.toList()) {
            auto image = std::dynamic_pointer_cast<VOImage>(vorla::archivableFromValue(entry));
            if (!image) fail(QStringLiteral("an \"images\" entry is not an image"));
            contents.images.push_back(std::move(image));
        }
        if (contents.images.size() != size_t(contents.imagePaths.size()))
            fail(QStringLiteral("%1 images but %2 image paths")
                     .arg(contents.images.size())
                     .arg(contents.imagePaths.size()));
    }
    if (version >= 3) {
        const QVariant snapshots = root.value(kSnapshotsKey);
        if (snapshots.typeId() != QMetaType::QVariantList) fail(QStringLiteral("\"snapshots\" is not an array"));
        contents.snapshots = snapshots.toList();
        if (contents.snapshots.size() != kSnapshotCount)
            fail(QStringLiteral("\"snapshots\" holds %1 entries, not %2")
                     .arg(contents.snapshots.size())
                     .arg(kSnapshotCount));
        contents.hasSnapshots = true;
        const QVariant develop = root.value(kInDevelopModeKey);
        if (develop.isValid() && develop.typeId() != QMetaType::Bool && develop.typeId() != QMetaType::LongLong &&
            develop.typeId() != QMetaType::Int)
            fail(QStringLiteral("\"inDevelopMode\" is not a boolean"));
        contents.inDevelopMode = develop.toBool();
    }
    return contents;
}

// The package's version when this program reads it (1 to the current one); nullopt with *error
// otherwise.
std::optional<qint64> readableVersion(const vorla::FileWrapper& wrapper, QString* error) {
    QString why;
    const std::optional<qint64> version = packageVersion(wrapper, &why);
    if (!version || *version < 1) {
        setError(error, damaged(why.isEmpty() ? QStringLiteral("unknown version %1").arg(*version) : why));
        return std::nullopt;
    }
    if (*version > kCurrentVersion) {
        setError(error, QStringLiteral("The document was saved by a newer version (format %1)").arg(*version));
        return std::nullopt;
    }
    return version;
}

// "data", read and checked (decodeData); nullopt with *error when it is missing, too large or damaged.
std::optional<PackageContents> readContents(const vorla::FileWrapper& wrapper, qint64 version, QString* error) {
    QString why;
    const auto dataBytes = memberContents(wrapper, kDataMember, kMaximumDataSize, &why);
    if (!dataBytes) {
        setError(error, damaged(why.isEmpty() ? QStringLiteral("\"data\" is missing") : why));
        return std::nullopt;
    }
    try {
        return decodeData(*dataBytes, version);
    } catch (const vorla::Exception& e) {
        setError(error, damaged(e.reason().isEmpty() ? e.name() : e.reason()));
    } catch (const std::exception& e) {
        setError(error, damaged(QString::fromUtf8(e.what())));
    }
    return std::nullopt;
}

// The paths of the listed photographs in the package. Every one must be a regular file of the
// package (links and folders were left out when the package was read) and, from version 2 on, at
// least one must be an image that opens; nullopt with *error otherwise. A photograph that does not
// open keeps its slot: the loading names it and leaves it out of the work.
std::optional<QStringList> photographPaths(const vorla::FileWrapper& wrapper, const QStringList& names,
                                           const QString& packagePath, qint64 version, QString* error) {
    QStringList memberPaths;
    for (const QString& name : names) {
        const auto member = wrapper.fileWrapper(name);
        if (!member || !member->isRegularFile() || packagePath.isEmpty()) {
            setError(error, kMissingImageError);
            return std::nullopt;
        }
        memberPaths << joined(packagePath, name);
    }
    if (version >= 2 && !memberPaths.isEmpty()) {
        QStringList unreadable;
        const bool anyOpens = std::any_of(memberPaths.begin(), memberPaths.end(), [&](const QString& path) {
            QString why;
            const auto source = vorla::imageio::ImageSource::createWithPath(path, {}, &why);
            if (source && source->count() >= 1) return true;
            unreadable << QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(),
                                                       why.isEmpty() ? QStringLiteral("not an image this program reads")
                                                                     : why);
            return false;
        });
        if (!anyOpens) {
            setError(error, noneReadableError(unreadable));
            return std::nullopt;
        }
    }
    return memberPaths;
}

// Reads each photograph of the package into its image, on the calling worker. Answers
// "<member>: <reason>" of each photograph that did not load, in the bracket's order.
QStringList loadPackageImages(const std::vector<std::shared_ptr<VOImage>>& images, const QStringList& memberPaths,
                              VORenderer& renderer) {
    QStringList unreadable;
    for (size_t i = 0; i < images.size(); ++i) {
        const QString& path = memberPaths[int(i)];
        QString reason;
        try {
            images[i]->setLoadingContext(renderer.softwareContext());
            images[i]->setLoadingThread(renderer.softwareContextThread());
            if (!images[i]->loadImageFromFile(path)) reason = images[i]->loadError();
        } catch (const std::exception& e) {
            reason = QString::fromUtf8(e.what());
        }
        if (reason.isNull()) continue;
        JXLogWarning("package image {} did not load ({}); it keeps its settings without pixels", path, reason);
        // It stays the package's member: a save copies it as it is, under its own name.
        images[i]->setSourcePath(path);
        unreadable << QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(),
                                                   reason.isEmpty() ? QStringLiteral("unreadable") : reason);
    }
    return unreadable;
}

} // namespace

QString VODocument::packageMemberName(const VOImage& image) {
    QString letter = image.channelName();
    letter.remove(QChar(0x2022)); // the reference image's mark
    letter = letter.trimmed();
    return QStringLiteral("%1.%2").arg(letter, QFileInfo(image.sourcePath()).suffix());
}

std::shared_ptr<vorla::FileWrapper> VODocument::fileWrapperOfType(const QString&, QString* error) {
    auto package = vorla::FileWrapper::directory();
    QStringList imagePaths;
    QVariantList images;
    const VOMatcher::ImageList sources = m_matcher ? m_matcher->images() : VOMatcher::ImageList{};
    for (size_t i = 0; i < sources.size(); ++i) {
        const VOImage& image = *sources[i];
        const QString source = image.sourcePath();
        if (source.isEmpty()) {
            JXLogError("********** Missing source image ({}), cannot save document", qint64(i));
            setError(error, QStringLiteral("Missing source image: photograph %1 (%2) has no source file")
                                .arg(i + 1)
                                .arg(image.channelName()));
            return nullptr;
        }
        // The package must reopen: a photograph that cannot be read now would be missing from it.
        QFile file(source);
        if (!QFileInfo(source).isFile() || !file.open(QIODevice::ReadOnly)) {
            setError(error, QStringLiteral("Cannot save the document: the photograph %1 cannot be read").arg(source));
            return nullptr;
        }
        file.close();
        const QString name = packageMemberName(image);
        if (!vorla::FileWrapper::isValidChildName(name) || package->fileWrapper(name)) {
            setError(error, QStringLiteral("Cannot save the document: the photograph %1 would be stored as %2, "
                                           "a name already taken")
                                .arg(source, name));
            return nullptr;
        }
        package->addFileWrapper(name, vorla::FileWrapper::regularFileWithContentsOfPath(source, name));
        imagePaths << name;
        images << vorla::archivableValue(sources[i]);
    }

    QVariantMap data;
    data.insert(kImagePathsKey, imagePaths);
    data.insert(kMatcherKey, vorla::archivableValue(m_matcher));
    data.insert(kImagesKey, images);
    data.insert(kRendererKey, vorla::archivableValue(m_renderer));
    data.insert(kSnapshotsKey, m_documentBase->snapshots());
    data.insert(kInDevelopModeKey, m_editingMode == VOEditingModeDevelop);
    QByteArray archive;
    try {
        archive = vorla::KeyedArchiver::archivedData(QVariant(data));
    } catch (const std::exception& e) {
        setError(error, QStringLiteral("Cannot save the document: %1").arg(QString::fromUtf8(e.what())));
        return nullptr;
    }
    QString plistError;
    const QByteArray version =
        vorla::plist::write(QVariant(kCurrentVersion), vorla::plist::Format::Binary, &plistError);
    package->addRegularFile(kVersionMember, version);
    package->addRegularFile(kDataMember, archive);
    auto contents = vorla::FileWrapper::directory();
    contents->addRegularFile(kPkgInfoMember, kPkgInfo);
    package->addFileWrapper(kContentsMember, contents);
    return package;
}

bool VODocument::writeSafelyToURL(const QUrl& url, const QString& type, SaveOperation operation, QString* error) {
    if (!vorla::Document::writeSafelyToURL(url, type, operation, error)) return false;
    // Only a package that becomes the document's file takes over the photographs: a copy (save to,
    // an untitled document's autosave) may be deleted without orphaning the document.
    if (operation != SaveOperation::Save && operation != SaveOperation::SaveAs &&
        operation != SaveOperation::AutosaveInPlace)
        return true;
    const QString packagePath = url.isLocalFile() ? url.toLocalFile() : QString();
    if (packagePath.isEmpty()) {
        JXLogVerbose("Cannot provide a new path for images, document URL is nil (autosaving of Untitled doc?)");
        return true;
    }
    if (m_matcher)
        for (const auto& image : m_matcher->images()) {
            const QString path = joined(QDir::cleanPath(packagePath), packageMemberName(*image));
            image->setSourcePath(path);
            JXLogVerbose("image path was changed to {}", path);
        }
    return true;
}

bool VODocument::readFromURL(const QUrl& url, const QString& type, QString* error) {
    m_temporaryLoadURL = url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : QString();
    const bool ok = vorla::Document::readFromURL(url, type, error);
    m_temporaryLoadURL.clear();
    return ok;
}

void VODocument::reportUnreadableDocumentImages(const QStringList& unreadable) {
    VOAlertServices* sheet = alerts();
    if (!sheet || m_tornDown) return;
    VOAlert alert;
    alert.style = VOAlert::Warning;
    alert.messageText = VODocumentStrings::localized(QStringLiteral("document_images_unreadable_title"));
    alert.informativeText = VODocumentStrings::localized(QStringLiteral("document_images_unreadable_msg"))
                                .arg(unreadable.join(QLatin1Char('\n')));
    sheet->showAlert(alert, nullptr);
}

bool VODocument::readFromFileWrapper(const vorla::FileWrapper& wrapper, const QString&, QString* error) {
    if (!wrapper.isDirectory()) {
        setError(error, damaged(QStringLiteral("it is not a folder")));
        return false;
    }
    setLoadedFromFile(true);
    const std::optional<qint64> version = readableVersion(wrapper, error);
    if (!version) return false;
    const std::optional<PackageContents> contents = readContents(wrapper, *version, error);
    if (!contents) return false;
    const QString packagePath = !m_temporaryLoadURL.isEmpty() ? m_temporaryLoadURL : wrapper.sourcePath();
    const std::optional<QStringList> memberPaths =
        photographPaths(wrapper, contents->imagePaths, packagePath, *version, error);
    if (!memberPaths) return false;

    // The package is sound: it replaces the document's state, from the mode a newly opened
    // document starts in. A document read again (Revert to Saved) then enters the package's mode
    // as opening it does: the picture of that mode is made for the package's renderer, and a
    // package saved in prepare is shown in prepare.
    leaveModeForPackage();
    if (contents->hasSnapshots) m_documentBase->setSnapshots(contents->snapshots);
    adoptPackageModel(contents->matcher, contents->renderer);
    if (*version == 1) {
        for (const QString& path : *memberPaths)
            if (!m_matcher->addImageWithPath(path)) JXLogWarning("package image {} did not load", path);
        updateThumbs();
        return true;
    }
    if (contents->images.empty()) return true;
    loadPackageImagesInBackground(contents->images, *memberPaths, contents->inDevelopMode);
    updateThumbs();
    return true;
}

void VODocument::leaveModeForPackage() {
    if (m_editingMode != VOEditingModeImage) setEditingMode(VOEditingModeImage);
}

void VODocument::adoptPackageModel(std::shared_ptr<VOMatcher> matcher, std::shared_ptr<VORenderer> renderer) {
    ++m_loadGeneration;
    if (m_isLoadingDocumentImages) m_isLoadingDocumentImages = false;
    const std::shared_ptr<VORenderer> replaced = m_renderer;
    setMatcher(std::move(matcher));
    if (replaced) replaced->prepareForDeallocation();
    setRenderer(std::move(renderer));
    m_renderer->setMatcher(m_matcher);
    m_matcher->setDocument(this);
    m_renderer->setDocument(this);
}

void VODocument::loadPackageImagesInBackground(std::vector<std::shared_ptr<VOImage>> images, QStringList memberPaths,
                                               bool inDevelopMode) {
    m_isLoadingDocumentImages = true;
    const quint64 generation = m_loadGeneration;
    const std::shared_ptr<VORenderer> renderer = m_renderer;
    QPointer<VODocument> self(this);
    vorla::OperationQueue::globalQueue()->addOperation([self, generation, inDevelopMode, images, renderer,
                                                        memberPaths] {
        const QStringList unreadable = loadPackageImages(images, memberPaths, *renderer);
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, inDevelopMode, images, unreadable] {
                VODocument* document = self.data();
                if (!document || document->m_tornDown || generation != document->m_loadGeneration) return;
                document->finishLoadingPackageImages(images, unreadable, inDevelopMode);
            },
            Qt::QueuedConnection);
    });
}

void VODocument::finishLoadingPackageImages(const std::vector<std::shared_ptr<VOImage>>& images,
                                            const QStringList& unreadable, bool inDevelopMode) {
    m_isLoadingDocumentImages = false;
    // A photograph that did not load has the sizes of the bracket all the same, so that what is
    // measured on its slot (the reference image's extent) stays right.
    const auto readable = std::find_if(images.begin(), images.end(),
                                       [](const std::shared_ptr<VOImage>& image) { return !image->isUnreadable(); });
    if (readable == images.end() && !images.empty()) {
        // Headers that opened, pixels that did not decode: nothing to work on. The package is
        // refused as one whose files do not open is, each photograph named with its reason, and
        // the document goes (its package stays as it is on disk).
        // The document goes before the refusal shows: its window may be on the screen already
        // (the decoding can end after it shows), and a refusal shown over it would go with it.
        stopGenericProgress();
        const QString package = QFileInfo(images.front()->sourcePath()).absolutePath();
        const QString why = noneReadableError(unreadable);
        JXLogError("no photograph of the package {} could be read", package);
        close();
        VODocumentController::reportOpenFailure(QUrl::fromLocalFile(package), why);
        return;
    }
    if (readable != images.end())
        for (const auto& image : images)
            if (image->isUnreadable()) image->takeGeometryFrom(**readable);
    // In the saved order: a photograph that did not load keeps its slot and its letter.
    m_matcher->restoreImages(VOMatcher::ImageList(images.begin(), images.end()));
    if (m_matcher->hasImages()) m_matcher->updateLandmarksForStack(-1);
    // The inspector toggles: a revert or reload with it open must not close it.
    if (!isInspectorVisible()) showInspector();
    if (VOEditorServices* editor = previewEditor()) editor->zoomToFit();
    if (inDevelopMode)
        setEditingMode(VOEditingModeDevelop);
    else
        stopGenericProgress();
    m_unreadableDocumentImages = unreadable;
    // The title names the mode once there are photographs, whichever mode the package opens in.
    synchronizeWindowTitleWithDocumentName();
    if (!unreadable.isEmpty()) reportUnreadableDocumentImages(unreadable);
    emit documentImagesDidLoad();
}
