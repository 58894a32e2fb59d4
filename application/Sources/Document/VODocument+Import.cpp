// Image import: loading a step's files in parallel on the document's image-loading queue, keeping
// those that fit the bracket, handing them to the matcher and aligning them; the alignment and
// crop actions built on it; the aligned-image export's entry point.
//
// Threads: loading operations run on the loading queue's workers; their images are handed to the
// main thread in the order the paths were given (a step's later file waits for the earlier ones),
// so the images kept, and the first image that the others must match, do not depend on which
// decode finished first. The end of a step runs on the main thread; the ready list and the matcher's
// image list change there under the document lock.

#include "VODocument.h"

#include "VODefaultsKeys.h"
#include "VODocumentBase.h"
#include "VODocumentStrings.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VORenderer.h"

#include "JXDebug.h"
#include "platform/core/Bundle.h"
#include "platform/core/Exception.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoopThread.h"
#include "platform/core/SystemLog.h"
#include "platform/core/UserDefaults.h"
#include "platform/imageio/ImportableTypes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>

#include <deque>
#include <optional>
#include <utility>

namespace {

using VODocumentStrings::localized;

constexpr int kMaximumImageCount = 7;

QString bundleName() {
    const QString name =
        vorla::Bundle::mainBundle()->infoDictionary().value(QStringLiteral("CFBundleName")).toString();
    return name.isEmpty() ? QStringLiteral("Vorla") : name;
}

// The result of one path of a step: its image, or the line that says why it was left out (empty
// when the step was cancelled before the file was read).
struct Loaded {
    std::shared_ptr<VOImage> image;
    QString path;
    QString message;
};

// One step's loaded images, released to the main thread in the order of the step's paths: an
// image (or the line of a file that failed) is handed over once every earlier path has finished
// loading (or failed).
struct LoadSequence {
    std::mutex mutex;
    std::vector<std::optional<Loaded>> results;
    size_t next = 0;

    // Records the result of path k; answers the results now released, in order.
    std::vector<Loaded> finish(size_t k, Loaded loaded) {
        std::vector<Loaded> released;
        results[k] = std::move(loaded);
        while (next < results.size() && results[next].has_value()) {
            if (results[next]->image || !results[next]->message.isEmpty())
                released.push_back(std::move(*results[next]));
            results[next] = Loaded(); // done, without holding the image
            ++next;
        }
        return released;
    }
};

QString unreadableMessage(const QString& path, const QString& reason) {
    return QStringLiteral("%1: cannot be read (%2)")
        .arg(path, reason.isEmpty() ? QStringLiteral("unknown reason") : reason);
}

// One alert of a step's end and what its answer does.
struct ImportAlert {
    VOAlert alert;
    std::function<void(int button)> completion;
};

// Shows the alerts one after another: the next once the previous one has been answered, so that
// two window-modal boxes never stand over each other.
void showImportAlerts(const QPointer<VODocument>& document, std::shared_ptr<std::deque<ImportAlert>> queue) {
    if (!document || document->isTornDown() || queue->empty()) return;
    VOAlertServices* alerts = document->alerts();
    if (!alerts) return;
    ImportAlert next = std::move(queue->front());
    queue->pop_front();
    alerts->showAlert(next.alert, [document, queue, completion = std::move(next.completion)](int button) {
        if (completion) completion(button);
        showImportAlerts(document, queue);
    });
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

void VODocument::addImagesWithPaths(const QStringList& paths, bool waitTillReady) {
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

    // The renderer's thread starts now and its context while the files are read: an image asks
    // for the context only when it first needs it.
    QThread* loadingThread = m_renderer ? m_renderer->softwareContextThread() : nullptr;
    const std::weak_ptr<VORenderer> weakRenderer = m_renderer;
    const VOImage::ContextProvider context = [weakRenderer]() -> std::shared_ptr<vorla::CIContext> {
        const std::shared_ptr<VORenderer> renderer = weakRenderer.lock();
        return renderer ? renderer->softwareContext() : nullptr;
    };
    auto sequence = std::make_shared<LoadSequence>();
    sequence->results.resize(size_t(paths.size()));

    for (qsizetype k = 0; k < paths.size(); ++k) {
        const QString path = paths[k];
        // The queue belongs to the document and waits for its running operations when it goes, so
        // `this` outlives every loading operation; the hand-over checks the document again.
        auto load = vorla::BlockOperation::create([this, self, sequence, k, path, loadingThread, context] {
            Loaded loaded;
            if (!shouldCancelImageImport()) {
                QString error;
                try {
                    loaded.image = loadImportedImage(path, loadingThread, context, &error);
                    // The histograms that sorting and the exposure estimate read are made here, so
                    // that the step's end on the main thread finds them ready.
                    if (loaded.image && !shouldCancelImageImport()) loaded.image->prepareExposureEstimate();
                } catch (const std::exception& e) {
                    // A decoder that refuses the file (a damaged RAW file) costs that file only.
                    loaded.image = nullptr;
                    error = QString::fromUtf8(e.what());
                }
                if (!loaded.image) {
                    // Every skipped file is logged, whether its decoder raised or answered nothing.
                    JXLogWarning("{}: skipped, the file could not be loaded: {}", path, error);
                    loaded.path = path;
                    loaded.message = unreadableMessage(path, error);
                }
            }
            std::lock_guard lock(sequence->mutex);
            std::vector<Loaded> released = sequence->finish(size_t(k), std::move(loaded));
            if (released.empty()) return;
            // Posted under the sequence's lock, so the hand-overs reach the main thread in order.
            vorla::performOnMainThread(
                [self, released] {
                    if (!self || self->isTornDown() || self->shouldCancelImageImport()) return;
                    for (const Loaded& ready : released) {
                        if (ready.image)
                            self->addReadyImage(ready.image);
                        else
                            self->addUnreadableImportFile(ready.path, ready.message);
                    }
                },
                false);
        });
        load->setName(QStringLiteral("load %1").arg(path));
        final->addDependency(load);
        m_imageLoadingQueue->addOperation(load);
    }

    if (!waitTillReady) {
        m_imageLoadingQueue->addOperation(final);
        return;
    }
    // A worker's caller: the hand-overs queued on the main thread run before this step's end.
    m_imageLoadingQueue->waitUntilAllOperationsAreFinished();
    vorla::performOnMainThread(
        [self] {
            if (self && !self->isTornDown()) self->processReadyImages(self.data());
        },
        true);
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

void VODocument::addUnreadableImportFile(const QString& path, const QString& message) {
    addImportMessage(message);
    // A window names the file in the step's alert; a headless document has its line.
    if (m_headless) return;
    std::lock_guard lock(m_lock);
    m_unreadableImportPaths << path;
}

void VODocument::addReadyImage(std::shared_ptr<VOImage> image) {
    if (!image) return;
    std::lock_guard lock(m_lock);
    m_readyImages.push_back(std::move(image));
}

void VODocument::processReadyImages(const void*) {
    // The files of the step that could not be read have an alert of their own, shown before the
    // size or count alert (first what became of the files given, then what the bracket kept).
    enum class Status { Fine, BadSize, TooMany };
    Status status = Status::Fine;
    QStringList unreadable;
    try {
        qint64 countBefore = 0;
        bool adding = false;
        {
            // The ready list and the matcher's image list change under the document lock. The lock is
            // let go before the exposure estimate and the alignment: those render previews on the
            // renderer's thread, which takes the document lock itself (holding it here would wait
            // for that thread forever).
            std::unique_lock lock(m_lock);
            unreadable = std::exchange(m_unreadableImportPaths, {});
            if (shouldCancelImageImport()) {
                m_readyImages.clear();
                setIsImporting(false);
                lock.unlock();
                if (!m_headless) closeImageImportSheet(this);
                return;
            }
            countBefore = m_matcher->imageCount();
            VOMatcher::ImageList toAdd;
            for (size_t i = 0; i < m_readyImages.size(); ++i) {
                const std::shared_ptr<VOImage>& image = m_readyImages[i];
                const std::shared_ptr<VOImage> reference = m_matcher->hasImages()
                                                               ? m_matcher->imageAt(0)
                                                               : (toAdd.empty() ? nullptr : toAdd.front());
                if (reference && (reference->nativeSize() != image->nativeSize() ||
                                  reference->hiresOrientation() != image->hiresOrientation())) {
                    status = Status::BadSize;
                    JXLogVerbose("Skipping not equal size for: {}", image->sourcePath());
                    addImportMessage(QStringLiteral("%1: size or orientation differs from the first image")
                                         .arg(image->sourcePath()));
                    continue;
                }
                if (qint64(toAdd.size()) + countBefore > kMaximumImageCount - 1) {
                    status = Status::TooMany;
                    for (size_t j = i; j < m_readyImages.size(); ++j)
                        addImportMessage(QStringLiteral("%1: more than seven images, left out")
                                             .arg(m_readyImages[j]->sourcePath()));
                    break;
                }
                toAdd.push_back(image);
            }
            QStringList names;
            for (const auto& image : toAdd)
                names << image->sourcePath();
            JXLogVerbose("images to add: {}", names.join(QStringLiteral(", ")));
            // Nothing to add (every file failed or was refused): the matcher is left alone, so its
            // reference points and the undo history stay.
            adding = !toAdd.empty();
            if (adding) m_matcher->addImages(toAdd);

            if (m_matcher->hasImages()) {
                setSelectedImageIndexes({0});
                if (!m_headless) setDisplayedView(m_matcher->imageCount());
            }
            m_readyImages.clear();
            setIsImporting(false);
        }

        if (alerts()) {
            const QPointer<VODocument> self(this);
            auto queue = std::make_shared<std::deque<ImportAlert>>();
            if (!unreadable.isEmpty()) {
                QStringList names;
                for (const QString& path : unreadable)
                    names << QFileInfo(path).fileName();
                ImportAlert shown;
                shown.alert.messageText = localized(QStringLiteral("unreadable_images_title"));
                // One pass over both arguments, so a "%1" in a file name stays as it is.
                shown.alert.informativeText = localized(QStringLiteral("unreadable_images_msg"))
                                                  .arg(bundleName(), names.join(QStringLiteral(", ")));
                shown.alert.buttons = {localized(QStringLiteral("OK"))};
                queue->push_back(std::move(shown));
            }
            if (status == Status::BadSize) {
                ImportAlert shown;
                shown.alert.messageText = localized(QStringLiteral("bad_size_title"));
                shown.alert.informativeText = localized(QStringLiteral("bad_size_msg"));
                shown.alert.buttons = {localized(QStringLiteral("OK"))};
                queue->push_back(std::move(shown));
            } else if (status == Status::TooMany) {
                ImportAlert shown;
                shown.alert.messageText = localized(QStringLiteral("max_images_title"));
                shown.alert.informativeText =
                    localized(QStringLiteral("max_images_msg")).arg(bundleName()).arg(kMaximumImageCount);
                shown.alert.buttons = {localized(QStringLiteral("OK")), localized(QStringLiteral("Cancel"))};
                shown.completion = [self](int button) {
                    // "Cancel" empties the document, not only this step's images.
                    if (button == 1 && self && !self->isTornDown() && self->matcher())
                        self->matcher()->removeAllImages(self.data());
                };
                queue->push_back(std::move(shown));
            }
            showImportAlerts(self, queue);
        }

        // The exposure estimates of all images (estimateAndSetExposuresIfNeeded, which this runs
        // first); exposures missing from the files, or contradicting the brightness of the images,
        // are then replaced by the estimates (the matcher logs which). The histograms they compare
        // were made by the loading operations, so only arithmetic is left for the main thread.
        if (adding) {
            QString exposureMessage;
            m_matcher->estimateExposuresIfUnreliable(&exposureMessage);
            if (!exposureMessage.isEmpty()) addImportMessage(exposureMessage);
        }

        if (adding && !m_loadedFromFile) {
            const bool autoAlign =
                vorla::UserDefaults::standard().boolForKey(VODefaultsKeys::AutomaticallyAlignImages);
            if (!m_headless && autoAlign && m_matcher->imageCount() >= 2)
                tryToMatchImages(this);
            else
                m_renderer->setHasImageAlignment(false);
        }

        m_renderer->updateOutputName();
        m_center.post(VODocumentDidImportImages, this);
        synchronizeWindowTitleWithDocumentName();

        if (!m_headless && countBefore == 0 && m_matcher->hasImages()) {
            if (VOImageViewServices* view = imageView())
                view->setDisplayMode(VOImageViewServices::DisplayNothing);
            scheduleDefaultFrame();
            m_renderer->resetToneMappingParams(this);
        }
    } catch (const std::exception& e) {
        vorla::systemLog(QStringLiteral("exception when importing: %1").arg(QString::fromUtf8(e.what())));
        std::lock_guard lock(m_lock);
        m_readyImages.clear();
        setIsImporting(false);
    }
    if (!m_headless) closeImageImportSheet(this);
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

void VODocument::match(const void*) {
    tryToMatchImages(this);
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
    m_renderer->setCropped(true);
    m_renderer->setCropFrame(crop);
    setEditingCropFrame(true);
}

void VODocument::exportWarpedImages(const void* sender) {
    if (m_documentBase) m_documentBase->exportWarpedImages(sender);
}
