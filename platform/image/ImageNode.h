#pragma once
// The nodes of the image graph behind CIImage (engine-internal). Nodes are immutable once made
// and shared between images; each has a process-unique id.

#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIFormat.h"
#include "platform/image/ImageGeometry.h"
#include "platform/image/KernelTranslator.h"
#include "platform/image/Matrix3.h"

#include <QVariant>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vorla {

class CIKernel;
class ReleasableBitmap;

namespace engine {

enum class NodeKind { Empty, Source, Constant, Kernel, Transform, Crop, Clamp, Reduction };

struct ImageNode {
    explicit ImageNode(NodeKind k, const Rect& e);
    // Releases the objects attached to the image (see attachmentOwner): the last copy has gone.
    virtual ~ImageNode();
    ImageNode(const ImageNode&) = delete;
    ImageNode& operator=(const ImageNode&) = delete;

    const NodeKind kind;
    const Rect extent;
    const quint64 id;
};

using NodeRef = std::shared_ptr<const ImageNode>;

// The owner key under which objects are attached to the image with this identity in
// AssociatedObjects. User-space addresses never have the top bit set, so these keys never name a
// real object, and identities are never reused, so a later image never inherits an earlier one's
// attachments. The node releases them when it is destroyed.
inline const void* attachmentOwner(quint64 identity) {
    if (identity == 0) return nullptr;
    return reinterpret_cast<const void*>(uintptr_t(identity) | (uintptr_t(1) << (sizeof(uintptr_t) * 8 - 1)));
}

// Pixels in memory, rows top first: owned (QByteArray, shared implicitly), borrowed with an
// owner handle that keeps the memory alive while any graph holds the node, or releasable (data
// null: the bytes are asked of `releasable` when the pixels are read).
struct SourceNode final : ImageNode {
    SourceNode(const Rect& e) : ImageNode(NodeKind::Source, e) {}
    const uchar* data = nullptr;
    QByteArray ownedData;
    std::shared_ptr<const void> owner;
    std::shared_ptr<ReleasableBitmap> releasable;
    int width = 0;
    int height = 0;
    qsizetype bytesPerRow = 0;
    CIFormat format = kCIFormatRGBAf;
    CIAlphaMode alphaMode = CIAlphaMode::Premultiplied;
    ColorSpaceRef colorSpace;
};

// A colour everywhere (premultiplied working-space components).
struct ConstantNode final : ImageNode {
    ConstantNode() : ImageNode(NodeKind::Constant, Rect::infinite()) {}
    std::array<float, 4> color{0, 0, 0, 0};
};

using ROIFunction = std::function<Rect(int samplerIndex, const Rect& destRect, const QVariant& userInfo)>;

struct KernelArgument {
    KernelParameterType type = KernelParameterType::Float;
    NodeRef image;                          // sampler and __sample arguments
    bool nearest = false;                   // sampler filter mode
    std::array<float, 4> value{0, 0, 0, 0}; // numbers, vectors, colours (premultiplied working space)
};

struct KernelNode final : ImageNode {
    KernelNode(const Rect& e) : ImageNode(NodeKind::Kernel, e) {}
    std::shared_ptr<const CIKernel> kernel;
    std::vector<KernelArgument> arguments;
    ROIFunction roi; // may be empty: each sampler is read over the destination rectangle
    QVariant userInfo;
    // The output is an image of hard-edged pixels: every image argument is read with nearest
    // filtering (or, for per-pixel kernels, is itself such an image). Whoever reads this image
    // through a transform reads it with nearest filtering too, so scaling keeps the hard edges.
    bool nearestOutput = false;
};

// Whether the image, seen through its transforms, crops and clamps, is a kernel output of
// hard-edged pixels (KernelNode::nearestOutput).
bool producesNearestPixels(const NodeRef& node);

// The child seen through a transform: this node's point p shows the child's point inverse * p.
struct TransformNode final : ImageNode {
    TransformNode(const Rect& e) : ImageNode(NodeKind::Transform, e) {}
    NodeRef child;
    Matrix3 forward;
    Matrix3 inverse;
};

struct CropNode final : ImageNode {
    CropNode(const Rect& e) : ImageNode(NodeKind::Crop, e) {}
    NodeRef child;
    Rect rect;
};

// The child extended without end by repeating its edge pixels (rect = the child's extent).
struct ClampNode final : ImageNode {
    ClampNode() : ImageNode(NodeKind::Clamp, Rect::infinite()) {}
    NodeRef child;
    Rect rect;
};

// A small image computed from an area of the child by a reduction (average, maximum, minimum,
// histogram), placed at the origin.
struct ReductionNode final : ImageNode {
    enum class Op { Average, Maximum, Minimum, Histogram };
    ReductionNode(const Rect& e) : ImageNode(NodeKind::Reduction, e) {}
    NodeRef child;
    Op op = Op::Average;
    Rect area;
    int count = 1;      // histogram bins
    double scale = 1.0; // histogram scale
};

} // namespace engine
} // namespace vorla
