// The render sizes of the test document come from its matcher's first image.
#include "VOTestDocument.h"

std::optional<vorla::Size> VOTestDocument::matcherHiresSize() const
{
    return std::nullopt; // filled in once the matcher exists
}

std::optional<vorla::Size> VOTestDocument::matcherLoresSize() const
{
    return std::nullopt;
}
