#pragma once
// The bilateral grid's view of a float RGBA pixel buffer: width x height pixels of four 32-bit
// floats (16 bytes). The grid reads and writes component 0 of each pixel only.

#include "LBF_ImageView.h"

using LBF_Image4 = LBF_ImageView<4>;
