// libFuzzer harness for the strings-file parser of bundles ("key" = "value"; with comments,
// escapes and UTF-8 or UTF-16 text): any input gives a table or an error.

#include "FuzzSupport.h"

#include "platform/core/Bundle.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vorla::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    (void)vorla::Bundle::parseStrings(bytes, &error);
    return 0;
}
