#pragma once
// The standard page sizes of document scanning: eight formats, in a fixed order, each described by
// a definition map with the keys "identifier", "localizedName", "localizedShortName",
// "localizedDescriptiveName" (the name with its dimensions in centimetres or inches), "width" and
// "height" (millimetres, doubles). Names come from the strings table "translate" of the bundle
// "QuorVisionResources.mac", English as the fallback.
//
// The table and the unit choice are made once per process, on first use (from any thread): inches
// when the primary subtag of the first of the user's languages (vorla::Bundle::userLanguages()) is
// "en", centimetres otherwise. The default page follows the same choice.

#include "platform/graphics/Geometry.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class JXPageDimensionController {
public:
    // The eight definitions: A3, A4, A5, JB5, USLetter, USLegal, Photo4x6, BCard.
    static QVariantList pageDefinitions();
    static QStringList pageDefinitionIdentifiers();
    // The definition of the identifier; an empty map when it is not in the table.
    static QVariantMap pageDefinitionForIdentifier(const QString& identifier);
    // Width and height in millimetres, each read as a single-precision value. A null identifier or
    // one not in the table raises an invalid-argument exception with the reason "1".
    static vorla::Size pageSizeForIdentifier(const QString& identifier);
    // The descriptive name of the identifier; a null string when it is not in the table.
    static QString localizedDescriptiveNameForIdentifier(const QString& identifier);
    // 4 ("USLetter") for English first among the user's languages, otherwise 1 ("A4").
    static int defaultPageIndexForCurrentLocale();
    static QString defaultPageIdentifierForCurrentLocale();
    // "<name> (<w> <combiner> <h> <unit>)", one decimal each, inches (mm / 25.4) or centimetres.
    static QString localizedDescriptiveNameFromLocalizedName(const QString& name, double width, double height,
                                                             bool imperial);
    // Whether the table uses inches (the once-made choice).
    static bool usesImperialUnits();
};
