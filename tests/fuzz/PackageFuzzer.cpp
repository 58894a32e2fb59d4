// libFuzzer harness for the document package's readers: the input is the "version" member (first
// byte odd) or the "data" member beside a valid version (first byte even). Any input must be read
// or refused with an error, cleanly, and leave a usable document.

#include "FuzzSupport.h"
#include "VODocument.h"

#include "platform/core/FileWrapper.h"
#include "platform/core/PropertyList.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {
int g_argc = 1;
char g_name[] = "fuzz_package";
char* g_argv[] = {g_name, nullptr};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vorla::fuzz::quietLogs();
    static QCoreApplication application(g_argc, g_argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static VODocument document(true);
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    auto package = vorla::FileWrapper::directory();
    if (data[0] & 1) {
        package->addRegularFile(QStringLiteral("version"), bytes);
    } else {
        package->addRegularFile(QStringLiteral("version"),
                                vorla::plist::write(qint64(3), vorla::plist::Format::Binary));
        package->addRegularFile(QStringLiteral("data"), bytes);
    }
    QString error;
    (void)document.readFromFileWrapper(*package, VODocument::documentTypeName(), &error);
    return 0;
}
