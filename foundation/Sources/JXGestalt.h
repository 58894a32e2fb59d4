#pragma once
// Questions about the machine: the video memory of the active displays, the operating-system
// generation and the system version. Stateless apart from the seams for tests and for the
// image engine; every member may be called from any thread.
//
// Video memory, in order:
//  1. the largest "mem_info_vram_total" of a DRM card with a connected display
//     (/sys/class/drm/cardN/device/mem_info_vram_total);
//  2. else the video-memory query that the image engine installs (it asks the GL memory-info
//     extensions of its context); a software renderer answers with its flag set;
//  3. a software renderer, or a machine where nothing answers, reports the system's memory:
//     the image engine then works in main memory.
//
// Generation tests compare the toolkit version with the thresholds of the desktop toolkit the
// design was drawn on; this system counts as the newest generation, so each answers true.

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class JXGestalt {
public:
    // What the image engine's GL context reports.
    struct VideoMemoryInfo {
        qint64 bytes = 0;
        bool softwareRenderer = false;
    };
    using VideoMemoryQuery = std::function<std::optional<VideoMemoryInfo>()>;

    // The video memory of the active display with the most, in MiB (rounded down).
    static quint64 vramSizeMB();

    // The largest byte count in MiB (2^20, truncated); 0 for none. Negative counts are ignored.
    static quint64 largestVideoMemoryMB(const QList<qint64>& byteCounts);
    // "mem_info_vram_total" of every card with a connected display under a DRM class folder.
    static QList<qint64> drmVideoMemoryByteCounts(const QString& drmClassFolder);
    static qint64 systemMemoryBytes();

    // Seams: the image engine installs its query (an empty function removes it); tests point
    // the DRM lookup at another folder (empty: /sys/class/drm).
    static void setVideoMemoryQuery(VideoMemoryQuery query);
    static void setDrmClassFolder(const QString& folder);

    // The toolkit version the generation tests compare; newer than every threshold unless a
    // test sets another (0 restores it).
    static double toolkitVersionNumber();
    static void setToolkitVersionNumber(double version);

    static bool isLeopardOrGreater();      // floor(version) >= 949
    static bool isSnowLeopardOrGreater();  // > 949
    static bool isLionOrGreater();         // > 1038
    static bool isMountainLionOrGreater(); // > 1138
    static bool isMavericksOrGreater();    // > 1187
    static bool isYosemiteOrGreater();     // >= 1343
    static bool isElCapitanOrGreater();    // >= 1400

    // "majorVersion", "minorVersion", "bugfixVersion" (int): the running kernel's version.
    static QVariantMap systemVersion();
    // The first three numbers of a version text ("6.1.0-18-amd64" -> 6, 1, 0); missing ones are 0.
    static QVariantMap systemVersionFromString(const QString& version);
};
