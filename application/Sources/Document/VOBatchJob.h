#pragma once
// VOBatchJob: one bracket of a batch, its options and, once processed, its outcome. A job is made
// and changed on the main thread; processToOutputDirectory() runs on a worker and hands its outcome
// back to the main thread (processing, finished, flags and output paths change only there).
//
// Flags: 1 alignment failed, 2 the document package could not be written, 4 the render or the
// image write failed, the import kept no photograph, or the output folder no longer exists.
//
// Each source has one stamp (the unreadable card where the file could not be read, a grey
// placeholder where no file was read for it), so merging, splitting and removing keep sources and
// stamps in step. A source that could not be read keeps the decoder's reason with it, from the drop's
// reading until the job's import says otherwise: the batch window names it with that reason.

#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vorla::imageio {
class ImageSource;
}

class VOBatchJob : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList sourcePaths READ sourcePaths WRITE setSourcePaths NOTIFY sourcePathsChanged)
    Q_PROPERTY(QList<QImage> stamps READ stamps NOTIFY stampsChanged)
    Q_PROPERTY(bool savesOutput MEMBER m_savesOutput NOTIFY optionsChanged)
    Q_PROPERTY(bool createsDocument MEMBER m_createsDocument NOTIFY optionsChanged)
    Q_PROPERTY(bool autoAligns MEMBER m_autoAligns NOTIFY optionsChanged)
    Q_PROPERTY(bool removesGhosts MEMBER m_removesGhosts NOTIFY optionsChanged)
    Q_PROPERTY(qint64 presetIndex MEMBER m_presetIndex NOTIFY optionsChanged)
    Q_PROPERTY(qint32 outputFormat MEMBER m_outputFormat NOTIFY optionsChanged)
    Q_PROPERTY(bool makesUniqueNames MEMBER m_makesUniqueNames NOTIFY optionsChanged)
    Q_PROPERTY(bool finished READ finished NOTIFY stateChanged)
    Q_PROPERTY(bool processing READ processing NOTIFY stateChanged)
    Q_PROPERTY(qint32 flags READ flags NOTIFY stateChanged)
    Q_PROPERTY(QString outputDocumentPath READ outputDocumentPath NOTIFY stateChanged)
    Q_PROPERTY(QString outputImagePath READ outputImagePath NOTIFY stateChanged)
    Q_PROPERTY(QString statusImage READ statusImage NOTIFY stateChanged)
    Q_PROPERTY(QString statusToolTip READ statusToolTip NOTIFY stateChanged)
    Q_PROPERTY(QStringList unreadableLines READ unreadableLines NOTIFY stampsChanged)
    Q_PROPERTY(QImage stamp0 READ stamp0 NOTIFY stampsChanged)
    Q_PROPERTY(QImage stamp1 READ stamp1 NOTIFY stampsChanged)
    Q_PROPERTY(QImage stamp2 READ stamp2 NOTIFY stampsChanged)
    Q_PROPERTY(QImage stamp3 READ stamp3 NOTIFY stampsChanged)
    Q_PROPERTY(QImage stamp4 READ stamp4 NOTIFY stampsChanged)
    Q_PROPERTY(QImage stamp5 READ stamp5 NOTIFY stampsChanged)
    Q_PROPERTY(QImage stamp6 READ stamp6 NOTIFY stampsChanged)

public:
    enum Flag : qint32 { AlignmentFailed = 1, DocumentSavingFailed = 2, RenderFailed = 4 };
    static constexpr int maximumSources = 7;
    static constexpr int stampSize = 64;

    explicit VOBatchJob(QObject* parent = nullptr);

    QStringList sourcePaths() const { return m_sourcePaths; }
    // Sets the sources; the stamps are made again (updateStampsFromPaths), or, for programs that show
    // none, are placeholders (no file is read for them).
    void setSourcePaths(const QStringList& paths) { setSourcePaths(paths, true); }
    void setSourcePaths(const QStringList& paths, bool makeStamps);
    // Sets the sources with stamps made already, one per path, and why each could not be read (empty
    // or missing: it was read), so that no file is read again. A source with a reason, or with a null
    // stamp, shows the unreadable card.
    void setSourcePaths(const QStringList& paths, const QList<QImage>& stamps, const QStringList& reasons = {});
    QList<QImage> stamps() const { return m_stamps; }
    QImage stampAt(int index) const { return index >= 0 && index < m_stamps.size() ? m_stamps[index] : QImage(); }
    QImage stamp0() const { return stampAt(0); }
    QImage stamp1() const { return stampAt(1); }
    QImage stamp2() const { return stampAt(2); }
    QImage stamp3() const { return stampAt(3); }
    QImage stamp4() const { return stampAt(4); }
    QImage stamp5() const { return stampAt(5); }
    QImage stamp6() const { return stampAt(6); }
    // One stamp per source: a thumbnail of at most 64 pixels, or the unreadable card (the file's
    // reason kept, see unreadableSources).
    void updateStampsFromPaths();
    // A thumbnail of at most 64 pixels; null when the file cannot be read, with *reason set to the
    // decoder's reason (logged).
    static QImage stampForPath(const QString& path, QString* reason = nullptr);
    // The same for an image source already open; a null source is a file that could not be opened
    // (*reason is then left as the caller set it). The path only names the file in the log.
    static QImage stampForSource(const vorla::imageio::ImageSource* source, const QString& path,
                                 QString* reason = nullptr);
    // The stamp of a source that could not be read: the document's unreadable card at the stamps'
    // size (made once).
    static QImage unreadableStamp();
    // The sources that could not be read, by path, each with the decoder's reason: as the drop's
    // reading found them, then as the job's import found them once processed.
    QMap<QString, QString> unreadableSources() const { return m_unreadable; }
    // "<file name>: <reason>" for each source that could not be read, in the order of the sources
    // (the lines of the import's alert).
    QStringList unreadableLines() const;

    bool savesOutput() const { return m_savesOutput; }
    void setSavesOutput(bool on) { m_savesOutput = on; emit optionsChanged(); }
    bool createsDocument() const { return m_createsDocument; }
    void setCreatesDocument(bool on) { m_createsDocument = on; emit optionsChanged(); }
    bool autoAligns() const { return m_autoAligns; }
    void setAutoAligns(bool on) { m_autoAligns = on; emit optionsChanged(); }
    bool removesGhosts() const { return m_removesGhosts; }
    void setRemovesGhosts(bool on) { m_removesGhosts = on; emit optionsChanged(); }
    qint64 presetIndex() const { return m_presetIndex; }
    void setPresetIndex(qint64 index) { m_presetIndex = index; emit optionsChanged(); }
    qint32 outputFormat() const { return m_outputFormat; }
    void setOutputFormat(qint32 format) { m_outputFormat = format; emit optionsChanged(); }
    // Further output types written after the main output from the same document (empty by default).
    QList<qint32> extraOutputFormats() const { return m_extraOutputFormats; }
    void setExtraOutputFormats(const QList<qint32>& formats) { m_extraOutputFormats = formats; emit optionsChanged(); }
    // The base name of the outputs; empty: the renderer's output name (from the photographs' names).
    QString outputName() const { return m_outputName; }
    void setOutputName(const QString& name) { m_outputName = name; emit optionsChanged(); }
    // The renderer's output sizing (0 to 3; 3 full size, the default).
    qint32 outputSizing() const { return m_outputSizing; }
    void setOutputSizing(qint32 sizing) { m_outputSizing = sizing; emit optionsChanged(); }
    // Whether a failed alignment writes a document package for aligning by hand (on by default).
    bool writesDocumentWhenAlignmentFails() const { return m_writesDocumentWhenAlignmentFails; }
    void setWritesDocumentWhenAlignmentFails(bool on) { m_writesDocumentWhenAlignmentFails = on; emit optionsChanged(); }
    // Whether the outputs are written to temporary files and renamed into place together once all are
    // complete, so that a failed or interrupted job leaves the old files (off by default: each output
    // is written where it goes).
    bool writesOutputsTogether() const { return m_writesOutputsTogether; }
    void setWritesOutputsTogether(bool on) { m_writesOutputsTogether = on; emit optionsChanged(); }
    // Whether the OpenEXR or Radiance outputs are written from the merge while the developed ones
    // render (on by default), or every output in turn; the files are the same either way.
    bool overlapsOutputs() const { return m_overlapsOutputs; }
    void setOverlapsOutputs(bool on) { m_overlapsOutputs = on; emit optionsChanged(); }
    // Called on the worker after each step ("load", "align", "document" once a package is written,
    // "merge", then "jpeg", "tiff", "exr" or "hdr" for each output written), for programs that
    // report their stages.
    void setStepHandler(std::function<void(const QString& step)> handler) { m_stepHandler = std::move(handler); }
    // The sources the import kept (known once processed).
    QStringList importedPaths() const { return m_importedPaths; }
    // What the import said about the sources (files left out and why, estimated exposures), once
    // processed.
    QStringList importMessages() const { return m_importMessages; }
    // Why an output was not written (empty when none failed), once processed.
    QString outputError() const { return m_outputError; }
    // The paths of the extra outputs written, in the order of extraOutputFormats.
    QStringList extraOutputPaths() const { return m_extraOutputPaths; }
    // Outputs get a free name ("name_2.jpg" with "name_2.vorladoc") instead of replacing files.
    bool makesUniqueNames() const { return m_makesUniqueNames; }
    void setMakesUniqueNames(bool on) { m_makesUniqueNames = on; emit optionsChanged(); }

    bool finished() const { return m_finished; }
    bool processing() const { return m_processing; }
    qint32 flags() const { return m_flags; }
    QString outputDocumentPath() const { return m_outputDocumentPath; }
    QString outputImagePath() const { return m_outputImagePath; }
    // Null until finished; then "status_warning16" with flags or a source that could not be read,
    // else "status_ok16".
    QString statusImage() const;
    // Null until finished, and when finished without flags nor problems; else " <message>" for each
    // flag, in flag order, then a line for each problem (see problemLines).
    QString statusToolTip() const;
    // What went wrong with the job once processed: each source that could not be read with its
    // reason (unreadableLines), then why an output was not written.
    QStringList problemLines() const;
    static QString statusToolTipForFlags(qint32 flags);

    // Copies the options, the state and the flags (not the preset index nor the output paths).
    void setPropertiesFromJob(const VOBatchJob& job);
    // The sources and stamps of both, with this job's properties; null beyond seven sources.
    // A side without sources or stamps raises an invalid-argument exception.
    std::shared_ptr<VOBatchJob> jobByMergingWithJob(const VOBatchJob& another) const;
    // Two jobs [0, i) and [i, end); empty when i is 0, not below the count, or with one source.
    std::vector<std::shared_ptr<VOBatchJob>> jobsBySplittingAtIndex(qint64 index) const;
    void removeSourceAtIndex(qint64 index);

    // Processes the job on the calling worker thread (see the source); completion runs on the
    // main thread after the job is marked finished.
    void processToOutputDirectory(const QString& folder, std::function<void()> completion);

signals:
    void sourcePathsChanged();
    void stampsChanged();
    void optionsChanged();
    void stateChanged();

private:
    // The job's steps on its headless document; outcomes go to the out-parameters. May throw.
    struct Outcome {
        qint32 flags = 0;
        QString documentPath;
        QString imagePath;
        QStringList extraPaths;
        QStringList importedPaths;
        QStringList importMessages;
        // The sources the import could not read, with its reasons.
        QMap<QString, QString> unreadable;
        QString outputError;
    };
    void processDocument(const QStringList& sources, const QString& folder, Outcome& outcome) const;
    // The stamps of the sources and why each could not be read (see setSourcePaths).
    void takeStamps(const QList<QImage>& stamps, const QStringList& reasons);
    // Runs on the main thread (queued, or at once when already there).
    static void onMain(std::function<void()> f, bool wait);

    QStringList m_sourcePaths;
    QList<QImage> m_stamps;
    QMap<QString, QString> m_unreadable; // path: the decoder's reason
    bool m_savesOutput = true;
    bool m_createsDocument = false;
    bool m_autoAligns = false;
    bool m_removesGhosts = false;
    qint64 m_presetIndex = 0;
    qint32 m_outputFormat = 0;
    bool m_makesUniqueNames = false;
    QList<qint32> m_extraOutputFormats;
    QString m_outputName;
    qint32 m_outputSizing = 3;
    QStringList m_extraOutputPaths;
    bool m_writesDocumentWhenAlignmentFails = true;
    std::function<void(const QString&)> m_stepHandler;
    QStringList m_importedPaths;
    QStringList m_importMessages;
    QString m_outputError;
    bool m_writesOutputsTogether = false;
    bool m_overlapsOutputs = true;
    bool m_finished = false;
    bool m_processing = false;
    qint32 m_flags = 0;
    QString m_outputDocumentPath;
    QString m_outputImagePath;
};
