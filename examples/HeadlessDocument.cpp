#include "HeadlessDocument.h"

#include "VOImage.h"
#include "VOMatcher.h"
#include "VORenderer.h"

#include <QFileInfo>

namespace {
constexpr int kMaximumImageCount = 7;

int orientationOf(const VOImage& image) {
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
    for (const auto& image : m_matcher->images())
        if (image) image->prepareForDeallocation();
    m_renderer->prepareForDeallocation();
    m_renderer->setDocument(nullptr);
    m_matcher->setDocument(nullptr);
}

int HeadlessDocument::importImages(const QStringList& paths, QStringList* messages) {
    VOMatcher::ImageList images;
    for (const QString& path : paths) {
        if (int(images.size()) >= kMaximumImageCount) {
            if (messages) *messages << QStringLiteral("%1: more than seven images, left out").arg(path);
            continue;
        }
        auto image =
            VOImage::imageWithChannelName(QStringLiteral("temp"), path, {},
                                          m_renderer->softwareContextThread(), m_renderer->softwareContext());
        if (!image) {
            if (messages) *messages << QStringLiteral("%1: cannot be read").arg(path);
            continue;
        }
        if (!images.empty() && (image->nativeSize() != images.front()->nativeSize() ||
                                orientationOf(*image) != orientationOf(*images.front()))) {
            if (messages)
                *messages << QStringLiteral("%1: size or orientation differs from the first image").arg(path);
            continue;
        }
        images.push_back(std::move(image));
    }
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
