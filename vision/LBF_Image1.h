#pragma once
// The bilateral grid's view of a one-component float buffer: width x height pixels of one 32-bit
// float (4 bytes). The grid reads and writes that one value.

#include "LBF_ImageView.h"

using LBF_Image1 = LBF_ImageView<1>;
