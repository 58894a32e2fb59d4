#pragma once
// Helpers shared by the suite's files: standard-output and system-log capture.

#include "platform/core/SystemLog.h"

#include <QStringList>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

namespace jxlinalg_test {

// Runs f and answers what it wrote on standard output.
inline std::string captureStdout(const std::function<void()>& f) {
    std::fflush(stdout);
    FILE* sink = std::tmpfile();
    const int saved = ::dup(::fileno(stdout));
    ::dup2(::fileno(sink), ::fileno(stdout));
    f();
    std::fflush(stdout);
    ::dup2(saved, ::fileno(stdout));
    ::close(saved);
    std::string text;
    std::rewind(sink);
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, sink)) > 0)
        text.append(buffer, n);
    std::fclose(sink);
    return text;
}

// Collects the system log while it lives.
class SystemLogCapture {
public:
    SystemLogCapture() {
        vorla::setSystemLogSink([this](const QString& line) { m_lines << line; });
    }
    ~SystemLogCapture() { vorla::setSystemLogSink({}); }
    const QStringList& lines() const { return m_lines; }

private:
    QStringList m_lines;
};

} // namespace jxlinalg_test
