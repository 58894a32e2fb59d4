#pragma once
// The formatter interface of the library's text fields: a value becomes text and text becomes a
// value. Values travel as QVariants. The scanning helpers read text the same way in every
// locale (a full stop is the decimal separator).

#include <QString>
#include <QVariant>

class JXFormatter {
public:
    virtual ~JXFormatter() = default;

    // The text of the value; the empty text for a value the formatter does not handle.
    virtual QString stringForObjectValue(const QVariant& value) const = 0;
    // Reads the text into *value. Answers whether the text was accepted; on refusal
    // *errorDescription (when given) says why. *value is set in every case (an invalid QVariant
    // when there is no value).
    virtual bool getObjectValue(QVariant* value, const QString& string, QString* errorDescription) const = 0;

    // Whether the value is a number (integers, reals and booleans, as a number object holds them).
    static bool isNumber(const QVariant& value);

    // The parts of a text as the formatters read it: leading white space, a decimal number
    // (sign, digits, fraction, exponent; 0 and no characters used when there is none), white
    // space, then a run of non-white-space characters (empty when the text ends).
    struct ScannedText {
        double number = 0.0;
        bool hasNumber = false;
        QString word;
    };
    static ScannedText scanNumberAndWord(const QString& string);
};
