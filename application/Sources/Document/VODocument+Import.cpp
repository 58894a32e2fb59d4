// Image import: loading a step's files in parallel on the document's image-loading queue, keeping
// those that fit the bracket, handing them to the matcher and aligning them; the alignment and
// crop actions built on it; the aligned-image export's entry point.
//
// A step reads the files' headers first and decodes only the files chosen from them, so that its
// memory is bounded by the images kept, not by the files given. The files refused by their headers
// (another size, too many) are decoded at a reduced size before the step ends, only to tell an
// unreadable file from a refused one: each file is named with the true reason.
//
// The step ends with one alert at most, naming every file left out with its reason.
//
// Threads: header reads and decodes run on the loading queue's workers. The headers are handed to
// the main thread in the order the paths were given (a step's later file waits for the earlier
// ones), so the images kept, and the first image that the others must match, do not depend on
// which read finished first. The end of a step runs on the main thread: the ready list changes
// there under the document lock; the matcher, the selection and the import flag change after the
// lock is let go, so that their observers never run under it.

#include "VODocument.h"

#include "VODefaultsKeys.h"
#include "VODocumentBase.h"
#include "VODocumentStrings.h"
#include "VOImage.h"
#include "VOImportChoice.h"
#include "VOMatcher.h"
#include "VORenderer.h"

#include "JXDebug.h"
#include "platform/core/Bundle.h"
#include "platform/core/Exception.h"
#include "platform/core/FileUtilities.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoopThread.h"
#include "platform/core/SystemLog.h"
#include "platform/core/UndoManager.h"
#include "platform/core/UserDefaults.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImportableTypes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <optional>
#include <set>
#include <utility>

namespace {

using VODocumentStrings::localized;

constexpr int kMaximumImageCount = 7;

QString bundleName() {
    const QString name =
        vorla::Bundle::mainBundle()->infoDictionary().value(QStringLiteral("CFBundleName")).toString();
    return name.isEmpty() ? QStringLiteral("Vorla") : name;
}

QString unreadableReason(const QString& reason) {
    return reason.isEmpty() ? QStringLiteral("unknown reason") : reason;
}

QString unreadableMessage(const QString& path, const QString& reason) {
    return QStringLiteral("%1: cannot be read (%2)").arg(path, unreadableReason(reason));
}

// The long side of the pictures that check a refused file: small, so that the check decodes a JPEG
// at an eighth of its size and a camera file at half its size.
constexpr int kCheckSize = 256;

// Whether the file's pixels decode (what a header cannot tell: a camera file whose picture data is
// zeros, a JPEG cut short); false with *error set to the reason when they do not.
bool pixelsDecode(const QString& path, QString* error) {
    QString why;
    const auto source = vorla::imageio::ImageSource::createWithPath(path, {}, &why);
    if (source && !source->thumbnail(kCheckSize, 0, &why).isNull()) return true;
    if (error) *error = why;
    return false;
}

} // namespace

// One file of the ready list: what its header said, then its decoded image or why it has none.
// Changed on the main thread under the document lock.
struct VODocument::ImportCandidate {
    QString path;
    VOImportCandidate::State state = VOImportCandidate::State::Pending;
    VOImportGeometry geometry;
    QString message; // an unreadable file's line
    QString reason;  // why an unreadable file could not be read
    std::shared_ptr<VOImage> image;
    bool decoding = false; // a decode has been started and has not handed its result over yet
    bool checked = false;  // refused by its header, its pixels were found to decode

    // The file cannot be read: why is the decoder's or the header's word for it.
    void markUnreadable(const QString& why) {
        state = VOImportCandidate::State::Unreadable;
        message = unreadableMessage(path, why);
        reason = why;
    }
};

namespace {

using Candidate = VODocument::ImportCandidate;

// One step's header reads, released to the main thread in the order of the step's paths: a file's
// candidate is handed over once every earlier path has been read (or has failed).
struct HeaderSequence {
    std::mutex mutex;
    std::vector<std::optional<std::shared_ptr<Candidate>>> results;
    size_t next = 0;

    // Records the result of path k (null: the step was cancelled first); answers the candidates now
    // released, in order.
    std::vector<std::shared_ptr<Candidate>> finish(size_t k, std::shared_ptr<Candidate> candidate) {
        std::vector<std::shared_ptr<Candidate>> released;
        results[k] = std::move(candidate);
        while (next < results.size() && results[next].has_value()) {
            if (*results[next]) released.push_back(std::move(*results[next]));
            ++next;
        }
        return released;
    }
};

// Undo registration held off for the life of the scope (nothing with a null manager). The
// recordings queued meanwhile are dropped too (registerCoalescedUndoOperation), so that nothing
// done in the scope becomes an undo step later.
class UndoRegistrationOff {
public:
    explicit UndoRegistrationOff(vorla::UndoManager* undo) : m_undo(undo) {
        if (m_undo) m_undo->disableUndoRegistration();
    }
    ~UndoRegistrationOff() {
        if (m_undo) m_undo->enableUndoRegistration();
    }
    UndoRegistrationOff(const UndoRegistrationOff&) = delete;
    UndoRegistrationOff& operator=(const UndoRegistrationOff&) = delete;

private:
    QPointer<vorla::UndoManager> m_undo;
};

// The operation that runs the import's next pass on the main thread once the work it is made to
// depend on is done.
std::shared_ptr<vorla::BlockOperation> nextImportPass(std::function<void()> pass) {
    auto again = vorla::BlockOperation::create([pass = std::move(pass)] { vorla::performOnMainThread(pass, false); });
    again->setName(QStringLiteral("processReadyImages"));
    return again;
}

} // namespace

// What the end of a step does, taken from the ready list under the document lock.
struct VODocument::ImportOutcome {
    VOMatcher::ImageList toAdd;
    QStringList unreadablePaths;
    QStringList unreadableMessages;
    QStringList unreadableReasons;
    QStringList badSizePaths;
    QStringList tooManyPaths;
    VOImportChoice::Status status = VOImportChoice::Status::Fine;
};

namespace {

using ImportOutcome = VODocument::ImportOutcome;

ImportOutcome outcomeOf(const std::vector<std::shared_ptr<Candidate>>& candidates,
                        const VOImportChoice& choice) {
    ImportOutcome outcome;
    outcome.status = choice.status;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& candidate = *candidates[i];
        switch (choice.verdicts[i]) {
        case VOImportVerdict::Add:
            outcome.toAdd.push_back(candidate.image);
            break;
        case VOImportVerdict::Unreadable:
            outcome.unreadablePaths << candidate.path;
            outcome.unreadableMessages << candidate.message;
            outcome.unreadableReasons << unreadableReason(candidate.reason);
            break;
        case VOImportVerdict::BadSize:
            outcome.badSizePaths << candidate.path;
            break;
        case VOImportVerdict::TooMany:
            outcome.tooManyPaths << candidate.path;
            break;
        case VOImportVerdict::Decode:
            break; // not reached: the choice is final
        }
    }
    return outcome;
}

QStringList fileNames(const QStringList& paths) {
    QStringList names;
    for (const QString& path : paths)
        names << QFileInfo(path).fileName();
    return names;
}

// The one alert of a step's end: every file left out, with its reason. The unreadable files come
// first, each on its line with why it could not be read; then the photographs of another size;
// then those beyond the most a bracket takes, whose "Cancel" empties the document.
bool showImportAlert(const QPointer<VODocument>& self, const ImportOutcome& outcome) {
    VOAlertServices* alerts = self ? self->alerts() : nullptr;
    if (!alerts) return false;
    const bool unreadable = !outcome.unreadablePaths.isEmpty();
    const bool badSize = !outcome.badSizePaths.isEmpty();
    const bool tooMany = !outcome.tooManyPaths.isEmpty();
    if (!unreadable && !badSize && !tooMany) return false;
    VOAlert alert;
    QStringList paragraphs;
    if (unreadable) {
        QStringList lines;
        for (qsizetype i = 0; i < outcome.unreadablePaths.size(); ++i)
            lines << QStringLiteral("%1: %2").arg(QFileInfo(outcome.unreadablePaths[i]).fileName(),
                                                   outcome.unreadableReasons.value(i));
        // One pass over both arguments, so a "%1" in a file name or a reason stays as it is.
        paragraphs << localized(QStringLiteral("unreadable_images_msg"))
                          .arg(bundleName(), lines.join(QLatin1Char('\n')));
    }
    if (badSize)
        // The message, then the names of the photographs refused.
        paragraphs << localized(QStringLiteral("bad_size_msg")) + QStringLiteral("\n\n") +
                          fileNames(outcome.badSizePaths).join(QStringLiteral(", "));
    if (tooMany)
        // The message, then the names of the photographs left out.
        paragraphs << localized(QStringLiteral("max_images_msg")).arg(bundleName()).arg(kMaximumImageCount) +
                          QStringLiteral("\n\n") + fileNames(outcome.tooManyPaths).join(QStringLiteral(", "));
    const int kinds = int(unreadable) + int(badSize) + int(tooMany);
    alert.messageText = localized(kinds > 1    ? QStringLiteral("import_refused_title")
                                  : unreadable ? QStringLiteral("unreadable_images_title")
                                  : badSize    ? QStringLiteral("bad_size_title")
                                               : QStringLiteral("max_images_title"));
    alert.informativeText = paragraphs.join(QStringLiteral("\n\n"));
    alert.buttons = {localized(QStringLiteral("OK"))};
    if (tooMany) alert.buttons << localized(QStringLiteral("Cancel"));
    alerts->showAlert(alert, [self, tooMany](int button) {
        // "Cancel" empties the document, not only this step's images.
        if (tooMany && button == 1 && self && !self->isTornDown() && self->matcher())
            self->matcher()->removeAllImages(self.data());
    });
    return true;
}

} // namespace

QStringList VODocument::importableImageExtensions() {
    QStringList extensions = vorla::imageio::readableExtensions();
    for (const QString& extra : VODocumentBase::additionalImageTypes()) {
        const QString lower = extra.toLower();
        if (!extensions.contains(lower)) extensions << lower;
    }
    return extensions;
}

void VODocument::importPhotos(const void*) {
    VOPanelServices* panel = panels();
    if (!panel) return;
    VOOpenPanelRequest request;
    request.allowedExtensions = importableImageExtensions();
    request.allowsMultipleSelection = true;
    request.folderKey = VODefaultsKeys::LastImportFolder;
    const QPointer<VODocument> self(this);
    panel->runOpenPanel(request, [self](const QStringList& paths) {
        if (paths.isEmpty()) return;
        vorla::performOnMainThread(
            [self, paths] {
                if (self && !self->isTornDown()) self->addImagesWithPaths(paths);
            },
            false);
    });
}

void VODocument::addImagesWithPaths(const QStringList& paths) {
    addImagesWithPaths(paths, false);
}

void VODocument::addImagesWithPaths(const QStringList& given, bool waitTillReady) {
    // The files of one step in natural order (IMG_9 before IMG_10), whoever handed them over and
    // in whatever order: which of them join the bracket when there are too many follows from it.
    const QStringList paths = vorla::naturallySorted(given);
    // Waiting on the main thread would wait for hand-overs that need the main thread.
    const bool callerIsMainThread = vorla::isMainThread();
    VORLA_REQUIRE_ARGUMENT(!(waitTillReady && callerIsMainThread));
    if (m_tornDown) return;

    if (VOEditorServices* editor = previewEditor()) {
        editor->removeWelcomeLayer();
        editor->stopAnimation();
    }
    if (!m_headless) showImageImportSheet(this);
    setShouldCancelImageImport(false);
    setIsImporting(true);

    const QPointer<VODocument> self(this);
    auto final = vorla::BlockOperation::create([self] {
        vorla::performOnMainThread(
            [self] {
                if (self && !self->isTornDown()) self->processReadyImages(self.data());
            },
            false);
    });
    final->setName(QStringLiteral("processReadyImages"));

    // Only the headers are read here: which files join is decided from them, and only those are
    // decoded (processReadyImages), so the memory of a step does not grow with the files left out.
    auto sequence = std::make_shared<HeaderSequence>();
    sequence->results.resize(size_t(paths.size()));
    for (qsizetype k = 0; k < paths.size(); ++k) {
        const QString path = paths[k];
        // The queue belongs to the document and waits for its running operations when it goes, so
        // `this` outlives every loading operation; the hand-over checks the document again.
        auto read = vorla::BlockOperation::create([this, self, sequence, k, path] {
            std::shared_ptr<Candidate> candidate;
            if (!shouldCancelImageImport()) candidate = readImportCandidate(path);
            std::lock_guard lock(sequence->mutex);
            std::vector<std::shared_ptr<Candidate>> released =
                sequence->finish(size_t(k), std::move(candidate));
            if (released.empty()) return;
            // Posted under the sequence's lock, so the hand-overs reach the main thread in order.
            vorla::performOnMainThread(
                [self, released] {
                    if (!self || self->isTornDown() || self->shouldCancelImageImport()) return;
                    std::lock_guard lock(self->m_lock);
                    self->m_importCandidates.insert(self->m_importCandidates.end(), released.begin(),
                                                    released.end());
                },
                false);
        });
        read->setName(QStringLiteral("read %1").arg(path));
        final->addDependency(read);
        m_imageLoadingQueue->addOperation(read);
    }

    if (!waitTillReady) {
        m_imageLoadingQueue->addOperation(final);
        return;
    }
    // A worker's caller: the hand-overs queued on the main thread run before each pass of the step's
    // end; a pass that starts decodes is followed by another once they have finished.
    for (bool ended = false; !ended;) {
        m_imageLoadingQueue->waitUntilAllOperationsAreFinished();
        vorla::performOnMainThread(
            [self, &ended] { ended = !self || self->isTornDown() || self->processImportStep(true); }, true);
    }
}

std::shared_ptr<VODocument::ImportCandidate> VODocument::readImportCandidate(const QString& path) {
    auto candidate = std::make_shared<Candidate>();
    candidate->path = path;
    QString error;
    try {
        if (const std::optional<VOImage::Header> header = VOImage::readHeader(path, &error))
            candidate->geometry = VOImportGeometry{header->nativeSize, header->orientation};
        else
            candidate->state = VOImportCandidate::State::Unreadable;
    } catch (const std::exception& e) {
        candidate->state = VOImportCandidate::State::Unreadable;
        error = QString::fromUtf8(e.what());
    }
    if (candidate->state == VOImportCandidate::State::Unreadable) {
        JXLogWarning("{}: skipped, the file could not be read: {}", path, error);
        candidate->markUnreadable(error);
    }
    return candidate;
}

void VODocument::startImportDecodes(const std::vector<std::shared_ptr<ImportCandidate>>& chosen,
                                    bool callerWaits) {
    // The renderer's thread starts now and its context while the files are decoded: an image asks
    // for the context only when it first needs it.
    QThread* loadingThread = m_renderer ? m_renderer->softwareContextThread() : nullptr;
    const std::weak_ptr<VORenderer> weakRenderer = m_renderer;
    const VOImage::ContextProvider context = [weakRenderer]() -> std::shared_ptr<vorla::CIContext> {
        const std::shared_ptr<VORenderer> renderer = weakRenderer.lock();
        return renderer ? renderer->softwareContext() : nullptr;
    };
    const QPointer<VODocument> self(this);
    auto again = nextImportPass([self] {
        if (self && !self->isTornDown()) self->processReadyImages(self.data());
    });
    for (const std::shared_ptr<Candidate>& candidate : chosen) {
        auto decode = vorla::BlockOperation::create([this, self, candidate, loadingThread, context] {
            std::shared_ptr<VOImage> image;
            QString error;
            if (!shouldCancelImageImport()) {
                try {
                    image = loadImportedImage(candidate->path, loadingThread, context, &error);
                    // The histograms that sorting and the exposure estimate read are made here, so
                    // that the step's end on the main thread finds them ready.
                    if (image && !shouldCancelImageImport()) image->prepareExposureEstimate();
                } catch (const std::exception& e) {
                    // A decoder that refuses the file (a damaged RAW file) costs that file only.
                    image = nullptr;
                    error = QString::fromUtf8(e.what());
                }
                if (!image)
                    JXLogWarning("{}: skipped, the file could not be loaded: {}", candidate->path, error);
            }
            vorla::performOnMainThread(
                [self, candidate, image, error] {
                    if (self && !self->isTornDown()) self->takeDecodedImage(*candidate, image, error);
                },
                false);
        });
        decode->setName(QStringLiteral("load %1").arg(candidate->path));
        again->addDependency(decode);
        m_imageLoadingQueue->addOperation(decode);
    }
    // A caller that waits runs the next pass itself.
    if (!callerWaits) m_imageLoadingQueue->addOperation(again);
}

void VODocument::takeDecodedImage(ImportCandidate& candidate, std::shared_ptr<VOImage> image,
                                  const QString& error) {
    std::lock_guard lock(m_lock);
    candidate.decoding = false;
    if (image) {
        candidate.state = VOImportCandidate::State::Decoded;
        // What the decoder found decides, should it differ from the header.
        candidate.geometry = VOImportGeometry{image->nativeSize(), image->hiresOrientation()};
        candidate.image = std::move(image);
    } else {
        // The file takes no place: the next pass chooses the next one in its stead.
        candidate.markUnreadable(error);
    }
}

void VODocument::startImportChecks(const std::vector<std::shared_ptr<ImportCandidate>>& refused,
                                   bool callerWaits) {
    const QPointer<VODocument> self(this);
    auto again = nextImportPass([self] {
        if (self && !self->isTornDown()) self->processReadyImages(self.data());
    });
    for (const std::shared_ptr<Candidate>& candidate : refused) {
        auto check = vorla::BlockOperation::create([this, self, candidate] {
            QString error;
            bool readable = true;
            if (!shouldCancelImageImport()) {
                try {
                    readable = pixelsDecode(candidate->path, &error);
                } catch (const std::exception& e) {
                    readable = false;
                    error = QString::fromUtf8(e.what());
                }
            }
            if (!readable) JXLogWarning("{}: skipped, the file could not be loaded: {}", candidate->path, error);
            vorla::performOnMainThread(
                [self, candidate, readable, error] {
                    if (!self || self->isTornDown()) return;
                    std::lock_guard lock(self->m_lock);
                    candidate->decoding = false;
                    candidate->checked = true;
                    if (!readable) candidate->markUnreadable(error);
                },
                false);
        });
        check->setName(QStringLiteral("check %1").arg(candidate->path));
        again->addDependency(check);
        m_imageLoadingQueue->addOperation(check);
    }
    // A caller that waits runs the next pass itself.
    if (!callerWaits) m_imageLoadingQueue->addOperation(again);
}

std::shared_ptr<VOImage>
VODocument::loadImportedImage(const QString& path, QThread* loadingThread,
                              std::function<std::shared_ptr<vorla::CIContext>()> context, QString* error) {
    return VOImage::imageWithChannelName(QStringLiteral("temp"), path, {}, loadingThread, std::move(context),
                                         error);
}

void VODocument::addImagesWithPathsRunningEventLoop(const QStringList& paths) {
    QEventLoop loop;
    // The step's end clears isImporting and finishes before the loop gets control back.
    connect(this, &VODocument::isImportingChanged, &loop, [this, &loop] {
        if (!isImporting()) loop.quit();
    });
    addImagesWithPaths(paths);
    if (isImporting()) loop.exec();
}

QStringList VODocument::takeImportMessages() {
    std::lock_guard lock(m_lock);
    return std::exchange(m_importMessages, {});
}

void VODocument::addImportMessage(const QString& message) {
    // A window shows alerts instead, and nobody would take the lines.
    if (!m_headless) return;
    std::lock_guard lock(m_lock);
    m_importMessages << message;
}

void VODocument::addReadyImage(std::shared_ptr<VOImage> image) {
    if (!image) return;
    auto candidate = std::make_shared<Candidate>();
    candidate->path = image->sourcePath();
    candidate->state = VOImportCandidate::State::Decoded;
    candidate->geometry = VOImportGeometry{image->nativeSize(), image->hiresOrientation()};
    candidate->image = std::move(image);
    std::lock_guard lock(m_lock);
    m_importCandidates.push_back(std::move(candidate));
}

void VODocument::processReadyImages(const void*) {
    processImportStep(false);
}

bool VODocument::processImportStep(bool callerWaits) {
    ImportOutcome outcome;
    try {
        // The ready list is read and emptied under the document lock; what the step changes is
        // recorded there and applied, with its signals, once the lock is let go, so that no
        // observer runs while the lock is held (the exposure estimate and the alignment render
        // previews on the renderer's thread, which takes the document lock itself).
        std::unique_lock lock(m_lock);
        if (shouldCancelImageImport()) {
            m_importCandidates.clear();
            lock.unlock();
            setIsImporting(false);
            if (!m_headless) closeImageImportSheet(this);
            return true;
        }
        std::vector<VOImportCandidate> candidates;
        for (const auto& candidate : m_importCandidates)
            candidates.push_back({candidate->state, candidate->geometry});
        std::optional<VOImportGeometry> reference;
        if (m_matcher->hasImages())
            reference = VOImportGeometry{m_matcher->imageAt(0)->nativeSize(),
                                         m_matcher->imageAt(0)->hiresOrientation()};
        const VOImportChoice choice =
            VOChooseImportedImages(candidates, reference, m_matcher->imageCount(), kMaximumImageCount);
        if (!choice.isFinal()) {
            // Only the files chosen by their headers are decoded; the step ends once they are.
            std::vector<std::shared_ptr<Candidate>> toDecode;
            for (size_t i = 0; i < m_importCandidates.size(); ++i) {
                if (choice.verdicts[i] != VOImportVerdict::Decode || m_importCandidates[i]->decoding)
                    continue;
                m_importCandidates[i]->decoding = true;
                toDecode.push_back(m_importCandidates[i]);
            }
            lock.unlock();
            if (!toDecode.empty()) startImportDecodes(toDecode, callerWaits);
            return false;
        }
        // The files refused by their headers are checked before they are named: one whose pixels
        // do not decode is named unreadable, not refused. (Taking them out changes no other file's
        // verdict: a refused file holds no place.)
        std::vector<std::shared_ptr<Candidate>> toCheck;
        bool checking = false;
        for (size_t i = 0; i < m_importCandidates.size(); ++i) {
            Candidate& candidate = *m_importCandidates[i];
            const VOImportVerdict verdict = choice.verdicts[i];
            if ((verdict != VOImportVerdict::BadSize && verdict != VOImportVerdict::TooMany) ||
                candidate.state != VOImportCandidate::State::Pending || candidate.checked)
                continue;
            checking = true;
            if (candidate.decoding) continue;
            candidate.decoding = true;
            toCheck.push_back(m_importCandidates[i]);
        }
        if (checking) {
            lock.unlock();
            if (!toCheck.empty()) startImportChecks(toCheck, callerWaits);
            return false;
        }
        outcome = outcomeOf(m_importCandidates, choice);
        m_importCandidates.clear();
    } catch (const std::exception& e) {
        vorla::systemLog(QStringLiteral("exception when importing: %1").arg(QString::fromUtf8(e.what())));
        {
            std::lock_guard lock(m_lock);
            m_importCandidates.clear();
        }
        setIsImporting(false);
        if (!m_headless) closeImageImportSheet(this);
        return true;
    }
    endImportStep(std::move(outcome));
    return true;
}

void VODocument::endImportStep(ImportOutcome outcome) {
    try {
        // A headless document's lines: first the files that could not be read, then those refused.
        for (const QString& message : outcome.unreadableMessages)
            addImportMessage(message);
        for (const QString& path : outcome.badSizePaths) {
            JXLogVerbose("Skipping not equal size for: {}", path);
            addImportMessage(
                QStringLiteral("%1: size or orientation differs from the first image").arg(path));
        }
        for (const QString& path : outcome.tooManyPaths)
            addImportMessage(QStringLiteral("%1: more than seven images, left out").arg(path));
        QStringList names;
        for (const auto& image : outcome.toAdd)
            names << image->sourcePath();
        JXLogVerbose("images to add: {}", names.join(QStringLiteral(", ")));

        const qint64 countBefore = m_matcher->imageCount();
        // Nothing to add (every file failed or was refused): the matcher is left alone, so its
        // reference points and the undo history stay, and the document is not edited.
        const bool adding = !outcome.toAdd.empty();
        // What the program does for the photographs it adds (the exposure estimates, the
        // alignment, the exposure and crop frame set for them, the default tone mapping) is part
        // of the import, which is no undo step: none of it is recorded, so that Undo right after
        // an import neither takes it apart nor clears the document's edited mark.
        const UndoRegistrationOff undoOff(adding ? undoManager() : nullptr);
        if (adding) {
            m_matcher->addImages(outcome.toAdd);
            // Photographs added are an edit, whatever document they come into: the title, the
            // close question and autosave follow it. As the import is no undo step, no Undo
            // takes the document back to unedited until it is saved (updateChangeCount).
            m_holdsUnsavedPhotographs = true;
            markAsChanged();
        }
        if (m_matcher->hasImages()) {
            setSelectedImageIndexes({0});
            if (!m_headless) setDisplayedView(m_matcher->imageCount());
        }
        setIsImporting(false);

        showImportAlert(QPointer<VODocument>(this), outcome);
        afterImportingImages(adding, countBefore);
    } catch (const std::exception& e) {
        vorla::systemLog(QStringLiteral("exception when importing: %1").arg(QString::fromUtf8(e.what())));
        setIsImporting(false);
    }
    if (!m_headless) closeImageImportSheet(this);
}

void VODocument::afterImportingImages(bool added, qint64 countBefore) {
    // The exposure estimates of all images (estimateAndSetExposuresIfNeeded, which this runs
    // first); exposures missing from the files, or contradicting the brightness of the images,
    // are then replaced by the estimates (the matcher logs which). The histograms they compare
    // were made by the loading operations, so only arithmetic is left for the main thread.
    if (added) {
        QString exposureMessage;
        m_matcher->estimateExposuresIfUnreliable(&exposureMessage);
        if (!exposureMessage.isEmpty()) addImportMessage(exposureMessage);
    }

    if (added && !m_loadedFromFile) {
        const bool autoAlign =
            vorla::UserDefaults::standard().boolForKey(VODefaultsKeys::AutomaticallyAlignImages);
        if (!m_headless && autoAlign && m_matcher->imageCount() >= 2)
            tryToMatchImages(this);
        else
            m_renderer->setHasImageAlignment(false);
    }

    m_renderer->updateOutputName();
    m_center.post(VODocumentDidImportImages, this,
                  {{VODocumentAddedImageCountKey, m_matcher->imageCount() - countBefore}});
    synchronizeWindowTitleWithDocumentName();

    if (!m_headless && countBefore == 0 && m_matcher->hasImages()) {
        if (VOImageViewServices* view = imageView())
            view->setDisplayMode(VOImageViewServices::DisplayNothing);
        scheduleDefaultFrame();
        m_renderer->resetToneMappingParams(this);
    }
}

void VODocument::showImageImportSheet(const void*) {
    const QPointer<VODocument> self(this);
    startGenericProgressWithTitle(localized(QStringLiteral("import_image_importing")), true, [self] {
        if (self) self->setShouldCancelImageImport(true);
    });
}

void VODocument::closeImageImportSheet(const void*) {
    stopGenericProgress(this);
}

bool VODocument::tryToMatchImages(const void*) {
    if (m_matcher->match()) {
        m_renderer->setHasImageAlignment(true);
        setEditingAlignment(true);
        return true;
    }
    m_renderer->setHasImageAlignment(false);
    if (VOAlertServices* alert = alerts()) {
        VOAlert failed;
        failed.messageText = localized(QStringLiteral("align_failed_title"));
        failed.informativeText = localized(QStringLiteral("align_failed_msg"));
        failed.buttons = {localized(QStringLiteral("OK"))};
        alert->showAlert(failed, {});
    }
    return false;
}

namespace {

// What an alignment replaces: the reference points (copies, so that later drags leave the record
// as it was), the point selection and the alignment switch.
struct AlignmentState {
    VOMatcher::PointList points;
    std::set<qint64> selection;
    bool hasImageAlignment = false;
};

AlignmentState currentAlignmentState(const VOMatcher& matcher, const VORenderer& renderer) {
    AlignmentState state;
    for (const auto& point : matcher.referencePoints())
        if (point) state.points.push_back(point->copy());
    state.selection = matcher.selectedPointIndexes();
    state.hasImageAlignment = renderer.hasImageAlignment();
    return state;
}

void applyAlignmentState(VODocument& document, const AlignmentState& state) {
    const std::shared_ptr<VOMatcher> matcher = document.matcher();
    VOMatcher::PointList points;
    for (const auto& point : state.points)
        points.push_back(point->copy());
    matcher->setReferencePoints(points);
    matcher->updateLandmarksForStack(-1);
    matcher->setSelectedPointIndexes(state.selection);
    document.renderer()->setHasImageAlignment(state.hasImageAlignment);
    // The undo manager counts the change (undone or redone) for the document.
    document.didChange();
}

// One undo step that puts back `undone`; undoing it records the step that puts back `redone`, so
// undo and redo alternate between the two states.
void registerAlignmentUndo(VODocument& document, AlignmentState undone, AlignmentState redone) {
    vorla::UndoManager* undo = document.undoManager();
    if (!undo) return;
    QPointer<VODocument> self(&document);
    const std::weak_ptr<VOMatcher> matcher = document.matcher();
    undo->registerUndo(document.matcher().get(), [self, matcher, undone, redone](vorla::UndoManager&) {
        // A document whose matcher was replaced (reverted, reopened) no longer has these points.
        if (!self || !self->matcher() || self->matcher() != matcher.lock()) return;
        applyAlignmentState(*self, undone);
        registerAlignmentUndo(*self, redone, undone);
    });
    undo->setActionName(QStringLiteral("Align Images"));
}

} // namespace

void VODocument::match(const void*) {
    // The automatic alignment replaces the points placed by hand: one undo step brings them back,
    // with their selection and the alignment switch.
    const bool recordable = m_matcher && m_renderer && undoManager();
    AlignmentState before;
    if (recordable) before = currentAlignmentState(*m_matcher, *m_renderer);
    const bool aligned = tryToMatchImages(this);
    if (recordable && (aligned || before.hasImageAlignment != m_renderer->hasImageAlignment()))
        registerAlignmentUndo(*this, std::move(before), currentAlignmentState(*m_matcher, *m_renderer));
    didChange();
    setCurrentTool(0);
}

void VODocument::findBestCropFrame(const void*) {
    const std::shared_ptr<VOImage> reference = m_matcher ? m_matcher->referenceImage() : nullptr;
    if (!m_renderer || !m_renderer->hasImageAlignment() || !reference) return;
    vorla::Rect crop = reference->hiresExtent();
    auto spanned = [](const vorla::Point& a, const vorla::Point& b) {
        const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
        return vorla::Rect(x0, y0, std::max(a.x, b.x) - x0, std::max(a.y, b.y) - y0);
    };
    for (const auto& image : m_matcher->images()) {
        const vorla::Rect e = image->hiresExtent();
        const double x = e.origin.x, y = e.origin.y, w = e.size.width, h = e.size.height;
        const vorla::Point p0 = image->alignedPointForImagePoint(vorla::Point(x, y));
        const vorla::Point p1 = image->alignedPointForImagePoint(vorla::Point(x + w, y));
        const vorla::Point p2 = image->alignedPointForImagePoint(vorla::Point(x + w, y + h));
        const vorla::Point p3 = image->alignedPointForImagePoint(vorla::Point(x, y + h));
        crop = crop.intersected(spanned(p0, p2).intersected(spanned(p1, p3)));
    }
    if (crop.isNull() || crop.isEmpty()) return;
    // The switch and the frame are one undo step.
    const VOContinuousEditScope edit(this);
    m_renderer->setCropped(true);
    m_renderer->setCropFrame(crop);
    setEditingCropFrame(true);
}

void VODocument::exportWarpedImages(const void* sender) {
    if (m_documentBase) m_documentBase->exportWarpedImages(sender);
}
