#pragma once
// Includes exiv2 (whose 0.27 headers use std::auto_ptr) without its deprecation warnings, and sets the
// library up once per process: its log goes to our debug log instead of standard error, and the XMP
// parser is initialised before threads use it.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

namespace vorla::imageio {

void ensureExiv2Initialized();

} // namespace vorla::imageio
