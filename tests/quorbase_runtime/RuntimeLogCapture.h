#pragma once
#include "tests/support/LogCapture.h"

namespace vorla::test {
using RuntimeLogCapture = LogCapture;
} // namespace vorla::test
