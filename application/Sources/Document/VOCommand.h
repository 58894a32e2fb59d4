#pragma once
// VOCommand: what a host application's plug-in asks of the program. The plug-in writes a command
// file naming the input photographs, the output file (which it creates, empty) and the output
// type, then starts the program; the program reads the file at launch.
//
// The command file is an XML property list whose root is a dictionary:
//   "format"          integer   the output type, 0 to 4 (0 JPEG, 1 TIFF 8-bit, 2 TIFF 16-bit,
//                               3 OpenEXR, 4 Radiance HDR); 0 when absent
//   "version"         string    the plug-in's version
//   "host"            string    the host application's name; absent when it names none
//   "inputBookmarks"  array of data, one bookmark per input photograph, in order
//   "outputBookmark"  data      a bookmark of the output file
// A bookmark holds the file's absolute path in UTF-8; it is stale when the file no longer exists.
//
// The file is outside input (any program of the user can write it). Reading answers one of three
// things:
//   - the command, every value checked;
//   - an empty command (format 0, no inputs, output, host or version) when the file cannot be read
//     or is refused: not a property list, a root that is not a dictionary, a value of the wrong
//     type, a format outside 0 to 4, a bookmark that is not an absolute UTF-8 path, an output that
//     is not a regular file. Having no version, an empty command is refused by the version check;
//   - null when a bookmark is stale or holds no path.
//
// A command is an immutable value: safe to read from any thread.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

class VOCommand {
public:
    VOCommand(const QList<QUrl>& inputImageURLs, const QUrl& outputImageURL, qint32 outputFormat,
              const QString& host, const QString& version);
    // A command is always made from its values (or read from a file).
    VOCommand() = delete;

    // Output types the command may ask for.
    static constexpr qint32 minimumOutputFormat = 0;
    static constexpr qint32 maximumOutputFormat = 4;
    // Files larger than this are refused unread (a command file holds a few paths).
    static constexpr qint64 maximumFileSize = 1 << 20;

    // Where plug-ins leave the command: "<Pictures>/.Vorla/plugintool.vorlacmd".
    static QString defaultCommandFilePath();

    QList<QUrl> inputImageURLs() const { return m_inputImageURLs; }
    QUrl outputImageURL() const { return m_outputImageURL; }
    qint32 outputFormat() const { return m_outputFormat; }
    QString host() const { return m_host; }
    QString version() const { return m_version; }

    // The local paths of the inputs, in order.
    QStringList inputImagePaths() const;
    // The local path of the output; empty when there is none.
    QString outputImagePath() const;

    // Writes the command file at path: creates the output file (empty, truncating one that is
    // there), makes the bookmarks of the inputs and the output (each must be an existing file) and
    // writes the property list through a temporary file renamed into place. False, with the reason
    // logged and in *error (when given), when a file cannot be made, a bookmark cannot be made or
    // the list not written.
    bool writePlistRepresentationAtPath(const QString& path, QString* error = nullptr) const;

    // Reads the command file at path (see above). *error, when given, says why a file was refused
    // or a bookmark not resolved (empty when the command was read).
    static std::unique_ptr<VOCommand> commandWithPlistRepresentationAtPath(const QString& path,
                                                                           QString* error = nullptr);
    // The same on the file's bytes.
    static std::unique_ptr<VOCommand> commandWithPlistData(const QByteArray& data, QString* error = nullptr);

    // A bookmark of an existing file: its absolute path in UTF-8. Empty when the path is not
    // absolute or names no file.
    static QByteArray bookmarkDataForPath(const QString& path);

    // The places where access to files outside the program's reach would begin and end; nothing
    // is needed here.
    void startUsingInputImages() const {}
    void stopUsingInputImages() const {}
    void startUsingOutputImage() const {}
    void stopUsingOutputImage() const {}

    // "VOCommand 0x..., input URLs (...), output URL ..., output format: n, version v, host h".
    QString description() const;

private:
    QList<QUrl> m_inputImageURLs;
    QUrl m_outputImageURL;
    qint32 m_outputFormat = 0;
    QString m_host;
    QString m_version;
};
