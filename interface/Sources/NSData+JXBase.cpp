/*
 * Implements the data helpers: OpenSSL deciphering behind one process-wide mutex, a
 * nibble-swap-and-exclusive-or scrambler whose key byte is appended to its output, COBS framing,
 * gzip inflating and deflating with zlib, and reading the first image's properties through an
 * image source. Each byte function builds a fresh QByteArray and reports failure as a null one;
 * deflating instead raises when zlib cannot start.
 */
#include "NSData+JXBase.h"

#include "JXDebug.h"
#include "platform/core/Exception.h"
#include "platform/core/SystemLog.h"
#include "platform/imageio/ImageSource.h"

#include <QTime>

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace {

// Serialises every deciphering in the process.
std::mutex& decryptionLock() {
    // A function-local static is created once, in a thread-safe way, on first use, so every caller
    // shares the same mutex.
    static std::mutex lock;
    return lock;
}

inline quint8 swapNibbles(quint8 b) {
    // Exchanges the 4-bit halves, so 0x3C becomes 0xC3; swapping twice gives the byte back, which
    // descrambling relies on.
    return static_cast<quint8>((b << 4) | (b >> 4));
}

struct CipherContextDeleter {
    // Lets unique_ptr free the cipher context on every return path, the failing ones included.
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

QByteArray jx_detail::decipher(const QByteArray& data, const QByteArray& keyMaterial,
                               const char* cipherName) {
    // Held for the whole call, including the early return for empty input.
    std::lock_guard<std::mutex> guard(decryptionLock());
    if (data.isEmpty()) return QByteArray();

    // OpenSSL 3 loads its algorithm tables and error texts on demand; the per-call loading
    // and releasing of older versions is no longer needed.
    const EVP_CIPHER* cipher = EVP_get_cipherbyname(cipherName);
    if (cipher == nullptr) {
        vorla::systemLog(
            QStringLiteral("cannot get cipher with name %1").arg(QString::fromLatin1(cipherName)));
        return QByteArray();
    }

    unsigned char key[EVP_MAX_KEY_LENGTH] = {};
    unsigned char iv[EVP_MAX_IV_LENGTH] = {};
    // One MD5 round with no salt turns the key material into both key and IV; the zero-filled
    // arrays are sized for the largest key and IV OpenSSL supports.
    EVP_BytesToKey(cipher, EVP_md5(), nullptr,
                   reinterpret_cast<const unsigned char*>(keyMaterial.constData()),
                   static_cast<int>(keyMaterial.size()), 1, key, iv);

    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key, iv) != 1) {
        vorla::systemLog(QStringLiteral("EVP_DecryptInit() failed!"));
        return QByteArray();
    }

    // The cipher works on int lengths; larger input cannot be deciphered in one update.
    if (data.size() > INT_MAX - 64) {
        vorla::systemLog(QStringLiteral("EVP_DecryptUpdate() failed!"));
        return QByteArray();
    }
    // Decrypting can write up to one block more than the input; 32 spare bytes cover the largest
    // block OpenSSL supports.
    QByteArray out(data.size() + 32, '\0');
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    int updated = 0;
    if (EVP_DecryptUpdate(ctx.get(), outBytes, &updated,
                          reinterpret_cast<const unsigned char*>(data.constData()),
                          static_cast<int>(data.size())) != 1) {
        vorla::systemLog(QStringLiteral("EVP_DecryptUpdate() failed!"));
        return QByteArray();
    }
    int finished = 0;
    // The final step checks and strips the padding, so a wrong password or damaged data usually
    // fails here, when the last block's padding is invalid.
    if (EVP_DecryptFinal_ex(ctx.get(), outBytes + updated, &finished) != 1) {
        vorla::systemLog(QStringLiteral("EVP_DecryptFinal() failed!"));
        return QByteArray();
    }
    out.resize(updated + finished); // stays non-null also for an empty plain text
    return out;
}

QByteArray jx_decryptedDataWithPassword(const QByteArray& self, const QString& password) {
    return jx_detail::decipher(self, password.toUtf8(), "aes-256-cbc");
}

QByteArray jx_detail::scramble(const QByteArray& data, quint8 key) {
    // One extra byte carries the key. For example, "A" (0x41) with key 0x10 swaps to 0x14, becomes
    // 0x04 after the exclusive-or, and is followed by 0x10.
    QByteArray out(data.size() + 1, '\0');
    for (qsizetype i = 0; i < data.size(); ++i)
        out[i] = static_cast<char>(swapNibbles(static_cast<quint8>(data[i])) ^ key);
    out[data.size()] = static_cast<char>(key);
    return out;
}

QByteArray jx_encryptedData(const QByteArray& self) {
    const QTime now = QTime::currentTime();
    // The key is hour + minute + second, at most 23 + 59 + 59 = 141, so the mask never changes it.
    return jx_detail::scramble(self, static_cast<quint8>((now.hour() + now.minute() + now.second()) & 0xff));
}

QByteArray jx_decryptedData(const QByteArray& self) {
    // At least one data byte and the key byte are needed, so the single byte that scrambling empty
    // data produces also comes back null.
    if (self.size() < 2) return QByteArray();
    const auto key = static_cast<quint8>(self[self.size() - 1]);
    QByteArray out(self.size() - 1, '\0');
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(swapNibbles(static_cast<quint8>(self[i]) ^ key));
    return out;
}

QByteArray jx_encodeCOBS(const QByteArray& self) {
    if (self.isEmpty()) return self;
    // At most one code byte per 254 input bytes plus the first one, and the delimiter.
    QByteArray out(self.size() + self.size() / 254 + 2, Qt::Uninitialized);
    auto* dst = reinterpret_cast<quint8*>(out.data());
    qsizetype codeIndex = 0; // the reserved code byte of the open block
    // Output starts at index 1 because index 0 is reserved for the first block's code byte.
    qsizetype used = 1;
    quint8 code = 1;
    for (const char ch : self) {
        if (ch != '\0') {
            // A non-zero byte is copied and lengthens the block; when code reaches 255 the block
            // holds 254 bytes and is closed without an implied zero.
            dst[used++] = static_cast<quint8>(ch);
            if (++code != 255) continue;
        }
        // A zero, or a full block of 254 bytes, closes the block.
        dst[codeIndex] = code;
        // The next code byte is reserved at the current end. Input 11 00 22 is encoded as 02 11 02
        // 22 00.
        codeIndex = used++;
        code = 1;
    }
    // The last block is closed with its final count; the end of the input adds no zero.
    dst[codeIndex] = code;
    dst[used++] = 0; // delimiter
    out.truncate(used);
    return out;
}

QByteArray jx_decodeCOBS(const QByteArray& self) {
    if (self.isEmpty()) return self;
    const auto* src = reinterpret_cast<const quint8*>(self.constData());
    const qsizetype n = self.size();
    QByteArray out(n, Qt::Uninitialized); // decoding never lengthens the data
    char* dst = out.data();
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < n) {
        const int code = src[i++];
        if (code == 0) break; // delimiter
        const qsizetype count = code - 1;
        if (count > n - i) return QByteArray(); // the block runs past the data
        std::memcpy(dst + used, src + i, static_cast<size_t>(count));
        used += count;
        i += count;
        // A code below 255 stands for a zero after its bytes, but none is written at the end of
        // the data or before the delimiter. For example, 02 11 02 22 00 decodes to 11, a zero,
        // then 22.
        if (code < 255 && i < n && src[i] != 0) dst[used++] = '\0';
    }
    out.truncate(used); // a frame of nothing stays empty, not null
    return out;
}

QByteArray jx_gzipInflate(const QByteArray& self, qsizetype maximumLength) {
    if (self.isEmpty()) return self;
    // Clamped so that a negative maximum acts as 0 and the limit, maximum plus one, cannot
    // overflow.
    maximumLength = std::clamp<qsizetype>(maximumLength, 0, std::numeric_limits<qsizetype>::max() / 2);

    z_stream stream{};
    // Window bits 47 is 15 plus 32, which makes zlib detect a gzip or a zlib header automatically.
    if (inflateInit2(&stream, 47) != Z_OK) return QByteArray();

    const auto* input = reinterpret_cast<const Bytef*>(self.constData());
    qsizetype inputLeft = self.size();
    // Hands zlib the next piece of input only once it has used up the last one, in pieces of at
    // most UINT_MAX bytes because avail_in is a uInt.
    auto feed = [&]() {
        if (stream.avail_in == 0 && inputLeft > 0) {
            const auto chunk = static_cast<uInt>(std::min<qsizetype>(inputLeft, UINT_MAX));
            stream.next_in = const_cast<Bytef*>(input + (self.size() - inputLeft));
            stream.avail_in = chunk;
            inputLeft -= chunk;
        }
    };

    // Starts at one and a half times the input and doubles when full. The buffer may reach one
    // byte more than the maximum, so that a stream of exactly the maximum length can finish.
    const qsizetype limit = maximumLength + 1;
    QByteArray out;
    // For example, 100 input bytes start with a 150-byte buffer, but with a maximum of 10 the
    // buffer is 11 bytes from the start.
    out.resize(std::min(std::max<qsizetype>(self.size() + self.size() / 2, 1), limit));
    qsizetype produced = 0;
    int status = Z_OK;
    while (true) {
        if (produced == out.size()) {
            if (out.size() >= limit) {
                status = Z_MEM_ERROR; // more output than allowed: refuse rather than grow without bound
                break;
            }
            // Doubles the buffer, to at least 1024 bytes and never past the limit: 150 grows to
            // 1024, then to 2048.
            out.resize(std::min(std::max<qsizetype>(out.size() * 2, 1024), limit));
        }
        feed();
        const auto room = static_cast<uInt>(std::min<qsizetype>(out.size() - produced, UINT_MAX));
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = room;
        status = inflate(&stream, Z_SYNC_FLUSH);
        // room is what this call was allowed to write; produced advances only by what zlib
        // actually wrote.
        produced += room - stream.avail_out;
        // Anything but Z_OK ends the loop: Z_STREAM_END on success, and Z_BUF_ERROR when truncated
        // input leaves zlib unable to make progress.
        if (status != Z_OK) break;
    }
    const int endStatus = inflateEnd(&stream);
    // Success needs the stream's true end, a clean inflateEnd and no more than maximumLength
    // bytes; the one byte of extra room is what detects output running past the maximum.
    if (status != Z_STREAM_END || endStatus != Z_OK || produced > maximumLength) return QByteArray();
    out.resize(produced);
    return out;
}

QByteArray jx_gzipDeflate(const QByteArray& self) {
    if (self.isEmpty()) return self;
    z_stream stream{};
    // Window bits 31 is 15 plus 16, which makes zlib write a gzip header and trailer instead of
    // the zlib ones.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        JXLogError("gzip version mismatch");
        vorla::Exception::raise(vorla::InternalInconsistencyException, QStringLiteral("1"));
    }
    const auto* input = reinterpret_cast<const Bytef*>(self.constData());
    qsizetype inputLeft = self.size();
    QByteArray out;
    // Room for the worst case up front, so that one call usually finishes the stream.
    out.resize(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(self.size()))) + 64);
    qsizetype produced = 0;
    int status = Z_OK;
    do {
        if (stream.avail_in == 0 && inputLeft > 0) {
            const auto chunk = static_cast<uInt>(std::min<qsizetype>(inputLeft, UINT_MAX));
            stream.next_in = const_cast<Bytef*>(input + (self.size() - inputLeft));
            stream.avail_in = chunk;
            inputLeft -= chunk;
        }
        // Grows by at least 16 KiB, or by half the current size, when zlib has filled the buffer
        // without finishing.
        if (produced == out.size()) out.resize(out.size() + std::max<qsizetype>(16384, out.size() / 2));
        const auto room = static_cast<uInt>(std::min<qsizetype>(out.size() - produced, UINT_MAX));
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = room;
        // Z_FINISH is passed only once all the input has been handed over; until then zlib may
        // hold data back.
        status = deflate(&stream, inputLeft > 0 ? Z_NO_FLUSH : Z_FINISH);
        produced += room - stream.avail_out;
    } while (status == Z_OK || status == Z_BUF_ERROR);
    deflateEnd(&stream);
    out.resize(produced);
    return out;
}

std::optional<QVariantMap> jx_propertiesOfImageDataWithUTI(const QByteArray& self, const QString& uti) {
    const auto source = vorla::imageio::ImageSource::createWithData(self, uti);
    // A source that cannot be made counts as zero images and is logged like any other count.
    const size_t count = source ? source->count() : 0;
    JXLogVerbose("image count in data: {}", count);
    if (count == 0) return std::nullopt;
    // Only the first image's properties are returned, however many images the data holds.
    return source->properties(0);
}

std::optional<QVariantMap> jx_propertiesOfImageData(const QByteArray& self) {
    // The empty type identifier gives the image source no hint.
    return jx_propertiesOfImageDataWithUTI(self, QString());
}
