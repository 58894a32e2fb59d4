// One picture on every road: a bracket developed with the default settings, and with each built-in
// preset, is written by the console's road (a batch job, its output step overlapped and serial) and by
// the document's export from the develop mode (the editor's road); the JPEGs are the same picture.
#include "tests/vo_document_import/ImportFixture.h"

#include "VOApplicationServices.h"
#include "VOBatchJob.h"
#include "VOPresetsManager.h"

#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImageSource.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <chrono>
#include <cmath>

namespace vo_test {
namespace {

// Two JPEGs of one picture differ by at most this many levels in any sample: each road renders the
// same float picture and encodes it with the same encoder.
constexpr int kLevelTolerance = 1;

class OneRoadTest : public ImportTest {
protected:
    // Three exposures, 2 EV apart, of a scene whose radiance runs over 10 EV from left to right, with
    // a fine vertical pattern (detail for the develop) and a tint per channel.
    QStringList sceneBracket() {
        constexpr int width = 160, height = 120;
        QStringList paths;
        for (const int stops : {4, 2, 0}) {
            auto pixels = vorla::imageio::PixelData::allocate(width, height, 3, vorla::imageio::SampleType::UInt8);
            for (int y = 0; y < height; ++y) {
                uchar* row = pixels.mutableRow(y);
                for (int x = 0; x < width; ++x) {
                    const double ev = -9.0 + 10.0 * x / (width - 1) + ((y / 4) % 2 ? 0.4 : 0.0);
                    const double tint[3] = {1.0, 0.75, 0.5};
                    for (int c = 0; c < 3; ++c) {
                        const double linear = std::min(1.0, std::exp2(ev + stops) * tint[c]);
                        row[x * 3 + c] = uchar(std::lround(255.0 * std::pow(linear, 1.0 / 2.2)));
                    }
                }
            }
            const QString path = dir.filePath(QStringLiteral("scene_%1.jpg").arg(stops));
            const QVariantMap tiff{{vorla::imageio::keys::TIFFModel, QStringLiteral("Test Camera")}};
            EXPECT_TRUE(vorla::test::writeExposureJpeg(path, pixels,
                                                       vorla::test::exposureExif(std::exp2(stops) / 250.0, 8.0, 100),
                                                       {{vorla::imageio::keys::TIFFDictionary, tiff}}));
            paths << path;
        }
        return paths;
    }

    // The console's road: one batch job set up as vorla-process sets it up (no preset: index -1),
    // with an OpenEXR file beside the JPEG, on a worker thread while this thread runs the event loop.
    QString consoleJpeg(const QStringList& paths, qint64 presetIndex, bool overlapped, const QString& name) {
        const QString folder = dir.filePath(QStringLiteral("console"));
        QDir().mkpath(folder);
        VOBatchJob job;
        job.setSourcePaths(paths, false);
        job.setMakesUniqueNames(false);
        job.setWritesOutputsTogether(true);
        job.setAutoAligns(false);
        job.setPresetIndex(presetIndex);
        job.setOutputSizing(3);
        job.setOutputFormat(0);
        job.setExtraOutputFormats({3});
        job.setOverlapsOutputs(overlapped);
        job.setOutputName(name);
        bool done = false;
        QThread* worker = QThread::create([&] { job.processToOutputDirectory(folder, [&done] { done = true; }); });
        worker->start();
        const bool ended = spinUntil([&] { return done; });
        worker->wait();
        delete worker;
        EXPECT_TRUE(ended);
        EXPECT_EQ(job.flags(), 0) << job.outputError().toStdString();
        return job.outputImagePath();
    }

    // The document's export as the application makes it: a windowed document imports the bracket,
    // enters the develop mode and waits for its preparation, takes the preset (null: none), and
    // exports a JPEG at full size through the save panel.
    QString exportedJpeg(const QStringList& paths, const QVariant& preset, const QString& name,
                         double* exposureOffset) {
        auto document = windowedDocument();
        import(*document, paths);
        EXPECT_EQ(document->matcher()->imageCount(), paths.size());
        document->setEditingMode(VOEditingModeDevelop);
        clock.advance(std::chrono::milliseconds(200));
        EXPECT_TRUE(spinUntil([&] { return !document->processing(); }));
        EXPECT_FALSE(document->renderer()->prepareBaseImageNeeded());
        if (preset.isValid()) document->renderer()->setFromPreset(preset);
        *exposureOffset = document->renderer()->evOffsetToZeroExposure();
        document->renderer()->setOutputType(0);
        const QString target = dir.filePath(name + QStringLiteral(".jpg"));
        side->testPanels().saveAnswers.push_back(target);
        document->exportToFile();
        EXPECT_GT(QFileInfo(target).size(), 0);
        document->prepareForDeallocation();
        return target;
    }

    // The largest difference between two 8-bit pictures of one size, in levels (-1 when they cannot
    // be read or differ in size); their mean levels through `meanA` and `meanB`.
    static int largestDifference(const QString& a, const QString& b, double* meanA, double* meanB) {
        const auto sa = vorla::imageio::ImageSource::createWithPath(a);
        const auto sb = vorla::imageio::ImageSource::createWithPath(b);
        if (!sa || !sb) return -1;
        const vorla::imageio::PixelData pa = sa->image(), pb = sb->image();
        if (pa.isNull() || pb.isNull() || pa.width != pb.width || pa.height != pb.height ||
            pa.channels < 3 || pb.channels < 3)
            return -1;
        int worst = 0;
        double sumA = 0, sumB = 0;
        for (int y = 0; y < pa.height; ++y)
            for (int x = 0; x < pa.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int va = pa.row(y)[x * pa.channels + c], vb = pb.row(y)[x * pb.channels + c];
                    worst = std::max(worst, std::abs(va - vb));
                    sumA += va;
                    sumB += vb;
                }
        const double n = 3.0 * pa.width * pa.height;
        *meanA = sumA / n;
        *meanB = sumB / n;
        return worst;
    }
};

TEST_F(OneRoadTest, TheConsoleWritesThePictureTheDocumentExportsWithEveryPreset) {
    const QStringList paths = sceneBracket();
    const QVariantList presets = VOApplicationServices::sharedAppController()->presetsManager()->presets();
    ASSERT_FALSE(presets.isEmpty()) << "the built-in presets are not found";
    struct Case {
        QString what;
        qint64 presetIndex; // -1: the default settings
    };
    std::vector<Case> cases{{QStringLiteral("default settings"), -1}};
    for (qsizetype i = 0; i < presets.size(); ++i)
        cases.push_back({presets[i].toMap().value(QStringLiteral("id")).toString(), qint64(i)});

    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        const QString name = QStringLiteral("case%1").arg(++serial);
        double offset = 0;
        const QString exported =
            exportedJpeg(paths, c.presetIndex < 0 ? QVariant() : presets[int(c.presetIndex)], name, &offset);
        // The scene is dark enough that the develop lifts it: a road that left out that lift would be
        // darker by this many EV.
        EXPECT_GT(offset, 0.5);
        for (const bool overlapped : {true, false}) {
            SCOPED_TRACE(overlapped ? "overlapped output step" : "serial output step");
            const QString console =
                consoleJpeg(paths, c.presetIndex, overlapped, name + (overlapped ? "_overlapped" : "_serial"));
            ASSERT_FALSE(console.isEmpty());
            double consoleMean = 0, exportedMean = 0;
            const int worst = largestDifference(console, exported, &consoleMean, &exportedMean);
            ASSERT_GE(worst, 0) << "the two files are not pictures of one size";
            EXPECT_LE(worst, kLevelTolerance) << "console mean " << consoleMean << ", exported mean " << exportedMean;
            EXPECT_GT(exportedMean, 8.0); // a picture, not a black frame
        }
    }
}

} // namespace
} // namespace vo_test
