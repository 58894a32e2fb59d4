#pragma once
// Which files of an import step join the document's bracket, decided from what their headers say
// before any of them is decoded. A pure function: the import calls it again whenever a decode has
// ended, so that a file whose decode failed gives its place to the next one.
//
// The rules: candidates are looked at in the step's order. A file that cannot be read takes no
// place. The reference is the document's first image when it has images, else the first file
// already chosen; a file whose stored pixel size or orientation differs from the reference's is
// refused (bad size). Once the document's images and the chosen files make `maximum`, every later
// readable file is refused (too many). A too-many refusal outranks a bad-size one in the step's
// status.

#include "platform/graphics/Geometry.h"

#include <QtGlobal>

#include <optional>
#include <vector>

// A file's size and orientation as its header states them.
struct VOImportGeometry {
    vorla::Size nativeSize;
    qint32 orientation = 1;
    bool operator==(const VOImportGeometry&) const = default;
};

struct VOImportCandidate {
    enum class State {
        Unreadable, // its header did not read, or its decode failed
        Pending,    // its header read; not decoded (yet)
        Decoded,    // its pixels are decoded: an image is at hand
    };
    State state = State::Pending;
    VOImportGeometry geometry;
};

enum class VOImportVerdict {
    Add,        // decoded and chosen
    Decode,     // chosen by its header: decode it, then choose again
    Unreadable, // takes no place
    BadSize,    // refused: size or orientation differs from the reference
    TooMany,    // refused: the bracket is full
};

struct VOImportChoice {
    enum class Status { Fine, BadSize, TooMany };
    std::vector<VOImportVerdict> verdicts; // one per candidate, in the candidates' order
    Status status = Status::Fine;
    // No chosen file is still to be decoded: the images to add are all at hand.
    bool isFinal() const;
};

// `reference`: the geometry of the document's first image, when it has images; `imagesBefore`: how
// many images it has.
VOImportChoice VOChooseImportedImages(const std::vector<VOImportCandidate>& candidates,
                                      const std::optional<VOImportGeometry>& reference, qint64 imagesBefore,
                                      qint64 maximum = 7);
