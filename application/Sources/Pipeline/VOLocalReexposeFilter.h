#pragma once
// Local re-exposure by a luminance map m (its red component, clamped to 0..1): the colour is
// multiplied by 2^(localPush (1 - m) - localPull m), so dark areas of the map are pushed up by
// localPush EV and bright ones pulled down by localPull EV. Alpha is unchanged; NaN and negative
// components read as 0. The numbers have no defaults; unset, they read as 0 (the identity).
// Output over the input's extent. The kernel is the first kernel of the main bundle's resource
// "VOLocalReexpose.quorkernel", compiled once per process.

#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <memory>

class VOLocalReexposeFilter : public vorla::CIFilter {
public:
    static const QString kInputLuminanceMapKey; // "inputLuminanceMap"
    static const QString kLocalPushKey;         // "localPush"
    static const QString kLocalPullKey;         // "localPull"

    VOLocalReexposeFilter();

    vorla::CIImage inputLuminanceMap() const { return imageValue(kInputLuminanceMapKey); }
    void setInputLuminanceMap(const vorla::CIImage& image) {
        setValue(QVariant::fromValue(image), kInputLuminanceMapKey);
    }
    QVariant localPush() const { return valueForKey(kLocalPushKey); }
    void setLocalPush(double ev) { setValue(ev, kLocalPushKey); }
    QVariant localPull() const { return valueForKey(kLocalPullKey); }
    void setLocalPull(double ev) { setValue(ev, kLocalPullKey); }

    // Kernel arguments: image sampler, map sampler, localPush, localPull; null without either
    // image or without kernel.
    vorla::CIImage outputImage() const override;

    static std::shared_ptr<vorla::CIKernel> kernel();
};
