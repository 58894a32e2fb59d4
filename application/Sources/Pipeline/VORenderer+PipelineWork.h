#pragma once
// The renderer's background work of its image pipeline: the serial base-preparation queue, the
// focus-tile queue (one operation at a time, created on first use) and the delayed focus request.
// Private to the renderer's pipeline sources.
#include "VORenderer.h"

#include "platform/core/OperationQueue.h"
#include "platform/core/Timer.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <mutex>

struct VORenderer::PipelineWork {
    PipelineWork() { baseQueue.setMaxConcurrentOperationCount(1); }

    std::mutex mutex; // guards focusQueue and focusTimer
    vorla::OperationQueue baseQueue{QStringLiteral("VORenderer base preparation")};
    std::unique_ptr<vorla::OperationQueue> focusQueue;
    std::shared_ptr<vorla::Timer> focusTimer;
};

namespace vorla::pipeline {
// True on the application's main thread (also when no application object exists: then nothing can
// be waited for on a main event loop, so work runs inline).
inline bool isMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}
} // namespace vorla::pipeline
