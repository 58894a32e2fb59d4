#include "VOBatchJob.h"

#include "VOApplicationServices.h"
#include "VODocument.h"
#include "VODocumentStrings.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VOPresetsManager.h"
#include "VORenderer.h"

#include "JXDebug.h"
#include "platform/core/Exception.h"
#include "platform/core/OutputFileSet.h"
#include "platform/core/RunLoopThread.h"
#include "platform/core/SystemLog.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PixelData.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace {

QImage placeholderStamp() {
    QImage image(VOBatchJob::stampSize, VOBatchJob::stampSize * 3 / 4, QImage::Format_RGB888);
    image.fill(QColor(128, 128, 128));
    return image;
}

// The first free "<name>[_n].<ext>" of the run: neither the image nor the package of that name
// exists yet, so the two outputs of one job keep one name.
QString freeBaseName(const QString& folder, const QString& name, QStringList extensions, bool unique) {
    if (!unique) return name;
    extensions << QStringLiteral("vorladoc");
    const QDir dir(folder);
    for (int n = 1;; ++n) {
        const QString base = n == 1 ? name : QStringLiteral("%1_%2").arg(name).arg(n);
        if (std::none_of(extensions.begin(), extensions.end(), [&](const QString& extension) {
                return QFileInfo::exists(dir.filePath(base + QLatin1Char('.') + extension));
            }))
            return base;
    }
}

} // namespace

VOBatchJob::VOBatchJob(QObject* parent) : QObject(parent) {}

void VOBatchJob::setSourcePaths(const QStringList& paths, bool makeStamps) {
    m_sourcePaths = paths;
    emit sourcePathsChanged();
    if (makeStamps) {
        updateStampsFromPaths();
        return;
    }
    m_stamps.clear();
    for (qsizetype i = 0; i < paths.size(); ++i) m_stamps.append(placeholderStamp());
    emit stampsChanged();
}

void VOBatchJob::setSourcePaths(const QStringList& paths, const QList<QImage>& stamps) {
    m_sourcePaths = paths;
    emit sourcePathsChanged();
    m_stamps.clear();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QImage stamp = stamps.value(i);
        m_stamps.append(stamp.isNull() ? placeholderStamp() : stamp);
    }
    emit stampsChanged();
}

QImage VOBatchJob::stampForPath(const QString& path) {
    const auto source = vorla::imageio::ImageSource::createWithPath(path);
    return stampForSource(source.get(), path);
}

QImage VOBatchJob::stampForSource(const vorla::imageio::ImageSource* source, const QString& path) {
    JXLogVerbose("creating thumb...");
    if (source && source->count() > 0) {
        const vorla::imageio::PixelData pixels = source->thumbnail(stampSize, 0);
        if (pixels.width > 0 && pixels.height > 0 && pixels.sampleType == vorla::imageio::SampleType::UInt8 &&
            (pixels.channels == 3 || pixels.channels == 4 || pixels.channels == 1)) {
            const QImage::Format format = pixels.channels == 3   ? QImage::Format_RGB888
                                          : pixels.channels == 4 ? QImage::Format_RGBA8888
                                                                 : QImage::Format_Grayscale8;
            QImage image(pixels.width, pixels.height, format);
            const qsizetype rowBytes = qsizetype(pixels.width) * pixels.channels;
            for (int y = 0; y < pixels.height; ++y)
                std::memcpy(image.scanLine(y), pixels.row(y), size_t(rowBytes));
            JXLogVerbose("thumb created.");
            return image;
        }
    }
    vorla::systemLog(QStringLiteral("Could not create thumbnail for image: %1").arg(path));
    return placeholderStamp();
}

void VOBatchJob::updateStampsFromPaths() {
    QList<QImage> stamps;
    for (const QString& path : m_sourcePaths)
        stamps.append(stampForPath(path));
    m_stamps = stamps;
    emit stampsChanged();
}

QString VOBatchJob::statusImage() const {
    if (!m_finished) return {};
    return m_flags ? QStringLiteral("status_warning16") : QStringLiteral("status_ok16");
}

QString VOBatchJob::statusToolTip() const {
    if (!m_finished || !m_flags) return {};
    return statusToolTipForFlags(m_flags);
}

QString VOBatchJob::statusToolTipForFlags(qint32 flags) {
    QString text;
    if (flags & AlignmentFailed)
        text = QStringLiteral("%1 %2").arg(text, VODocumentStrings::localized(QStringLiteral("batch_status_alignment_failed")));
    if (flags & DocumentSavingFailed)
        text = QStringLiteral("%1 %2").arg(text, VODocumentStrings::localized(QStringLiteral("batch_status_docsaving_failed")));
    if (flags & RenderFailed)
        text = QStringLiteral("%1 %2").arg(text, VODocumentStrings::localized(QStringLiteral("batch_status_render_failed")));
    return text;
}

void VOBatchJob::setPropertiesFromJob(const VOBatchJob& job) {
    m_savesOutput = job.m_savesOutput;
    m_createsDocument = job.m_createsDocument;
    m_autoAligns = job.m_autoAligns;
    m_removesGhosts = job.m_removesGhosts;
    m_finished = job.m_finished;
    m_processing = job.m_processing;
    m_outputFormat = job.m_outputFormat;
    m_flags = job.m_flags;
    m_makesUniqueNames = job.m_makesUniqueNames;
    m_extraOutputFormats = job.m_extraOutputFormats;
    m_writesDocumentWhenAlignmentFails = job.m_writesDocumentWhenAlignmentFails;
    m_outputSizing = job.m_outputSizing;
    m_overlapsOutputs = job.m_overlapsOutputs;
    emit optionsChanged();
    emit stateChanged();
}

std::shared_ptr<VOBatchJob> VOBatchJob::jobByMergingWithJob(const VOBatchJob& another) const {
    auto require = [](bool ok, const char* condition) {
        if (!ok) vorla::Exception::raise(vorla::InvalidArgumentException, QString::fromLatin1(condition));
    };
    require(!m_sourcePaths.isEmpty(), "self.sourcePaths.count == 0");
    require(!m_stamps.isEmpty(), "self.stamps.count == 0");
    require(!another.m_sourcePaths.isEmpty(), "another.sourcePaths.count == 0");
    require(!another.m_stamps.isEmpty(), "another.stamps.count == 0");
    if (m_sourcePaths.size() + another.m_sourcePaths.size() > maximumSources) return nullptr;
    auto merged = std::make_shared<VOBatchJob>();
    merged->m_sourcePaths = m_sourcePaths + another.m_sourcePaths;
    merged->m_stamps = m_stamps + another.m_stamps;
    merged->setPropertiesFromJob(*this);
    return merged;
}

std::vector<std::shared_ptr<VOBatchJob>> VOBatchJob::jobsBySplittingAtIndex(qint64 index) const {
    if (index <= 0 || m_sourcePaths.size() <= 1 || index >= m_sourcePaths.size()) return {};
    std::vector<std::shared_ptr<VOBatchJob>> parts;
    for (const auto& [from, count] : {std::pair<qint64, qint64>{0, index}, {index, m_sourcePaths.size() - index}}) {
        auto part = std::make_shared<VOBatchJob>();
        part->m_sourcePaths = m_sourcePaths.mid(from, count);
        part->m_stamps = m_stamps.mid(from, count);
        part->setPropertiesFromJob(*this);
        parts.push_back(part);
    }
    return parts;
}

void VOBatchJob::removeSourceAtIndex(qint64 index) {
    if (index < 0 || index >= m_sourcePaths.size()) return;
    m_sourcePaths.removeAt(index);
    if (index < m_stamps.size()) m_stamps.removeAt(index);
    emit sourcePathsChanged();
    emit stampsChanged();
}

void VOBatchJob::onMain(std::function<void()> f, bool wait) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(f), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void VOBatchJob::processToOutputDirectory(const QString& folder, std::function<void()> completion) {
    QPointer<VOBatchJob> self(this);
    onMain([self] {
        if (!self) return;
        self->m_processing = true;
        emit self->stateChanged();
    }, false);
    JXLogVerbose("Processing Job: {}", m_sourcePaths.join(QStringLiteral(", ")));

    // Read once, on this thread; the job's fields change only on the main thread.
    const QStringList sources = m_sourcePaths;
    Outcome outcome;
    const QFileInfo folderInfo(folder);
    if (folder.isEmpty() || !folderInfo.isDir()) {
        JXLogError("batch output folder {} does not exist; the job is skipped", folder);
        outcome.flags |= RenderFailed;
    } else {
        try {
            processDocument(sources, folder, outcome);
        } catch (const std::exception& e) {
            // A worker cannot pass an exception on: the job is flagged instead.
            JXLogError("batch job failed: {}", QString::fromUtf8(e.what()));
            outcome.flags |= RenderFailed;
        }
    }
    JXLogVerbose("Finished processing job: {}", sources.join(QStringLiteral(", ")));

    onMain([self, outcome, completion] {
        if (self) {
            self->m_extraOutputPaths = outcome.extraPaths;
            self->m_importedPaths = outcome.importedPaths;
            self->m_importMessages = outcome.importMessages;
            self->m_outputError = outcome.outputError;
            self->m_flags |= outcome.flags;
            if (!outcome.documentPath.isEmpty()) self->m_outputDocumentPath = outcome.documentPath;
            if (!outcome.imagePath.isEmpty()) self->m_outputImagePath = outcome.imagePath;
            self->m_processing = false;
            self->m_finished = true;
            emit self->stateChanged();
        }
        if (completion) completion();
    }, false);
}

void VOBatchJob::processDocument(const QStringList& sources, const QString& folder, Outcome& outcome) const {
    qint32& flags = outcome.flags;
    QString& documentPath = outcome.documentPath;
    QString& imagePath = outcome.imagePath;
    QStringList& extraPaths = outcome.extraPaths;
    const auto step = [this](const QString& name) {
        if (m_stepHandler) m_stepHandler(name);
    };
    const auto outputStep = [](qint32 type) {
        return type == 0 ? QStringLiteral("jpeg") : VORenderer::extensionForOutputType(type);
    };
    const bool savesOutput = m_savesOutput, createsDocument = m_createsDocument, autoAligns = m_autoAligns,
               removesGhosts = m_removesGhosts, unique = m_makesUniqueNames;
    const qint64 presetIndex = m_presetIndex;
    const qint32 outputFormat = m_outputFormat;
    const QList<qint32> extraFormats = m_extraOutputFormats;
    const QString outputName = m_outputName;
    const qint32 outputSizing = m_outputSizing;
    const bool together = m_writesOutputsTogether;
    const bool overlaps = m_overlapsOutputs;

    // Made on this worker thread, which does every step of the job with it, the package save
    // included; only the outcome goes to the main thread.
    auto document = std::make_unique<VODocument>(true);
    // Torn down before the next job, whatever happens here.
    struct Teardown {
        VODocument* document;
        ~Teardown() { document->prepareForDeallocation(); }
    } teardown{document.get()};
    document->addImagesWithPaths(sources, true);
    for (const auto& image : document->matcher()->images()) outcome.importedPaths << image->sourcePath();
    outcome.importMessages = document->takeImportMessages();
    step(QStringLiteral("load"));
    const std::shared_ptr<VORenderer> renderer = document->renderer();
    if (!document->hasImages()) {
        JXLogError("no photograph of the job could be imported");
        flags |= RenderFailed;
    } else {
        const QVariantList presets = VOApplicationServices::sharedAppController()->presetsManager()->presets();
        if (presetIndex >= 0 && presetIndex < presets.size()) renderer->setFromPreset(presets[int(presetIndex)]);
        if (autoAligns) {
            document->match(nullptr);
            if (!renderer->hasImageAlignment()) {
                JXLogVerbose("Could not align images");
                flags |= AlignmentFailed;
            }
        }
        step(QStringLiteral("align"));
        if (removesGhosts) renderer->setUsesGhostAutofix(true);
        const QString extension = VORenderer::extensionForOutputType(outputFormat);
        if (!outputName.isEmpty()) renderer->setOutputName(outputName);
        QStringList extensions{extension};
        for (const qint32 format : extraFormats) extensions << VORenderer::extensionForOutputType(format);
        const QString base = freeBaseName(folder, renderer->outputName(), extensions, unique);
        if (createsDocument || ((flags & AlignmentFailed) && m_writesDocumentWhenAlignmentFails)) {
            const QString path = QDir(folder).filePath(base + QStringLiteral(".vorladoc"));
            JXLogVerbose("Writing document to {}", path);
            // Here, on the worker: the headless document was made on this thread and, like every
            // document, is used only on its own thread. A refusal raised by the write fails the
            // package only; the image is still rendered.
            bool written = false;
            QString error;
            try {
                written = document->saveTo(QUrl::fromLocalFile(path), &error);
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
            if (!written) JXLogError("could not write the batch document {}: {}", path, error);
            step(QStringLiteral("document"));
            if (written)
                documentPath = path;
            else
                flags |= DocumentSavingFailed;
        }
        // The outputs in the order they are written: the main one, then the extras from the same merge,
        // before the document goes.
        struct Output {
            qint32 type;
            QString path;
        };
        std::vector<Output> outputs;
        if (savesOutput) outputs.push_back({outputFormat, QDir(folder).filePath(base + QLatin1Char('.') + extension)});
        for (const qint32 format : extraFormats)
            outputs.push_back(
                {format, QDir(folder).filePath(base + QLatin1Char('.') + VORenderer::extensionForOutputType(format))});
        vorla::files::OutputFileSet set;
        bool failed = false;
        if (together)
            for (const Output& output : outputs)
                if (QFileInfo(output.path).isDir()) {
                    outcome.outputError = QStringLiteral("%1 is a folder").arg(output.path);
                    failed = true;
                    break;
                }
        // Past the document's save nothing shows the editor's layers: the base preparation leaves
        // them out (its preview copies, histogram and preset thumbnails).
        renderer->setPreparesEditorLayers(false);
        renderer->setOutputSizing(outputSizing);
        renderer->setOverlapsOutputFiles(overlaps);
        // The files go to the renderer's output step together: it overlaps those made from the merge
        // alone with the developed one.
        std::vector<VORenderer::OutputFile> files;
        for (size_t i = 0; i < outputs.size() && !failed; ++i) {
            QString target = outputs[i].path;
            if (together) {
                target = set.temporaryPathFor(outputs[i].path, &outcome.outputError);
                if (target.isEmpty()) failed = true;
            }
            files.push_back({outputs[i].type, target});
        }
        if (!failed && !files.empty()) {
            if (savesOutput) {
                // The merge alone: the output step prepares the develop's base layer while it writes
                // the files made from the merge.
                renderer->prepareMergedImageSerially();
                step(QStringLiteral("merge"));
            }
            renderer->hiresRenderFiles(files, [&](const VORenderer::OutputFile& file) { step(outputStep(file.type)); });
            for (size_t i = 0; i < outputs.size(); ++i) {
                const Output& output = outputs[i];
                if (!files[i].written) {
                    // The first failure is the one reported.
                    if (!failed) {
                        QString reason = files[i].error;
                        reason.replace(files[i].path, output.path);
                        outcome.outputError = reason.isEmpty()
                                                  ? QStringLiteral("could not write %1").arg(output.path)
                                                  : QStringLiteral("could not write %1: %2").arg(output.path, reason);
                    }
                    failed = true;
                    continue;
                }
                if (together) continue;
                if (i == 0 && savesOutput)
                    imagePath = output.path;
                else
                    extraPaths << output.path;
            }
        }
        if (together && !failed && !set.commit(&outcome.outputError)) failed = true;
        if (together && !failed)
            for (size_t i = 0; i < outputs.size(); ++i) {
                if (i == 0 && savesOutput)
                    imagePath = outputs[i].path;
                else
                    extraPaths << outputs[i].path;
            }
        if (failed) {
            set.discard();
            flags |= RenderFailed;
        }
    }
}
