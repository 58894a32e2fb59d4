// VORenderer: the final full-size render and the output files.
#include "VORenderer.h"

#include "CIImage+QuorBase.h"
#include "JXColorSpace.h"
#include "JXDebug.h"
#include "JXRadiance.h"
#include "NSString+QuorBase.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "platform/core/Bundle.h"
#include "platform/core/FileUtilities.h"
#include "platform/core/SystemLog.h"
#include "platform/core/UserDefaults.h"
#include "platform/image/CIContext.h"
#include "platform/image/ColorTransfer.h"
#include "platform/image/ImageNode.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/PixelData.h"
#include "platform/imageio/PixelTransform.h"

#include "Image_filter.h"

#include <QDebug>
#include <QDir>
#include <QFloat16>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

namespace keys = vorla::imageio::keys;
using vorla::CIImage;
using vorla::imageio::PixelData;
using vorla::imageio::SampleType;

struct VORenderer::OutputBitmap {
    PixelData pixels;
};

namespace {

const QString kSoftwareText = QStringLiteral("Developed with Vorla (HDR)");

QString describe(const QVariant& value) {
    QString text;
    QDebug(&text).nospace().noquote() << value;
    return text;
}

QString describeRect(const vorla::Rect& r) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(r.origin.x)
        .arg(r.origin.y)
        .arg(r.size.width)
        .arg(r.size.height);
}

// Runs a closure when the scope ends (also on an exception).
class ScopeExit {
public:
    explicit ScopeExit(std::function<void()> f) : m_f(std::move(f)) {}
    ~ScopeExit() {
        if (m_f) m_f();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    std::function<void()> m_f;
};

// The stored depth and float flag of each output type; -1 for a type outside 0..4.
int depthForOutputType(qint32 type) {
    switch (type) {
    case 0:
    case 1:
        return 8;
    case 2:
        return 16;
    case 3:
    case 4:
        return 32;
    default:
        return -1;
    }
}

// The float or half-float RGBA bitmap in memory, in the working space, that the image is through
// crops alone, when the rendered area (the image's extent, at the origin) lies inside it; null for
// any other image.
const vorla::engine::SourceNode* floatBitmapUnder(const CIImage& image, const vorla::Rect& extent, int width,
                                                  int height) {
    using namespace vorla::engine;
    if (extent.origin.x != 0 || extent.origin.y != 0 || extent.size.width != double(width) ||
        extent.size.height != double(height))
        return nullptr;
    const ImageNode* node = image.node().get();
    while (node && node->kind == NodeKind::Crop) {
        const auto& crop = static_cast<const CropNode&>(*node);
        if (!crop.rect.contains(extent)) return nullptr;
        node = crop.child.get();
    }
    if (!node || node->kind != NodeKind::Source) return nullptr;
    const auto* source = static_cast<const SourceNode*>(node);
    if ((source->format != vorla::kCIFormatRGBAf && source->format != vorla::kCIFormatRGBAh) ||
        !source->data || source->extent.origin.x != 0 || source->extent.origin.y != 0 ||
        source->width < width || source->height < height ||
        !vorla::ColorTransfer::isWorkingSpace(source->colorSpace))
        return nullptr;
    return source;
}

// The pixels of the in-memory bitmap `source` when it covers the rendered area exactly, shared rather
// than copied: its colour is what the engine would render when its alpha is premultiplied, or when
// alpha is ignored (a bitmap whose alpha the engine skips has its colour as it is). Null otherwise.
PixelData sharedFloatBitmap(const vorla::engine::SourceNode& source, int width, int height,
                            bool alphaIgnored) {
    const bool half = source.format == vorla::kCIFormatRGBAh;
    if (source.width != width || source.height != height ||
        source.bytesPerRow != qsizetype(width) * (half ? 8 : 16) || source.ownedData.isNull() ||
        source.data != reinterpret_cast<const uchar*>(source.ownedData.constData()) ||
        source.ownedData.size() < source.bytesPerRow * height)
        return {};
    const bool sameColour = source.alphaMode == vorla::CIAlphaMode::Premultiplied ||
                            (alphaIgnored && source.alphaMode == vorla::CIAlphaMode::Skipped);
    if (!sameColour) return {};
    PixelData pixels;
    pixels.data = source.ownedData; // shared; a writer that changes it gets its own copy
    pixels.width = width;
    pixels.height = height;
    pixels.channels = 4;
    pixels.sampleType = half ? SampleType::Half : SampleType::Float32;
    pixels.bytesPerRow = source.bytesPerRow;
    return pixels;
}

// Copies the rendered area of the in-memory bitmap `source` into float RGBA `pixels`: the same
// premultiplied values the engine would render, without uploading the full-size bitmap and reading
// it back.
void copyFloatBitmap(const vorla::engine::SourceNode& source, int width, int height, PixelData& pixels) {
    // Rows of the bitmap run top first; the image's y axis runs upwards.
    const int top = source.height - height;
    const vorla::CIAlphaMode mode = source.alphaMode;
    const bool half = source.format == vorla::kCIFormatRGBAh;
    Image_filter::runRowBands(uint64_t(height), [&](uint64_t first, uint64_t end) {
        std::vector<float> widened(half ? size_t(width) * 4 : 0);
        for (uint64_t y = first; y < end; ++y) {
            const uchar* row = source.data + qsizetype(top + int(y)) * source.bytesPerRow;
            const float* s = reinterpret_cast<const float*>(row);
            if (half) {
                qFloatFromFloat16(widened.data(), reinterpret_cast<const qfloat16*>(row),
                                  qsizetype(width) * 4);
                s = widened.data();
            }
            auto* d = reinterpret_cast<float*>(pixels.mutableRowUnshared(int(y)));
            if (mode == vorla::CIAlphaMode::Premultiplied) {
                std::memcpy(d, s, size_t(width) * 16);
                continue;
            }
            for (int x = 0; x < width; ++x, s += 4, d += 4) {
                if (mode == vorla::CIAlphaMode::Skipped) {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                    d[3] = 1.0f;
                } else {
                    const float a = s[3];
                    d[0] = s[0] * a;
                    d[1] = s[1] * a;
                    d[2] = s[2] * a;
                    d[3] = a;
                }
            }
        }
    });
}

// Finalises the destination; false (with the reason logged and in `error`) when nothing was written.
// The image over rect drawn by the context into fresh pixels of width x height and the layout (the
// render writes every sample), premultiplied and labelled with the colour space. Null pixels when
// memory is short (outOfMemory then set) or the render fails or is cancelled.
PixelData renderedPixels(vorla::CIContext& context, const CIImage& image, const vorla::Rect& rect, int width,
                         int height, int channels, SampleType type, vorla::CIFormat format,
                         const vorla::ColorSpaceRef& space, bool* outOfMemory = nullptr) {
    PixelData pixels = PixelData::allocateUninitialized(width, height, channels, type);
    if (pixels.isNull()) {
        if (outOfMemory) *outOfMemory = true;
        return {};
    }
    if (!context.render(image, pixels.data.data(), pixels.bytesPerRow, rect, format, space)) return {};
    pixels.alphaPremultiplied = true;
    pixels.colorSpace = space;
    return pixels;
}

bool finalizeDestination(vorla::imageio::ImageDestination& destination, QString* error) {
    const bool written = destination.finalize();
    if (!written) {
        JXLogError("output not written: {}", destination.errorString());
        if (error) *error = destination.errorString();
    }
    return written;
}

} // namespace

double VORenderer::outputSizeLimit(qint32 sizing) {
    switch (sizing) {
    case 0:
        return 640.0;
    case 1:
        return 1280.0;
    case 2:
        return 2048.0;
    default:
        return 0.0;
    }
}

QString VORenderer::outputFilename() const {
    return QStringLiteral("Vorla.%1").arg(extensionForOutputType(outputType()));
}

QString VORenderer::defaultOutputPath() const {
    return QDir(pathToPicturesFolder()).filePath(outputFilename());
}

bool VORenderer::hiresRender() {
    const QString path = outputPath().isEmpty() ? defaultOutputPath() : outputPath();
    // An unsupported type raises here, before anything is rendered.
    const QString uti = utiForOutputType(outputType());
    m_outputError.clear();
    bool written = false;
    try {
        if (outputType() == 4) {
            written = hiresRenderAsRadianceImageFile(path);
        } else {
            JXLogVerbose("hiresRender to {}, uti: {}", path, uti);
            auto destination = vorla::imageio::ImageDestination::createWithPath(path, uti, 1);
            if (!destination) {
                JXLogError("Could not create image destination at path: {}", path);
                m_outputError = QStringLiteral("cannot write this file type");
                return false;
            }
            written = hiresRenderToDestination(destination.get());
        }
        if (!written && m_outputError.isEmpty())
            m_outputError = unwrittenReason();
        if (written) m_outputError.clear();
        return written;
    } catch (const std::exception& e) {
        // The export thread cannot handle an exception: report the failure instead.
        JXLogError("rendering {} failed: {}", path, e.what());
        m_outputError = QString::fromUtf8(e.what());
    } catch (...) {
        JXLogError("rendering {} failed", path);
        m_outputError = QStringLiteral("rendering failed");
    }
    setIsRendering(false);
    return false;
}

CIImage VORenderer::hiresRenderedImageIncludingToneMapping(bool includeToneMapping) {
    m_shouldAbortRendering = false;
    setIsRendering(true);
    setRenderingStatus(QStringLiteral("Initializing"));

    softwareContext(); // the locked getter: the thread and context exist once, whoever asks first
    hiresPrepareOutput();
    // The developed picture stands on a current base preparation, with or without tone mapping: its
    // base layer (without one the file would hold the undeveloped merge) and the merge's EV
    // statistics, which place the exposure of both (without them the file would be darker than the
    // picture the editor shows). The batch job's overlapped output step prepares it the same way.
    if (includeToneMapping && prepareBaseImageNeeded() && !shouldAbortRendering()) prepareBaseImage();

    CIImage image;
    if (includeToneMapping) {
        image = developedImage();
    } else {
        // The baked full-size merge, when current, is the same picture without merging again.
        image = currentMergedCache();
        if (image.isNull()) image = hiresHdrOutput();
    }
    if (shouldAbortRendering()) return CIImage();
    if (image.isNull()) {
        JXLogError("no full-size image to render");
        return CIImage();
    }

    setRenderingStatus(jx_localizedStringFrom(QStringLiteral("Writing Output"), vorla::Bundle::mainBundle(),
                                              QStringLiteral("translate"), QStringLiteral("en")));

    vorla::Rect crop;
    if (cropped()) {
        crop = cropFrame();
    } else {
        // The merge's extent: that of the last photograph merged.
        const auto matcher = this->matcher();
        if (const auto last = matcher ? matcher->lastReadableImage() : nullptr)
            crop = last->hiresExtent();
        else
            crop = image.extent();
    }
    image = jx_imageWithStandardExtent(image.imageByCroppingToRect(crop));
    if (hasFrame()) image = framedImageFromImage(image);

    const qint32 sizing = outputSizing();
    if (sizing < 0 || sizing > 3)
        JXLogWarning("output sizing {} is not one of 0 to 3: the image keeps its full size", sizing);
    const double limit = outputSizeLimit(sizing);
    if (limit > 0.0) {
        const vorla::Rect extent = image.extent();
        const float longest = float(std::max(extent.size.width, extent.size.height));
        double factor = longest > 0.0f ? limit / double(longest) : 1.0;
        if (factor > 1.0) factor = 1.0;
        image = jx_imageByCroppingToIntegralInnerRect(jx_imageByScaling(image, factor));
        vorla::systemLog(QStringLiteral("render extent: %1").arg(describeRect(image.extent())));
    }
    return image;
}

std::shared_ptr<VORenderer::OutputBitmap>
VORenderer::renderOutputBitmap(const CIImage& image, vorla::CIFormat format, bool linear, bool alphaIgnored) {
    const vorla::Rect extent = image.extent();
    const double ew = extent.size.width, eh = extent.size.height;
    if (!std::isfinite(ew) || !std::isfinite(eh) || ew < 1.0 || eh < 1.0) return nullptr;
    const int width = int(ew), height = int(eh);

    SampleType sampleType = SampleType::UInt8;
    if (format == vorla::kCIFormatRGBA16)
        sampleType = SampleType::UInt16;
    else if (format == vorla::kCIFormatRGBAh)
        sampleType = SampleType::Half;
    else if (format == vorla::kCIFormatRGBAf)
        sampleType = SampleType::Float32;
    else
        format = vorla::kCIFormatRGBA8;
    // Eight-bit files without alpha get R, G, B straight from the render: no alpha byte to drop
    // afterwards through a copy of the whole picture.
    const bool packed = format == vorla::kCIFormatRGBA8 && alphaIgnored;
    if (packed) format = vorla::kCIFormatRGB8;

    auto context = softwareContext();
    if (!context) return nullptr;
    auto bitmap = std::make_shared<OutputBitmap>();
    const vorla::ColorSpaceRef space = linear ? JXGenericLinearRGBColorSpace() : JXGenericRGBColorSpace();
    bool rendered = false;
    // A float bitmap already in memory (the baked merge) is shared, or copied, instead of rendered.
    const vorla::engine::SourceNode* inMemory =
        format == vorla::kCIFormatRGBAf && linear ? floatBitmapUnder(image, extent, width, height) : nullptr;
    if (inMemory) {
        PixelData pixels = sharedFloatBitmap(*inMemory, width, height, alphaIgnored);
        if (pixels.isNull()) {
            pixels = PixelData::allocateUninitialized(width, height, 4, sampleType);
            if (!pixels.isNull()) copyFloatBitmap(*inMemory, width, height, pixels);
        }
        if (!pixels.isNull()) {
            pixels.alphaPremultiplied = true;
            pixels.colorSpace = space;
            bitmap->pixels = std::move(pixels);
            return bitmap;
        }
    }
    const bool ran = performOnSoftwareThread([&] {
        // The user's cancel reaches the render between tiles.
        context->setAbortHandler([this] { return m_shouldAbortRendering.load(); });
        ScopeExit clearHandler([&] { context->setAbortHandler({}); });
        PixelData pixels =
            renderedPixels(*context, image, extent, width, height, packed ? 3 : 4, sampleType, format, space);
        rendered = !pixels.isNull();
        if (rendered) bitmap->pixels = std::move(pixels);
    });
    if (!ran || !rendered) return nullptr;
    return bitmap;
}

bool VORenderer::hiresRenderToDestination(vorla::imageio::ImageDestination* destination) {
    ScopeExit done([this] { setIsRendering(false); });
    const QVariantMap properties = outputImageProperties();
    // A developed 8-bit file without alpha, to a destination that takes rows as they come: drawn in
    // bands, each encoded while the next draws.
    if (destination && vorla::imageio::ImageDestination::streamsRows(destination->type()) &&
        hiresOutputFormat() == vorla::kCIFormatRGBA8 && outputType() != 3 &&
        !properties.value(keys::HasAlpha, true).toBool()) {
        const CIImage image = hiresRenderedImageIncludingToneMapping(true);
        if (shouldAbortRendering() || image.isNull()) return false;
        QString error;
        const bool written = renderBandsToDestination(image, *destination, properties, &error);
        if (!written && !error.isEmpty() && !shouldAbortRendering()) m_outputError = error;
        return written;
    }
    std::shared_ptr<OutputBitmap> bitmap = hiresOutputBitmap(properties);
    if (shouldAbortRendering()) {
        // Cancelled: the destination is never finalised, so nothing is written.
        JXLogVerbose("render aborted: nothing written");
        return false;
    }
    if (!destination) return false;
    if (!bitmap) return false;
    QString error;
    const bool written = writeOutputBitmap(*destination, std::move(bitmap), properties, &error);
    if (!written && !error.isEmpty()) m_outputError = error;
    return written;
}

bool VORenderer::writeOutputBitmap(vorla::imageio::ImageDestination& destination,
                                   std::shared_ptr<OutputBitmap> bitmap, const QVariantMap& properties,
                                   QString* error) const {
    if (!bitmap) return false;
    destination.addImage(bitmap->pixels, properties);
    bitmap.reset();
    if (shouldAbortRendering()) return false;
    return finalizeDestination(destination, error);
}

bool VORenderer::renderBandsToDestination(const CIImage& image, vorla::imageio::ImageDestination& destination,
                                          const QVariantMap& properties, QString* error) {
    const vorla::Rect extent = image.extent();
    const double ew = extent.size.width, eh = extent.size.height;
    if (!std::isfinite(ew) || !std::isfinite(eh) || ew < 1.0 || eh < 1.0 ||
        !std::isfinite(extent.origin.y) || ew > double(PixelData::maxDimension) ||
        eh > double(PixelData::maxDimension)) {
        vorla::systemLog(QStringLiteral("Could not create output"));
        return false;
    }
    const int width = int(ew), height = int(eh);
    auto context = softwareContext();
    if (!context) return false;
    if (!destination.beginRows(width, height, properties)) {
        if (error) *error = destination.errorString();
        return false;
    }
    JXLogVerbose("output features: 8-bit depth, {}x{} pixels, drawn in bands", width, height);
    // About kOutputBands bands of whole MCU rows: enough that the encoding of the last band, which
    // nothing overlaps, is short, and few enough that each draw's margins (the rows a blur reads above
    // and below the band) cost little.
    const int multiple = vorla::imageio::ImageDestination::rowMultiple(3);
    const int bandRows = std::max(1, (height + kOutputBands * multiple - 1) / (kOutputBands * multiple)) * multiple;
    const vorla::ColorSpaceRef space = JXGenericRGBColorSpace();
    bool drawn = false;
    const bool ran = performOnSoftwareThread([&] {
        // The user's cancel reaches the render between tiles.
        context->setAbortHandler([this] { return m_shouldAbortRendering.load(); });
        ScopeExit clearHandler([&] { context->setAbortHandler({}); });
        // Rows of the file run top first; the image's y axis runs upwards.
        for (int top = 0; top < height; top += bandRows) {
            const int rows = std::min(bandRows, height - top);
            vorla::Rect rect = extent;
            rect.origin.y = extent.origin.y + double(height - top - rows);
            rect.size.height = double(rows);
            bool outOfMemory = false;
            const PixelData band = renderedPixels(*context, image, rect, width, rows, 3, SampleType::UInt8,
                                                  vorla::kCIFormatRGB8, space, &outOfMemory);
            if (band.isNull()) {
                if (outOfMemory && error) *error = QStringLiteral("out of memory");
                return;
            }
            if (!destination.addRows(band)) {
                if (error) *error = destination.errorString();
                return;
            }
        }
        drawn = true;
    });
    if (!ran || !drawn) {
        if (ran && !shouldAbortRendering() && (!error || error->isEmpty()))
            vorla::systemLog(QStringLiteral("Could not create output"));
        return false;
    }
    // Cancelled: the destination is never finalised, so nothing is written.
    if (shouldAbortRendering()) return false;
    return finalizeDestination(destination, error);
}

vorla::CIFormat VORenderer::hiresOutputFormat() const {
    const qint32 type = outputType();
    if (forcesHiresFormat()) return vorla::CIFormat(forcedHiresFormat());
    if (type == 2) return vorla::kCIFormatRGBA16;
    if (type == 0 || type == 1) return vorla::kCIFormatRGBA8;
    return vorla::kCIFormatRGBAf;
}

std::shared_ptr<VORenderer::OutputBitmap> VORenderer::hiresOutputBitmap(const QVariantMap& properties) {
    const qint32 type = outputType();
    const CIImage image = hiresRenderedImageIncludingToneMapping(type != 3);

    std::shared_ptr<OutputBitmap> bitmap;
    if (!image.isNull()) {
        const vorla::CIFormat format = hiresOutputFormat();
        if (forcesHiresFormat()) JXLogVerbose("force hires format to: {}", int(format));
        const bool eightBit = format == vorla::kCIFormatRGBA8 || format == vorla::kCIFormatARGB8 ||
                              format == vorla::kCIFormatBGRA8;
        JXLogVerbose("output format is floating point? {}",
                     int(format == vorla::kCIFormatRGBAf || format == vorla::kCIFormatRGBAh));
        // The written file holds no alpha when the output properties say so.
        bitmap =
            renderOutputBitmap(image, format, !eightBit, !properties.value(keys::HasAlpha, true).toBool());
        if (bitmap)
            JXLogVerbose("output features: {}-bit depth, {}x{} pixels", bitmap->pixels.bitsPerSample(),
                         bitmap->pixels.width, bitmap->pixels.height);
        else if (!shouldAbortRendering())
            vorla::systemLog(QStringLiteral("Could not create output"));
    }
    return shouldAbortRendering() ? nullptr : bitmap;
}

QString VORenderer::unwrittenReason() const {
    return shouldAbortRendering() ? QStringLiteral("cancelled") : QStringLiteral("no image could be rendered");
}

bool VORenderer::hiresRenderFiles(std::vector<OutputFile>& files,
                                  const std::function<void(const OutputFile&)>& finished) {
    auto report = [&](OutputFile& file) {
        if (finished) finished(file);
    };
    // Files from the merge alone and developed files: only a mix of both has something to overlap.
    std::vector<size_t> fromMerge, developed;
    for (size_t i = 0; i < files.size(); ++i) {
        files[i].written = false;
        files[i].error.clear();
        (files[i].type == 3 ? fromMerge : developed).push_back(i);
    }
    auto writeInTurn = [&](size_t i) {
        OutputFile& file = files[i];
        setOutputType(file.type);
        setOutputPath(file.path);
        file.written = hiresRender();
        if (!file.written) file.error = outputErrorString();
        report(file);
        return file.written;
    };
    if (fromMerge.empty() || developed.empty() || !m_overlapsOutputFiles) {
        bool all = true;
        for (size_t i = 0; i < files.size(); ++i)
            all = writeInTurn(i) && all;
        return all;
    }

    // The merge-only files share the baked merge: it is made first (as a base preparation makes it,
    // one at a time with them), and their write runs on the writer thread while the base layer the
    // develop stands on is prepared and the developed files are drawn.
    m_shouldAbortRendering = false;
    prepareMergedImageSerially();

    // Each merge-only file: its bitmap (the baked merge itself, shared) made here, then its encoder
    // and the write on the writer thread.
    struct Pending {
        size_t index;
        std::shared_ptr<OutputBitmap> bitmap;
        QVariantMap properties;
        QString uti;
    };
    std::vector<Pending> pending;
    for (const size_t i : fromMerge) {
        OutputFile& file = files[i];
        setOutputType(file.type);
        setOutputPath(file.path);
        m_outputError.clear();
        Pending p{i, nullptr, outputImageProperties(), utiForOutputType(file.type)};
        try {
            p.bitmap = hiresOutputBitmap(p.properties);
        } catch (const std::exception& e) {
            JXLogError("rendering {} failed: {}", file.path, e.what());
            file.error = QString::fromUtf8(e.what());
        } catch (...) {
            JXLogError("rendering {} failed", file.path);
            file.error = QStringLiteral("rendering failed");
        }
        setIsRendering(false);
        if (!p.bitmap && file.error.isEmpty())
            file.error = unwrittenReason();
        if (p.bitmap) pending.push_back(std::move(p));
    }
    std::thread writer([this, &pending, &files] {
        for (Pending& p : pending) {
            OutputFile& file = files[p.index];
            try {
                auto destination = vorla::imageio::ImageDestination::createWithPath(file.path, p.uti, 1);
                if (!destination) {
                    JXLogError("Could not create image destination at path: {}", file.path);
                    file.error = QStringLiteral("cannot write this file type");
                    continue;
                }
                file.written = writeOutputBitmap(*destination, std::move(p.bitmap), p.properties, &file.error);
                if (!file.written && file.error.isEmpty())
                    file.error = unwrittenReason();
            } catch (const std::exception& e) {
                JXLogError("writing {} failed: {}", file.path, e.what());
                file.error = QString::fromUtf8(e.what());
            } catch (...) {
                file.error = QStringLiteral("writing failed");
            }
        }
    });
    if (prepareBaseImageNeeded() && !shouldAbortRendering()) prepareBaseImage();
    bool all = true;
    for (const size_t i : developed)
        all = writeInTurn(i) && all;
    writer.join();
    for (const size_t i : fromMerge) {
        all = files[i].written && all;
        report(files[i]);
    }
    // The reason of the first file not written, as hiresRender() leaves it.
    m_outputError.clear();
    for (const OutputFile& file : files)
        if (!file.written) {
            m_outputError = file.error;
            break;
        }
    return all;
}

bool VORenderer::hiresRenderAsRadianceImageFile(const QString& path) {
    ScopeExit done([this] { setIsRendering(false); });
    const CIImage image = hiresRenderedImageIncludingToneMapping(false);
    if (image.isNull()) return false;
    auto bitmap = renderOutputBitmap(image, vorla::kCIFormatRGBAf, true);
    if (!bitmap || shouldAbortRendering()) {
        if (!bitmap && !shouldAbortRendering()) vorla::systemLog(QStringLiteral("Could not create output"));
        return false;
    }
    PixelData& pixels = bitmap->pixels;
    // The baked merge is shared as it is kept, in half floats; the encoder reads floats.
    if (pixels.sampleType != SampleType::Float32) {
        pixels = vorla::imageio::PixelTransform::convert(pixels, SampleType::Float32, 4);
        if (pixels.isNull()) {
            vorla::systemLog(QStringLiteral("Could not create output"));
            return false;
        }
    }
    // Radiance holds no alpha and no negative light: colours are un-premultiplied and clamped at 0.
    for (int y = 0; y < pixels.height; ++y) {
        float* p = reinterpret_cast<float*>(pixels.mutableRow(y));
        for (int x = 0; x < pixels.width; ++x, p += 4) {
            const float a = p[3];
            for (int c = 0; c < 3; ++c) {
                float v = (a > 0.0f && a < 1.0f) ? p[c] / a : p[c];
                p[c] = std::isfinite(v) && v > 0.0f ? v : 0.0f;
            }
        }
    }

    char* buffer = nullptr;
    size_t length = 0;
    FILE* stream = open_memstream(&buffer, &length);
    if (!stream) {
        JXLogError("cannot open a memory stream for {}", path);
        return false;
    }
    char error[kJXRadianceErrorBufferSize] = {};
    const bool encoded =
        JXRadianceWriteHeader(stream, pixels.width, pixels.height, nullptr, error, sizeof error) == 0 &&
        JXRadianceWritePixelsRLE(stream, reinterpret_cast<const float*>(pixels.data.constData()),
                                 pixels.width, pixels.height, error, sizeof error) == 0;
    std::fclose(stream);
    const QByteArray data = encoded ? QByteArray(buffer, qsizetype(length)) : QByteArray();
    std::free(buffer);
    bitmap.reset();
    if (!encoded) {
        JXLogError("cannot encode the Radiance file {}: {}", path, error);
        return false;
    }
    if (shouldAbortRendering()) return false;
    QString writeError;
    if (!vorla::files::writeFileAtomically(path, data, &writeError)) {
        JXLogError("cannot write {}: {}", path, writeError);
        m_outputError = writeError;
        return false;
    }
    return true;
}

QVariantMap VORenderer::outputImageProperties() const {
    QVariantMap properties;
    const auto matcher = this->matcher();
    if (matcher) {
        if (const auto reference = matcher->referenceImage()) properties = reference->properties();
    }
    const qint32 type = outputType();
    properties.insert(keys::Orientation, 1);

    if (properties.contains(keys::TIFFDictionary)) {
        QVariantMap tiff = properties.value(keys::TIFFDictionary).toMap();
        tiff.insert(keys::TIFFOrientation, 1);
        tiff.insert(keys::TIFFSoftware, kSoftwareText);
        vorla::UserDefaults& defaults = vorla::UserDefaults::standard();
        const QVariant copyright = defaults.objectForKey(QStringLiteral("copyrightString"));
        if (defaults.boolForKey(QStringLiteral("setsCopyright")) &&
            copyright.typeId() == QMetaType::QString && !copyright.toString().isEmpty())
            tiff.insert(keys::TIFFCopyright, copyright.toString());
        properties.insert(keys::TIFFDictionary, tiff);
    }
    properties.insert(keys::HasAlpha, false);

    const int depth = depthForOutputType(type);
    if (depth > 0) {
        properties.insert(keys::Depth, depth);
        properties.insert(keys::IsFloat, depth == 32);
    }
    // Deep outputs are linear: their EXIF colour space is "uncalibrated", their profile says the rest.
    if (properties.contains(keys::ExifDictionary) && depth > 8) {
        QVariantMap exif = properties.value(keys::ExifDictionary).toMap();
        exif.insert(keys::ExifColorSpace, 0xFFFF);
        properties.insert(keys::ExifDictionary, exif);
    }
    // The source's pixel sizes no longer apply; the writer sets the written ones.
    properties.remove(keys::PixelWidth);
    properties.remove(keys::PixelHeight);
    JXLogVerbose("output properties: {}", describe(properties));
    return properties;
}
