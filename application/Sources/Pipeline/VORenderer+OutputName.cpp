// The base name of the output file, from the requested output path or the source images' names.
#include "VORenderer.h"

#include "VOImage.h"
#include "VOMatcher.h"

#include "JXDebug.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace {

qsizetype commonPrefixLength(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// The longest head of `text` whose UTF-8 form has at most `bytes` bytes, cut between characters.
QString headFittingBytes(const QString& text, qsizetype bytes) {
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const qsizetype size = text.mid(i, length).toUtf8().size();
        if (used + size > bytes) break;
        used += size;
        i += length;
    }
    return text.left(i);
}

qsizetype utf8Size(const QString& text) {
    return text.toUtf8().size();
}

} // namespace

void VORenderer::updateOutputName() {
    if (!m_requestedOutputPath.isNull()) {
        setOutputName(QFileInfo(m_requestedOutputPath).completeBaseName());
        return;
    }
    QString name;
    try {
        QStringList names;
        if (m_matcher)
            for (const auto& image : m_matcher->images())
                if (image) names.append(image->sourceName());
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return a.compare(b) < 0; });
        JXLogVerbose("imageNames: {}", names.join(QStringLiteral(", ")));
        if (names.isEmpty()) {
            setOutputName(QStringLiteral("Vorla"));
            return;
        }
        // For a sorted list the prefix of the first and the last name is the prefix all share.
        const qsizetype prefix = commonPrefixLength(names.first(), names.last());
        name = names.first();
        if (prefix > 0) {
            for (qsizetype i = 1; i < names.size(); ++i)
                name += QStringLiteral("_") + names[i].mid(prefix);
        } else {
            name = names.join(QStringLiteral("_"));
        }
        const QString suffix = QStringLiteral("_vorla");
        if (utf8Size(name + suffix) > kMaximumOutputNameBytes) {
            // Too long for a file name: the first name and how many others there are.
            const QString others = names.size() > 1
                                       ? QStringLiteral("_and_%1_more").arg(names.size() - 1)
                                       : QString();
            name = headFittingBytes(names.first(), kMaximumOutputNameBytes - utf8Size(others + suffix)) + others;
        }
        name += suffix;
        JXLogVerbose("name: {}", name);
    } catch (const std::exception&) {
        name = QStringLiteral("Vorla");
    }
    setOutputName(name);
}
