#pragma once
// The colour console logger: writes each formatted message and a newline to standard error.
// With colours switched on, the environment variable "XcodeColors" set to "YES" when the
// logger first writes, and a terminal as output, a message is coloured with 24-bit ANSI
// escapes: by its tag when a colour is set for the tag, else by its flag within its context.

#include "JXLogSink.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

// A calibrated RGB colour with components in 0..1 (alpha is always 1).
struct JXLogColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const JXLogColor&) const = default;
};

class JXConsoleLogSink : public JXLogSink {
public:
    JXConsoleLogSink(); // standard error
    // Output to a function (tests); terminal says whether it may receive colour escapes.
    JXConsoleLogSink(std::function<void(const QByteArray&)> writer, bool terminal);

    // Replaces the output (tests capture the console of the set-up this way).
    void setWriter(std::function<void(const QByteArray&)> writer, bool terminal);

    void setColorsEnabled(bool enabled);
    bool colorsEnabled() const;
    // Colours for a flag within a context, and for a tag; an empty colour leaves that side unchanged.
    void setForegroundColor(std::optional<JXLogColor> foreground, std::optional<JXLogColor> background,
                            int flag, int context);
    void setForegroundColor(std::optional<JXLogColor> foreground, std::optional<JXLogColor> background,
                            const QString& tag);
    // The colours a record gets (before the terminal and "XcodeColors" checks).
    std::optional<JXLogColor> foregroundColorFor(const JXLogRecord& record) const;
    std::optional<JXLogColor> backgroundColorFor(const JXLogRecord& record) const;

    // The bytes written for a text in the given colours ("\x1b[38;2;R;G;Bm" ... "\x1b[0m").
    static QByteArray coloredText(const QString& text, std::optional<JXLogColor> foreground,
                                  std::optional<JXLogColor> background);

    void flush() override;

protected:
    void write(const JXLogRecord& record, const QString& text) override;

private:
    struct Colors {
        std::optional<JXLogColor> foreground;
        std::optional<JXLogColor> background;
    };
    Colors colorsFor(const JXLogRecord& record) const;

    mutable std::mutex m_colorMutex; // the colour tables may be set while messages are written
    std::function<void(const QByteArray&)> m_writer;
    bool m_terminal = false;
    std::atomic<bool> m_colorsEnabled{false};
    std::optional<bool> m_xcodeColors;   // read at the first write
    QHash<quint64, Colors> m_flagColors; // (context << 32) | flag
    QHash<QString, Colors> m_tagColors;
};
