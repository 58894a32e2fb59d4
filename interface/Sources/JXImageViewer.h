#pragma once
// A shared debugging image viewer: a list of named images with a current index. It takes no images
// (showImage() checks its arguments and keeps nothing), so its lists stay empty unless filled by a
// subclass; every read through the index is bounds-checked.
//
// `currentImage`, `currentImageName`, `previousImageAvailable` and `nextImageAvailable` depend on
// "currentImageIndex": they are announced by the same notify signal.

#include "platform/graphics/MultiRepImage.h"
#include "platform/image/CIImage.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class JXImageViewer : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 currentImageIndex READ currentImageIndex WRITE setCurrentImageIndex NOTIFY
                   currentImageIndexChanged)
    Q_PROPERTY(QString currentImageName READ currentImageName NOTIFY currentImageIndexChanged)
    Q_PROPERTY(bool previousImageAvailable READ previousImageAvailable NOTIFY currentImageIndexChanged)
    Q_PROPERTY(bool nextImageAvailable READ nextImageAvailable NOTIFY currentImageIndexChanged)

public:
    explicit JXImageViewer(QObject* parent = nullptr);
    // Made on first use (from the main thread).
    static JXImageViewer* sharedImageViewer();

    // Raises NSInvalidArgumentException "image == nil" or "name == nil" (a null name).
    void showImage(const std::shared_ptr<vorla::MultiRepImage>& image, const QString& name);
    // A non-null image becomes an image of its extent's size that renders it on demand, then showImage().
    void showCIImage(const vorla::CIImage& image, const QString& name);

    void next(QObject* sender = nullptr);
    void previous(QObject* sender = nullptr);
    void clear(QObject* sender = nullptr);

    // The image under the current name; nullptr while the index is negative or past the end.
    std::shared_ptr<vorla::MultiRepImage> currentImage() const;
    // The name at the current index; empty while the index is negative or past the end.
    QString currentImageName() const;
    bool previousImageAvailable() const;
    bool nextImageAvailable() const;

    qint64 currentImageIndex() const { return _currentImageIndex; }
    void setCurrentImageIndex(qint64 index);

    const QStringList& names() const { return _names; }
    const QMap<QString, std::shared_ptr<vorla::MultiRepImage>>& images() const { return _images; }

signals:
    void currentImageIndexChanged();

protected:
    QStringList _names;
    QMap<QString, std::shared_ptr<vorla::MultiRepImage>> _images;
    qint64 _currentImageIndex = -1;
};
