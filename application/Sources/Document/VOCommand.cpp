/*
 * Reads and writes the command file that passes photographs from a host plug-in to the program.
 * Writing leaves an empty command file first, checks every input, truncates the output, then
 * writes a dictionary of format, version, optional host and bookmarks atomically over the empty
 * file. Reading checks the size, parses the property list and checks each value through
 * integerValue, optionalString and bookmarkPath. Only when nothing is refused are the bookmarks
 * resolved. Refusals answer emptyCommand (a command without values) and unresolved bookmarks
 * answer unresolved (null), so a file that is both malformed and stale gives the empty command.
 */
#include "VOCommand.h"

#include "JXDebug.h"
#include "NSString+QuorBase.h"
#include "platform/core/FileUtilities.h"
#include "platform/core/PropertyList.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QVariantList>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

namespace {

// The writer and the reader share these keys, so a file written here is read back under the same
// names.
const QString kFormatKey = QStringLiteral("format");
const QString kVersionKey = QStringLiteral("version");
const QString kHostKey = QStringLiteral("host");
const QString kInputBookmarksKey = QStringLiteral("inputBookmarks");
const QString kOutputBookmarkKey = QStringLiteral("outputBookmark");

// Must run right after the failing call, before anything else can change errno.
QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Creates the file (or truncates the one there) and flushes it to disk.
bool makeEmptyFile(const QString& path, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    // O_TRUNC empties a file the host already made; O_CLOEXEC keeps the descriptor out of any
    // child process; the mode 0666 is still reduced by the umask.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = errnoText();
        return false;
    }
    // The descriptor is closed even when fsync fails; the error reported is fsync's, and close's
    // result is not looked at.
    const bool synced = ::fsync(fd) == 0;
    if (!synced) *error = errnoText();
    ::close(fd);
    return synced;
}

// An integer of a property list; nothing for any other type (booleans and reals included).
std::optional<qint64> integerValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const quint64 unsignedValue = value.toULongLong();
        // An unsigned value too large for qint64 becomes -1, which the format range check then
        // refuses. For example, 2^64-1 gives "\"format\" -1 is not an output type" rather than
        // wrapping into range.
        if (unsignedValue > quint64(std::numeric_limits<qint64>::max())) return qint64(-1);
        return qint64(unsignedValue);
    }
    default:
        return std::nullopt;
    }
}

// A string value that may be absent (null when it is); false for any other type.
bool optionalString(const QVariantMap& root, const QString& key, QString* value) {
    // An absent key leaves *value as the caller made it (a null string) and is accepted. That null
    // host is how description later prints "(null)".
    const auto it = root.constFind(key);
    if (it == root.constEnd()) return true;
    if (it->typeId() != QMetaType::QString) return false;
    *value = it->toString();
    return true;
}

// What a bookmark holds.
struct BookmarkPath {
    // The default Empty means an absent "outputBookmark" passes the checks and fails only when
    // resolved, as "bookmark holds no path".
    enum Kind { Path, Empty, Refused } kind = Empty;
    QString path;
    QString reason;
};

// A bookmark's path: absolute, UTF-8, no NUL byte. Whether the file exists is asked later.
BookmarkPath bookmarkPath(const QByteArray& bookmark) {
    // An empty bookmark is not refused: it is kept and later answers null through resolves, not an
    // empty command.
    if (bookmark.isEmpty()) return {BookmarkPath::Empty, {}, {}};
    // The NUL byte is looked for on the raw bytes, before any decoding.
    if (bookmark.contains('\0'))
        return {BookmarkPath::Refused, {}, QStringLiteral("a bookmark holds a NUL byte")};
    // Stateless decoding of the whole bookmark in one call lets hasError report any malformed
    // sequence; a lone byte 0xFF, for example, is refused as not UTF-8.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString path = decoder(bookmark);
    if (decoder.hasError()) return {BookmarkPath::Refused, {}, QStringLiteral("a bookmark is not UTF-8")};
    // Only "/" starts an absolute path here (":/" would name a built-in resource).
    if (!path.startsWith(QLatin1Char('/')))
        return {BookmarkPath::Refused,
                {},
                QStringLiteral("a bookmark does not hold an absolute path: %1").arg(path)};
    return {BookmarkPath::Path, path, {}};
}

// Whether the bookmark's file is there; else the warning of its kind is logged.
bool resolves(const BookmarkPath& bookmark, const QString& noURLWarning, const QString& staleWarning,
              QString* reason) {
    // Empty is tested before existence. QFileInfo::exists is also true for folders; only the
    // output is required elsewhere to be a regular file.
    if (bookmark.kind == BookmarkPath::Empty) {
        *reason = QStringLiteral("bookmark holds no path");
        JXLogWarning("{} (error={})", noURLWarning, *reason);
        return false;
    }
    if (!QFileInfo::exists(bookmark.path)) {
        *reason = QStringLiteral("bookmark is stale: no file at %1").arg(bookmark.path);
        JXLogWarning("{} (error={})", staleWarning, *reason);
        return false;
    }
    return true;
}

// Logs the refusal and returns a non-null command with no values, which the caller can tell apart
// from the null of an unresolved bookmark.
std::unique_ptr<VOCommand> emptyCommand(const QString& reason, QString* error) {
    JXLogWarning("Command file refused: {}", reason);
    if (error) *error = reason;
    return std::make_unique<VOCommand>(QList<QUrl>(), QUrl(), 0, QString(), QString());
}

// Nothing is logged here because resolves has already logged the warning.
std::unique_ptr<VOCommand> unresolved(const QString& reason, QString* error) {
    if (error) *error = reason;
    return nullptr;
}

// Keeps a null string apart from an empty one: only null prints as "(null)", while an empty host
// prints as nothing.
QString orNull(const QString& text) {
    return text.isNull() ? QStringLiteral("(null)") : text;
}

} // namespace

VOCommand::VOCommand(const QList<QUrl>& inputImageURLs, const QUrl& outputImageURL, qint32 outputFormat,
                     const QString& host, const QString& version)
    : m_inputImageURLs(inputImageURLs), m_outputImageURL(outputImageURL), m_outputFormat(outputFormat),
      m_host(host), m_version(version) {}

QString VOCommand::defaultCommandFilePath() {
    return jx_pathToPicturesFolder() + QStringLiteral("/.Vorla/plugintool.vorlacmd");
}

// A URL that is not a local file gives an empty path in its place, so the list keeps one entry per
// input.
QStringList VOCommand::inputImagePaths() const {
    QStringList paths;
    for (const QUrl& url : m_inputImageURLs)
        paths.append(url.toLocalFile());
    return paths;
}

QString VOCommand::outputImagePath() const {
    return m_outputImageURL.isLocalFile() ? m_outputImageURL.toLocalFile() : QString();
}

QByteArray VOCommand::bookmarkDataForPath(const QString& path) {
    if (path.isEmpty()) return {};
    const QFileInfo info(path);
    // Relative paths, Qt resource paths beginning with ":" and missing files all give empty data.
    // The writer therefore never produces a path that bookmarkPath would refuse for not starting
    // with "/".
    if (!info.isAbsolute() || path.startsWith(QLatin1Char(':')) || !info.exists()) return {};
    return info.absoluteFilePath().toUtf8();
}

// ---- Writing ---------------------------------------------------------------------------------------

bool VOCommand::writePlistRepresentationAtPath(const QString& path, QString* reason) const {
    // Each failure is logged in the log's words and answered in the caller's.
    auto fail = [reason](const QString& why) {
        if (reason) *reason = why;
        return false;
    };
    // Cleared first, so a successful write leaves the reason empty.
    if (reason) reason->clear();
    // The command file first, so that nothing of the host's output is touched when the command
    // cannot be left where the program looks for it.
    QString error;
    // Once this succeeds, any later failure leaves this empty file where an earlier command file
    // may have been.
    if (!vorla::files::writeFileAtomically(path, QByteArray(), &error)) {
        JXLogError("Could not make file at location {}, error: {}", path, error);
        return fail(QStringLiteral("cannot make the command file %1: %2").arg(path, error));
    }
    const QString output = outputImagePath();
    // A non-local output is refused before any input is looked at or the output file is touched.
    if (output.isEmpty()) {
        JXLogError("Could not create file at location {}, error: {}", m_outputImageURL.toString(),
                   QStringLiteral("not a local file"));
        return fail(QStringLiteral("the output %1 is not a local file").arg(m_outputImageURL.toString()));
    }
    // The inputs before the output is emptied: a missing photograph leaves the host's file as it was.
    QVariantList inputs;
    // The first missing input stops the write, before the output is truncated.
    for (const QUrl& url : m_inputImageURLs) {
        JXLogVerbose("before bookmark data (url: {})", url.toString());
        const QByteArray bookmark = bookmarkDataForPath(url.toLocalFile());
        JXLogVerbose("after bookmark data: {} (error={})", QString::fromUtf8(bookmark),
                     bookmark.isEmpty() ? QStringLiteral("no such file") : QStringLiteral("(null)"));
        if (bookmark.isEmpty()) {
            JXLogError("Could not make a bookmark of {}: no such file", url.toString());
            return fail(QStringLiteral("no photograph at %1")
                            .arg(url.isLocalFile() ? url.toLocalFile() : url.toString()));
        }
        inputs.append(bookmark);
    }
    // The host's output file is emptied only after every input has given a bookmark.
    if (!makeEmptyFile(output, &error)) {
        JXLogError("Could not create file at location {}, error: {}", output, error);
        return fail(QStringLiteral("cannot create the output file %1: %2").arg(output, error));
    }

    QVariantMap root;
    // Stored as qint64 so that integerValue accepts the value read back.
    root.insert(kFormatKey, qint64(m_outputFormat));
    root.insert(kVersionKey, m_version);
    // A null host is left out, so it reads back as null; an empty but non-null host is written as
    // an empty string.
    if (!m_host.isNull()) root.insert(kHostKey, m_host);
    root.insert(kInputBookmarksKey, inputs);
    JXLogVerbose("before bookmark data2 (outurl: {})", m_outputImageURL.toString());
    // The output was just created, so an empty bookmark here means the file was removed in
    // between.
    const QByteArray outputBookmark = bookmarkDataForPath(output);
    JXLogVerbose("after bookmark data2: {} (error={})", QString::fromUtf8(outputBookmark),
                 outputBookmark.isEmpty() ? QStringLiteral("no such file") : QStringLiteral("(null)"));
    if (outputBookmark.isEmpty()) {
        JXLogError("Could not make a bookmark of {}: no such file", output);
        return fail(QStringLiteral("the output file %1 went away while the command was written").arg(output));
    }
    root.insert(kOutputBookmarkKey, outputBookmark);

    const QByteArray bytes = vorla::plist::write(root, vorla::plist::Format::XML, &error);
    // Empty bytes are taken as the writer's failure, with its message in error.
    if (bytes.isEmpty()) {
        JXLogError("Could not write plist, error: {}", error);
        return fail(QStringLiteral("cannot write the command: %1").arg(error));
    }
    // Replaces the empty placeholder written at the start with the full command.
    if (!vorla::files::writeFileAtomically(path, bytes, &error)) {
        JXLogError("Could not create file at location {}, error: {}", path, error);
        return fail(QStringLiteral("cannot make the command file %1: %2").arg(path, error));
    }
    return true;
}

// ---- Reading ---------------------------------------------------------------------------------------

std::unique_ptr<VOCommand> VOCommand::commandWithPlistRepresentationAtPath(const QString& path,
                                                                           QString* error) {
    // Cleared so that a command read without problems leaves no stale message.
    if (error) error->clear();
    const QFileInfo info(path);
    // isFile is false for a missing path and for a folder, and either gives the empty command.
    if (!info.isFile()) return emptyCommand(QStringLiteral("no command file at %1").arg(path), error);
    // Checked before opening; the read below checks again against the bytes actually read.
    if (info.size() > maximumFileSize)
        return emptyCommand(
            QStringLiteral("the command file %1 is larger than %2 bytes").arg(path).arg(maximumFileSize),
            error);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return emptyCommand(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()), error);
    // Read at most one byte more than allowed: a file that grew meanwhile is still refused.
    const QByteArray data = file.read(maximumFileSize + 1);
    if (data.size() > maximumFileSize)
        return emptyCommand(
            QStringLiteral("the command file %1 is larger than %2 bytes").arg(path).arg(maximumFileSize),
            error);
    return commandWithPlistData(data, error);
}

std::unique_ptr<VOCommand> VOCommand::commandWithPlistData(const QByteArray& data, QString* error) {
    if (error) error->clear();
    QString parseError;
    // An invalid QVariant is the parser's way of saying the data could not be parsed; parseError
    // says why.
    const QVariant rootValue = vorla::plist::read(data, &parseError);
    if (!rootValue.isValid())
        return emptyCommand(QStringLiteral("not a property list (%1)").arg(parseError), error);
    if (rootValue.typeId() != QMetaType::QVariantMap)
        return emptyCommand(QStringLiteral("the root is not a dictionary"), error);
    const QVariantMap root = rootValue.toMap();

    // Stays 0 when the key is absent, which lies inside the accepted range.
    qint64 format = 0;
    if (const auto it = root.constFind(kFormatKey); it != root.constEnd()) {
        const std::optional<qint64> value = integerValue(*it);
        if (!value) return emptyCommand(QStringLiteral("\"format\" is not an integer"), error);
        format = *value;
    }
    // Catches both values outside 0 to 4 and the -1 that integerValue gives for an overflowing
    // unsigned value.
    if (format < minimumOutputFormat || format > maximumOutputFormat)
        return emptyCommand(QStringLiteral("\"format\" %1 is not an output type").arg(format), error);
    QString version;
    QString host;
    // Version is checked before host, so when both are wrong only the version is reported.
    if (!optionalString(root, kVersionKey, &version))
        return emptyCommand(QStringLiteral("\"version\" is not a string"), error);
    if (!optionalString(root, kHostKey, &host))
        return emptyCommand(QStringLiteral("\"host\" is not a string"), error);

    // A missing key gives an invalid QVariant, which is not a list, so an absent "inputBookmarks"
    // is refused; an empty list is accepted and gives a command with no inputs.
    const QVariant inputsValue = root.value(kInputBookmarksKey);
    if (inputsValue.typeId() != QMetaType::QVariantList)
        return emptyCommand(QStringLiteral("\"inputBookmarks\" is not a list"), error);
    std::vector<BookmarkPath> inputs;
    for (const QVariant& entry : inputsValue.toList()) {
        if (entry.typeId() != QMetaType::QByteArray)
            return emptyCommand(QStringLiteral("\"inputBookmarks\" holds something else than data"), error);
        inputs.push_back(bookmarkPath(entry.toByteArray()));
        // Only refused bookmarks stop here; empty ones are kept for resolving.
        if (inputs.back().kind == BookmarkPath::Refused) return emptyCommand(inputs.back().reason, error);
    }
    BookmarkPath output;
    if (const auto it = root.constFind(kOutputBookmarkKey); it != root.constEnd()) {
        if (it->typeId() != QMetaType::QByteArray)
            return emptyCommand(QStringLiteral("\"outputBookmark\" is not data"), error);
        output = bookmarkPath(it->toByteArray());
        if (output.kind == BookmarkPath::Refused) return emptyCommand(output.reason, error);
    }
    // The host made the output file: anything else there (a folder, a device) is not its file.
    if (output.kind == BookmarkPath::Path) {
        const QFileInfo outputInfo(output.path);
        if (outputInfo.exists() && !outputInfo.isFile())
            return emptyCommand(QStringLiteral("the output %1 is not a regular file").arg(output.path),
                                error);
    }

    // Resolving: a bookmark whose file has gone is stale; one that holds nothing gives no file.
    QString reason;
    QList<QUrl> inputURLs;
    // Inputs are resolved in order, and the first stale or empty one answers null, prefixed "input
    // ".
    for (const BookmarkPath& input : inputs) {
        if (!resolves(input, QStringLiteral("No bookmark URL"), QStringLiteral("Stale bookmark"), &reason))
            return unresolved(QStringLiteral("input ") + reason, error);
        inputURLs.append(QUrl::fromLocalFile(input.path));
    }
    // An absent output bookmark is still Empty here and answers null with "output bookmark holds
    // no path".
    if (!resolves(output, QStringLiteral("No output bookmark URL"), QStringLiteral("Stale output bookmark"),
                  &reason))
        return unresolved(QStringLiteral("output ") + reason, error);
    // Narrowing to qint32 cannot lose anything, because format has been checked to lie between 0
    // and 4.
    return std::make_unique<VOCommand>(inputURLs, QUrl::fromLocalFile(output.path), qint32(format), host,
                                       version);
}

QString VOCommand::description() const {
    QStringList inputs;
    for (const QUrl& url : m_inputImageURLs)
        inputs.append(url.toString());
    // The two-string arg fills %2 and %3 in one call; the pointer is printed in base 16, and an
    // empty output URL prints as "(null)".
    return QStringLiteral(
               "VOCommand 0x%1, input URLs (%2), output URL %3, output format: %4, version %5, host %6")
        .arg(quintptr(this), 0, 16)
        .arg(inputs.join(QStringLiteral(", ")),
             orNull(m_outputImageURL.isEmpty() ? QString() : m_outputImageURL.toString()))
        .arg(m_outputFormat)
        .arg(orNull(m_version), orNull(m_host));
}
