#pragma once
// One cell of the inspector's preset collection: the thumbnail and name of one built-in preset.
// Its represented object is one of the renderer's preset shells: a dictionary whose "preset" entry
// is the preset dictionary, with "name" (the displayed name) and "image" (the thumbnail, a QImage).
// Picking applies the preset to the document of the window that holds the item.

#include <QVariantMap>
#include <QWidget>

#include <functional>

class QLabel;
class VODocument;
class VOPresetThumbView;

class VOPresetCollectionItem : public QWidget {
    Q_OBJECT
public:
    explicit VOPresetCollectionItem(QWidget* parent = nullptr);
    ~VOPresetCollectionItem() override;

    QVariantMap representedObject() const { return m_representedObject; }
    void setRepresentedObject(const QVariantMap& shell);
    VOPresetThumbView* thumbView() const { return m_thumb; }

    // Applies the represented preset with the renderer of the document whose window holds the item
    // (nothing when there is none).
    void pickPreset(const void* sender = nullptr);

    // How an item finds its window's document; by default the document of the window controller
    // that holds the window. Tests may install their own.
    using DocumentLookup = std::function<VODocument*(QWidget* window)>;
    static void setDocumentLookup(DocumentLookup lookup);

private:
    VOPresetThumbView* m_thumb = nullptr;
    QLabel* m_name = nullptr;
    QVariantMap m_representedObject;
};
