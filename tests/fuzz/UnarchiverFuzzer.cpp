// libFuzzer harness for the keyed-archive reader with the classes a document package holds: the
// renderer (its ghost zones and colour probes) and the matcher (its points and their stacks).
// Any input gives an object or raises the unarchiving exception; nothing else may escape.

#include "FuzzSupport.h"

#include "VOMatcher.h"
#include "VOPointStack.h"
#include "VORenderer.h"
#include "VOSmartPoint.h"

#include "platform/core/Exception.h"
#include "platform/core/KeyedUnarchiver.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace {

QStringList allowedClasses;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    vorla::fuzz::quietLogs();
    static QCoreApplication app(*argc, *argv);
    VORenderer::registerArchiveClass();
    allowedClasses = VORenderer::archiveClassNames();
    allowedClasses << VOMatcher::className() << VOSmartPoint::className() << VOPointStack::className();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        (void)vorla::KeyedUnarchiver::unarchivedObject(bytes, allowedClasses);
    } catch (const vorla::Exception&) {
    }
    return 0;
}
