/*
 * Wraps a shared VOImage for Qt views: each getter reads through to the image and falls back to
 * empty, zero or false when the proxy holds none. The constructor takes a snapshot of every value
 * into m_values. refresh() takes a new snapshot, stores it and emits only the signals whose values
 * differ from the old one. Setters go through edit(), which calls the image's own setter and then
 * refresh(), so a write announces its own changes.
 */
#include "VOImageProxy.h"

#include "VODocument.h"
#include "VOImage.h"

#include <QFileInfo>
#include <QVariantMap>

VOImageProxy::VOImageProxy(std::shared_ptr<VOImage> image, QObject* parent)
    : QObject(parent), m_image(std::move(image)) {
    // The first snapshot is taken here so that the first refresh compares against the image's real
    // values. Without it, that refresh would emit a signal for every value that differs from the
    // Values defaults.
    m_values = read();
}

VOImageProxy::~VOImageProxy() = default;

QString VOImageProxy::channelName() const {
    return m_image ? m_image->channelName() : QString();
}

QString VOImageProxy::fileName() const {
    if (!m_image) return {};
    const QString path = m_image->sourcePath();
    // An empty path means the image has no source file, so its source name is shown instead.
    // "/photos/IMG_1.CR2" gives "IMG_1.CR2".
    return path.isEmpty() ? m_image->sourceName() : QFileInfo(path).fileName();
}

QImage VOImageProxy::stamp() const {
    if (!m_image) return {};
    // A photograph whose file could not be read shows the strip's unreadable card in every list.
    return m_image->isUnreadable() ? VODocument::unreadableThumbnail() : m_image->stamp();
}
double VOImageProxy::exposure() const {
    return m_image ? m_image->exposureValue() : 0.0;
}

QString VOImageProxy::exifTime() const {
    if (!m_image) return {};
    // A missing "{Exif}" entry or DateTimeOriginal key yields an empty map and then an empty
    // string, never an error.
    const QVariantMap exif = m_image->properties().value(QStringLiteral("{Exif}")).toMap();
    return exif.value(QStringLiteral("DateTimeOriginal")).toString();
}

double VOImageProxy::aperture() const {
    // The aperture is the image's EXIF f-number.
    return m_image ? m_image->exifFn() : 0.0;
}
double VOImageProxy::iso() const {
    return m_image ? m_image->exifIso() : 0.0;
}
double VOImageProxy::colorTemperature() const {
    return m_image ? m_image->colorTemperature() : 0.0;
}
bool VOImageProxy::overridesExposure() const {
    return m_image && m_image->overridesExposure();
}
double VOImageProxy::overriddenExposure() const {
    return m_image ? m_image->overriddenExposure() : 0.0;
}
bool VOImageProxy::isRaw() const {
    return m_image && m_image->isRaw();
}
double VOImageProxy::rawBoost() const {
    return m_image ? m_image->rawBoost() : 0.0;
}
double VOImageProxy::rawShadowBoost() const {
    return m_image ? m_image->rawShadowBoost() : 0.0;
}
double VOImageProxy::rawTint() const {
    return m_image ? m_image->rawTint() : 0.0;
}
bool VOImageProxy::rawSharpening() const {
    return m_image && m_image->rawSharpening();
}

// Each setter goes through the image, which registers its undo step and posts its notification;
// the proxy then announces what changed (also when no document relays the notification).
template <typename T> void VOImageProxy::edit(void (VOImage::*setter)(T), T value) {
    // Without an image the write is dropped and no signal is emitted.
    if (!m_image) return;
    (m_image.get()->*setter)(value);
    // Refresh reads the value back from the image, so any change the image makes to the stored
    // value is what gets announced. A write that leaves every value unchanged emits nothing.
    refresh();
}

void VOImageProxy::setColorTemperature(double kelvin) {
    edit(&VOImage::setColorTemperature, kelvin);
}
void VOImageProxy::setOverridesExposure(bool overrides) {
    edit(&VOImage::setOverridesExposure, overrides);
}
void VOImageProxy::setOverriddenExposure(double value) {
    edit(&VOImage::setOverriddenExposure, value);
}
void VOImageProxy::setRawBoost(double value) {
    edit(&VOImage::setRawBoost, value);
}
void VOImageProxy::setRawShadowBoost(double value) {
    edit(&VOImage::setRawShadowBoost, value);
}
void VOImageProxy::setRawTint(double value) {
    edit(&VOImage::setRawTint, value);
}
void VOImageProxy::setRawSharpening(bool value) {
    edit(&VOImage::setRawSharpening, value);
}

VOImageProxy::Values VOImageProxy::read() const {
    Values v;
    v.channelName = channelName();
    v.fileName = fileName();
    // The stamp is compared by QImage::cacheKey instead of by its pixels. The key changes whenever
    // the image data is replaced or modified, so no pixel scan is needed.
    v.stampKey = stamp().cacheKey();
    v.exposure = exposure();
    v.exifTime = exifTime();
    v.aperture = aperture();
    v.iso = iso();
    v.colorTemperature = colorTemperature();
    v.overridesExposure = overridesExposure();
    v.overriddenExposure = overriddenExposure();
    v.isRaw = isRaw();
    v.rawBoost = rawBoost();
    v.rawShadowBoost = rawShadowBoost();
    v.rawTint = rawTint();
    v.rawSharpening = rawSharpening();
    return v;
}

void VOImageProxy::refresh() {
    const Values now = read();
    const Values before = m_values;
    // The snapshot is stored before any signal goes out. A slot that reads the proxy, or calls
    // refresh again, therefore sees the new values and finds nothing left to announce.
    m_values = now;
    if (now.channelName != before.channelName) emit channelNameChanged();
    if (now.fileName != before.fileName) emit fileNameChanged();
    if (now.stampKey != before.stampKey) emit stampChanged();
    // Doubles are compared exactly, so any difference at all, however small, emits.
    if (now.exposure != before.exposure) emit exposureChanged();
    if (now.exifTime != before.exifTime) emit exifTimeChanged();
    if (now.aperture != before.aperture) emit apertureChanged();
    if (now.iso != before.iso) emit isoChanged();
    if (now.colorTemperature != before.colorTemperature) emit colorTemperatureChanged();
    if (now.overridesExposure != before.overridesExposure) emit overridesExposureChanged();
    if (now.overriddenExposure != before.overriddenExposure) emit overriddenExposureChanged();
    if (now.isRaw != before.isRaw) emit isRawChanged();
    if (now.rawBoost != before.rawBoost) emit rawBoostChanged();
    if (now.rawShadowBoost != before.rawShadowBoost) emit rawShadowBoostChanged();
    if (now.rawTint != before.rawTint) emit rawTintChanged();
    if (now.rawSharpening != before.rawSharpening) emit rawSharpeningChanged();
}
