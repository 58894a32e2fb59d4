/*
 * Gives each image node a process-unique id, releases the objects attached to a node when it is
 * destroyed, and tells whether a chain of nodes ends in a kernel output of hard-edged pixels.
 */
#include "platform/image/ImageNode.h"

#include "platform/core/AssociatedObjects.h"

#include <atomic>

namespace vorla::engine {

namespace {
// Starts at 1, so no node ever gets id 0, which attachmentOwner maps to null.
std::atomic<quint64> g_nextNodeId{1};
}

ImageNode::ImageNode(NodeKind k, const Rect& e) : kind(k), extent(e), id(g_nextNodeId.fetch_add(1)) {}

ImageNode::~ImageNode() {
    AssociatedObjects::removeAll(attachmentOwner(id));
}

// Follows the single child of transform, crop and clamp nodes down to the first node of any other
// kind. Only a kernel node can answer true; any other kind, or a null child, gives false.
bool producesNearestPixels(const NodeRef& start) {
    const ImageNode* n = start.get();
    while (n) {
        switch (n->kind) {
        case NodeKind::Transform:
            n = static_cast<const TransformNode*>(n)->child.get();
            break;
        case NodeKind::Crop:
            n = static_cast<const CropNode*>(n)->child.get();
            break;
        case NodeKind::Clamp:
            n = static_cast<const ClampNode*>(n)->child.get();
            break;
        case NodeKind::Kernel:
            return static_cast<const KernelNode*>(n)->nearestOutput;
        default:
            return false;
        }
    }
    return false;
}

} // namespace vorla::engine
