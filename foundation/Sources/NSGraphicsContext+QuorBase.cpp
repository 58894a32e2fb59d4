/*
 * Builds an image-engine context whose options request the software renderer.
 */
#include "NSGraphicsContext+QuorBase.h"

std::shared_ptr<vorla::CIContext> jx_CPUCIContext() {
    vorla::CIContext::Options options;
    options.useSoftwareRenderer = true;
    return vorla::CIContext::context(options);
}
