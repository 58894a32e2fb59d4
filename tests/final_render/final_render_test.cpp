// The final render: files of every output type written from a small bracket and read back, size limits,
// crop and frame, metadata, cancellation and output names.
#include "VOCameraResponse.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VORenderer.h"
#include "VOTestDocument.h"
#include "platform/core/Exception.h"
#include "platform/core/UserDefaults.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIContext.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PixelData.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace keys = vorla::imageio::keys;
using vorla::imageio::ImageSource;
using vorla::imageio::PixelData;
using vorla::imageio::SampleType;

namespace {

// The source size. The limited output of 640 on the longest side gives 480 × 640 / 720 ≈ 426.7,
// rounded to 427 in the tests below.
constexpr int kWidth = 720;
constexpr int kHeight = 480;

// One exposure of a scene whose radiance runs over 10 EV from left to right (colours differ per
// channel), stored as an sRGB-like 8-bit JPEG with the EXIF that gives its exposure value.
QString writeExposure(const QString& folder, const QString& name, int stops) {
    PixelData pixels = PixelData::allocate(kWidth, kHeight, 3, SampleType::UInt8);
    for (int y = 0; y < kHeight; ++y) {
        uchar* row = pixels.mutableRow(y);
        for (int x = 0; x < kWidth; ++x) {
            // Scene EV runs from -9 at the left edge to +1 at the right, with up to 0.5 EV more
            // towards the last row, so no two rows are identical.
            const double ev = -9.0 + 10.0 * x / (kWidth - 1) + 0.5 * y / (kHeight - 1);
            const double tint[3] = {1.0, 0.8, 0.6};
            for (int c = 0; c < 3; ++c) {
                // Each stop doubles the light before clipping at 1. With stops = 4, red clips from
                // scene EV -4 onwards, while green and blue, scaled by 0.8 and 0.6, clip a little
                // later.
                const double linear = std::min(1.0, std::exp2(ev + stops) * tint[c]);
                // Encodes with a 1/2.2 power. For example, linear 0.5 becomes round(255 × 0.73) =
                // 186.
                row[x * 3 + c] = uchar(std::lround(255.0 * std::pow(linear, 1.0 / 2.2)));
            }
        }
    }
    pixels.colorSpace = vorla::ColorSpace::genericRGB();
    // Exposure times follow the same stops: 16/240 = 1/15 s, 4/240 = 1/60 s and 1/240 s. The EXIF
    // then agrees with the brightness the pixels were given.
    const double seconds = std::exp2(stops) / 240.0;
    QVariantMap exif{{keys::ExifExposureTime, seconds},
                     {keys::ExifFNumber, 4.0},
                     {keys::ExifISOSpeedRatings, QVariantList{100}}};
    // The render test later expects this Make to survive into the output's TIFF dictionary.
    QVariantMap tiff{{keys::TIFFMake, QStringLiteral("TestCam")}, {keys::TIFFModel, QStringLiteral("T1")}};
    // Orientation 1 keeps rows as drawn, so crop and size checks need no rotation.
    QVariantMap properties{
        {keys::ExifDictionary, exif}, {keys::TIFFDictionary, tiff}, {keys::Orientation, 1}};
    const QString path = folder + "/" + name;
    auto destination = vorla::imageio::ImageDestination::createWithPath(path, QStringLiteral("public.jpeg"));
    // EXPECT rather than ASSERT, because ASSERT macros only work in functions returning void.
    EXPECT_TRUE(destination);
    destination->addImage(pixels, properties);
    EXPECT_TRUE(destination->finalize()) << destination->errorString().toStdString();
    return path;
}

// Fixture wiring one document, one matcher and one renderer per test over a bracket written once
// for the whole suite.
class FinalRender : public ::testing::Test {
protected:
    // Writes the three exposures once for all tests, brightest (4 stops) first. The file names
    // feed the expected output name IMG_1001_02_13_vorla.
    static void SetUpTestSuite() {
        s_folder = new QTemporaryDir();
        s_paths = {writeExposure(s_folder->path(), "IMG_1001.jpg", 4),
                   writeExposure(s_folder->path(), "IMG_1002.jpg", 2),
                   writeExposure(s_folder->path(), "IMG_1013.jpg", 0)};
    }
    // Deleting the QTemporaryDir removes the folder and the exposures in it.
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }

    void SetUp() override {
        vorla::UserDefaults::standard().setArguments({});
        m_matcher = std::make_shared<VOMatcher>();
        m_document.setMatcher(m_matcher);
        m_matcher->setDocument(&m_document);
        m_renderer = std::make_unique<VORenderer>();
        m_renderer->setMatcher(m_matcher);
        m_renderer->setDocument(&m_document);
    }

    // Also called by hand in the lifting test to rebuild the renderer. The document links are cut
    // before the renderer is destroyed, and SetUp replaces the matcher.
    void TearDown() override {
        vorla::UserDefaults::standard().setArguments({});
        m_renderer->prepareForDeallocation();
        m_renderer->setDocument(nullptr);
        m_matcher->setDocument(nullptr);
        m_renderer.reset();
    }

    // Loads the first count exposures as images bound to the renderer's software context and its
    // thread, then hands them to the matcher in one call.
    void loadBracket(int count = 3) {
        VOMatcher::ImageList images;
        for (int i = 0; i < count; ++i) {
            auto image = VOImage::imageWithChannelName(QStringLiteral("temp"), s_paths[i], {},
                                                       m_renderer->softwareContextThread(),
                                                       m_renderer->softwareContext());
            ASSERT_TRUE(image) << s_paths[i].toStdString();
            images.push_back(image);
        }
        m_matcher->addImages(images);
        ASSERT_EQ(m_matcher->imageCount(), count);
    }

    // Output files go into the per-test temporary folder, so every test starts with an empty
    // folder.
    QString outputPath(const QString& name) const { return m_output.filePath(name); }

    // Static and heap-allocated so the exposures outlive each test and are written only once per
    // suite.
    static QTemporaryDir* s_folder;
    static QStringList s_paths;
    // Lives as long as the fixture. TearDown and SetUp leave it alone, so files from repeated
    // cases in one test pile up here.
    QTemporaryDir m_output;
    VOTestDocument m_document;
    // Shared, because the document and the renderer both hold the matcher.
    std::shared_ptr<VOMatcher> m_matcher;
    std::unique_ptr<VORenderer> m_renderer;
};

QTemporaryDir* FinalRender::s_folder = nullptr;
QStringList FinalRender::s_paths;

// Plain average over every pixel of one channel, in the sample scale PixelData returns. For 8-bit
// data one level is 1/255 (see the lifting test).
double meanOfChannel(const PixelData& pixels, int channel) {
    double sum = 0.0;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            sum += pixels.sample(x, y, channel);
    return sum / (double(pixels.width) * pixels.height);
}

} // namespace

TEST_F(FinalRender, EveryOutputTypeIsWrittenAndReadsBack) {
    loadBracket();
    struct Case {
        qint32 type;
        const char* file;
        int bits;
        bool isFloat;
        bool hasProfile;      // an embedded ICC profile
        bool linearProfile;   // ... describing linear samples
        bool hasTiffMetadata; // orientation and software in the TIFF/EXIF tags
    };
    // Types 0 to 4 are JPEG, 8-bit TIFF, 16-bit TIFF, OpenEXR and Radiance HDR. Only the 16-bit
    // TIFF carries a linear profile, and the float files carry neither a profile nor TIFF tags.
    const Case cases[] = {
        {0, "out.jpg", 8, false, true, false, true},    {1, "out8.tiff", 8, false, true, false, true},
        {2, "out16.tiff", 16, false, true, true, true}, {3, "out.exr", 32, true, false, false, false},
        {4, "out.hdr", 32, true, false, false, false},
    };
    // Sizing 0 limits the longest side to 640.
    m_renderer->setOutputSizing(0);
    // -1 marks "not yet measured"; the first float file sets it.
    double linearMean = -1.0;
    double developedMean = -1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        m_renderer->setOutputType(c.type);
        const QString path = outputPath(c.file);
        m_renderer->setOutputPath(path);
        ASSERT_TRUE(m_renderer->hiresRender());
        // A finished render must clear the rendering flag, whatever the type.
        EXPECT_FALSE(m_renderer->isRendering());

        QString error;
        auto source = ImageSource::createWithPath(path, QString(), &error);
        ASSERT_TRUE(source) << error.toStdString();
        const PixelData pixels = source->image();
        ASSERT_FALSE(pixels.isNull());
        // 720 x 480 limited to a longest side of 640.
        EXPECT_EQ(pixels.width, 640);
        EXPECT_EQ(pixels.height, 427);
        EXPECT_EQ(pixels.colorChannels(), 3);
        EXPECT_FALSE(pixels.hasAlpha()) << "no alpha expected";
        EXPECT_EQ(pixels.isFloat(), c.isFloat);
        if (!c.isFloat) {
            // Bit depth is checked only for integer files; float files are checked by isFloat
            // alone.
            EXPECT_EQ(pixels.bitsPerSample(), c.bits);
        }
        const QVariantMap properties = source->properties();
        EXPECT_EQ(source->orientation(), 1);
        if (c.hasProfile) {
            // The profile embedded in the file (deep pixels are handed out already linearised).
            const QByteArray icc = source->info().iccProfile;
            ASSERT_FALSE(icc.isEmpty());
            auto space = vorla::ColorSpace::fromICCProfile(icc);
            ASSERT_TRUE(space);
            EXPECT_EQ(space->isLinear(), c.linearProfile);
        }
        if (c.hasTiffMetadata) {
            const QVariantMap tiff = properties.value(keys::TIFFDictionary).toMap();
            EXPECT_EQ(tiff.value(keys::TIFFSoftware).toString(),
                      QStringLiteral("Developed with Vorla (HDR)"));
            EXPECT_FALSE(tiff.contains(keys::TIFFCopyright));
            EXPECT_EQ(tiff.value(keys::TIFFMake).toString(), QStringLiteral("TestCam")); // the camera's kept
        }
        if (c.type == 3 || c.type == 4) {
            const double mean = meanOfChannel(pixels, 1);
            if (linearMean < 0) linearMean = mean;
            // Both float files carry the same linear merge.
            EXPECT_NEAR(mean, linearMean, 0.02 * linearMean + 1e-4);
        } else if (c.type == 0) {
            developedMean = meanOfChannel(pixels, 1);
        }
    }
    // The float files are the linear merge in the scale of the darkest exposure, not the developed
    // picture: most of this scene lies far below white there.
    EXPECT_GT(developedMean, 0.0);
    // The float files hold the merge scaled to the darkest exposure, so their mean sits below the
    // developed JPEG's.
    EXPECT_LT(linearMean, developedMean);
}

TEST_F(FinalRender, FullSizeOpenEXRHoldsTheBakedMergeExactly) {
    // At full size the linear file is written from the baked merge in memory (shared, not rendered
    // again): its samples are the merge's, and writing it leaves the merge as it was.
    loadBracket();
    // Sizing 3 is full size. The merge is written as it is, which is the condition for sharing it.
    m_renderer->setOutputSizing(3);
    m_renderer->setOutputType(3);
    // Bakes the merge, so mergedCache is filled before any file is written.
    m_renderer->prepareBaseImage();
    const vorla::CIImage merged = m_renderer->mergedCache();
    ASSERT_FALSE(merged.isNull());
    const vorla::Rect extent = merged.extent();
    const int w = int(extent.size.width), h = int(extent.size.height);
    auto context = vorla::CIContext::context();
    ASSERT_TRUE(context);
    // RGBA float is 16 bytes per pixel, hence a row stride of w × 16. Rendering in generic linear
    // RGB matches the linear samples of the file.
    auto renderMerge = [&] {
        std::vector<float> out(size_t(w) * size_t(h) * 4);
        EXPECT_TRUE(context->render(merged, out.data(), qsizetype(w) * 16, extent, vorla::kCIFormatRGBAf,
                                    vorla::ColorSpace::genericLinearRGB()));
        return out;
    };
    // Taken before writing, so it can also check that writing leaves the merge unchanged.
    const std::vector<float> before = renderMerge();

    const QString path = outputPath(QStringLiteral("full.exr"));
    m_renderer->setOutputPath(path);
    ASSERT_TRUE(m_renderer->hiresRender());
    auto source = ImageSource::createWithPath(path);
    ASSERT_TRUE(source);
    const PixelData pixels = source->image();
    ASSERT_EQ(pixels.width, w);
    ASSERT_EQ(pixels.height, h);
    EXPECT_FALSE(pixels.hasAlpha());
    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                if (pixels.sample(x, y, c) != before[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)])
                    ++differing;
    EXPECT_EQ(differing, 0);
    // Rendering the merge again must give the same floats, so writing the file left the merge
    // intact.
    EXPECT_EQ(renderMerge(), before);
}

TEST_F(FinalRender, OutputStepWritesTheSameFilesAsOneAfterTheOther) {
    // The set's OpenEXR file is written on its own thread while the JPEG develops and encodes; the
    // files are those written one after the other: the OpenEXR file byte for byte, the JPEG's pixels.
    // Sizing and frame cover the OpenEXR file rendered rather than shared.
    loadBracket();
    struct Case {
        qint32 sizing;
        bool frame;
    };
    // Full size without a frame writes the OpenEXR from the shared merge. Sizing 1 with a frame
    // makes it be rendered.
    for (const Case c : {Case{3, false}, Case{1, true}}) {
        SCOPED_TRACE(testing::Message() << "sizing " << c.sizing << " frame " << c.frame);
        m_renderer->setOutputSizing(c.sizing);
        m_renderer->setHasFrame(c.frame);
        const QString tag = QString::number(c.sizing);
        const QString serialJpeg = outputPath("serial" + tag + ".jpg"), serialExr = outputPath("serial" + tag + ".exr");
        // The reference files, written one at a time with hiresRender.
        for (const auto& [type, path] : {std::pair{qint32(0), serialJpeg}, std::pair{qint32(3), serialExr}}) {
            m_renderer->setOutputType(type);
            m_renderer->setOutputPath(path);
            ASSERT_TRUE(m_renderer->hiresRender());
        }
        // Each OutputFile starts as a type and a path. The call fills in written and error.
        std::vector<VORenderer::OutputFile> files{{0, outputPath("set" + tag + ".jpg")},
                                                  {3, outputPath("set" + tag + ".exr")}};
        std::vector<qint32> finished;
        // The callback runs once per finished file; the order JPEG then OpenEXR is expected.
        ASSERT_TRUE(m_renderer->hiresRenderFiles(
            files, [&](const VORenderer::OutputFile& file) { finished.push_back(file.type); }));
        EXPECT_EQ(finished, (std::vector<qint32>{0, 3}));
        for (const auto& file : files) {
            EXPECT_TRUE(file.written);
            EXPECT_TRUE(file.error.isEmpty());
        }
        EXPECT_TRUE(m_renderer->outputErrorString().isEmpty());

        auto bytes = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray exr = bytes(files[1].path);
        EXPECT_FALSE(exr.isEmpty());
        // The OpenEXR must match byte for byte. The JPEG is compared below by decoded pixels
        // instead.
        EXPECT_TRUE(exr == bytes(serialExr));
        auto serial = ImageSource::createWithPath(serialJpeg);
        auto overlapped = ImageSource::createWithPath(files[0].path);
        ASSERT_TRUE(serial && overlapped);
        const PixelData a = serial->image(), b = overlapped->image();
        ASSERT_FALSE(a.isNull());
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        ASSERT_EQ(a.bytesPerRow, b.bytesPerRow);
        // The whole pixel buffers, padding included, which is why bytesPerRow is checked first.
        EXPECT_TRUE(a.data == b.data);
    }
}

TEST_F(FinalRender, OutputStepMakesTheMergeAndTheBaseLayerItself) {
    // Called before anything is merged or developed, the output step bakes the merge, starts the
    // OpenEXR file from it and prepares the base layer while that file is written: the JPEG is
    // developed, not the bare merge, and both files are those the files written one by one give.
    loadBracket();
    m_renderer->setOutputSizing(3);
    // Nothing merged or developed yet, so the output step has to do both itself.
    EXPECT_TRUE(m_renderer->mergedCache().isNull());
    EXPECT_TRUE(m_renderer->baseLayer().isNull());
    std::vector<VORenderer::OutputFile> files{{0, outputPath("first.jpg")}, {3, outputPath("first.exr")}};
    // No callback this time.
    ASSERT_TRUE(m_renderer->hiresRenderFiles(files));
    // The base layer was prepared as a side effect and is kept for later renders.
    EXPECT_FALSE(m_renderer->baseLayer().isNull());
    const QString serialJpeg = outputPath("later.jpg"), serialExr = outputPath("later.exr");
    // Written after the output step, from the merge and base layer it left behind.
    for (const auto& [type, path] : {std::pair{qint32(0), serialJpeg}, std::pair{qint32(3), serialExr}}) {
        m_renderer->setOutputType(type);
        m_renderer->setOutputPath(path);
        ASSERT_TRUE(m_renderer->hiresRender());
    }
    auto bytes = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_FALSE(bytes(files[1].path).isEmpty());
    EXPECT_TRUE(bytes(files[1].path) == bytes(serialExr));
    auto first = ImageSource::createWithPath(files[0].path);
    auto later = ImageSource::createWithPath(serialJpeg);
    ASSERT_TRUE(first && later);
    // Same decoded pixels: the output step developed the JPEG as the serial render does.
    EXPECT_TRUE(first->image().data == later->image().data);
}

TEST_F(FinalRender, ADevelopedFileIsLiftedAsTheEditorsPictureHoweverTheRendererWasPrepared) {
    // The develop's exposure is lifted by the merge's EV statistics (this scene lies low in the
    // bracket). A renderer that writes its file without the editor's layers, or with tone mapping
    // off and no develop mode before, must write the picture that the editor's preparation gives.
    struct Case {
        const char* what;
        bool toneMapping;
        bool editorLayers;
    };
    const Case cases[] = {
        {"without the editor's layers (the batch job)", true, false},
        {"tone mapping off, never prepared before", false, true},
        {"tone mapping off, without the editor's layers", false, false},
    };
    // Numbers the files of each case, since m_output survives the TearDown/SetUp below.
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh renderer for each case: nothing prepared, no statistics counted.
        TearDown();
        SetUp();
        loadBracket();
        m_renderer->setHasToneMapping(c.toneMapping);
        m_renderer->setPreparesEditorLayers(c.editorLayers);
        m_renderer->setOutputSizing(0);
        m_renderer->setOutputType(0);
        const QString candidate = outputPath(QStringLiteral("candidate%1.jpg").arg(++serial));
        m_renderer->setOutputPath(candidate);
        ASSERT_TRUE(m_renderer->hiresRender());

        // The editor's road: its base preparation, then the same file.
        m_renderer->setPreparesEditorLayers(true);
        m_renderer->setBaseImageNeedsUpdate(true);
        m_renderer->prepareBaseImage();
        // The scene sits low in the bracket, so the lift exceeds half a stop. The candidate must
        // have been lifted just as much.
        EXPECT_GT(m_renderer->evOffsetToZeroExposure(), 0.5);
        const QString reference = outputPath(QStringLiteral("reference%1.jpg").arg(serial));
        m_renderer->setOutputPath(reference);
        ASSERT_TRUE(m_renderer->hiresRender());

        auto a = ImageSource::createWithPath(candidate);
        auto b = ImageSource::createWithPath(reference);
        ASSERT_TRUE(a && b);
        const PixelData p = a->image(), q = b->image();
        ASSERT_EQ(p.width, q.width);
        ASSERT_EQ(p.height, q.height);
        double worst = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    worst = std::max(worst, std::abs(double(p.sample(x, y, ch)) - double(q.sample(x, y, ch))));
        // One level of the 8-bit file.
        EXPECT_LE(worst, 1.0 / 255.0 + 1e-6) << "mean " << meanOfChannel(p, 1) << " against " << meanOfChannel(q, 1);
    }
}

TEST_F(FinalRender, JpegDrawnInBandsIsTheFileOfTheWholePicture) {
    // The JPEG is drawn in horizontal bands, each encoded while the next draws: the file must be byte
    // for byte the one the whole picture, drawn at once and encoded at once, makes. Glow, vignetting and
    // frame read across band edges; a crop starts the picture away from the origin.
    loadBracket();
    struct Case {
        const char* name;
        bool glow, vignetting, frame, crop;
        qint32 sizing;
    };
    // The crop's odd offsets put band edges and the picture origin off any round number.
    const Case cases[] = {
        {"full size", false, false, false, false, 3},
        {"glow, vignetting and frame", true, true, true, false, 3},
        {"cropped and glowing", true, false, false, true, 3},
        {"limited to 640", false, true, false, false, 0},
    };
    m_renderer->setOutputType(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_renderer->setHasGlow(c.glow);
        m_renderer->setHasVignetting(c.vignetting);
        m_renderer->setHasFrame(c.frame);
        m_renderer->setOutputSizing(c.sizing);
        m_renderer->setCropped(c.crop);
        // The crop frame matters only while cropping is on.
        if (c.crop) m_renderer->setCropFrame(vorla::Rect(37, 21, 610, 401));
        const QString path = outputPath(QStringLiteral("banded.jpg"));
        m_renderer->setOutputPath(path);
        ASSERT_TRUE(m_renderer->hiresRender()) << m_renderer->outputErrorString().toStdString();

        // The image the last render drew. The test then clears the rendering flag itself, as it
        // does after the direct image call in the size test.
        const vorla::CIImage image = m_renderer->hiresRenderedImage();
        m_renderer->setIsRendering(false);
        const vorla::Rect extent = image.extent();
        PixelData whole = PixelData::allocate(int(extent.size.width), int(extent.size.height), 3, SampleType::UInt8);
        // More than two rows per band on average, so every band edge lies inside the picture.
        ASSERT_GT(whole.height, 2 * VORenderer::kOutputBands);
        bool rendered = false;
        const auto context = m_renderer->softwareContext();
        // The software context is used on its own thread, the one the bracket's images were made
        // with.
        ASSERT_TRUE(m_renderer->performOnSoftwareThread([&] {
            rendered = context->render(image, whole.data.data(), whole.bytesPerRow, extent, vorla::kCIFormatRGB8,
                                       vorla::ColorSpace::genericRGB());
        }));
        ASSERT_TRUE(rendered);
        // Tagged with the same colour space the render used, so the encoder gets the same input as
        // the renderer's file.
        whole.colorSpace = vorla::ColorSpace::genericRGB();
        QString error;
        // Encoded in memory with the renderer's own output properties, so metadata cannot make the
        // bytes differ.
        const QByteArray expected = vorla::imageio::ImageDestination::encode(
            whole, QStringLiteral("public.jpeg"), m_renderer->outputImageProperties(), &error);
        ASSERT_FALSE(expected.isEmpty()) << error.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        // Sizes first, for a clearer message when the files differ.
        ASSERT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected);
    }
    m_renderer->setCropped(false);
}

TEST_F(FinalRender, OutputStepReportsEachFileThatFails) {
    loadBracket();
    m_renderer->setOutputSizing(3);
    struct Case {
        const char* jpeg;
        const char* exr;
    };
    // Either file of the set in a folder that does not exist: the other is still written.
    for (const Case c : {Case{"a.jpg", "no/such/folder/a.exr"}, Case{"no/such/folder/b.jpg", "b.exr"}}) {
        SCOPED_TRACE(c.exr);
        std::vector<VORenderer::OutputFile> files{{0, outputPath(c.jpeg)}, {3, outputPath(c.exr)}};
        // Any failed file makes the whole step report failure.
        EXPECT_FALSE(m_renderer->hiresRenderFiles(files));
        for (const auto& file : files) {
            // The file's status, its presence on disk and its error text must agree.
            const bool missingFolder = file.path.contains("no/such");
            EXPECT_EQ(file.written, !missingFolder) << file.path.toStdString();
            EXPECT_EQ(QFileInfo::exists(file.path), !missingFolder) << file.path.toStdString();
            EXPECT_EQ(file.error.isEmpty(), !missingFolder) << file.path.toStdString();
        }
        EXPECT_FALSE(m_renderer->outputErrorString().isEmpty());
        EXPECT_FALSE(m_renderer->isRendering());
    }
}

TEST_F(FinalRender, SizeLimitsCropAndFrameShapeTheRenderedImage) {
    loadBracket();
    struct Case {
        qint32 sizing;
        bool cropped;
        bool frame;
        double width, height;
    };
    // Sizing 1 leaves the 720 × 480 source at full size instead of enlarging it. Sizing 7, out of
    // range, falls back to full size, and a frame keeps the picture's dimensions.
    const Case cases[] = {
        {0, false, false, 640, 427},                              // limited
        {1, false, false, 720, 480},                              // never enlarged
        {2, false, false, 720, 480}, {3, false, false, 720, 480}, // full size
        {7, false, false, 720, 480},                              // out of range: full size
        {3, true, false, 300, 200},                               // the crop frame, moved to the origin
        {0, false, true, 640, 427},                               // the frame is scaled with the picture
        {0, true, true, 300, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "sizing " << c.sizing << " cropped " << c.cropped << " frame " << c.frame);
        m_renderer->setOutputSizing(c.sizing);
        // Set in every case but used only when cropped is on.
        m_renderer->setCropFrame(vorla::Rect(100, 50, 300, 200));
        m_renderer->setCropped(c.cropped);
        m_renderer->setHasFrame(c.frame);
        // Returns the image without writing a file, so the test clears the rendering flag at the
        // end.
        const vorla::CIImage image = m_renderer->hiresRenderedImageIncludingToneMapping(true);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.extent().origin.x, 0.0);
        EXPECT_EQ(image.extent().origin.y, 0.0);
        EXPECT_EQ(image.extent().size.width, c.width);
        EXPECT_EQ(image.extent().size.height, c.height);
    }
    m_renderer->setIsRendering(false);
}

TEST_F(FinalRender, CroppedFileStartsAtTheCropOrigin) {
    loadBracket();
    // 16-bit TIFF, so samples are compared to two 16-bit levels below.
    m_renderer->setOutputType(2);
    m_renderer->setOutputSizing(3);
    m_renderer->setOutputPath(outputPath("full.tiff"));
    ASSERT_TRUE(m_renderer->hiresRender());
    m_renderer->setCropFrame(vorla::Rect(100, 50, 300, 200));
    m_renderer->setCropped(true);
    m_renderer->setOutputPath(outputPath("crop.tiff"));
    ASSERT_TRUE(m_renderer->hiresRender());

    const PixelData full = ImageSource::createWithPath(outputPath("full.tiff"))->image();
    const PixelData crop = ImageSource::createWithPath(outputPath("crop.tiff"))->image();
    ASSERT_EQ(crop.width, 300);
    ASSERT_EQ(crop.height, 200);
    // Rows run top first: the crop's top row is row 480 - (50 + 200) of the full picture.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{299, 0}, std::pair{150, 199}})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(crop.sample(x, y, c), full.sample(100 + x, 230 + y, c), 2.0 / 65535.0)
                << x << "," << y << " channel " << c;
}

TEST_F(FinalRender, CopyrightIsWrittenOnlyWhenBothDefaultsAllowIt) {
    loadBracket();
    struct Case {
        QStringList arguments;
        QString expected; // empty: no copyright
    };
    const Case cases[] = {
        {{}, {}},
        {{"-setsCopyright", "YES"}, {}},
        {{"-copyrightString", "(c) Someone"}, {}},
        {{"-setsCopyright", "NO", "-copyrightString", "(c) Someone"}, {}},
        {{"-setsCopyright", "YES", "-copyrightString", "(c) Someone"}, "(c) Someone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        vorla::UserDefaults::standard().setArguments(c.arguments);
        // Read from the properties alone, with no render.
        const QVariantMap tiff = m_renderer->outputImageProperties().value(keys::TIFFDictionary).toMap();
        EXPECT_EQ(tiff.value(keys::TIFFCopyright).toString(), c.expected);
        EXPECT_EQ(tiff.contains(keys::TIFFCopyright), !c.expected.isEmpty());
    }
    // And in the file.
    m_renderer->setOutputType(1);
    m_renderer->setOutputSizing(0);
    m_renderer->setOutputPath(outputPath("copyright.tiff"));
    ASSERT_TRUE(m_renderer->hiresRender());
    auto source = ImageSource::createWithPath(outputPath("copyright.tiff"));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->properties().value(keys::TIFFDictionary).toMap().value(keys::TIFFCopyright).toString(),
              QStringLiteral("(c) Someone"));
}

TEST_F(FinalRender, OutputPropertiesFollowTheOutputType) {
    loadBracket();
    struct Case {
        qint32 type;
        QVariant depth;
        QVariant isFloat;
    };
    // JPEG and 8-bit TIFF are 8-bit integer, the 16-bit TIFF is 16, and both float types are
    // 32-bit float.
    const Case cases[] = {{0, 8, false}, {1, 8, false}, {2, 16, false}, {3, 32, true}, {4, 32, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        m_renderer->setOutputType(c.type);
        const QVariantMap properties = m_renderer->outputImageProperties();
        EXPECT_EQ(properties.value(keys::Depth).toInt(), c.depth.toInt());
        EXPECT_EQ(properties.value(keys::IsFloat).toBool(), c.isFloat.toBool());
        EXPECT_EQ(properties.value(keys::Orientation).toInt(), 1);
        EXPECT_EQ(properties.value(keys::HasAlpha).toBool(), false);
        // The TIFF dictionary's orientation is also set to 1, matching the top-level key.
        EXPECT_EQ(properties.value(keys::TIFFDictionary).toMap().value(keys::TIFFOrientation).toInt(), 1);
        // The reference image's EXIF is carried over.
        EXPECT_TRUE(properties.value(keys::ExifDictionary).toMap().contains(keys::ExifExposureTime));
    }

    // A reference without a TIFF dictionary gives no software or copyright text.
    vorla::UserDefaults::standard().setArguments({"-setsCopyright", "YES", "-copyrightString", "x"});
    // Edits the matcher's reference image in place; the renderer reads it afresh for its
    // properties.
    auto reference = m_matcher->referenceImage();
    ASSERT_TRUE(reference);
    QVariantMap withoutTiff = reference->properties();
    withoutTiff.remove(keys::TIFFDictionary);
    // The reference claims orientation 6, but the output keeps 1.
    withoutTiff.insert(keys::Orientation, 6);
    reference->setProperties(withoutTiff);
    const QVariantMap properties = m_renderer->outputImageProperties();
    EXPECT_FALSE(properties.contains(keys::TIFFDictionary));
    EXPECT_EQ(properties.value(keys::Orientation).toInt(), 1);
}

TEST_F(FinalRender, CancelledRenderReportsFailureAndLeavesNoFile) {
    loadBracket();
    // The user cancels once the picture is being written.
    QObject::connect(
        m_renderer.get(), &VORenderer::renderingStatusChanged, m_renderer.get(),
        [this] {
            if (m_renderer->renderingStatus() == QStringLiteral("Writing Output"))
                m_renderer->setShouldAbortRendering(true);
        },
        Qt::DirectConnection);
    // JPEG, OpenEXR and HDR, each with its own extension, so the three existing files below do not
    // collide.
    for (qint32 type : {0, 3, 4}) {
        SCOPED_TRACE(type);
        m_renderer->setOutputType(type);
        const QString fresh =
            outputPath(QStringLiteral("cancelled.") + VORenderer::extensionForOutputType(type));
        m_renderer->setOutputPath(fresh);
        EXPECT_FALSE(m_renderer->hiresRender());
        // A cancelled render leaves no file at a new path.
        EXPECT_FALSE(QFileInfo::exists(fresh));
        EXPECT_FALSE(m_renderer->isRendering());

        // An existing file at the path is left as it was.
        const QString existing =
            outputPath(QStringLiteral("existing.") + VORenderer::extensionForOutputType(type));
        {
            QFile file(existing);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("old contents");
        }
        m_renderer->setOutputPath(existing);
        // The handler is still connected, so this render is cancelled too.
        EXPECT_FALSE(m_renderer->hiresRender());
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // An existing file at the output path is not touched.
        EXPECT_EQ(file.readAll(), QByteArray("old contents"));
    }
    // No stray temporary file is left in the folder either.
    const QStringList left = QDir(m_output.path()).entryList(QDir::Files);
    // Only the three existing files remain; no cancelled output or temporary file is left behind.
    EXPECT_EQ(left.size(), 3) << left.join(", ").toStdString();
}

TEST_F(FinalRender, FailuresAreReportedWithoutAFile) {
    loadBracket();
    m_renderer->setOutputType(0);
    // A folder that does not exist.
    const QString missing = outputPath("no/such/folder/out.jpg");
    m_renderer->setOutputPath(missing);
    // A missing folder makes the render fail, with no file and the rendering flag cleared.
    EXPECT_FALSE(m_renderer->hiresRender());
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(m_renderer->isRendering());

    m_renderer->setOutputType(4);
    m_renderer->setOutputPath(outputPath("no/such/folder/out.hdr"));
    // The HDR type fails the same way.
    EXPECT_FALSE(m_renderer->hiresRender());
}

TEST_F(FinalRender, NothingToRenderIsAFailure) {
    m_renderer->setOutputType(0);
    m_renderer->setOutputPath(outputPath("empty.jpg"));
    // No images were loaded, so there is nothing to render and the call fails.
    EXPECT_FALSE(m_renderer->hiresRender());
    EXPECT_FALSE(QFileInfo::exists(outputPath("empty.jpg")));
    EXPECT_FALSE(m_renderer->isRendering());
}

TEST_F(FinalRender, OutputFileNames) {
    const struct {
        qint32 type;
        const char* name;
    } names[] = {{0, "Vorla.jpg"}, {1, "Vorla.tiff"}, {2, "Vorla.tiff"}, {3, "Vorla.exr"}, {4, "Vorla.hdr"}};
    for (const auto& n : names) {
        m_renderer->setOutputType(n.type);
        EXPECT_EQ(m_renderer->outputFilename(), QString::fromLatin1(n.name));
        // The default path is the file name inside the pictures folder.
        EXPECT_EQ(m_renderer->defaultOutputPath(), QDir(VORenderer::pathToPicturesFolder()).filePath(n.name));
    }
    // An unsupported type raises before anything is rendered.
    m_renderer->setOutputType(7);
    EXPECT_THROW(m_renderer->hiresRender(), vorla::Exception);

    // The output name from the source names.
    EXPECT_EQ(m_renderer->outputName(), QStringLiteral("Vorla"));
    loadBracket();
    m_renderer->updateOutputName();
    // Built from the first source's base name, followed by 02 and 13 from IMG_1002 and IMG_1013.
    EXPECT_EQ(m_renderer->outputName(), QStringLiteral("IMG_1001_02_13_vorla"));
    // A requested path wins: its base name without the extension.
    m_renderer->setRequestedOutputPath(QStringLiteral("/tmp/out.tif"));
    m_renderer->updateOutputName();
    EXPECT_EQ(m_renderer->outputName(), QStringLiteral("out"));
}

TEST_F(FinalRender, CameraResponseOfTheBracket) {
    loadBracket(1);
    m_renderer->computeCameraResponseFunction();
    // A single image leaves no camera response.
    EXPECT_FALSE(m_renderer->cameraResponse()) << "one image changes nothing";

    // Clears the one image, so the bracket below has exactly three.
    m_matcher->removeAllImages(nullptr);
    loadBracket(3);
    m_renderer->computeCameraResponseFunction();
    const auto response = m_renderer->cameraResponse();
    ASSERT_TRUE(response);
    const auto first = m_matcher->images().front()->cumulatedHistogramFunction();
    ASSERT_TRUE(first);
    // The response has half as many samples as the cumulated histogram, in integer division: 65 /
    // 2 = 32.
    EXPECT_EQ(response->sampleCount(), first->sampleCount() / 2);
    for (std::uint64_t c = 0; c < 3; ++c) {
        EXPECT_EQ(response->sample(0, c), 0.0f);
        for (std::uint64_t s = 1; s < response->sampleCount(); ++s)
            EXPECT_GE(response->sample(s, c), response->sample(s - 1, c));
    }
}
