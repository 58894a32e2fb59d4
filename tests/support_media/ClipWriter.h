#pragma once
// Writes small movie clips for the media suites with FFmpeg's encoders: solid-colour frames
// (the first in firstColor, then shades of grey) at given presentation times.
#include <QColor>
#include <QString>

#include <vector>

namespace vorla::test {

struct ClipSpec {
    QString container = QStringLiteral("mp4"); // an FFmpeg muxer name
    QString codec = QStringLiteral("mpeg4");   // an FFmpeg encoder name
    int width = 64;
    int height = 48;
    int timeBaseDen = 25;          // the encoder's time base is 1/timeBaseDen
    std::vector<qint64> pts;       // one frame per entry; empty: frames 0 .. frameCount-1
    int frameCount = 10;
    QColor firstColor = QColor(200, 60, 40);
};

// True when the clip was written; *error says why not.
bool writeClip(const QString& path, const ClipSpec& spec, QString* error = nullptr);

} // namespace vorla::test
