// The render sizes of the test document come from its matcher's first image.
#include "VOImage.h"
#include "VOMatcher.h"
#include "VOTestDocument.h"

std::optional<vorla::Size> VOTestDocument::matcherHiresSize() const {
    if (!m_matcher || !m_matcher->hasImages()) return std::nullopt;
    return m_matcher->images().front()->size();
}

std::optional<vorla::Size> VOTestDocument::matcherLoresSize() const {
    if (!m_matcher || !m_matcher->hasImages()) return std::nullopt;
    return m_matcher->images().front()->previewSize();
}
