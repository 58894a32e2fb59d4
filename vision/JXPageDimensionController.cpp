/*
 * Provides a fixed table of page formats with localized names and millimetre sizes, built once per
 * process on first use. Whether descriptive names use inches or centimetres, and which page is the
 * default, both follow from whether the user's first language is English. Lookups search the table
 * linearly by identifier. pageSizeForIdentifier raises for an unknown identifier, while the other
 * lookups return empty values.
 */
#include "JXPageDimensionController.h"

#include "NSBundle+QuorBase.h"
#include "NSString+QuorBase.h"
#include "platform/core/Bundle.h"
#include "platform/core/Exception.h"

#include <mutex>

namespace {

const QString kPageIdentifierKey = QStringLiteral("identifier");
const QString kNameKey = QStringLiteral("localizedName");
const QString kShortNameKey = QStringLiteral("localizedShortName");
const QString kDescriptiveNameKey = QStringLiteral("localizedDescriptiveName");
const QString kWidthKey = QStringLiteral("width");
const QString kHeightKey = QStringLiteral("height");

QString localized(const QString& key) {
    return jx_localizedStringFrom(key, jx_bundleNamed(QStringLiteral("QuorVisionResources.mac")),
                                  QStringLiteral("translate"), QStringLiteral("en"));
}

// imperial is decided once, together with the definitions, so a later change of language affects
// neither.
struct Table {
    bool imperial = false;
    QVariantList definitions;
};

bool englishFirst() {
    const QStringList languages = vorla::Bundle::userLanguages();
    if (languages.isEmpty()) return false;
    // Qt names regions too ("en-US", "en_GB"): compare the primary subtag only.
    const QString primary = languages.first().section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    return primary.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0;
}

const Table& table() {
    static std::once_flag once;
    static Table t;
    // imperial is set before the loop because each descriptive name is formatted in its units.
    std::call_once(once, [] {
        t.imperial = englishFirst();
        struct Format {
            const char* identifier;
            double width, height;
        };
        // Sizes are width and height in millimetres. The order fixes the indices used by
        // defaultPageIndexForCurrentLocale: A4 is at 1 and USLetter at 4.
        static const Format formats[] = {{"A3", 297, 420},       {"A4", 210, 297},      {"A5", 148, 210},
                                         {"JB5", 182, 257},      {"USLetter", 216, 279}, {"USLegal", 216, 356},
                                         {"Photo4x6", 101.6, 152.4}, {"BCard", 85, 55}};
        for (const Format& f : formats) {
            const QString id = QString::fromLatin1(f.identifier);
            const QString name = localized(QStringLiteral("page-") + id);
            QVariantMap d;
            d.insert(kPageIdentifierKey, id);
            d.insert(kNameKey, name);
            d.insert(kShortNameKey, localized(QStringLiteral("page-short-") + id));
            d.insert(kDescriptiveNameKey, JXPageDimensionController::localizedDescriptiveNameFromLocalizedName(
                                              name, f.width, f.height, t.imperial));
            d.insert(kWidthKey, f.width);
            d.insert(kHeightKey, f.height);
            t.definitions.append(d);
        }
    });
    return t;
}

} // namespace

QVariantList JXPageDimensionController::pageDefinitions() {
    return table().definitions;
}

QStringList JXPageDimensionController::pageDefinitionIdentifiers() {
    QStringList ids;
    for (const QVariant& d : table().definitions) ids.append(d.toMap().value(kPageIdentifierKey).toString());
    return ids;
}

QVariantMap JXPageDimensionController::pageDefinitionForIdentifier(const QString& identifier) {
    // A null identifier returns an empty map without searching. Otherwise the first definition
    // with an equal identifier wins, and an unknown identifier gives an empty map.
    if (identifier.isNull()) return {};
    for (const QVariant& d : table().definitions) {
        const QVariantMap m = d.toMap();
        if (m.value(kPageIdentifierKey).toString() == identifier) return m;
    }
    return {};
}

vorla::Size JXPageDimensionController::pageSizeForIdentifier(const QString& identifier) {
    const QVariantMap d = pageDefinitionForIdentifier(identifier);
    // An unknown identifier raises an invalid-argument exception rather than returning a size.
    if (d.isEmpty()) vorla::Exception::raise(vorla::InvalidArgumentException, QStringLiteral("1"));
    // The sizes pass through float, so a value such as 101.6 comes back as its nearest float,
    // widened back to double.
    return vorla::Size(double(float(d.value(kWidthKey).toDouble())), double(float(d.value(kHeightKey).toDouble())));
}

QString JXPageDimensionController::localizedDescriptiveNameForIdentifier(const QString& identifier) {
    const QVariantMap d = pageDefinitionForIdentifier(identifier);
    // An unknown identifier gives a null string.
    return d.isEmpty() ? QString() : d.value(kDescriptiveNameKey).toString();
}

bool JXPageDimensionController::usesImperialUnits() {
    return table().imperial;
}

int JXPageDimensionController::defaultPageIndexForCurrentLocale() {
    return usesImperialUnits() ? 4 : 1;
}

QString JXPageDimensionController::defaultPageIdentifierForCurrentLocale() {
    return usesImperialUnits() ? QStringLiteral("USLetter") : QStringLiteral("A4");
}

QString JXPageDimensionController::localizedDescriptiveNameFromLocalizedName(const QString& name, double width,
                                                                            double height, bool imperial) {
    QString unit;
    if (imperial) {
        // Millimetres to inches: USLetter's 216 by 279 becomes about 8.50 by 10.98, printed as
        // "8.5" and "11.0".
        width *= 0.03937007874015748;
        height *= 0.03937007874015748;
        unit = localized(QStringLiteral("page_description_inch"));
    } else {
        // Millimetres to centimetres: A4's 210 by 297 prints as "21.0" and "29.7".
        width /= 10.0;
        height /= 10.0;
        unit = localized(QStringLiteral("page_description_cm"));
    }
    const QString dimensions = QStringLiteral("%1 %2 %3 %4")
                                   .arg(QString::asprintf("%1.1f", width),
                                        localized(QStringLiteral("page_description_combiner")),
                                        QString::asprintf("%1.1f", height), unit);
    // The result has the form "<name> (<width> <combiner> <height> <unit>)", with the combiner and
    // unit taken from the localized strings.
    return QStringLiteral("%1 (%2)").arg(name, dimensions);
}
