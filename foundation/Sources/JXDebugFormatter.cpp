#include "JXDebugFormatter.h"

#include "JXDebug.h"
#include "JXLogSink.h"

#include "platform/core/Bundle.h"

QString JXDebugFormatter::jx_localizedLogFlagForFlagValue(int flag) const {
    // The words are looked up once: the main bundle's localisation does not change while the
    // process runs, and the lookup then never touches the bundle from the logging thread again.
    std::call_once(m_wordsOnce, [this] {
        const QString keys[3] = {QStringLiteral("ERROR"), QStringLiteral("WARNING"), QStringLiteral("INFO")};
        const std::shared_ptr<vorla::Bundle> bundle = vorla::Bundle::mainBundle();
        for (int i = 0; i < 3; ++i)
            m_words[i] = bundle ? bundle->localizedString(keys[i], QString(), QString()) : keys[i];
    });
    switch (flag) {
    case JXLogFlagError:
        return m_words[0];
    case JXLogFlagWarning:
        return m_words[1];
    case JXLogFlagInfo:
        return m_words[2];
    default:
        return QString();
    }
}

std::optional<QString> JXDebugFormatter::formatLogMessage(const JXLogRecord& record) const {
    QString text = record.message + QStringLiteral(" @ ") + record.fileName() + QLatin1Char(':') +
                   QString::number(record.line);
    const QString word = jx_localizedLogFlagForFlagValue(record.flag);
    if (!word.isNull()) text = word + QStringLiteral(": ") + text;
    if (!JXDebugFilterAccepts(text)) return std::nullopt;
    return text;
}
