#pragma once
// A logger of the logging front end: it receives each message record, formats it with its
// formatter and writes the text its own way (system log, console, rolling files, a test's
// capture). A formatter that answers no text makes this logger drop the message; the other
// loggers are not affected. Records reach a logger on the logging thread, one at a time.

#include <QString>

#include <memory>
#include <mutex>

class JXDebugFormatter;

// One message as the loggers see it.
struct JXLogRecord {
    QString message;  // the text, with the timing prefix when timing is on
    QString file;     // the source path of the log site
    QString function; // the enclosing function
    int line = 0;
    int flag = 0;    // one of JXLogFlag
    int context = 0; // JXDebugLogContext at every site
    QString tag;     // console colour tag; empty for none

    // The source file's name without folder and extension ("VOImage" for ".../VOImage.cpp").
    QString fileName() const;
};

class JXLogSink {
public:
    virtual ~JXLogSink();

    void setFormatter(std::shared_ptr<JXDebugFormatter> formatter);
    std::shared_ptr<JXDebugFormatter> formatter() const;

    // Formats the record (the plain message without a formatter) and writes it unless the
    // formatter drops it.
    void log(const JXLogRecord& record);
    // Pushes buffered output to its destination.
    virtual void flush() {}

protected:
    virtual void write(const JXLogRecord& record, const QString& text) = 0;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<JXDebugFormatter> m_formatter;
};
