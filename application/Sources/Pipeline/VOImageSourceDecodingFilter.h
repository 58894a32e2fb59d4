#pragma once
#include "platform/image/CIFilter.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/RawDecoder.h"

#include <memory>
#include <mutex>

// The decoder of a source file as an engine filter: camera RAW files (and any file once a
// development setting leaves its neutral value) are developed by the RAW decoder into oriented
// 16-bit linear RGB; other files at neutral settings are handed to the engine as stored (8-bit
// samples stay encoded and are linearised by the engine) and oriented and exposed there.
// Inputs: "inputEV", "inputBoost", "inputBoostShadowAmount", "inputNeutralTint",
// "inputEnableSharpening", "inputScaleFactor", "inputIgnoreImageOrientation".
class VOImageSourceDecodingFilter : public vorla::CIFilter {
public:
    static inline const QString kInputBoostKey = QStringLiteral("inputBoost");
    static inline const QString kInputBoostShadowAmountKey = QStringLiteral("inputBoostShadowAmount");
    static inline const QString kInputNeutralTintKey = QStringLiteral("inputNeutralTint");
    static inline const QString kInputEnableSharpeningKey = QStringLiteral("inputEnableSharpening");
    static inline const QString kInputScaleFactorKey = QStringLiteral("inputScaleFactor");
    static inline const QString kInputIgnoreImageOrientationKey =
        QStringLiteral("inputIgnoreImageOrientation");

    // Null when the file cannot be opened as an image.
    static std::shared_ptr<VOImageSourceDecodingFilter>
    filterWithPath(const QString& path, std::shared_ptr<vorla::imageio::ImageSource> source);

    double defaultNeutralTint() const { return 0.0; }
    bool defaultSharpening() const { return m_isRaw; }
    bool isCameraRaw() const { return m_isRaw; }
    // Oriented output size without decoding.
    vorla::Size outputSize() const;
    // Null (with a log line) when the pixels cannot be decoded.
    vorla::CIImage outputImage() const override;
    int decodeCount() const { return m_decodeCount; }
    // The decoder's reason when decoding the pixels failed ("JPEG: Premature end of JPEG file"); empty
    // while no decode has failed. A failed decode is not tried again: the file's bytes do not change.
    QString failureReason() const;
    // Whether the output is the file's stored pixels as they are (not camera RAW, every development
    // setting at its neutral value): then storedPixels() and the orientation describe it fully.
    bool outputsStoredPixels() const;
    // The file's pixels as stored (not oriented), decoded once and shared with outputImage(); null
    // (with a log line) when they cannot be decoded. Not for camera RAW files.
    vorla::imageio::PixelData storedPixels() const;
    // Lets the stored pixels go, also under the engine images made from them; they are decoded
    // again from the file's bytes, which stay in memory, when next read. Camera RAW developments
    // are kept: they cost far more to make again.
    void releaseStoredPixels();
    // Whether decoded pixels are held now (stored, or under the engine image).
    bool holdsStoredPixels() const;
    int orientation() const { return m_orientation; }

private:
    VOImageSourceDecodingFilter();
    vorla::imageio::RawParameters parameters() const;

    QString m_path;
    std::shared_ptr<vorla::imageio::ImageSource> m_source;
    bool m_isRaw = false;
    int m_orientation = 1;
    mutable std::unique_ptr<vorla::imageio::RawDecoder> m_decoder;
    mutable std::mutex m_storedLock;                                 // the three members below
    mutable vorla::imageio::PixelData m_storedPixels;                // the file's pixels as stored
    mutable vorla::CIImage m_storedImage;                            // the same as an engine image, oriented
    mutable std::shared_ptr<vorla::ReleasableBitmap> m_storedBitmap; // the bytes it reads
    mutable bool m_storedFailed = false;
    mutable QString m_failureReason; // guarded by m_storedLock
    mutable vorla::CIImage m_developed; // the decoder's last output
    mutable vorla::imageio::RawParameters m_developedParameters;
    mutable int m_decodeCount = 0;
};
