#pragma once
// The memory the decoded exposures of one bracket may take. Each source image reserves the bytes its
// decoded pixels need, from its header, before it is decoded, and gives them back when it goes away; a
// reservation beyond the budget is refused with a clear message, so a set of files that claim huge
// pictures fails the import instead of exhausting the machine. One budget serves the process (the
// exposures a program holds at once are one bracket); by default it is half of the physical memory.
// Thread-safe.

#include "platform/imageio/ImageInfo.h"

#include <QString>

#include <memory>

namespace vorla::imageio {

class DecodeBudget {
public:
    // Answers the bytes to the budget when the last copy goes.
    using Reservation = std::shared_ptr<void>;

    static DecodeBudget& shared();
    // Half of the physical memory (1 GiB when it cannot be found out).
    static qint64 defaultBytes();
    // The bytes the decoded pixels of an image with that header take in memory: every decoder gives
    // at most four samples a pixel, of the stored width (camera RAW: 16-bit RGB and a working copy).
    static qint64 decodedBytes(const ImageInfo& info);

    qint64 limit() const;
    void setLimit(qint64 bytes); // tests
    qint64 reserved() const;

    // A reservation of `bytes`; null (and *error, naming `what`) when the budget cannot hold them.
    Reservation reserve(qint64 bytes, const QString& what, QString* error = nullptr);

private:
    DecodeBudget();
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace vorla::imageio
