// The renderer's one long-lived software-rendering thread and its engine context.
//
// The context and the thread are created together, once, under a private lock, whoever asks first
// (the main thread, an image-loading operation, a render). Work is sent to the thread with
// performOnSoftwareThread() and waited for; the thread runs closures one at a time, in order, so
// the context is never used by two closures at once. Stopping quits the thread's loop after the
// closure in progress and joins it; the context's caches are released on the thread before it ends.
#include "VORenderer.h"

#include "JXDebug.h"

#include "platform/core/RunLoopThread.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIContext.h"

#include <QThread>

namespace {

constexpr size_t kSoftwareThreadStackSize = 64u * 1024u * 1024u; // 67,108,864 bytes
constexpr int kRenderTileSize = 512;
constexpr size_t kWholeSourceLimit = size_t(16) << 20;

} // namespace

std::shared_ptr<vorla::CIContext> VORenderer::softwareContext() {
    std::lock_guard lock(m_softwareContextLock);
    if (!m_softwareContextThread || !m_softwareContext) {
        if (!m_softwareContext) {
            vorla::CIContext::Options options;
            options.outputColorSpace = vorla::ColorSpace::genericLinearRGB();
            options.workingColorSpace = vorla::ColorSpace::genericLinearRGB();
            options.useSoftwareRenderer = false;
            // Tiles of one size for every full-size render: the engine's intermediate textures of
            // one tile then serve the next, instead of being allocated (and cleared) afresh. Small
            // tiles keep those intermediates (a few float textures a tile per exposure) small next
            // to the picture.
            options.tileSize = kRenderTileSize;
            // Full-size exposures and merges are read a tile's region at a time: their pixels are
            // already in memory, and a second, whole copy as a texture would double what the
            // picture costs. Preview-size images stay whole and cached.
            options.wholeSourceLimit = kWholeSourceLimit;
            m_softwareContext = vorla::CIContext::context(options);
            if (!m_softwareContext) {
                JXLogError("software rendering context could not be created");
            } else {
                // A cancelled final render stops the render in progress between two tiles.
                std::shared_ptr<std::atomic<bool>> abort = m_contextAbortRequest;
                abort->store(false);
                m_softwareContext->setAbortHandler([abort] { return abort->exchange(false); });
            }
        }
        if (!m_softwareContextThread) {
            JXLogVerbose("main thread stack size: {}", qint64(QThread::currentThread()->stackSize() / 1024));
            auto thread = std::make_shared<vorla::RunLoopThread>(
                QStringLiteral("VORenderer software rendering"), kSoftwareThreadStackSize,
                QThread::TimeCriticalPriority);
            thread->start();
            m_softwareContextThread = std::move(thread);
            vorla::performOnThread(
                m_softwareContextThread->thread(),
                [] {
                    JXLogVerbose("software thread started (stack size: {} MB)",
                                 qint64(QThread::currentThread()->stackSize() / (1024 * 1024)));
                },
                false);
        }
    }
    return m_softwareContext;
}

QThread* VORenderer::softwareContextThread() {
    softwareContext();
    std::lock_guard lock(m_softwareContextLock);
    return m_softwareContextThread ? m_softwareContextThread->thread() : nullptr;
}

std::shared_ptr<vorla::CIContext> VORenderer::existingSoftwareContext() const {
    std::lock_guard lock(m_softwareContextLock);
    return m_softwareContext;
}

bool VORenderer::hasSoftwareContextThread() const {
    std::lock_guard lock(m_softwareContextLock);
    return m_softwareContextThread != nullptr;
}

bool VORenderer::performOnSoftwareThread(std::function<void()> work) {
    std::shared_ptr<vorla::RunLoopThread> thread;
    {
        std::lock_guard lock(m_softwareContextLock);
        thread = m_softwareContextThread;
    }
    // The shared pointer keeps the thread object alive while the call waits, also when another
    // thread stops it meanwhile (the call then gives up instead of waiting for ever).
    if (!thread || !thread->isRunning()) {
        JXLogWarning("work for the software-rendering thread refused: the thread is not running");
        return false;
    }
    const bool ran = vorla::performOnThread(thread->thread(), std::move(work), true);
    if (!ran) JXLogWarning("work for the software-rendering thread not run: the thread stopped");
    return ran;
}

void VORenderer::stopSoftwareContextThread() {
    std::shared_ptr<vorla::RunLoopThread> thread;
    std::shared_ptr<vorla::CIContext> context;
    {
        std::lock_guard lock(m_softwareContextLock);
        thread = std::move(m_softwareContextThread);
        context = std::move(m_softwareContext);
        m_softwareContextThread.reset();
        m_softwareContext.reset();
        if (thread) m_retiredSoftwareContextThreads.push_back(thread);
    }
    if (!thread) return;
    if (context && thread->isRunning()) {
        // The context's caches go on the thread that used them, as its last closure.
        vorla::performOnThread(
            thread->thread(),
            [context] {
                context->reclaimResources();
                context->clearCaches();
            },
            true);
    }
    thread->stop();
    JXLogVerbose("end of software thread");
}
