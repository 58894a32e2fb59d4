#pragma once
// String extensions: URL escaping, identifiers, digests, standard folders, relative paths,
// white space, prefixes and suffixes, type identifiers, version strings and their
// comparison, file-name sanitising, padding and the localisation lookup with a fallback
// language. Functions whose first parameter is not named self stand for class methods.
// "None" answers are null strings.

#include <QByteArray>
#include <QString>
#include <QStringConverter>
#include <QStringList>

#include <compare>
#include <memory>

namespace vorla {
class Bundle;
}

// Percent-escaped UTF-8: letters, digits, "-._~" and the URL delimiters "!$'()*,;:/@" stay;
// every other character, "?=&+" among them, is escaped.
QString jx_urlEncodedValue(const QString& self);
// A new universally unique identifier: 36 characters, upper-case hexadecimal, 8-4-4-4-12.
QString jx_stringWithNewUUID();
// The MD5 digest of the UTF-8 bytes as 26 base32 / 32 hexadecimal characters.
QString jx_base32MD5(const QString& self);
QString jx_hexMD5(const QString& self);

// The user's folders; a null string when there is none. Library and Application Support are
// both the data home ($XDG_DATA_HOME).
QString jx_documentsFolderPath();
QString jx_cachesFolderPath();
QString jx_libraryFolderPath();
QString jx_applicationSupportFolderPath();
QString jx_pathToMoviesFolder();
QString jx_pathToPicturesFolder();
QString jx_pathToDesktopFolder();

// The receiver's path relative to a base folder: "/a/b/c" from "/a/x" is "../b/c". The base
// is taken as a folder and the receiver's last component is always kept ("/a/b" from "/a/b"
// is "../b").
QString jx_relativePathFrom(const QString& self, const QString& base);

bool jx_containsString(const QString& self, const QString& string); // literal, case-sensitive
// Runs of white space and line breaks become one blank; both ends trimmed.
QString jx_stringByRemovingWhiteSpaceAndNewLines(const QString& self);
QString jx_stringByRemovingPrefix(const QString& self, const QString& prefix);
QString jx_stringByRemovingSuffix(const QString& self, const QString& suffix);
// The text in the encoding; a null QByteArray when a character cannot be encoded and lossy
// conversion is not allowed.
QByteArray jx_safe_dataUsingEncoding(const QString& self, QStringConverter::Encoding encoding,
                                     bool allowLossyConversion);
bool jx_isEqualToStringIgnoringCase(const QString& self, const QString& other);

// Type identifiers (see vorla::uti).
bool jx_conformsToUTI(const QString& self, const QString& identifier);
bool jx_conformsToUTIInArray(const QString& self, const QStringList& identifiers);
QString jx_preferredUTIForExtension(const QString& extension);
QString jx_preferredExtensionForUTI(const QString& identifier);
QString jx_preferredUTIForMIME(const QString& mimeType);
QString jx_preferredMIMEForUTI(const QString& identifier);

// Version strings. Character types, judged on the first character: 0 decimal digit,
// 2 separator (".", white space, punctuation), 1 anything else.
enum JXVersionCharacterType : int {
    JXVersionCharacterNumber = 0,
    JXVersionCharacterString = 1,
    JXVersionCharacterSeparator = 2,
};
int jx_typeOfCharacter(const QString& character);
// Parts of a version: runs of one type, each separator a part of its own
// ("1.10b2" -> "1", ".", "10", "b", "2").
QStringList jx_splitVersionString(const QString& version);
// less: the receiver is the older version. Numbers compare by value (of any length), letters
// as text; a longer version is newer unless its first extra part is letters ("1.0b1" < "1.0").
std::strong_ordering jx_compareToVersionString(const QString& self, const QString& other);

// Every "/", "\", "?", "%", "*", "|", '"', "<" and ">" replaced.
QString jx_sanitizedFileNameWithReplacementString(const QString& self, const QString& replacement);
// n blanks (at least one).
QString jx_spacerOfLength(int n);

// Padding alignments: text left (padding after), centred, text right (padding before).
enum JXPaddingAlignment : int {
    JXPaddingAlignLeft = 0,
    JXPaddingAlignCenter = 1,
    JXPaddingAlignRight = 2,
};
// Pads the receiver with the character to the length; a receiver at least that long, or an
// unknown alignment, is returned as it is. Centred puts (d / 2) before and (d + 1) / 2 after.
QString jx_stringByPaddingToLength(const QString& self, int length, QChar character, int alignment);
QString jx_stringByPrePaddingToLength(const QString& self, int length);
QString jx_stringByPostPaddingToLength(const QString& self, int length);
QString jx_stringByCenteredPaddingToLength(const QString& self, int length);

// The key translated by the bundle's table (default "translate") in the bundle's first
// preferred localisation. A key missing there is looked up in the fallback language's folder
// (default "en") after a warning, unless the preferred localisation is "en" or the key is one
// of "OK", "On", "Off", "Auto"; a key found nowhere is returned as it is.
QString jx_localizedStringFrom(const QString& key, const std::shared_ptr<vorla::Bundle>& bundle,
                               const QString& table = QString(), const QString& fallbackLanguage = QString());

// The receiver: one interface file per name on the desktop.
QString jx_nibNameForCurrentDevice(const QString& self);
