#pragma once
// The error a file operation reports: a domain, a code within it and a readable description.

#include <QString>

class JXFileError {
public:
    // Errors of the library itself (codes below).
    static inline const QString GeneralDomain = QStringLiteral("VorlaErrorDomain");
    // Errors of the operating system; the code is the errno value.
    static inline const QString POSIXDomain = QStringLiteral("VorlaPOSIXErrorDomain");

    // General domain: the feature is not available on this system.
    static constexpr int FeatureUnsupportedError = 3328;
    // General domain: the URL does not name a local file.
    static constexpr int FileURLRequiredError = 262;
    // General domain: a file could not be written.
    static constexpr int FileWriteError = 512;

    JXFileError() = default;
    JXFileError(QString domain, int code, QString description)
        : m_domain(std::move(domain)), m_code(code), m_description(std::move(description)) {}
    // An error of the POSIX domain for errno value `code`, describing it with the item's path.
    static JXFileError fromErrno(int code, const QString& path);

    const QString& domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString& localizedDescription() const { return m_description; }
    bool isNull() const { return m_domain.isEmpty(); }

private:
    QString m_domain;
    int m_code = 0;
    QString m_description;
};
