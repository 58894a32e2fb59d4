#pragma once
// The document's preset stack: five development snapshots of one document, one of them selected.
// Selecting a slot that holds a preset applies it to the document's renderer; setting or unsetting
// a slot marks the document changed, selecting does not. The stack is saved in the document
// package as "snapshots" (five entries, an empty slot as an invalid QVariant).
//
// Two small services live on the same class: the export of the aligned source images as numbered
// TIFF files, and the extra file extensions accepted for import.
//
// Main thread only. The document owns the stack and outlives it; document() is a plain back
// pointer that the owner sets.

#include <QObject>
#include <QStringList>
#include <QVariantList>

class VODocument;

class VODocumentBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint32 selectedPresetIndex READ selectedPresetIndex WRITE setSelectedPresetIndex NOTIFY
                   selectedPresetIndexChanged)
    Q_PROPERTY(QStringList presetStackLabels READ presetStackLabels NOTIFY presetStackLabelsChanged)
    Q_PROPERTY(bool canUnsetPreset READ canUnsetPreset NOTIFY canUnsetPresetChanged)
public:
    static constexpr int kSlotCount = 5;

    explicit VODocumentBase(QObject* parent = nullptr);
    ~VODocumentBase() override;

    VODocument* document() const { return m_document; }
    void setDocument(VODocument* document) { m_document = document; }

    qint32 selectedPresetIndex() const { return m_selectedPresetIndex; }
    // 0 to 4. A different slot is stored and, when it holds a preset, applied to the renderer; an
    // index outside 0 to 4 is refused (nothing changes). A slot whose preset the renderer refuses
    // ("Bad preset object") is emptied with a warning.
    void setSelectedPresetIndex(qint32 index);
    // Whether the slot holds a preset; NO outside 0 to 4.
    bool isSetAtIndex(qint64 index) const;
    // Whether the selected slot holds a preset.
    bool canUnsetPreset() const;
    // "" for an empty slot, "•" for a set one.
    QStringList presetStackLabels() const;

    // Stores the renderer's current development in the selected slot and marks the document changed.
    void setPreset(const void* sender = nullptr);
    // Empties the selected slot and marks the document changed.
    void unsetPreset(const void* sender = nullptr);
    void selectNextPresetSpot(const void* sender = nullptr);
    void selectPreviousPresetSpot(const void* sender = nullptr);

    // The five entries (an invalid QVariant for an empty slot).
    QVariantList snapshots() const { return m_presetStack; }
    // Replaces the five entries. Another count raises an invalid-argument exception
    // ("snapshots.count != _presetStack.count") and changes nothing. The entries come from a
    // document file: one that is neither empty nor a dictionary is emptied with a warning. Nothing
    // is applied.
    void setSnapshots(const QVariantList& snapshots);

    // Asks for a TIFF path (the document's save panel) and writes each aligned source image, cropped
    // to the document's full-size render size, as "<base>_01.<ext>", "<base>_02.<ext>", ... Needs two
    // images or more. Each file is written through a temporary file and a rename; existing numbered
    // files are replaced only after one question; files that could not be written are reported in
    // one alert (windowed documents) and in the log.
    void exportWarpedImages(const void* sender = nullptr);
    // The export to a chosen path, after the panel. Answers the paths that could not be written
    // (empty when all were, or when nothing was to be written or the user kept the old files).
    QStringList exportWarpedImagesToPath(const QString& chosenPath);
    // The numbered paths exportWarpedImages writes for `count` images and the chosen path.
    static QStringList warpedImagePaths(const QString& chosenPath, int count);

    // Extensions accepted for import beside those the image reader knows: "pef" and "PEF".
    static QStringList additionalImageTypes();

signals:
    void selectedPresetIndexChanged();
    void presetStackLabelsChanged();
    void canUnsetPresetChanged();

private:
    // Stores one slot and announces the labels (and canUnsetPreset when its answer changes).
    void storeSlot(int index, const QVariant& preset);
    void markDocumentChanged();
    // Writes the aligned images to the numbered paths; answers those that could not be written
    // (reported in one alert).
    QStringList writeWarpedImages(const QStringList& paths);

    VODocument* m_document = nullptr;
    QVariantList m_presetStack;
    qint32 m_selectedPresetIndex = 0;
};
