// libFuzzer harness for the property-list reader (XML and binary): any input gives a value tree
// or an error. A tree that was read and can be written must read back in both forms.

#include "FuzzSupport.h"

#include "platform/core/PropertyList.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vorla::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QVariant value = vorla::plist::read(bytes);
    if (!value.isValid()) return 0;
    for (const auto format : {vorla::plist::Format::XML, vorla::plist::Format::Binary}) {
        const QByteArray written = vorla::plist::write(value, format);
        if (!written.isEmpty() && !vorla::plist::read(written).isValid()) std::abort();
    }
    return 0;
}
