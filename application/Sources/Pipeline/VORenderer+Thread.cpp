// The renderer's one long-lived software-rendering thread and its engine context.
//
// The context and the thread are started together, once, under a private lock, whoever asks first
// (the main thread, an image-loading operation, a render); the context is made on a helper thread
// and adopted by the first caller that waits for it. Work is sent to the thread with
// performOnSoftwareThread() and waited for; the thread runs closures one at a time, in order, so
// the context is never used by two closures at once. Stopping quits the thread's loop after the
// closure in progress and joins it; the context's caches are released on the thread before it ends.
#include "VORenderer.h"

#include "JXDebug.h"

#include "platform/core/RunLoopThread.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIContext.h"

#include <QThread>

#include <future>

namespace {

constexpr size_t kSoftwareThreadStackSize = 64u * 1024u * 1024u; // 67,108,864 bytes
constexpr int kRenderTileSize = 512;
constexpr size_t kWholeSourceLimit = size_t(16) << 20;

} // namespace

void VORenderer::startSoftwareContextLocked() {
    if (!m_softwareContext && !m_softwareContextReady.valid()) {
        std::shared_ptr<std::atomic<bool>> abort = m_contextAbortRequest;
        m_softwareContextReady =
            std::async(std::launch::async, [abort]() -> std::shared_ptr<vorla::CIContext> {
                vorla::CIContext::Options options;
                options.outputColorSpace = vorla::ColorSpace::genericLinearRGB();
                options.workingColorSpace = vorla::ColorSpace::genericLinearRGB();
                options.useSoftwareRenderer = false;
                // Tiles of one size for every full-size render: the engine's intermediate textures
                // of one tile then serve the next, instead of being allocated (and cleared) afresh.
                // Small tiles keep those intermediates small next to the picture.
                options.tileSize = kRenderTileSize;
                // Full-size exposures and merges are read a tile's region at a time: their pixels
                // are already in memory, and a second, whole copy as a texture would double what the
                // picture costs. Preview-size images stay whole and cached.
                options.wholeSourceLimit = kWholeSourceLimit;
                // Its large renders are full-size outputs and bakes, drawn once each.
                options.foldsKernelValues = true;
                std::shared_ptr<vorla::CIContext> context = vorla::CIContext::context(options);
                if (context) {
                    // A cancelled final render stops the render in progress between two tiles.
                    abort->store(false);
                    context->setAbortHandler([abort] { return abort->exchange(false); });
                }
                return context;
            }).share();
    }
    if (!m_softwareContextThread) {
        JXLogVerbose("main thread stack size: {}", qint64(QThread::currentThread()->stackSize() / 1024));
        auto thread = std::make_shared<vorla::RunLoopThread>(QStringLiteral("VORenderer software rendering"),
                                                             kSoftwareThreadStackSize, QThread::TimeCriticalPriority);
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

std::shared_ptr<vorla::CIContext> VORenderer::softwareContext() {
    std::shared_future<std::shared_ptr<vorla::CIContext>> ready;
    quint64 stops = 0;
    {
        std::lock_guard lock(m_softwareContextLock);
        startSoftwareContextLocked();
        if (m_softwareContext) return m_softwareContext;
        ready = m_softwareContextReady;
        stops = m_softwareContextStops;
    }
    // Waited for outside the lock: the thread and the state stay available meanwhile.
    std::shared_ptr<vorla::CIContext> context = ready.get();
    std::lock_guard lock(m_softwareContextLock);
    if (m_softwareContextStops != stops) return m_softwareContext; // stopped meanwhile: not adopted
    if (!m_softwareContext) {
        m_softwareContextReady = {};
        if (context)
            m_softwareContext = std::move(context);
        else
            JXLogError("software rendering context could not be created"); // the next call tries again
    }
    return m_softwareContext;
}

QThread* VORenderer::softwareContextThread() {
    std::lock_guard lock(m_softwareContextLock);
    startSoftwareContextLocked();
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
    std::shared_future<std::shared_ptr<vorla::CIContext>> pending;
    {
        std::lock_guard lock(m_softwareContextLock);
        thread = std::move(m_softwareContextThread);
        context = std::move(m_softwareContext);
        pending = std::move(m_softwareContextReady);
        m_softwareContextThread.reset();
        m_softwareContext.reset();
        m_softwareContextReady = {};
        ++m_softwareContextStops;
        if (thread) m_retiredSoftwareContextThreads.push_back(thread);
    }
    // A context still being made is waited for and let go: nothing used it.
    if (pending.valid() && !context) pending.wait();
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
