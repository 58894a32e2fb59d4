#pragma once
// User preferences in three domains searched in order: the argument domain (from the
// command line, "-key value"), the persistent domain (an ini file) and the registered
// defaults. Changes to the persistent domain announce themselves with valueChanged.
// Every member is safe to call from any thread; the signal is emitted on the calling thread.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>

class QSettings;

namespace vorla {

class UserDefaults : public QObject {
    Q_OBJECT
public:
    // Persistent domain in an ini file: env VORLA_DEFAULTS_FILE, else
    // QSettings(IniFormat, UserScope, "Fenwarde", "Vorla"). Arguments come from the application's.
    static UserDefaults& standard();
    explicit UserDefaults(const QString& iniFile, QObject* parent = nullptr); // a private store (tests)
    ~UserDefaults() override;

    void registerDefaults(const QVariantMap& defaults);
    // Argument domain from "-key value" pairs (values YES/NO/true/false -> bool, numbers -> numbers,
    // else text); arguments of any other shape are ignored.
    void setArguments(const QStringList& arguments);

    QVariant objectForKey(const QString& key) const; // argument domain, then persistent, then registered
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    QDateTime dateForKey(const QString& key) const;

    void setObject(const QVariant& value,
                   const QString& key); // persistent domain; an invalid QVariant removes
    void setBool(bool value, const QString& key);
    void setInteger(qint64 value, const QString& key);
    void setDouble(double value, const QString& key);
    void removeObjectForKey(const QString& key);

    QVariantMap argumentDomain() const;
    QVariantMap registeredDefaults() const;
    QVariantMap persistentDomain() const;
    QVariantMap dictionaryRepresentation() const; // all three merged, the argument domain winning
    bool synchronize();

    // The argument value conversion: YES/NO/true/false -> bool, integers -> qint64, reals -> double, else
    // text.
    static QVariant parseArgumentValue(const QString& text);

signals:
    void valueChanged(const QString& key);

private:
    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_arguments;
    QVariantMap m_registered;
};

} // namespace vorla
