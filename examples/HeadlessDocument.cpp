/*
 * Reads exposures and serves them to the matcher and renderer without any window. The constructor
 * links the matcher and renderer to this document, and the destructor undoes those links in
 * reverse order. importImages decodes files in parallel batches. It keeps only images that match
 * the first accepted one, gives them to the matcher in one call, and then posts the import
 * notification and refreshes the renderer's output name. Editing-mode changes are made under the
 * document lock.
 */
#include "HeadlessDocument.h"

#include <future>
#include <vector>

#include "VOImage.h"
#include "VOMatcher.h"
#include "VORenderer.h"

#include <QFileInfo>

namespace {
// The cap bounds the size of each loading batch and triggers the "more than seven" messages for
// any paths left over.
constexpr int kMaximumImageCount = 7;

int orientationOf(const VOImage& image) {
    // A missing Orientation property counts as 1. Orientation is compared as well as size, so a
    // rotated exposure with the same pixel size is still refused.
    return image.properties().value(QStringLiteral("Orientation"), 1).toInt();
}
} // namespace

HeadlessDocument::HeadlessDocument()
    : m_matcher(std::make_shared<VOMatcher>()), m_renderer(std::make_shared<VORenderer>()) {
    m_matcher->setDocument(this);
    m_renderer->setMatcher(m_matcher);
    m_renderer->setDocument(this);
}

HeadlessDocument::~HeadlessDocument() {
    // Images and renderer are released first, and only then are the document links cleared, so
    // their teardown can still reach this document.
    for (const auto& image : m_matcher->images())
        if (image) image->prepareForDeallocation();
    m_renderer->prepareForDeallocation();
    m_renderer->setDocument(nullptr);
    m_matcher->setDocument(nullptr);
}

int HeadlessDocument::importImages(const QStringList& paths, QStringList* messages) {
    // The renderer's thread starts at once and its context while the files are read: the images
    // ask for the context only when they first need it.
    const auto thread = m_renderer->softwareContextThread();
    // The provider holds a weak pointer, so images that keep it do not keep the renderer alive.
    // Once the renderer is gone, the provider answers nullptr.
    const std::weak_ptr<VORenderer> renderer = m_renderer;
    const VOImage::ContextProvider context = [renderer]() -> std::shared_ptr<vorla::CIContext> {
        const std::shared_ptr<VORenderer> r = renderer.lock();
        return r ? r->softwareContext() : nullptr;
    };
    struct Loaded {
        std::shared_ptr<VOImage> image;
        QString error;
    };
    auto load = [thread, context](const QString& path) {
        return std::async(std::launch::async, [path, thread, context] {
            Loaded loaded;
            try {
                loaded.image =
                    VOImage::imageWithChannelName(QStringLiteral("temp"), path, {}, thread, context, &loaded.error);
            } catch (const std::exception& e) {
                loaded.error = QString::fromUtf8(e.what());
            }
            return loaded;
        });
    };
    VOMatcher::ImageList images;
    qsizetype next = 0;
    // With ten paths, the first batch loads seven. If two of them fail, five are taken, so the
    // next batch loads only paths[7] and paths[8]. If both are taken, the loop stops and paths[9]
    // is reported as left out.
    while (next < paths.size() && int(images.size()) < kMaximumImageCount) {
        // As many files as there are places left are read and decoded at once, each on a thread
        // of its own, and then taken in order.
        const qsizetype first = next;
        std::vector<std::future<Loaded>> loading;
        for (;
             next < paths.size() && qsizetype(loading.size()) < kMaximumImageCount - qsizetype(images.size());
             ++next)
            loading.push_back(load(paths[next]));
        for (size_t k = 0; k < loading.size(); ++k) {
            const QString& path = paths[first + qsizetype(k)];
            Loaded loaded;
            try {
                // get() rethrows any exception from the loading thread. Catching it here means a
                // bad file is only left out and does not end the import.
                loaded = loading[k].get();
            } catch (const std::exception& e) {
                loaded.error = QString::fromUtf8(e.what());
            }
            std::shared_ptr<VOImage> image = std::move(loaded.image);
            if (!image) {
                if (messages)
                    *messages << QStringLiteral("%1: cannot be read (%2)")
                                     .arg(path, loaded.error.isEmpty() ? QStringLiteral("unknown reason")
                                                                       : loaded.error);
                continue;
            }
            // The first image accepted becomes the reference for size and orientation.
            if (!images.empty() && (image->nativeSize() != images.front()->nativeSize() ||
                                    orientationOf(*image) != orientationOf(*images.front()))) {
                if (messages)
                    *messages
                        << QStringLiteral("%1: size or orientation differs from the first image").arg(path);
                continue;
            }
            images.push_back(std::move(image));
        }
    }
    for (; next < paths.size(); ++next)
        if (messages) *messages << QStringLiteral("%1: more than seven images, left out").arg(paths[next]);
    // Even when no image is taken, the notification is still posted and the output name is still
    // updated.
    if (!images.empty()) m_matcher->addImages(images);
    m_center.post(VODocumentDidImportImages, this);
    m_renderer->updateOutputName();
    return int(images.size());
}

void HeadlessDocument::didChange() {
    m_center.post(VODisplayedImageDidChange, this);
}

void HeadlessDocument::setEditingMode(VOEditingMode mode) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_mode = mode;
}

bool HeadlessDocument::hasImages() const {
    return m_matcher && m_matcher->hasImages();
}

vorla::Size HeadlessDocument::hiresRenderSize() const {
    return vo_hiresRenderSizeOfMatcher(m_matcher.get());
}

vorla::Size HeadlessDocument::loresRenderSize() const {
    return vo_loresRenderSizeOfMatcher(m_matcher.get());
}
