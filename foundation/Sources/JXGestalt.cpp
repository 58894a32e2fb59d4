/*
 * Reports machine facts: the video memory of the largest connected graphics card, physical memory,
 * a toolkit version compared against fixed thresholds, and the kernel version split into numbers.
 * Tests can replace the DRM folder, the video-memory query and the toolkit version through
 * process-wide seams guarded by one mutex.
 */
#include "JXGestalt.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

#include <atomic>
#include <cmath>
#include <mutex>
#include <unistd.h>

namespace {

constexpr double kCurrentToolkitVersion = 100000.0; // newer than every threshold

// Test overrides shared by all callers, read and written only under the mutex; an empty folder and
// a zero version stand for the defaults.
struct Seams {
    std::mutex mutex;
    JXGestalt::VideoMemoryQuery query;
    QString drmFolder;
    double toolkitVersion = 0;
};

Seams& seams() {
    static Seams s;
    return s;
}

// Reads at most 64 bytes and trims them. A file that cannot be opened gives an empty array, which
// never equals "connected" and never parses as a number.
QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.read(64).trimmed(); // sysfs values are one short line
}

double flooredVersion() {
    return std::floor(JXGestalt::toolkitVersionNumber());
}

} // namespace

// Whole mebibytes of the largest count, rounded down: {8589934592, 4294967296} gives 8192. An
// empty list, or one with only non-positive counts, gives 0.
quint64 JXGestalt::largestVideoMemoryMB(const QList<qint64>& byteCounts) {
    qint64 largest = 0;
    for (const qint64 bytes : byteCounts)
        largest = std::max(largest, bytes);
    return quint64(largest) / 1048576u;
}

QList<qint64> JXGestalt::drmVideoMemoryByteCounts(const QString& drmClassFolder) {
    QList<qint64> counts;
    const QDir folder(drmClassFolder);
    static const QRegularExpression cardName(QStringLiteral("^card\\d+$"));
    const QStringList entries =
        folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& card : entries) {
        // Only entries named "card" followed by digits are taken here; connector folders are
        // skipped and searched in the inner loop.
        if (!cardName.match(card).hasMatch()) continue;
        // A card is active when one of its connectors ("cardN-HDMI-A-1", ...) has a display.
        bool connected = false;
        for (const QString& connector : entries) {
            // The dash keeps card1 from claiming card10's connectors.
            if (!connector.startsWith(card + QLatin1Char('-'))) continue;
            if (readSmallFile(folder.filePath(connector + QStringLiteral("/status"))) == "connected") {
                connected = true;
                break;
            }
        }
        if (!connected) continue;
        bool ok = false;
        const qint64 bytes =
            readSmallFile(folder.filePath(card + QStringLiteral("/device/mem_info_vram_total")))
                .toLongLong(&ok);
        // Cards without a readable, positive total are left out.
        if (ok && bytes > 0) counts << bytes;
    }
    return counts;
}

qint64 JXGestalt::systemMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 on failure; a failure of either call reports 0 bytes.
    if (pages <= 0 || pageSize <= 0) return 0;
    return qint64(pages) * qint64(pageSize);
}

void JXGestalt::setVideoMemoryQuery(VideoMemoryQuery query) {
    std::lock_guard lock(seams().mutex);
    seams().query = std::move(query);
}

void JXGestalt::setDrmClassFolder(const QString& folder) {
    std::lock_guard lock(seams().mutex);
    seams().drmFolder = folder;
}

quint64 JXGestalt::vramSizeMB() {
    VideoMemoryQuery query;
    QString drmFolder;
    {
        std::lock_guard lock(seams().mutex);
        query = seams().query;
        drmFolder = seams().drmFolder.isEmpty() ? QStringLiteral("/sys/class/drm") : seams().drmFolder;
    }
    const QList<qint64> cards = drmVideoMemoryByteCounts(drmFolder);
    // The sources are tried in order: connected DRM cards, then the query (unless it reports a
    // software renderer or no bytes), then physical memory.
    if (!cards.isEmpty()) return largestVideoMemoryMB(cards);
    if (query) {
        if (const std::optional<VideoMemoryInfo> info = query();
            info && !info->softwareRenderer && info->bytes > 0)
            return largestVideoMemoryMB({info->bytes});
    }
    return largestVideoMemoryMB({systemMemoryBytes()});
}

double JXGestalt::toolkitVersionNumber() {
    std::lock_guard lock(seams().mutex);
    // A version left unset or set to a non-positive value gives the built-in one, which is above
    // every threshold, so each OrGreater check is true.
    return seams().toolkitVersion > 0 ? seams().toolkitVersion : kCurrentToolkitVersion;
}

void JXGestalt::setToolkitVersionNumber(double version) {
    std::lock_guard lock(seams().mutex);
    seams().toolkitVersion = version;
}

// The checks compare the floored version, so 949.7 counts as 949: this check is true for it and
// the next one false.
bool JXGestalt::isLeopardOrGreater() {
    return flooredVersion() >= 949;
}

bool JXGestalt::isSnowLeopardOrGreater() {
    return flooredVersion() > 949;
}

bool JXGestalt::isLionOrGreater() {
    return flooredVersion() > 1038;
}

bool JXGestalt::isMountainLionOrGreater() {
    return flooredVersion() > 1138;
}

bool JXGestalt::isMavericksOrGreater() {
    return flooredVersion() > 1187;
}

bool JXGestalt::isYosemiteOrGreater() {
    return flooredVersion() >= 1343;
}

bool JXGestalt::isElCapitanOrGreater() {
    return flooredVersion() >= 1400;
}

QVariantMap JXGestalt::systemVersionFromString(const QString& version) {
    // "6.5.0-15-generic" gives 6, 5, 0, and "6" gives 6, 0, 0. Text without leading digits gives
    // all zeros, because unmatched groups fail toInt.
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = numbers.match(version.trimmed());
    auto number = [&](int i) -> int {
        bool ok = false;
        const int value = match.captured(i).toInt(&ok);
        return ok ? value : 0;
    };
    return QVariantMap{{QStringLiteral("majorVersion"), number(1)},
                       {QStringLiteral("minorVersion"), number(2)},
                       {QStringLiteral("bugfixVersion"), number(3)}};
}

QVariantMap JXGestalt::systemVersion() {
    return systemVersionFromString(QSysInfo::kernelVersion());
}
