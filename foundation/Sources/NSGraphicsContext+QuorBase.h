#pragma once
// Graphics-context extensions.

#include "platform/image/CIContext.h"

#include <memory>

// An image-engine context that asks for the software renderer (on this system every context runs
// on the same device); nullptr when no context can be made.
std::shared_ptr<vorla::CIContext> jx_CPUCIContext();
