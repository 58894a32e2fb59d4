#pragma once
// Helpers private to the JPEG reader and writers.
//
// The JPEG library's error handling as the codec uses it: fatal errors leave through a longjmp to the
// caller's setjmp with the library's message kept; warnings are counted, never printed, except those that
// say picture data was lost, which are errors for us (the decoder would otherwise fill the lost part with
// grey or misplaced colour and report success): data that ends before the picture does, a bad Huffman
// code, a marker met inside the entropy-coded data, a lost restart marker, and, once the scans
// are being read, bytes that belong to no segment (garbage inside or after the scan data, before the end
// marker). Harmless warnings stay warnings: unknown or padded segments in the header, and whatever follows
// the end marker, which the decoder never reads.

#include <QString>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace vorla::imageio::jpeg {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // Set by the decoder when it starts on the scans (after the header).
    bool readingScans = false;
};

// Whether a warning means that picture data was lost.
inline bool warningLosesData(int code, bool readingScans) {
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
        return true;
    case JWRN_EXTRANEOUS_DATA:
        return readingScans;
    default:
        return false;
    }
}

inline void errorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

inline void emitMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level < 0) {
        if (warningLosesData(cinfo->err->msg_code, err->readingScans)) {
            (*cinfo->err->format_message)(cinfo, err->message);
            std::longjmp(err->jump, 1);
        }
        cinfo->err->num_warnings++;
    }
}

inline void outputMessage(j_common_ptr) {}

inline void installErrorManager(ErrorManager& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = emitMessage;
    err.pub.output_message = outputMessage;
    err.message[0] = 0;
}

// The codec's error text for a library or codec message.
inline QString errorText(const char* text) {
    return QStringLiteral("JPEG: ") + QString::fromLatin1(text);
}

// Runs run(0) .. run(count - 1), the first on the calling thread and the others on threads of their
// own; a band whose thread cannot be started runs on the calling thread after the first. Returns
// when all have run.
inline void runBands(size_t count, const std::function<void(size_t)>& run) {
    std::vector<std::thread> threads;
    std::vector<size_t> here;
    threads.reserve(count);
    for (size_t k = 1; k < count; ++k) {
        try {
            threads.emplace_back(run, k);
        } catch (const std::exception&) { // std::system_error, or memory short
            here.push_back(k);
        }
    }
    if (count > 0) run(0);
    for (size_t k : here)
        run(k);
    for (auto& t : threads)
        t.join();
}

// What one band of a banded decode or encode came to.
struct BandOutcome {
    bool ok = false;
    bool cancelled = false; // gave up because another band had failed
    QString error;
};

// Runs band(k, cancel) for every band through runBands. A band that fails (rather than being
// cancelled) sets `cancel`, which the others read between steps. True when every band succeeded;
// else false with *error the message of the first band, in order, that failed, or
// errorText(cancelledText) when the failure was not a band's own.
inline bool runBandsUntilOneFails(size_t count,
                                  const std::function<BandOutcome(size_t, const std::atomic<bool>&)>& band,
                                  const char* cancelledText, QString* error) {
    std::vector<BandOutcome> outcomes(count);
    std::atomic<bool> cancel{false};
    runBands(count, [&](size_t k) {
        outcomes[k] = band(k, cancel);
        if (!outcomes[k].ok && !outcomes[k].cancelled) cancel.store(true, std::memory_order_relaxed);
    });
    for (const BandOutcome& outcome : outcomes)
        if (!outcome.ok && !outcome.cancelled) {
            if (error) *error = outcome.error;
            return false;
        }
    for (const BandOutcome& outcome : outcomes)
        if (!outcome.ok) {
            if (error) *error = errorText(cancelledText);
            return false;
        }
    return true;
}

} // namespace vorla::imageio::jpeg
