// libFuzzer harness for the enciphered kernel loader: the resource is read from a bundle and
// deciphered with the kernel password, and the text is translated for the GPU as the compile step
// does (without a GL context: the translation is where outside text is parsed).
//
// Input: a first byte 'C' takes the rest as the resource's bytes (cipher text as stored); any other
// first byte takes the rest as a kernel text, enciphered here, so that mutations reach the
// translator instead of failing the cipher's padding check.

#include "FuzzSupport.h"

#include "JXKernelResource.h"

#include "platform/core/Bundle.h"
#include "platform/image/KernelTranslator.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

const QString kName = QStringLiteral("Fuzzed");

QTemporaryDir* bundleDir = nullptr;
std::shared_ptr<vorla::Bundle> bundle;

// AES-256-CBC with PKCS #7 padding, key and IV from EVP_BytesToKey (MD5, no salt, one round): the
// form of the resources the build makes.
QByteArray encipher(const QByteArray& plain, const QByteArray& password) {
    const EVP_CIPHER* cipher = EVP_aes_256_cbc();
    unsigned char key[EVP_MAX_KEY_LENGTH];
    unsigned char iv[EVP_MAX_IV_LENGTH];
    if (EVP_BytesToKey(cipher, EVP_md5(), nullptr, reinterpret_cast<const unsigned char*>(password.data()),
                       int(password.size()), 1, key, iv) <= 0)
        std::abort();
    QByteArray out(plain.size() + EVP_MAX_BLOCK_LENGTH, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n1 = 0, n2 = 0;
    const bool ok = ctx && EVP_EncryptInit_ex(ctx, cipher, nullptr, key, iv) == 1 &&
                    EVP_EncryptUpdate(ctx, o, &n1, reinterpret_cast<const unsigned char*>(plain.constData()),
                                      int(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx, o + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) std::abort();
    out.resize(n1 + n2);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    vorla::fuzz::quietLogs();
    static QCoreApplication app(*argc, *argv);
    bundleDir = new QTemporaryDir;
    if (!bundleDir->isValid() || !QDir(bundleDir->path()).mkpath(QStringLiteral("Resources"))) std::abort();
    bundle = vorla::Bundle::bundleWithPath(bundleDir->path());
    if (!bundle) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const QByteArray rest =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QByteArray resource =
        data[0] == 'C' ? rest : encipher(rest, JXKernelResource::kernelPassword().toUtf8());
    QFile file(bundleDir->filePath(QStringLiteral("Resources/") + kName + QLatin1Char('.') +
                                   JXKernelResource::resourceType()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(resource) != resource.size())
        std::abort();
    file.close();

    const QString text = JXKernelResource::loadKernelText(bundle, kName);
    if (text.isNull()) return 0;
    QString error;
    const auto translated = vorla::KernelTranslator::translate(text, &error);
    if (!translated) return 0;
    (void)translated->render("k_");
    return 0;
}
