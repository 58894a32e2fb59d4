// Deciphering of the kernel resources and the once-only kernel loader.

#include "JXKernelResource.h"
#include "LinalgTestSupport.h"
#include "NSData+JXBase.h"
#include "platform/core/Bundle.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using jxlinalg_test::SystemLogCapture;

namespace {

// The fixture was made with
//   printf '<text>' | openssl enc -aes-256-cbc -md md5 -nosalt -pass pass:quorvela37
const QString kFixturePassword = QStringLiteral("quorvela37");

// Answers a null array when the fixture cannot be opened, so the callers' size assertions report a
// missing file.
QByteArray readFixture(const QString& name) {
    QFile file(vorla::test::dataPath(QStringLiteral("jxbase_linalg_codec/") + name));
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

// Restores an environment variable when it goes out of scope.
class EnvironmentGuard {
public:
    // Records whether the variable is set and, if so, its value. m_name is kept as a pointer, so
    // the name must outlive the guard; the tests pass string literals.
    explicit EnvironmentGuard(const char* name) : m_name(name), m_had(qEnvironmentVariableIsSet(name)) {
        if (m_had) m_value = qgetenv(name);
    }
    // Puts back the saved value, or unsets the variable if it was not set before, so a password
    // set by one test does not reach later tests.
    ~EnvironmentGuard() {
        if (m_had)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_value;
};

// Answers null when there is no main bundle. Otherwise it answers the bundle
// JXBaseResources.bundle inside the main bundle's resource path.
std::shared_ptr<vorla::Bundle> jxBaseBundle() {
    const auto main = vorla::Bundle::mainBundle();
    if (!main) return nullptr;
    return vorla::Bundle::bundleWithPath(main->resourcePath() + QStringLiteral("/JXBaseResources.bundle"));
}

// There are 64 bytes of cipher text for 63 bytes of text because AES works on 16-byte blocks and
// CBC padding always adds 1 to 16 bytes, here 1. A success writes nothing to the system log.
TEST(Decipher, KnownAnswerVectorDeciphersToItsText) {
    const QByteArray cipherText = readFixture(QStringLiteral("known-answer.quorkernel"));
    const QByteArray plainText = readFixture(QStringLiteral("known-answer.txt"));
    ASSERT_EQ(cipherText.size(), 64);
    ASSERT_EQ(plainText.size(), 63);

    SystemLogCapture log;
    EXPECT_EQ(jx_decryptedDataWithPassword(cipherText, kFixturePassword), plainText);
    EXPECT_TRUE(log.lines().isEmpty());
}

// Every failure answers null and leaves exactly one log line, from the final step of OpenSSL's EVP
// decryption. A wrong key or a damaged last block fails there, and so do lengths that are not a
// multiple of 16.
TEST(Decipher, FailuresAnswerNullWithTheirLogLine) {
    const QByteArray cipherText = readFixture(QStringLiteral("known-answer.quorkernel"));
    ASSERT_FALSE(cipherText.isEmpty());
    struct Case {
        const char* name;
        QByteArray data;
        QString password;
    };
    QByteArray damagedTail = cipherText;
    damagedTail[damagedTail.size() - 1] = static_cast<char>(damagedTail[damagedTail.size() - 1] ^ 0x01);
    const Case cases[] = {
        {"wrong password", cipherText, QStringLiteral("wrongpass1")},
        {"empty password", cipherText, QString()},
        {"damaged last block", damagedTail, kFixturePassword},
        {"not a whole number of blocks", cipherText.left(63), kFixturePassword},
        {"one short block", cipherText.left(5), kFixturePassword},
        {"plain text", QByteArray("kernel vec4 k(sampler s) { }"), kFixturePassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemLogCapture log;
        EXPECT_TRUE(jx_decryptedDataWithPassword(c.data, c.password).isNull());
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral("EVP_DecryptFinal() failed!")});
    }
}

// Empty input answers null before any decryption starts, so nothing is logged. Both the null array
// and the empty array that is not null count as empty.
TEST(Decipher, EmptyDataAnswersNullWithoutLogging) {
    SystemLogCapture log;
    EXPECT_TRUE(jx_decryptedDataWithPassword(QByteArray(), kFixturePassword).isNull());
    EXPECT_TRUE(jx_decryptedDataWithPassword(QByteArray("", 0), kFixturePassword).isNull());
    EXPECT_TRUE(log.lines().isEmpty());
}

// The internal decipher takes a cipher name. An unknown name fails before any decryption and is
// logged with the name.
TEST(Decipher, UnknownCipherIsLoggedWithItsName) {
    SystemLogCapture log;
    EXPECT_TRUE(jx_detail::decipher(QByteArray(16, 'x'), "pw", "no-such-cipher").isNull());
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("cannot get cipher with name no-such-cipher")});
}

TEST(Decipher, EmptyPlainTextIsEmptyNotNull) {
    // printf '' | openssl enc -aes-256-cbc -md md5 -nosalt -pass pass:quorvela37: one block of padding.
    const QByteArray cipherText = readFixture(QStringLiteral("empty-plain.quorkernel"));
    ASSERT_EQ(cipherText.size(), 16);
    const QByteArray plain = jx_decryptedDataWithPassword(cipherText, kFixturePassword);
    EXPECT_FALSE(plain.isNull());
    EXPECT_TRUE(plain.isEmpty());
}

// Eight threads make 50 calls each, and all 400 results must equal the text.
TEST(Decipher, ConcurrentCallsAreSerialisedAndAgree) {
    const QByteArray cipherText = readFixture(QStringLiteral("known-answer.quorkernel"));
    const QByteArray plainText = readFixture(QStringLiteral("known-answer.txt"));
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                if (jx_decryptedDataWithPassword(cipherText, kFixturePassword) == plainText) ++good;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 400);
}

// An unset or empty VORLA_KERNEL_PASSWORD falls back to the password compiled into the build; only
// a non-empty value overrides it.
TEST(KernelResource, PasswordComesFromTheEnvironmentOrTheBuild) {
    EnvironmentGuard guard("VORLA_KERNEL_PASSWORD");
    qunsetenv("VORLA_KERNEL_PASSWORD");
    EXPECT_EQ(JXKernelResource::kernelPassword(), QStringLiteral(VORLA_DEFAULT_KERNEL_PASSWORD));
    qputenv("VORLA_KERNEL_PASSWORD", "otherpass9");
    EXPECT_EQ(JXKernelResource::kernelPassword(), QStringLiteral("otherpass9"));
    qputenv("VORLA_KERNEL_PASSWORD", "");
    EXPECT_EQ(JXKernelResource::kernelPassword(), QStringLiteral(VORLA_DEFAULT_KERNEL_PASSWORD));
    EXPECT_EQ(JXKernelResource::resourceType(), QStringLiteral("quorkernel"));
}

TEST(KernelResource, BuildTimeEncipheredKernelRoundTrips) {
    // The guard restores the environment at the end, so the wrong password set below stays inside
    // this test.
    EnvironmentGuard guard("VORLA_KERNEL_PASSWORD");
    qunsetenv("VORLA_KERNEL_PASSWORD");
    const auto bundle = jxBaseBundle();
    ASSERT_TRUE(bundle) << "the library's resource bundle is missing from the build tree";
    const QString path =
        bundle->pathForResource(QStringLiteral("JXTestKernel"), QStringLiteral("quorkernel"));
    ASSERT_FALSE(path.isEmpty());

    QFile source(QStringLiteral(VORLA_SOURCE_DIR "/interface/Resources/JXTestKernel.kernel"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString expected = QString::fromUtf8(source.readAll());

    // The shipped resource is cipher text, not the source.
    QFile shipped(path);
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray cipherText = shipped.readAll();
    // The cipher text is a whole number of 16-byte blocks and must not contain the word kernel
    // that the source text holds.
    EXPECT_EQ(cipherText.size() % 16, 0);
    EXPECT_FALSE(cipherText.contains("kernel"));

    // kernelText goes through the cache, while loadKernelText below deciphers again with the
    // current password.
    const QString text = JXKernelResource::kernelText(bundle, QStringLiteral("JXTestKernel"));
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(text.contains(QStringLiteral("kernel vec4 jxTestPassThrough")));

    // With another password the resource does not decipher.
    qputenv("VORLA_KERNEL_PASSWORD", "wrongpass1");
    SystemLogCapture log;
    EXPECT_TRUE(JXKernelResource::loadKernelText(bundle, QStringLiteral("JXTestKernel")).isNull());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("EVP_DecryptFinal() failed!")));
    // The cached text stays what the first load found.
    EXPECT_EQ(JXKernelResource::kernelText(bundle, QStringLiteral("JXTestKernel")), expected);
}

// The private copy lives at a new temporary path, so no earlier test can have cached its text.
// Eight threads then race for the first load.
TEST(KernelResource, ConcurrentFirstLoadsShareOneText) {
    EnvironmentGuard guard("VORLA_KERNEL_PASSWORD");
    qunsetenv("VORLA_KERNEL_PASSWORD");
    const auto bundle = jxBaseBundle();
    ASSERT_TRUE(bundle);
    // A private copy of the bundle, so that this test makes the first load for its path.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Resources"))));
    ASSERT_TRUE(
        QFile::copy(bundle->pathForResource(QStringLiteral("JXTestKernel"), QStringLiteral("quorkernel")),
                    dir.filePath(QStringLiteral("Resources/JXTestKernel.quorkernel"))));
    const auto copy = vorla::Bundle::bundleWithPath(dir.path());
    ASSERT_TRUE(copy);

    constexpr int kThreads = 8;
    std::vector<QString> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t] { results[t] = JXKernelResource::kernelText(copy, QStringLiteral("JXTestKernel")); });
    for (auto& t : threads)
        t.join();
    ASSERT_FALSE(results[0].isEmpty());
    for (const QString& r : results) {
        EXPECT_EQ(r, results[0]);
        // One load: every caller holds the same shared text, not a text of its own.
        EXPECT_EQ(r.constData(), results[0].constData());
    }
    // Removing the file later changes nothing: the text is kept for the process.
    QFile::remove(dir.filePath(QStringLiteral("Resources/JXTestKernel.quorkernel")));
    // The same text comes back after the file is gone, so the text is not read again for this
    // bundle and name.
    EXPECT_EQ(JXKernelResource::kernelText(copy, QStringLiteral("JXTestKernel")), results[0]);
}

// The bundle holds a 48-byte file of one repeated byte, three whole blocks that reach the final
// decryption step and fail there, and an empty file.
TEST(KernelResource, MissingOrUndecipherableResourcesAnswerNull) {
    EnvironmentGuard guard("VORLA_KERNEL_PASSWORD");
    qunsetenv("VORLA_KERNEL_PASSWORD");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Resources"))));
    QFile garbage(dir.filePath(QStringLiteral("Resources/Garbage.quorkernel")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(48, '\x33'));
    garbage.close();
    QFile empty(dir.filePath(QStringLiteral("Resources/Empty.quorkernel")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const auto bundle = vorla::Bundle::bundleWithPath(dir.path());
    ASSERT_TRUE(bundle);

    // A missing resource, a null bundle and an empty file all answer null; the log is not captured
    // for these three.
    EXPECT_TRUE(JXKernelResource::kernelText(bundle, QStringLiteral("NoSuchKernel")).isNull());
    EXPECT_TRUE(JXKernelResource::kernelText(nullptr, QStringLiteral("JXTestKernel")).isNull());
    EXPECT_TRUE(JXKernelResource::kernelText(bundle, QStringLiteral("Empty")).isNull());
    {
        SystemLogCapture log;
        EXPECT_TRUE(JXKernelResource::kernelText(bundle, QStringLiteral("Garbage")).isNull());
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral("EVP_DecryptFinal() failed!")});
    }
    {
        // The failure is remembered: no second attempt, no second log line.
        SystemLogCapture log;
        EXPECT_TRUE(JXKernelResource::kernelText(bundle, QStringLiteral("Garbage")).isNull());
        EXPECT_TRUE(log.lines().isEmpty());
    }
}

} // namespace
