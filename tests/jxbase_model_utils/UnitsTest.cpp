// Unit conversions, unit names and the length, angle and time formatters.

#include "JXAngleFormatter.h"
#include "JXFormatter.h"
#include "JXLengthFormatter.h"
#include "JXTime.h"
#include "JXTimeFormatter.h"
#include "JXUnitController.h"

#include "platform/core/KeyedArchiver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
// NaN serves as an invalid dpi here. In TextToValue it also marks "no bound" and "no value".
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct LengthCase {
    const char* what;
    double value;
    qint32 from;
    qint32 to;
    double dpi;
    double expected;
};

// Foot and mile use their own factors (0.304801 m and 1609 m), so a mile is about 5278.9 ft.
// Pixels depend on the dpi (72 px at 72 dpi is 0.0254 m), while a point is always 1/72 inch.
// Unknown codes, angle codes, and a zero, negative or NaN dpi in a pixel conversion all give 0,
// never NaN or infinity.
TEST(UnitController, LengthConversionTable) {
    const LengthCase cases[] = {
        {"foot keeps its own factor", 1, JXUnitFoot, JXUnitMeter, 72, 0.304801},
        {"mile keeps its own factor", 1, JXUnitMile, JXUnitMeter, 72, 1609},
        {"72 px at 72 dpi is an inch", 72, JXUnitPixel, JXUnitMeter, 72, 0.0254},
        {"a point is 1/72 inch", 1, JXUnitPoint, JXUnitMeter, 72, 0.0254 / 72},
        {"points ignore the dpi", 72, JXUnitPoint, JXUnitInch, 300, 1},
        {"300 px at 300 dpi is an inch", 300, JXUnitPixel, JXUnitInch, 300, 1},
        {"inch to centimetres", 1, JXUnitInch, JXUnitCentimeter, 72, 2.54},
        {"metre to millimetres", 1, JXUnitMeter, JXUnitMillimeter, 72, 1000},
        {"decimetres to metres", 10, JXUnitDecimeter, JXUnitMeter, 72, 1},
        {"a mile in feet", 1, JXUnitMile, JXUnitFoot, 72, 1609 / 0.304801},
        {"metre to pixels", 0.0254, JXUnitMeter, JXUnitPixel, 150, 150},
        {"from an unknown code", 5, 5, JXUnitMeter, 72, 0},
        {"to an angle code", 5, JXUnitMeter, JXUnitDegree, 72, 0},
        {"from an angle code", 5, JXUnitRadian, JXUnitMeter, 72, 0},
        {"pixels at 0 dpi", 10, JXUnitPixel, JXUnitMeter, 0, 0},
        {"to pixels at a negative dpi", 1, JXUnitMeter, JXUnitPixel, -72, 0},
        {"pixels at NaN dpi", 1, JXUnitPixel, JXUnitMeter, kNaN, 0},
    };
    JXUnitController units;
    for (const LengthCase& c : cases) {
        const double got = units.convertLength(c.value, c.from, c.to, c.dpi);
        // Checking finiteness first makes a NaN or infinite result fail plainly, not just as a
        // near-miss.
        EXPECT_TRUE(std::isfinite(got)) << c.what;
        // The tolerance is relative to the expected value, so cases expecting 0 must return
        // exactly 0.
        EXPECT_NEAR(got, c.expected, std::abs(c.expected) * 1e-12) << c.what;
    }
    // The three-argument form is at 72 dpi.
    EXPECT_DOUBLE_EQ(units.convertLength(72, JXUnitPixel, JXUnitMeter), 0.0254);
}

// Sends 3.75 through all 81 ordered pairs of the nine length units, same-unit pairs included, at
// 96 dpi and back. Each round trip must land within 1e-9.
TEST(UnitController, LengthConversionsRoundTripBetweenEveryPair) {
    const qint32 lengths[] = {JXUnitMeter, JXUnitDecimeter, JXUnitCentimeter, JXUnitMillimeter, JXUnitInch,
                              JXUnitFoot,  JXUnitMile,      JXUnitPixel,      JXUnitPoint};
    JXUnitController units;
    for (qint32 from : lengths)
        for (qint32 to : lengths) {
            const double there = units.convertLength(3.75, from, to, 96);
            EXPECT_NEAR(units.convertLength(there, to, from, 96), 3.75, 1e-9) << from << " -> " << to;
        }
}

// Degrees, radians and grades meet at 180, π and 200. A length code on either side, or the unknown
// code 131, gives 0.
TEST(UnitController, AngleConversions) {
    JXUnitController units;
    EXPECT_DOUBLE_EQ(units.convertAngle(180, JXUnitDegree, JXUnitRadian), kPi);
    EXPECT_DOUBLE_EQ(units.convertAngle(kPi, JXUnitRadian, JXUnitGrade), 200);
    EXPECT_DOUBLE_EQ(units.convertAngle(200, JXUnitGrade, JXUnitDegree), 180);
    EXPECT_DOUBLE_EQ(units.convertAngle(1.25, JXUnitRadian, JXUnitRadian), 1.25);
    EXPECT_EQ(units.convertAngle(1, JXUnitMeter, JXUnitRadian), 0);
    EXPECT_EQ(units.convertAngle(1, JXUnitDegree, JXUnitMillimeter), 0);
    EXPECT_EQ(units.convertAngle(1, 131, JXUnitDegree), 0);
}

// The internal units are the metre and the radian. ToInternalUnit and FromInternalUnit go between
// the default unit and these. ToUnit and FromUnit go between the default unit and a named unit,
// for example 1 in to 2.54 cm.
TEST(UnitController, DefaultAndInternalUnitForms) {
    JXUnitController units;
    EXPECT_EQ(units.defaultLengthUnit(), JXUnitMeter);
    EXPECT_EQ(units.defaultAngleUnit(), JXUnitDegree);

    units.setDefaultLengthUnit(JXUnitInch);
    EXPECT_DOUBLE_EQ(units.convertLengthToInternalUnit(1), 0.0254);
    EXPECT_DOUBLE_EQ(units.convertLengthFromInternalUnit(0.0254), 1);
    EXPECT_DOUBLE_EQ(units.convertLengthToUnit(1, JXUnitCentimeter), 2.54);
    EXPECT_DOUBLE_EQ(units.convertLengthFromUnit(2.54, JXUnitCentimeter), 1);
    // The default-unit forms convert pixels at 72 dpi.
    EXPECT_DOUBLE_EQ(units.convertLengthToUnit(1, JXUnitPixel), 72);

    EXPECT_DOUBLE_EQ(units.convertAngleToInternalUnit(180), kPi);
    EXPECT_DOUBLE_EQ(units.convertAngleFromInternalUnit(kPi / 2), 90);
    EXPECT_DOUBLE_EQ(units.convertAngleToUnit(90, JXUnitGrade), 100);
    EXPECT_DOUBLE_EQ(units.convertAngleFromUnit(100, JXUnitGrade), 90);
    // With radians as the default, conversion to the internal unit is the identity: 2 stays 2.
    units.setDefaultAngleUnit(JXUnitRadian);
    EXPECT_DOUBLE_EQ(units.convertAngleToInternalUnit(2), 2);

    // The shared controller is one object.
    EXPECT_EQ(&JXUnitController::sharedUnitController(), &JXUnitController::sharedUnitController());
}

// Each unit code has a short name for display and a long name, both looked up by code.
TEST(UnitController, NamesComeFromTheLibraryStringsTable) {
    JXUnitController units;
    const struct {
        qint32 unit;
        const char* shortName;
        const char* longName;
    } names[] = {
        {JXUnitMeter, "m", "meter"},   {JXUnitCentimeter, "cm", "centimeter"}, {JXUnitInch, "in", "inch"},
        {JXUnitFoot, "ft", "foot"},    {JXUnitPixel, "px", "pixel"},           {JXUnitPoint, "pt", "point"},
        {JXUnitDegree, "°", "degree"}, {JXUnitGrade, "grad", "gradian"},
    };
    for (const auto& n : names) {
        EXPECT_EQ(units.shortUnitRepresentation(n.unit), QString::fromUtf8(n.shortName)) << n.unit;
        EXPECT_EQ(units.longUnitRepresentation(n.unit), QString::fromUtf8(n.longName)) << n.unit;
    }
    // Unknown codes: an empty short name and the text of the key "m" as the long name.
    EXPECT_TRUE(units.shortUnitRepresentation(999).isEmpty());
    // An empty QString and a null QString are different. Unknown codes must give the empty,
    // non-null form.
    EXPECT_FALSE(units.shortUnitRepresentation(999).isNull());
    EXPECT_EQ(units.longUnitRepresentation(999), QStringLiteral("m"));
}

// Text matches a unit's short or long name exactly, and case matters, so "CM" fails. Text that
// names no unit of the asked kind gives the controller's default: inch for lengths and grade for
// angles.
TEST(UnitController, UnitFromText) {
    JXUnitController units;
    units.setDefaultLengthUnit(JXUnitInch);
    units.setDefaultAngleUnit(JXUnitGrade);
    const struct {
        const char* text;
        qint32 length;
        qint32 angle;
    } cases[] = {
        {"cm", JXUnitCentimeter, JXUnitGrade}, {"centimeter", JXUnitCentimeter, JXUnitGrade},
        {"mi", JXUnitMile, JXUnitGrade},       {"pt", JXUnitPoint, JXUnitGrade},
        {"rad", JXUnitInch, JXUnitRadian},     {"°", JXUnitInch, JXUnitDegree},
        {"degree", JXUnitInch, JXUnitDegree},  {"CM", JXUnitInch, JXUnitGrade}, // exact match only
        {"furlong", JXUnitInch, JXUnitGrade},  {"", JXUnitInch, JXUnitGrade},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(units.lengthUnitFromString(QString::fromUtf8(c.text)), c.length) << c.text;
        EXPECT_EQ(units.angleUnitFromString(QString::fromUtf8(c.text)), c.angle) << c.text;
    }
}

// The value is converted from the stored unit to the shown unit and printed with four significant
// digits (0.1234 m gives "12.34 cm", 1234.5678 gives "1235"). Rounding goes up (10.2 px gives
// "11") and applies only when the shown unit is pixels. showsUnit appends a blank and the short
// name. Integers count as numbers, while text and no value give an empty string.
TEST(LengthFormatter, ValueToText) {
    JXUnitController units;
    const struct {
        const char* what;
        QVariant value;
        qint32 stored;
        qint32 shown;
        bool showsUnit;
        bool roundsPixels;
        double dpi;
        const char* expected;
    } cases[] = {
        {"metres shown in centimetres", 0.1234, JXUnitMeter, JXUnitCentimeter, true, false, 72, "12.34 cm"},
        {"pixels rounded up", 10.2, JXUnitPixel, JXUnitPixel, false, true, 72, "11"},
        {"pixels not rounded", 10.2, JXUnitPixel, JXUnitPixel, false, false, 72, "10.2"},
        {"whole pixels stay", 10.0, JXUnitPixel, JXUnitPixel, false, true, 72, "10"},
        {"rounding only for pixels", 10.2, JXUnitMeter, JXUnitMeter, false, true, 72, "10.2"},
        {"inch to pixels at 300 dpi", 1, JXUnitInch, JXUnitPixel, true, true, 300, "300 px"},
        {"four significant digits", 1234.5678, JXUnitMeter, JXUnitMeter, false, false, 72, "1235"},
        {"integers are numbers", 2, JXUnitMeter, JXUnitMillimeter, true, false, 72, "2000 mm"},
        {"a text is not a number", QStringLiteral("5"), JXUnitMeter, JXUnitMeter, true, false, 72, ""},
        {"no value", QVariant(), JXUnitMeter, JXUnitMeter, true, false, 72, ""},
    };
    for (const auto& c : cases) {
        // A fresh formatter for each case keeps one case's settings out of the next.
        JXLengthFormatter formatter;
        formatter.setUnitController(&units);
        formatter.setStoredUnit(c.stored);
        formatter.setShowedUnit(c.shown);
        formatter.setShowsUnit(c.showsUnit);
        formatter.setRoundsPixels(c.roundsPixels);
        formatter.setDpi(c.dpi);
        EXPECT_EQ(formatter.stringForObjectValue(c.value), QString::fromUtf8(c.expected)) << c.what;
    }
}

// defaultFormatter hands back one shared instance.
TEST(LengthFormatter, InitialSettings) {
    JXLengthFormatter formatter;
    EXPECT_EQ(formatter.dpi(), 72);
    EXPECT_FALSE(formatter.roundsPixels());
    EXPECT_FALSE(formatter.showsUnit());
    EXPECT_FALSE(formatter.clampsInput());
    EXPECT_EQ(formatter.showedUnit(), 0);
    EXPECT_EQ(formatter.storedUnit(), 0);
    EXPECT_FALSE(formatter.hasMinimum());
    EXPECT_FALSE(formatter.hasMaximum());
    EXPECT_EQ(&JXLengthFormatter::defaultFormatter(), &JXLengthFormatter::defaultFormatter());
}

// Text is read as a number plus an optional unit word. With no word, the shown unit applies. A
// known word names its own unit. An unknown word falls back to the controller's default, inch
// here, so "12 furlongs" is 12 in, or 0.3048 m. The result is then converted to the stored unit:
// "2 foot" gives 0.609602 m, and "144 px" at 72 dpi gives 2 in. Out-of-bounds input is refused
// with "Out of bounds" but still written, unless clamping moves it to the bound.
TEST(LengthFormatter, TextToValue) {
    JXUnitController units;
    units.setDefaultLengthUnit(JXUnitInch);
    const double none = kNaN;
    const struct {
        const char* what;
        const char* text;
        qint32 stored;
        qint32 shown;
        double minimum; // NaN: no bound
        double maximum;
        bool clamps;
        double expected; // NaN: no value
        bool accepted;
        const char* error;
    } cases[] = {
        {"below the minimum, refused", "0.5", JXUnitMeter, JXUnitMeter, 1, none, false, 0.5, false,
         "Out of bounds"},
        {"below the minimum, clamped", "0.5", JXUnitMeter, JXUnitMeter, 1, none, true, 1, true, ""},
        {"above the maximum, refused", "5", JXUnitMeter, JXUnitMeter, none, 2, false, 5, false,
         "Out of bounds"},
        {"above the maximum, clamped", "5", JXUnitMeter, JXUnitMeter, none, 2, true, 2, true, ""},
        {"inside the bounds", "1.5", JXUnitMeter, JXUnitMeter, 1, 2, false, 1.5, true, ""},
        {"no text", "", JXUnitMeter, JXUnitMeter, none, none, false, none, false, "No value provided"},
        {"no word: the shown unit", "12", JXUnitMeter, JXUnitCentimeter, none, none, false, 0.12, true, ""},
        {"a unit word", "12 cm", JXUnitMeter, JXUnitMillimeter, none, none, false, 0.12, true, ""},
        {"a word without a blank", "12cm", JXUnitMeter, JXUnitMillimeter, none, none, false, 0.12, true, ""},
        {"a long unit name", "2 foot", JXUnitMeter, JXUnitMeter, none, none, false, 0.609602, true, ""},
        {"an unknown word: the controller's default unit", "12 furlongs", JXUnitMeter, JXUnitCentimeter, none,
         none, false, 12 * 0.0254, true, ""},
        {"no number reads 0", "abc", JXUnitMeter, JXUnitMeter, none, none, false, 0, true, ""},
        {"exponent and leading blanks", "  3.5e2mm", JXUnitMeter, JXUnitMeter, none, none, false, 0.35, true,
         ""},
        {"negative", "-2 in", JXUnitMeter, JXUnitMeter, none, none, false, -0.0508, true, ""},
        {"pixels at 72 dpi", "144 px", JXUnitInch, JXUnitMeter, none, none, false, 2, true, ""},
    };
    for (const auto& c : cases) {
        JXLengthFormatter formatter;
        formatter.setUnitController(&units);
        formatter.setStoredUnit(c.stored);
        formatter.setShowedUnit(c.shown);
        formatter.setClampsInput(c.clamps);
        // NaN leaves the bound off. A bound needs both its flag and its value to take effect.
        if (!std::isnan(c.minimum)) {
            formatter.setHasMinimum(true);
            formatter.setMinimumValue(c.minimum);
        }
        if (!std::isnan(c.maximum)) {
            formatter.setHasMaximum(true);
            formatter.setMaximumValue(c.maximum);
        }
        // The value starts as a string, so each case shows it was overwritten, or set invalid for
        // empty text, not left as it was.
        QVariant value(QStringLiteral("untouched"));
        QString error;
        EXPECT_EQ(formatter.getObjectValue(&value, QString::fromUtf8(c.text), &error), c.accepted) << c.what;
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.what;
        if (std::isnan(c.expected)) {
            EXPECT_FALSE(value.isValid()) << c.what;
        } else {
            ASSERT_EQ(value.typeId(), QMetaType::Double) << c.what;
            EXPECT_NEAR(value.toDouble(), c.expected, 1e-12) << c.what;
        }
    }
}

// 0.5 m is about 1.6404 ft and is shown as "1.64 ft". Reading that text back yields 1.64 ×
// 0.304801 m, so the displayed digits, not the original 0.5, decide the result.
TEST(LengthFormatter, TextRoundTripsThroughTheUnitName) {
    JXUnitController units;
    JXLengthFormatter formatter;
    formatter.setUnitController(&units);
    formatter.setStoredUnit(JXUnitMeter);
    formatter.setShowedUnit(JXUnitFoot);
    formatter.setShowsUnit(true);
    const QString text = formatter.stringForObjectValue(0.5);
    EXPECT_EQ(text, QStringLiteral("1.64 ft"));
    QVariant value;
    // Passing a null error pointer is accepted on success.
    EXPECT_TRUE(formatter.getObjectValue(&value, text, nullptr));
    EXPECT_NEAR(value.toDouble(), 1.64 * 0.304801, 1e-12);
}

// Values are radians, shown in the controller's default angle unit with two decimals and the
// unit's short name. Changing the controller's default after setUnitController changes later
// output. Text input gives a null string.
TEST(AngleFormatter, ValueToTextInTheDefaultUnit) {
    JXUnitController units;
    JXAngleFormatter formatter;
    formatter.setUnitController(&units);
    EXPECT_EQ(formatter.stringForObjectValue(kPi / 2), QStringLiteral("90.00 °"));
    EXPECT_EQ(formatter.stringForObjectValue(-kPi), QStringLiteral("-180.00 °"));
    EXPECT_EQ(formatter.stringForObjectValue(QStringLiteral("1")), QString());
    units.setDefaultAngleUnit(JXUnitRadian);
    EXPECT_EQ(formatter.stringForObjectValue(1), QStringLiteral("1.00 rad"));
    units.setDefaultAngleUnit(JXUnitGrade);
    EXPECT_EQ(formatter.stringForObjectValue(kPi), QStringLiteral("200.00 grad"));
}

// A number with no word is read in the default unit, degrees here. An unknown word falls back to
// that default, so "180 furlongs" gives π, and text without a number reads 0. Results are stored
// as Float, unlike the Double of the length formatter.
TEST(AngleFormatter, TextToRadians) {
    JXUnitController units;
    JXAngleFormatter formatter;
    formatter.setUnitController(&units);
    const struct {
        const char* text;
        double radians;
    } cases[] = {
        {"90", kPi / 2}, {"100 grad", kPi / 2}, {"1 rad", 1}, {"45 °", kPi / 4},
        {"x", 0},        {"180 furlongs", kPi},
    };
    for (const auto& c : cases) {
        QVariant value;
        EXPECT_TRUE(formatter.getObjectValue(&value, QString::fromUtf8(c.text), nullptr)) << c.text;
        ASSERT_EQ(value.typeId(), QMetaType::Float) << c.text;
        EXPECT_FLOAT_EQ(value.toFloat(), float(c.radians)) << c.text;
    }
    // Starting from 1 shows that refused empty text clears the value.
    QVariant value(1);
    EXPECT_FALSE(formatter.getObjectValue(&value, QString(), nullptr));
    EXPECT_FALSE(value.isValid());
}

// Only an archived JXTime formats, as seconds with three decimals. A plain double or no value
// gives an empty string. Parsing wraps the seconds in a JXTime, ignores a trailing word such as
// "s", and reads "0.0004" as 0.
TEST(TimeFormatter, SecondsBothWays) {
    JXTimeFormatter formatter;
    EXPECT_EQ(formatter.stringForObjectValue(vorla::archivableValue(JXTime::timeWithSeconds(1.5f))),
              QStringLiteral("1.500"));
    EXPECT_EQ(formatter.stringForObjectValue(1.5), QString());
    EXPECT_EQ(formatter.stringForObjectValue(QVariant()), QString());

    const struct {
        const char* text;
        float seconds;
    } cases[] = {{"abc", 0}, {"2.25", 2.25f}, {"0.0004", 0}, {"-1.5 s", -1.5f}};
    for (const auto& c : cases) {
        QVariant value;
        EXPECT_TRUE(formatter.getObjectValue(&value, QString::fromUtf8(c.text), nullptr)) << c.text;
        // Unwraps the archived value and checks that it really holds a JXTime.
        const auto time = std::dynamic_pointer_cast<JXTime>(vorla::archivableFromValue(value));
        ASSERT_TRUE(time) << c.text;
        EXPECT_FLOAT_EQ(time->seconds(), c.seconds) << c.text;
    }
    QVariant value;
    EXPECT_FALSE(formatter.getObjectValue(&value, QString(), nullptr));
    EXPECT_FALSE(value.isValid());
}

// Leading whitespace is skipped, the longest valid number prefix is read, and after more
// whitespace the next non-blank run becomes the word. Anything after that word is dropped, as
// "extra" shows. An exponent with no digits is not consumed, so "1e" gives 1 and "e", and the
// comma is no decimal separator, so "1,5 cm" gives 1 and ",5". Underflow reads 0 and overflow
// reads ±infinity, both still counted as a number.
TEST(FormatterScanner, MalformedTextNeverBreaksTheReading) {
    const struct {
        QString text;
        double number;
        bool hasNumber;
        const char* word;
    } cases[] = {
        {QStringLiteral("-"), 0, false, "-"},
        {QStringLiteral("."), 0, false, "."},
        {QStringLiteral("e5"), 0, false, "e5"},
        {QStringLiteral("1e"), 1, true, "e"},
        {QStringLiteral("1e+"), 1, true, "e+"},
        {QStringLiteral("+.5"), 0.5, true, ""},
        {QStringLiteral("5. m"), 5, true, "m"},
        {QStringLiteral("1,5 cm"), 1, true, ",5"},
        {QStringLiteral("\t 7\n\nkm extra"), 7, true, "km"},
        {QStringLiteral("1e-999"), 0, true, ""},
        {QString(400, QLatin1Char('9')), std::numeric_limits<double>::infinity(), true, ""},
        {QStringLiteral("-1e999"), -std::numeric_limits<double>::infinity(), true, ""},
    };
    for (const auto& c : cases) {
        const JXFormatter::ScannedText scanned = JXFormatter::scanNumberAndWord(c.text);
        // Messages are cut to 20 characters so the 400-digit case stays readable.
        EXPECT_EQ(scanned.hasNumber, c.hasNumber) << c.text.left(20).toStdString();
        // Exact comparison is intended: the expected values, infinities included, must match bit
        // for bit.
        EXPECT_EQ(scanned.number, c.number) << c.text.left(20).toStdString();
        EXPECT_EQ(scanned.word, QString::fromUtf8(c.word)) << c.text.left(20).toStdString();
    }
}

} // namespace
