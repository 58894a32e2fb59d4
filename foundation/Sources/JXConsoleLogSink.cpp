/*
 * Writes formatted log records to standard error, or to a supplied writer function, optionally
 * wrapped in 24-bit ANSI colour escapes. Colours come from two tables, one keyed by tag and one by
 * flag and context. setForegroundColor fills them and colorsFor reads them, both under
 * m_colorMutex. The same mutex guards the writer and the terminal flag, so setWriter can swap them
 * while messages are being written. write takes a copy of the writer, decides whether to colour,
 * and calls the writer outside the lock.
 */
#include "JXConsoleLogSink.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

// Puts the context in the high 32 bits and the flag in the low 32 bits. The quint32 casts stop a
// negative flag from sign-extending into the context half: flag -1 with context 0 gives
// 0x00000000FFFFFFFF.
quint64 flagKey(int flag, int context) {
    return (quint64(quint32(context)) << 32) | quint32(flag);
}

// Maps 0..1 to an escape value in 0..255, clamping out-of-range input first; 0.5 gives
// lround(127.5) = 128.
int component(double value) {
    return int(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

} // namespace

// The default writer flushes standard error after each message. Colour is allowed only when
// standard error is a terminal.
JXConsoleLogSink::JXConsoleLogSink()
    : m_writer([](const QByteArray& bytes) {
          std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
          std::fflush(stderr);
      }),
      m_terminal(::isatty(STDERR_FILENO) == 1) {}

JXConsoleLogSink::JXConsoleLogSink(std::function<void(const QByteArray&)> writer, bool terminal)
    : m_writer(std::move(writer)), m_terminal(terminal) {}

void JXConsoleLogSink::setWriter(std::function<void(const QByteArray&)> writer, bool terminal) {
    std::lock_guard lock(m_colorMutex);
    m_writer = std::move(writer);
    m_terminal = terminal;
}

void JXConsoleLogSink::setColorsEnabled(bool enabled) {
    m_colorsEnabled = enabled;
}

bool JXConsoleLogSink::colorsEnabled() const {
    return m_colorsEnabled;
}

void JXConsoleLogSink::setForegroundColor(std::optional<JXLogColor> foreground,
                                          std::optional<JXLogColor> background, int flag, int context) {
    std::lock_guard lock(m_colorMutex);
    m_flagColors.insert(flagKey(flag, context), Colors{foreground, background});
}

void JXConsoleLogSink::setForegroundColor(std::optional<JXLogColor> foreground,
                                          std::optional<JXLogColor> background, const QString& tag) {
    std::lock_guard lock(m_colorMutex);
    m_tagColors.insert(tag, Colors{foreground, background});
}

JXConsoleLogSink::Colors JXConsoleLogSink::colorsFor(const JXLogRecord& record) const {
    std::lock_guard lock(m_colorMutex);
    // A tag colour takes precedence over the flag colour, and an empty tag skips the tag table. A
    // missing flag entry yields Colors with both sides empty.
    if (!record.tag.isEmpty()) {
        const auto it = m_tagColors.constFind(record.tag);
        if (it != m_tagColors.constEnd()) return it.value();
    }
    return m_flagColors.value(flagKey(record.flag, record.context));
}

std::optional<JXLogColor> JXConsoleLogSink::foregroundColorFor(const JXLogRecord& record) const {
    return colorsFor(record).foreground;
}

std::optional<JXLogColor> JXConsoleLogSink::backgroundColorFor(const JXLogRecord& record) const {
    return colorsFor(record).background;
}

QByteArray JXConsoleLogSink::coloredText(const QString& text, std::optional<JXLogColor> foreground,
                                         std::optional<JXLogColor> background) {
    QByteArray out;
    if (foreground)
        out += QByteArray("\x1b[38;2;") + QByteArray::number(component(foreground->red)) + ';' +
               QByteArray::number(component(foreground->green)) + ';' +
               QByteArray::number(component(foreground->blue)) + 'm';
    if (background)
        out += QByteArray("\x1b[48;2;") + QByteArray::number(component(background->red)) + ';' +
               QByteArray::number(component(background->green)) + ';' +
               QByteArray::number(component(background->blue)) + 'm';
    out += text.toUtf8();
    // The reset is appended only when an escape was opened, so uncoloured text carries no escape
    // bytes.
    if (foreground || background) out += "\x1b[0m";
    return out;
}

void JXConsoleLogSink::write(const JXLogRecord& record, const QString& text) {
    // The environment is read once, at the first write, and the result is kept; later changes to
    // the variable are ignored.
    if (!m_xcodeColors) m_xcodeColors = qgetenv("XcodeColors") == "YES";
    std::function<void(const QByteArray&)> writer;
    bool terminal = false;
    {
        std::lock_guard lock(m_colorMutex);
        writer = m_writer;
        terminal = m_terminal;
    }
    QByteArray bytes;
    if (m_colorsEnabled && *m_xcodeColors && terminal) {
        const Colors colors = colorsFor(record);
        bytes = coloredText(text, colors.foreground, colors.background);
    } else {
        bytes = text.toUtf8();
    }
    bytes += '\n';
    // An empty writer drops the message.
    if (writer) writer(bytes);
}

// Flushes standard error even when a custom writer is set.
void JXConsoleLogSink::flush() {
    std::fflush(stderr);
}
