/*
 * Implements the probe's lock-guarded properties and its keyed archive. Every accessor and setter
 * takes the probe's mutex, and setters release it before emitting their change signal, emitting
 * nothing when the value is unchanged. Archiving writes the tolerances as reals, the position as
 * "{x, y}" text and the colour, when present, through the private ArchivedColor wrapper. Decoding
 * reads everything into locals, raises the unarchiver's failure for non-finite or out-of-range
 * numbers, and only then stores the result under the lock.
 */
#include "VODevelopProbe.h"

#include "CIImage+QuorBase.h"
#include "platform/core/KeyedUnarchiver.h"
#include "platform/image/CIContext.h"

#include <QRegularExpression>

#include <cmath>

const QString VODevelopProbe::kDistanceToleranceKey = QStringLiteral("distanceTol");
const QString VODevelopProbe::kLuminanceToleranceKey = QStringLiteral("luminanceTol");
const QString VODevelopProbe::kColorToleranceKey = QStringLiteral("colorTol");
const QString VODevelopProbe::kPositionKey = QStringLiteral("position");
const QString VODevelopProbe::kColorKey = QStringLiteral("color");

namespace {

// Archived values beyond this bound are refused: no image is that large, no tolerance that wide.
constexpr double kLargestArchivedValue = 1e9;

// The archived form of a probe's colour: red, green, blue and alpha in the working space.
class ArchivedColor : public vorla::Archivable {
public:
    ArchivedColor() = default;
    explicit ArchivedColor(const vorla::CIColor& color) : m_color(color) {}
    QString archiveClassName() const override { return VODevelopProbe::colorArchiveClassName(); }
    // Writes four reals under the same keys decode reads back.
    void encode(vorla::KeyedArchiver& archiver) const override {
        const auto c = m_color.workingComponents();
        archiver.encodeDouble(c[0], QStringLiteral("red"));
        archiver.encodeDouble(c[1], QStringLiteral("green"));
        archiver.encodeDouble(c[2], QStringLiteral("blue"));
        archiver.encodeDouble(c[3], QStringLiteral("alpha"));
    }
    void decode(vorla::KeyedUnarchiver& unarchiver) override {
        // A missing component takes the given default, so an archive with none of the keys decodes
        // as opaque black; a present one must be finite and within +-1e9, or the unarchiver's
        // failure is raised.
        auto component = [&](const QString& key, double missing) {
            if (!unarchiver.containsValueForKey(key)) return missing;
            const double value = unarchiver.decodeDouble(key);
            if (!std::isfinite(value) || std::abs(value) > kLargestArchivedValue)
                vorla::KeyedUnarchiver::fail(QStringLiteral("colour component \"%1\" out of range").arg(key));
            return value;
        };
        const double r = component(QStringLiteral("red"), 0);
        const double g = component(QStringLiteral("green"), 0);
        const double b = component(QStringLiteral("blue"), 0);
        const double a = component(QStringLiteral("alpha"), 1);
        m_color = vorla::CIColor(r, g, b, a);
    }
    const vorla::CIColor& color() const { return m_color; }

private:
    vorla::CIColor m_color;
};

// The shared range check for tolerances and point coordinates passes the value through or raises:
// 5e8 passes, while 2e9 or NaN raises.
double checkedArchivedNumber(double value, const QString& key) {
    if (!std::isfinite(value) || std::abs(value) > kLargestArchivedValue)
        vorla::KeyedUnarchiver::fail(QStringLiteral("value for key \"%1\" is out of range").arg(key));
    return value;
}

// Seventeen significant digits make the text parse back to the same double, e.g. 0.1 is written as
// 0.10000000000000001.
QString pointText(const vorla::Point& p) {
    return QStringLiteral("{%1, %2}").arg(p.x, 0, 'g', 17).arg(p.y, 0, 'g', 17);
}

// "{x, y}" -> the point; raises for any other text.
vorla::Point parsePoint(const QString& text, const QString& key) {
    // The static pattern is compiled once. Each coordinate is a token without commas, braces or
    // spaces, so " { 3.5 , -2 } " gives (3.5, -2), while "{1, 2, 3}" or "3.5, -2" does not match.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*\{\s*([^,{}\s]+)\s*,\s*([^,{}\s]+)\s*\}\s*$)"));
    const auto match = pattern.match(text);
    bool okX = false, okY = false;
    double x = 0, y = 0;
    if (match.hasMatch()) {
        x = match.captured(1).toDouble(&okX);
        y = match.captured(2).toDouble(&okY);
    }
    // Both a failed match and a token that does not parse as a number end here.
    if (!okX || !okY)
        vorla::KeyedUnarchiver::fail(QStringLiteral("value for key \"%1\" is not a point").arg(key));
    return {checkedArchivedNumber(x, key), checkedArchivedNumber(y, key)};
}

} // namespace

QString VODevelopProbe::colorArchiveClassName() {
    return QStringLiteral("CIColor");
}

VODevelopProbe::VODevelopProbe(QObject* parent) : QObject(parent) {}

VODevelopProbe::~VODevelopProbe() = default;

// Each accessor copies under the lock, so a reader on another thread sees a whole value.
vorla::Point VODevelopProbe::position() const {
    std::lock_guard lock(m_lock);
    return m_position;
}

QPointF VODevelopProbe::qposition() const {
    const vorla::Point p = position();
    return {p.x, p.y};
}

// The comparison is exact: moving by any amount clears the colour, while setting the identical
// point returns before clearing or signalling. colorChanged is sent only when a colour was
// dropped, and before positionChanged.
void VODevelopProbe::setPosition(const vorla::Point& position) {
    bool hadColor = false;
    {
        std::lock_guard lock(m_lock);
        if (m_position.x == position.x && m_position.y == position.y) return;
        // The colour belongs to the old place: clear it first, so the next use captures anew.
        hadColor = m_color.has_value();
        m_color.reset();
        m_position = position;
    }
    // Signals go out after the lock is released; a directly connected slot that reads the probe
    // would otherwise block on the non-recursive mutex.
    if (hadColor) emit colorChanged();
    emit positionChanged();
}

std::optional<vorla::CIColor> VODevelopProbe::color() const {
    std::lock_guard lock(m_lock);
    return m_color;
}

void VODevelopProbe::setColor(const std::optional<vorla::CIColor>& color) {
    {
        std::lock_guard lock(m_lock);
        // Equal colours, or two empty optionals, send no signal.
        if (m_color == color) return;
        m_color = color;
    }
    emit colorChanged();
}

float VODevelopProbe::distanceTolerance() const {
    std::lock_guard lock(m_lock);
    return m_distanceTolerance;
}

float VODevelopProbe::luminanceTolerance() const {
    std::lock_guard lock(m_lock);
    return m_luminanceTolerance;
}

float VODevelopProbe::colorTolerance() const {
    std::lock_guard lock(m_lock);
    return m_colorTolerance;
}

// The three tolerance setters share one pattern: exact comparison, store under the lock, signal
// outside it.
void VODevelopProbe::setDistanceTolerance(float tolerance) {
    {
        std::lock_guard lock(m_lock);
        if (m_distanceTolerance == tolerance) return;
        m_distanceTolerance = tolerance;
    }
    emit distanceToleranceChanged();
}

void VODevelopProbe::setLuminanceTolerance(float tolerance) {
    {
        std::lock_guard lock(m_lock);
        if (m_luminanceTolerance == tolerance) return;
        m_luminanceTolerance = tolerance;
    }
    emit luminanceToleranceChanged();
}

void VODevelopProbe::setColorTolerance(float tolerance) {
    {
        std::lock_guard lock(m_lock);
        if (m_colorTolerance == tolerance) return;
        m_colorTolerance = tolerance;
    }
    emit colorToleranceChanged();
}

// Reads the position once, samples the image there with radius 0, and stores the result through
// setColor, so colorChanged fires only if the sampled colour differs. Without a context the
// options map is empty.
void VODevelopProbe::captureColorFromImage(const vorla::CIImage& image,
                                           const std::shared_ptr<vorla::CIContext>& context) {
    QVariantMap options;
    if (context) options.insert(QStringLiteral("bakingContext"), QVariant::fromValue(context));
    setColor(jx_colorAtPoint(image, position(), 0.0, options));
}

// The colour is written only when present, so a probe without a colour decodes with none.
void VODevelopProbe::encode(vorla::KeyedArchiver& archiver) const {
    const vorla::Point p = position();
    const auto c = color();
    archiver.encodeDouble(distanceTolerance(), kDistanceToleranceKey);
    archiver.encodeDouble(luminanceTolerance(), kLuminanceToleranceKey);
    archiver.encodeDouble(colorTolerance(), kColorToleranceKey);
    archiver.encodeString(pointText(p), kPositionKey);
    if (c) archiver.encodeObject(std::make_shared<ArchivedColor>(*c), kColorKey);
}

void VODevelopProbe::decode(vorla::KeyedUnarchiver& unarchiver) {
    // decodeDouble's result, 0 for a missing key, still passes through the range check.
    auto tolerance = [&](const QString& key) {
        return float(checkedArchivedNumber(unarchiver.decodeDouble(key), key));
    };
    const float distance = tolerance(kDistanceToleranceKey);
    const float luminance = tolerance(kLuminanceToleranceKey);
    const float colorTol = tolerance(kColorToleranceKey);
    // Without a position key the point stays default-constructed.
    vorla::Point p;
    if (unarchiver.containsValueForKey(kPositionKey))
        p = parsePoint(unarchiver.decodeString(kPositionKey), kPositionKey);
    std::optional<vorla::CIColor> c;
    // The colour's class is read by this unarchiver with the probe's own reader, whatever else the
    // process registered under that name.
    unarchiver.setClass(colorArchiveClassName(), [] { return std::make_shared<ArchivedColor>(); });
    // The allowed-class list names only the colour's class; c stays empty unless an object comes
    // back.
    if (const auto object =
            unarchiver.decodeObjectOfClass<ArchivedColor>(kColorKey, {colorArchiveClassName()}))
        c = object->color();
    // All reading and checking happened above, so a raised failure leaves the probe untouched. The
    // new state is stored in one locked step, and no change signals are sent.
    std::lock_guard lock(m_lock);
    m_distanceTolerance = distance;
    m_luminanceTolerance = luminance;
    m_colorTolerance = colorTol;
    m_position = p;
    m_color = c;
}

// The probe's name is registered on every call, but the colour's only when nothing holds that name
// yet. An existing registration is kept, which is why decode installs its own reader on each
// unarchiver.
void VODevelopProbe::registerArchiveClasses() {
    vorla::KeyedUnarchiver::registerClass(QStringLiteral("VODevelopProbe"),
                                          [] { return std::make_shared<VODevelopProbe>(); });
    if (!vorla::KeyedUnarchiver::isClassRegistered(colorArchiveClassName()))
        vorla::KeyedUnarchiver::registerClass(colorArchiveClassName(),
                                              [] { return std::make_shared<ArchivedColor>(); });
}

// The probe class and the colour class, in that order.
QStringList VODevelopProbe::archiveClassNames() {
    return {QStringLiteral("VODevelopProbe"), colorArchiveClassName()};
}
