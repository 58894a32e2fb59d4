// Previews rendered on a loading thread: concurrent requests render once and never deadlock, the
// document lock is taken on the loading thread, and a stopped thread does not hang callers.
#include "VOImageTestSupport.h"
#include "VOTestDocument.h"

#include <QThread>

#include <atomic>
#include <thread>

using namespace vo_test;

namespace {

class VOImageThreads : public ::testing::Test {
protected:
    void SetUp() override {
        loading.start();
        context = vorla::CIContext::context();
        ASSERT_TRUE(context);
        path = writeImage(dir, QStringLiteral("t.jpg"), gradient(320, 240), exif(1.0 / 60, 4, 100));
        image = VOImage::imageWithChannelName(QStringLiteral("A"), path, {}, loading.thread(), context);
        ASSERT_TRUE(image);
        image->setDocument(&document);
    }
    void TearDown() override {
        if (image) image->setDocument(nullptr);
        loading.stop();
    }

    vorla::RunLoopThread loading{QStringLiteral("loading")};
    std::shared_ptr<vorla::CIContext> context;
    QTemporaryDir dir;
    QString path;
    VOTestDocument document;
    std::shared_ptr<VOImage> image;
};

} // namespace

TEST_F(VOImageThreads, ConcurrentPreviewRequestsRenderOnce) {
    image->setRawBoost(0.2); // the next request renders again
    const int before = image->previewRenderCount();
    std::atomic<int> ready{0};
    vorla::CIImage a, b;
    auto ask = [&](vorla::CIImage* out) {
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        *out = image->loresNativeImage();
    };
    std::thread first(ask, &a), second(ask, &b);
    first.join();
    second.join();
    EXPECT_EQ(image->previewRenderCount(), before + 1);
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(a.extent(), image->loresNativeExtent());
    EXPECT_EQ(b.extent(), image->loresNativeExtent());
}

// Rendering excludes the document's own work: it happens under the document lock, which the
// loading thread takes itself, so a caller that waits holds no lock.
TEST_F(VOImageThreads, RenderingWaitsForTheDocumentLock) {
    image->setRawBoost(0.3);
    const int before = image->previewRenderCount();
    std::atomic<bool> done{false};
    std::unique_lock lock(document.documentLock());
    std::thread worker([&] {
        image->loresNativeImage();
        image->histogramFunction();
        done = true;
    });
    vorla::test::spinFor(100);
    EXPECT_FALSE(done.load());
    EXPECT_EQ(image->previewRenderCount(), before);
    lock.unlock();
    worker.join();
    EXPECT_EQ(image->previewRenderCount(), before + 1);
    // Asking from the loading thread itself runs inline.
    vorla::CIImage inlinePreview;
    ASSERT_TRUE(vorla::performOnThread(
        loading.thread(), [&] { inlinePreview = image->loresNativeImage(); }, true));
    EXPECT_FALSE(inlinePreview.isNull());
}

TEST_F(VOImageThreads, StoppedLoadingThreadRendersOnCaller) {
    loading.stop();
    image->setRawBoost(0.4);
    const int before = image->previewRenderCount();
    EXPECT_FALSE(image->loresNativeImage().isNull());
    EXPECT_EQ(image->previewRenderCount(), before + 1);
}

TEST_F(VOImageThreads, ImagesWithoutLoadingThreadRenderOnCaller) {
    auto plain = VOImage::imageWithChannelName(QStringLiteral("B"), path);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->loadingThread(), nullptr);
    EXPECT_FALSE(plain->loresNativeImage().isNull());
    EXPECT_FALSE(plain->stamp().isNull());
    ASSERT_TRUE(plain->histogramFunction());
}

TEST_F(VOImageThreads, TheLoadingContextIsAskedForOnlyWhenFirstNeededAndOnce) {
    // A file whose preview is made on the CPU loads without the context.
    std::atomic<int> asked{0};
    auto lazy = VOImage::imageWithChannelName(QStringLiteral("L"), path, {}, loading.thread(), [&] {
        ++asked;
        return context;
    });
    ASSERT_TRUE(lazy);
    EXPECT_FALSE(lazy->stamp().isNull());
    EXPECT_EQ(asked.load(), 0);
    // A render on the GPU path asks for it, once.
    lazy->setRawBoost(0.4);
    EXPECT_FALSE(lazy->loresNativeImage().isNull());
    lazy->setRawBoost(0.2);
    EXPECT_FALSE(lazy->loresNativeImage().isNull());
    EXPECT_EQ(asked.load(), 1);
    EXPECT_EQ(lazy->loadingContext(), context);

    // A provider that has none leaves the image rendering with a context of its own.
    auto without = VOImage::imageWithChannelName(QStringLiteral("N"), path, {}, loading.thread(),
                                                 [] { return std::shared_ptr<vorla::CIContext>(); });
    ASSERT_TRUE(without);
    without->setRawBoost(0.4);
    EXPECT_FALSE(without->loresNativeImage().isNull());
    EXPECT_EQ(without->loadingContext(), nullptr);
}
