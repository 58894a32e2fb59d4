/*
 * Keeps preferences in a QSettings ini file, under an argument domain and over registered
 * defaults. Values written to the file are turned into tagged text by encodeForStore and restored
 * by decodeFromStore, so booleans, numbers, lists and maps read back with their types. Each
 * mutator takes the recursive mutex, snapshots objectForKey, applies the change and compares
 * again. It emits valueChanged only after the lock is released. The mutex is recursive because
 * locked methods such as setObject and dictionaryRepresentation call other locking members.
 */
#include "platform/core/UserDefaults.h"
#include "platform/core/VariantUtilities.h"

#include "platform/core/PropertyList.h"

#include <QCoreApplication>
#include <QSettings>

#include <cmath>
#include <limits>

namespace vorla {

namespace {

// The ini format keeps dates and byte arrays with their types but reads booleans and numbers back
// as text. Those are stored as tagged text instead, "@Bool(true)", "@Int(42)",
// "@Double(0.5)"; a text value of our own that begins with "@" gets one more "@" in front.
const QString boolTag = QStringLiteral("@Bool(");
const QString intTag = QStringLiteral("@Int(");
const QString doubleTag = QStringLiteral("@Double(");
// Lists would be written as comma-separated text and read back as strings: they and dictionaries are
// stored as binary property lists in base64, "@Plist(...)" ("@StringList(...)" for a QStringList).
const QString plistTag = QStringLiteral("@Plist(");
const QString stringListTag = QStringLiteral("@StringList(");

// For example, true is stored as "@Bool(true)", 42 as "@Int(42)", and the text "@home" as
// "@@home"; dates and byte arrays pass through unchanged.
QVariant encodeForStore(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return boolTag + (value.toBool() ? QStringLiteral("true") : QStringLiteral("false")) +
               QLatin1Char(')');
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        // Every signed type, and every unsigned type narrower than 64 bits, fits in a qint64, so
        // all share the "@Int(" tag.
        return intTag + QString::number(value.toLongLong()) + QLatin1Char(')');
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // An unsigned 64-bit value above the qint64 maximum is written as a double, so it reads
        // back as a double.
        if (value.toULongLong() <= quint64(std::numeric_limits<qint64>::max()))
            return intTag + QString::number(value.toLongLong()) + QLatin1Char(')');
        return doubleTag + QString::number(value.toDouble(), 'g', 17) + QLatin1Char(')');
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits are enough for a double to read back with the same value.
        return doubleTag + QString::number(value.toDouble(), 'g', 17) + QLatin1Char(')');
    case QMetaType::QString: {
        const QString text = value.toString();
        return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    }
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
    case QMetaType::QStringList: {
        const QByteArray data = plist::write(value, plist::Format::Binary);
        if (data.isEmpty()) return value; // holds something a property list cannot: left to the settings file
        const QString& tag = value.metaType().id() == QMetaType::QStringList ? stringListTag : plistTag;
        return tag + QString::fromLatin1(data.toBase64()) + QLatin1Char(')');
    }
    default:
        return value;
    }
}

QVariant decodeFromStore(const QVariant& stored) {
    // Dates and byte arrays come back typed from the ini file and need no decoding.
    if (stored.metaType().id() != QMetaType::QString) return stored;
    const QString text = stored.toString();
    if (!text.startsWith(QLatin1Char('@'))) return text;
    // This undoes the escape: "@@home" becomes "@home".
    if (text.startsWith(QStringLiteral("@@"))) return text.mid(1);
    // Anything without a closing ")" or with an unparsable inner part falls through and is
    // returned as plain text.
    if (text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(boolTag)) {
            // The inner part lies between the tag and the final ")": "@Bool(true)" gives "true".
            const QString inner = text.mid(boolTag.size(), text.size() - boolTag.size() - 1);
            if (inner == QLatin1String("true")) return true;
            if (inner == QLatin1String("false")) return false;
        } else if (text.startsWith(intTag)) {
            bool ok = false;
            const qint64 v = text.mid(intTag.size(), text.size() - intTag.size() - 1).toLongLong(&ok);
            if (ok) return v;
        } else if (text.startsWith(plistTag) || text.startsWith(stringListTag)) {
            // Both list tags end at their first "(", so one offset serves both.
            const qsizetype start = text.indexOf(QLatin1Char('(')) + 1;
            const QByteArray data =
                QByteArray::fromBase64(text.mid(start, text.size() - start - 1).toLatin1());
            const QVariant v = plist::read(data);
            // A property list gives back a plain list, so a "@StringList(" value is turned back
            // into a QStringList.
            if (v.isValid()) return text.startsWith(stringListTag) ? QVariant(v.toStringList()) : v;
        } else if (text.startsWith(doubleTag)) {
            bool ok = false;
            const double v = text.mid(doubleTag.size(), text.size() - doubleTag.size() - 1).toDouble(&ok);
            if (ok) return v;
        }
    }
    return text; // an "@" text written by another program: kept as it is
}

bool isNumber(const QVariant& v) { return isNumericVariant(v); }

// The environment variable, when set and non-empty, overrides the per-user ini path.
QString defaultIniFile() {
    const QString fromEnvironment = qEnvironmentVariable("VORLA_DEFAULTS_FILE");
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Fenwarde"),
                     QStringLiteral("Vorla"))
        .fileName();
}

} // namespace

UserDefaults& UserDefaults::standard() {
    // The local static is built once, even with concurrent first calls, and is never deleted, so
    // the reference stays valid until exit.
    static UserDefaults* instance = [] {
        auto* defaults = new UserDefaults(defaultIniFile());
        // mid(1) drops the program name. Without an application object, the argument domain stays
        // empty.
        if (QCoreApplication::instance()) defaults->setArguments(QCoreApplication::arguments().mid(1));
        return defaults;
    }();
    return *instance;
}

UserDefaults::UserDefaults(const QString& iniFile, QObject* parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

UserDefaults::~UserDefaults() {
    std::lock_guard lock(m_mutex);
    // The ini file is flushed when a UserDefaults is destroyed.
    m_settings->sync();
}

// For example, "YES" gives true, "-3" gives the integer -3, and "2.5" gives the double 2.5. Text
// whose parse is not finite stays text.
QVariant UserDefaults::parseArgumentValue(const QString& text) {
    const QString lower = text.toLower();
    if (lower == QLatin1String("yes") || lower == QLatin1String("true")) return true;
    if (lower == QLatin1String("no") || lower == QLatin1String("false")) return false;
    bool ok = false;
    const qint64 integer = text.toLongLong(&ok);
    if (ok) return integer;
    const double real = text.toDouble(&ok);
    if (ok && std::isfinite(real)) return real;
    return text;
}

void UserDefaults::setArguments(const QStringList& arguments) {
    QVariantMap parsed;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // Plain words, a lone "-" and "--" options are skipped.
        if (argument.size() < 2 || !argument.startsWith(QLatin1Char('-')) ||
            argument.startsWith(QStringLiteral("--")))
            continue;
        // An option in last position has no value and is dropped.
        if (i + 1 >= arguments.size()) break;
        const QString& value = arguments.at(i + 1);
        // A following option is not a value, unless it is a negative number.
        if (value.startsWith(QLatin1Char('-')) && !isNumber(parseArgumentValue(value))) continue;
        parsed.insert(argument.mid(1), parseArgumentValue(value));
        ++i;
    }
    QStringList changed;
    {
        std::lock_guard lock(m_mutex);
        // Old and new keys are merged, so a key that disappears from the arguments is also checked
        // for a change.
        QStringList keys = m_arguments.keys() + parsed.keys();
        keys.removeDuplicates();
        QVariantMap before;
        for (const QString& key : keys)
            before.insert(key, objectForKey(key));
        m_arguments = parsed;
        for (const QString& key : keys)
            if (objectForKey(key) != before.value(key)) changed << key;
    }
    // The signals are emitted after the lock is released, so slots may call back into this object.
    for (const QString& key : changed)
        emit valueChanged(key);
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    QStringList changed;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = defaults.begin(); it != defaults.end(); ++it) {
            const QVariant before = objectForKey(it.key());
            m_registered.insert(it.key(), it.value());
            // A registered default hidden by an argument or file value changes nothing visible and
            // emits nothing.
            if (objectForKey(it.key()) != before) changed << it.key();
        }
    }
    for (const QString& key : changed)
        emit valueChanged(key);
}

QVariant UserDefaults::objectForKey(const QString& key) const {
    std::lock_guard lock(m_mutex);
    auto argument = m_arguments.constFind(key);
    if (argument != m_arguments.constEnd()) return *argument;
    // A key with an empty name is never looked up in the file.
    if (!key.isEmpty() && m_settings->contains(key)) return decodeFromStore(m_settings->value(key));
    // An invalid QVariant is returned when no domain holds the key.
    return m_registered.value(key);
}

bool UserDefaults::boolForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::Bool) return v.toBool();
    if (isNumber(v)) return v.toDouble() != 0.0;
    if (v.metaType().id() == QMetaType::QString) {
        // "yes" and "true" give true, and numeric text gives true when nonzero; "no" or any other
        // word gives false.
        const QString t = v.toString().trimmed().toLower();
        if (t == QLatin1String("yes") || t == QLatin1String("true")) return true;
        bool ok = false;
        const double d = t.toDouble(&ok);
        return ok && d != 0.0;
    }
    return false;
}

qint64 UserDefaults::integerForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    // Out-of-range and not-a-number reals answer 0 rather than an undefined conversion.
    auto fromReal = [](double d) -> qint64 {
        // 9.2233720368547758e18 is 2^63, one past the largest qint64, so the test keeps the cast
        // in range.
        if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18) return 0;
        return qint64(d);
    };
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float:
        return fromReal(v.toDouble());
    case QMetaType::QString: {
        const QString text = v.toString().trimmed();
        bool ok = false;
        const qint64 exact = text.toLongLong(&ok);
        return ok ? exact : fromReal(text.toDouble());
    }
    default:
        // Other numeric types convert directly; anything that is not a number gives 0.
        return isNumber(v) ? v.toLongLong() : 0;
    }
}

double UserDefaults::doubleForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::Bool) return v.toBool() ? 1.0 : 0.0;
    if (isNumber(v)) return v.toDouble();
    // Non-numeric text converts to 0.0.
    if (v.metaType().id() == QMetaType::QString) return v.toString().trimmed().toDouble();
    return 0.0;
}

QString UserDefaults::stringForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::QString) return v.toString();
    // Numbers are formatted as text; lists, dates and maps give an empty string.
    if (isNumber(v)) return v.toString();
    return {};
}

QDateTime UserDefaults::dateForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QDateTime ? v.toDateTime() : QDateTime();
}

void UserDefaults::setObject(const QVariant& value, const QString& key) {
    // An empty key is ignored and emits no signal.
    if (key.isEmpty()) return;
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        const QVariant before = objectForKey(key);
        if (value.isValid())
            m_settings->setValue(key, encodeForStore(value));
        else
            m_settings->remove(key);
        // The type is compared as well, so a change of type alone, such as an integer replaced by
        // an equal double, is still announced.
        changed = objectForKey(key) != before || before.metaType() != objectForKey(key).metaType();
    }
    if (changed) emit valueChanged(key);
}

void UserDefaults::setBool(bool value, const QString& key) {
    setObject(value, key);
}
void UserDefaults::setInteger(qint64 value, const QString& key) {
    setObject(value, key);
}
void UserDefaults::setDouble(double value, const QString& key) {
    setObject(value, key);
}
void UserDefaults::removeObjectForKey(const QString& key) {
    setObject(QVariant(), key);
}

QVariantMap UserDefaults::argumentDomain() const {
    std::lock_guard lock(m_mutex);
    return m_arguments;
}

QVariantMap UserDefaults::registeredDefaults() const {
    std::lock_guard lock(m_mutex);
    return m_registered;
}

QVariantMap UserDefaults::persistentDomain() const {
    std::lock_guard lock(m_mutex);
    QVariantMap result;
    // Each value is decoded, so callers see typed values rather than tagged text.
    for (const QString& key : m_settings->allKeys())
        result.insert(key, decodeFromStore(m_settings->value(key)));
    return result;
}

QVariantMap UserDefaults::dictionaryRepresentation() const {
    // The recursive mutex lets persistentDomain below take the same lock again.
    std::lock_guard lock(m_mutex);
    // Domains are merged from lowest to highest precedence; each later insert overwrites the one
    // before.
    QVariantMap result = m_registered;
    const QVariantMap persistent = persistentDomain();
    for (auto it = persistent.begin(); it != persistent.end(); ++it)
        result.insert(it.key(), it.value());
    for (auto it = m_arguments.begin(); it != m_arguments.end(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(m_mutex);
    m_settings->sync();
    // Returns false when the sync left QSettings in an error state, such as a failed write.
    return m_settings->status() == QSettings::NoError;
}

} // namespace vorla
