#pragma once
// The formatter shared by the loggers: "WORD: message @ File:line", where WORD is the
// localised name of the message's flag (ERROR, WARNING, INFO; none for debug and verbose)
// and File the source file's name without folder and extension. Texts that the filter list
// refuses are dropped.

#include <QString>

#include <mutex>
#include <optional>

struct JXLogRecord;

class JXDebugFormatter {
public:
    // 1 "ERROR", 2 "WARNING", 4 "INFO", each looked up in the main bundle's default strings
    // table (the word itself without a translation); a null string for any other flag.
    QString jx_localizedLogFlagForFlagValue(int flag) const;

    // The formatted text, or nothing when the filters refuse it.
    std::optional<QString> formatLogMessage(const JXLogRecord& record) const;

private:
    mutable std::once_flag m_wordsOnce;
    mutable QString m_words[3];
};
