#pragma once
// Text cleaning for algebraic expressions typed by users. Each function answers a new text.

#include <QString>

// The text in lower case with every space removed; other white space and line breaks go too when
// they open the text or follow a space, and otherwise stay (the parser refuses them).
QString cleanedAlgebricString(const QString& self);
// The text in lower case with each "t" that stands for the time variable replaced by "x" (the t
// of "t(" as in "sqrt(", and the letters "tan", stay), then spaces removed as above.
QString cleanedXStringFromTString(const QString& self);
// Each "x" replaced by "t", except the x of "exp".
QString tStringFromXString(const QString& self);
