#pragma once
// The enciphered kernel resources: a filter's kernel source ships as "<name>.quorkernel" in
// its library's bundle, AES-256-CBC cipher text made at build time from a plain-text kernel
// with the kernel password (obfuscation only: the password is in the program). The loader
// finds the resource, deciphers it and keeps the text for the life of the process, once per
// bundle and name, also when several threads ask at once.

#include <QString>

#include <memory>

namespace vorla {
class Bundle;
}

class JXKernelResource {
public:
    // The resource type of an enciphered kernel.
    static QString resourceType(); // "quorkernel"

    // The kernel password: the environment variable VORLA_KERNEL_PASSWORD when set and not
    // empty, else the build setting.
    static QString kernelPassword();

    // The UTF-8 text of the kernel "<name>.quorkernel" in the bundle, deciphered with the
    // kernel password. The first call for a bundle and name reads and deciphers; later calls
    // answer the same text. A missing, unreadable or undecipherable resource (or a null bundle)
    // is logged and answers a null QString, also on later calls.
    static QString kernelText(const std::shared_ptr<vorla::Bundle>& bundle, const QString& name);

    // Reads and deciphers without the cache (what kernelText does once).
    static QString loadKernelText(const std::shared_ptr<vorla::Bundle>& bundle, const QString& name);

    // Kernel resources larger than this are refused rather than read.
    static constexpr qint64 maximumResourceSize = qint64(16) << 20;
};
