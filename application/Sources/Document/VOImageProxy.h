#pragma once
// VOImageProxy: one source image as the views see it, with a Qt property (and notify signal) for
// every value they show or edit. VOImage is not a QObject; the proxy reads through to it and its
// setters call the image's own setters, so undo is registered the way the pipeline registers it.
//
// The proxy learns of changes from its document (refresh(), called on the image list's changes
// and on VOImageExposureDidChange and VOImageInputFilterDidChange for its image) and announces
// each value whose answer changed, once. Main thread only; the document owns its proxies.

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>

#include <memory>

class VOImage;

class VOImageProxy : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString channelName READ channelName NOTIFY channelNameChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY fileNameChanged)
    Q_PROPERTY(QImage stamp READ stamp NOTIFY stampChanged)
    Q_PROPERTY(double exposure READ exposure NOTIFY exposureChanged)
    Q_PROPERTY(QString exifTime READ exifTime NOTIFY exifTimeChanged)
    Q_PROPERTY(double aperture READ aperture NOTIFY apertureChanged)
    Q_PROPERTY(double iso READ iso NOTIFY isoChanged)
    Q_PROPERTY(double colorTemperature READ colorTemperature WRITE setColorTemperature NOTIFY
                   colorTemperatureChanged)
    Q_PROPERTY(bool overridesExposure READ overridesExposure WRITE setOverridesExposure NOTIFY
                   overridesExposureChanged)
    Q_PROPERTY(double overriddenExposure READ overriddenExposure WRITE setOverriddenExposure NOTIFY
                   overriddenExposureChanged)
    Q_PROPERTY(bool isRaw READ isRaw NOTIFY isRawChanged)
    Q_PROPERTY(double rawBoost READ rawBoost WRITE setRawBoost NOTIFY rawBoostChanged)
    Q_PROPERTY(double rawShadowBoost READ rawShadowBoost WRITE setRawShadowBoost NOTIFY rawShadowBoostChanged)
    Q_PROPERTY(double rawTint READ rawTint WRITE setRawTint NOTIFY rawTintChanged)
    Q_PROPERTY(bool rawSharpening READ rawSharpening WRITE setRawSharpening NOTIFY rawSharpeningChanged)

public:
    explicit VOImageProxy(std::shared_ptr<VOImage> image, QObject* parent = nullptr);
    ~VOImageProxy() override;

    std::shared_ptr<VOImage> image() const { return m_image; }

    QString channelName() const;
    // The source file's name.
    QString fileName() const;
    QImage stamp() const;
    // The exposure value the merge uses.
    double exposure() const;
    // The EXIF capture time as the file gives it ("2012:05:06 10:11:12"); empty without one.
    QString exifTime() const;
    double aperture() const;
    double iso() const;
    double colorTemperature() const;
    void setColorTemperature(double kelvin);
    bool overridesExposure() const;
    void setOverridesExposure(bool overrides);
    double overriddenExposure() const;
    void setOverriddenExposure(double value);
    bool isRaw() const;
    double rawBoost() const;
    void setRawBoost(double value);
    double rawShadowBoost() const;
    void setRawShadowBoost(double value);
    double rawTint() const;
    void setRawTint(double value);
    bool rawSharpening() const;
    void setRawSharpening(bool value);

    // Reads the image again and announces every value that changed.
    void refresh();

signals:
    void channelNameChanged();
    void fileNameChanged();
    void stampChanged();
    void exposureChanged();
    void exifTimeChanged();
    void apertureChanged();
    void isoChanged();
    void colorTemperatureChanged();
    void overridesExposureChanged();
    void overriddenExposureChanged();
    void isRawChanged();
    void rawBoostChanged();
    void rawShadowBoostChanged();
    void rawTintChanged();
    void rawSharpeningChanged();

private:
    struct Values {
        QString channelName;
        QString fileName;
        qint64 stampKey = 0;
        double exposure = 0;
        QString exifTime;
        double aperture = 0;
        double iso = 0;
        double colorTemperature = 0;
        bool overridesExposure = false;
        double overriddenExposure = 0;
        bool isRaw = false;
        double rawBoost = 0;
        double rawShadowBoost = 0;
        double rawTint = 0;
        bool rawSharpening = false;
    };
    Values read() const;
    template <typename T> void edit(void (VOImage::*setter)(T), T value);

    std::shared_ptr<VOImage> m_image;
    Values m_values;
};
