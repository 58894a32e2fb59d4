// libFuzzer harness for channel archives: any keyed or sequential archive must read or be refused
// with InvalidUnarchiveOperationException, and whatever reads must evaluate, measure and archive
// again without raising.

#include "JXAlgebricChannel.h"
#include "JXChannelArray.h"
#include "JXConstantChannel.h"
#include "JXKeyFramedChannel.h"

#include "FuzzSupport.h"

#include "platform/core/Exception.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"
#include "platform/core/SequentialArchiver.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Evaluates at negative, zero, fractional, one and very large times, and for keyframed channels
// also the bounds and a move of all keyframes; results are discarded, only crashes or exceptions
// matter.
void exercise(const JXChannelPtr& channel) {
    for (float t : {-3.5f, 0.0f, 0.25f, 1.0f, 1e9f}) (void)channel->valueForTime(JXTime(t));
    if (auto keyed = std::dynamic_pointer_cast<JXKeyFramedChannel>(channel)) {
        (void)keyed->boundingRect();
        (void)keyed->moveRangeForSelectedKeyframes(keyed->allKeyframes());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JXChannelArray::registerArchiveClasses();
    if (size == 0) return 0;
    // The low bit of the first byte picks the format; the remaining bytes are the archive.
    const bool sequential = data[0] & 1;
    QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    // Prepending the header lets sequential inputs start valid without the fuzzer having to find
    // it.
    if (sequential) bytes.prepend(vorla::fuzz::sequentialArchiveHeader());
    // Static, so the class list is built once for the whole run.
    static const QStringList classes = vorla::fuzz::channelArchiveClasses();
    vorla::ArchivablePtr object;
    try {
        object = sequential ? vorla::SequentialUnarchiver::unarchivedObject(bytes, classes)
                            : vorla::KeyedUnarchiver::unarchivedObject(bytes, classes);
    } catch (const vorla::Exception& e) {
        // Any other exception aborts, so the fuzzer records the input as a finding.
        if (e.name() != vorla::InvalidUnarchiveOperationException) {
            std::fprintf(stderr, "unexpected exception: %s\n", e.what());
            std::abort();
        }
        return 0;
    }
    std::vector<JXChannelPtr> channels;
    if (auto channel = std::dynamic_pointer_cast<JXChannel>(object)) channels.push_back(channel);
    // An array or group replaces the list with its own channels.
    if (auto array = std::dynamic_pointer_cast<JXChannelArray>(object)) channels = array->channels();
    if (auto group = std::dynamic_pointer_cast<JXChannelGroup>(object)) channels = group->channels();
    for (const JXChannelPtr& channel : channels) exercise(channel);
    // A null result skips re-archiving.
    if (object) {
        // What was read writes again.
        (void)vorla::KeyedArchiver::archivedData(object);
        (void)vorla::SequentialArchiver::archivedData(object);
    }
    return 0;
}
