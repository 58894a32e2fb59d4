#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>
#include <vector>

namespace vorla {

// ICC profile bytes with a fixed creation date (2000-01-01 00:00:00) in their header, and their profile
// ID computed again when they carry one: profiles made by the program would otherwise hold the time they
// were made, and the same input would not give byte-identical files. Bytes too short for a header are
// answered as they are.
QByteArray iccProfileWithFixedCreationDate(QByteArray profile);

// An immutable colour space described by an ICC profile (RGB or grey), backed by lcms2.
// Shared as std::shared_ptr<const ColorSpace>.
class ColorSpace {
public:
    enum class Model { RGB, Gray };

    static std::shared_ptr<const ColorSpace> genericRGB();       // sRGB (IEC 61966-2-1), D65
    static std::shared_ptr<const ColorSpace> genericLinearRGB(); // sRGB primaries, linear
    static std::shared_ptr<const ColorSpace> genericGray();      // sRGB curve
    static std::shared_ptr<const ColorSpace> genericLinearGray();
    static std::shared_ptr<const ColorSpace> adobeRGB();
    // nullptr when not a valid RGB/grey profile
    static std::shared_ptr<const ColorSpace> fromICCProfile(const QByteArray& icc);

    Model model() const;
    int numberOfComponents() const;
    QString name() const;

    // An ICC profile describing the space (made with lcms2 for the generic ones).
    QByteArray iccProfile() const;
    bool isLinear() const;

    // How encoded component values in 0..1 become linear light in generic linear RGB: curve first,
    // then matrix.
    struct Linearization {
        enum class Curve { Linear, SRGB, Gamma, Table } curve = Curve::Linear;
        float gamma = 1.0f;       // Curve::Gamma
        std::vector<float> table; // Curve::Table: samples of the curve at i/(n-1), per component or shared
        std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1}; // row-major, to generic linear RGB primaries
    };
    Linearization linearization() const;

    bool operator==(const ColorSpace& other) const; // same profile

    ~ColorSpace();
    ColorSpace(const ColorSpace&) = delete;
    ColorSpace& operator=(const ColorSpace&) = delete;

    // The lcms2 profile (cmsHPROFILE) behind the space, owned by it; for building colour transforms.
    void* profileHandle() const;

private:
    struct Private;
    explicit ColorSpace(std::unique_ptr<Private> d);
    // Takes ownership of an opened lcms2 profile; nullptr when it is not a usable RGB or grey profile.
    static std::shared_ptr<const ColorSpace> fromProfileHandle(void* handle, const QString& name,
                                                               const QByteArray& icc);
    std::unique_ptr<Private> d_;
};

using ColorSpaceRef = std::shared_ptr<const ColorSpace>;

} // namespace vorla
