#pragma once
// Resamples an image through a lens model (JXCameraDistortion): every output pixel, an undistorted
// position, shows the input read bilinearly at the model's distorted position, transparent where
// that falls outside the input. The output has the input's extent.
//
// Coordinates: the kernel and the region-of-interest callback apply the model in the engine's image
// space (y up, pixel centres at .5). A model measured on buffers whose rows run top first (y down,
// as the calibrator measures) describes the same lens here once cy becomes (height - cy) and p1
// changes sign (and the half-pixel shift of the centres is added, when it matters).
//
// Inputs: "inputImage", and the numbers "k1", "k2", "p1", "p2" (default 0), "cx", "cy" (1500), "fx",
// "fy" (3000).
//
// The kernel is the library resource "JXUndistort", read and compiled by the first filter made and
// kept for the process. While it cannot be made (the resource missing or undecipherable), each new
// filter tries again; a filter made without it answers a null output and logs.

#include "JXCameraDistortion.h"

#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <memory>

class JXUndistortFilter : public vorla::CIFilter {
public:
    JXUndistortFilter();

    // The resource's name: "JXUndistort".
    static QString kernelName();
    std::shared_ptr<vorla::CIKernel> kernel() const { return m_kernel; }

    // Copies k1, k2, p1, p2, cx, cy, fx, fy from the model.
    void setParametersFromCameraDistortion(const JXCameraDistortion& model);
    // A new model with the filter's eight values (sx and sy keep the model's defaults).
    JXCameraDistortion cameraDistortion() const;

    // Raises an invalid-argument exception with the reason "image" without an input image; null (and
    // a log line) while the kernel is not available.
    vorla::CIImage outputImage() const override;

    // The kernel's region-of-interest callback. Sampler 0: the user information must hold a
    // JXCameraDistortion (else an exception named "bad user info for JXUndistortFilter" is raised)
    // and the answer is its distortRect of the destination rectangle. Other samplers: the
    // destination rectangle, with a verbose log line.
    static vorla::Rect regionOf(int sampler, const vorla::Rect& destRect, const QVariant& userInfo);

    double k1() const { return numberValue(QStringLiteral("k1")); }
    void setK1(double v) { setValue(v, QStringLiteral("k1")); }
    double k2() const { return numberValue(QStringLiteral("k2")); }
    void setK2(double v) { setValue(v, QStringLiteral("k2")); }
    double p1() const { return numberValue(QStringLiteral("p1")); }
    void setP1(double v) { setValue(v, QStringLiteral("p1")); }
    double p2() const { return numberValue(QStringLiteral("p2")); }
    void setP2(double v) { setValue(v, QStringLiteral("p2")); }
    double cx() const { return numberValue(QStringLiteral("cx")); }
    void setCx(double v) { setValue(v, QStringLiteral("cx")); }
    double cy() const { return numberValue(QStringLiteral("cy")); }
    void setCy(double v) { setValue(v, QStringLiteral("cy")); }
    double fx() const { return numberValue(QStringLiteral("fx")); }
    void setFx(double v) { setValue(v, QStringLiteral("fx")); }
    double fy() const { return numberValue(QStringLiteral("fy")); }
    void setFy(double v) { setValue(v, QStringLiteral("fy")); }

private:
    std::shared_ptr<vorla::CIKernel> m_kernel;
};
