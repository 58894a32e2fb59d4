#include "platform/image/ImageNode.h"

#include <atomic>

namespace vorla::engine {

namespace {
std::atomic<quint64> g_nextNodeId{1};
}

ImageNode::ImageNode(NodeKind k, const Rect& e) : kind(k), extent(e), id(g_nextNodeId.fetch_add(1)) {}

} // namespace vorla::engine
