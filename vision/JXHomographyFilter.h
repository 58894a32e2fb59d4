#pragma once
// A projective warp of the input by a 3x3 homography (row-major, applied to column vectors
// (x, y, 1)): the output at a destination position shows the input at that position mapped
// through the inverse homography and divided by its third coordinate. The kernel is the library
// resource "JXHomography", compiled once per process (also when the first instances are made on
// several threads at once); when it is missing, undecipherable or does not compile, the failure
// is logged and every output is null.
//
// A singular homography (or one with values that are not finite) has no inverse to sample
// through: the output is null and a line is logged.

#include "JXMatrix3.h"
#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <array>
#include <memory>
#include <optional>

class JXHomographyFilter : public vorla::CIFilter {
public:
    JXHomographyFilter(); // homographyMatrix: the identity

    // The resource's name.
    static QString kernelName(); // "JXHomography"
    std::shared_ptr<vorla::CIKernel> kernel() const { return m_kernel; }

    JXMatrix3 homographyMatrix() const { return m_homography; }
    void setHomographyMatrix(const JXMatrix3& matrix) { m_homography = matrix; }

    // The warped input. Its extent is the bounding box of the input's extent mapped through the
    // homography when the four corners land on the same side of the horizon (W of one sign),
    // else infinite. Null without an input image, without a kernel, or for a singular matrix.
    vorla::CIImage outputImage() const override;

    // The region a destination rectangle reads (any sampler): the bounding box of its corners
    // mapped through the inverse homography, each divided by its W unless |W| < 1e-6. The null
    // rectangle for a singular matrix.
    vorla::Rect regionOf(int sampler, const vorla::Rect& destRect, const QVariant& userInfo) const;
    // The same for the nine row-major values of an inverse homography.
    static vorla::Rect regionOf(const std::array<double, 9>& inverse, const vorla::Rect& destRect);

    // The inverse of the matrix through mat3_invert; empty (and logged) when it is singular or not
    // finite.
    static std::optional<std::array<double, 9>> invertedHomography(const JXMatrix3& matrix);

private:
    std::shared_ptr<vorla::CIKernel> m_kernel;
    JXMatrix3 m_homography;
};
