#pragma once
// QVPixImage: the owner of one Leptonica image, destroyed with the owner.

#include <memory>

struct Pix;

class QVPixImage {
public:
    // Takes ownership of pix; a null image raises an invalid-argument exception "pix == NULL".
    explicit QVPixImage(Pix* pix);
    ~QVPixImage();
    QVPixImage(const QVPixImage&) = delete;
    QVPixImage& operator=(const QVPixImage&) = delete;

    static std::shared_ptr<QVPixImage> pixImageWithPIX(Pix* pix);

    Pix* pix() const { return m_pix; }

private:
    Pix* m_pix = nullptr;
};
