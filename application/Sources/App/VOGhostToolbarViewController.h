#pragma once
// The ghost-zone toolbar the editor slides in at the bottom in ghost mode: one check box per
// source image (at most seven), titled with the image's channel name and bound to the selected
// ghost zone's "image<i>Included" flag (through vorla::BindingRegistry, key path
// "renderer.selectedGhostZone.image<i>Included" of the document). updateCheckBoxPane narrows the
// pane by 67 points per missing image and centres it in the window.
#include <QCheckBox>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <vector>

class VODocument;

class VOGhostToolbarViewController : public QObject {
    Q_OBJECT
public:
    static constexpr int MaximumImages = 7;
    static constexpr int WidthPerImage = 67;
    static constexpr int ToolbarHeight = 36;

    explicit VOGhostToolbarViewController(QObject* parent = nullptr);
    ~VOGhostToolbarViewController() override;

    static QString nibName() { return QStringLiteral("VOGhostToolbarViewController"); }
    // The toolbar (made on first use).
    QWidget* view();
    QWidget* checkBoxPane() const { return m_pane; }
    QRect checkBoxPaneInitialFrame() const { return m_paneInitialFrame; }
    QCheckBox* checkBox(int index) const;

    VODocument* document() const { return m_document; }
    // Binds the check boxes to the document's selected ghost zone (null unbinds).
    void setDocument(VODocument* document);

    // The check boxes' title colours, for the dark editor behind the toolbar: white 0.9, and white at
    // alpha 0.4 while no zone is selected (the boxes disabled).
    static QColor titleColor() { return QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f); }
    static QColor disabledTitleColor() { return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.4f); }

    // Sizes and centres the pane for the document's image count; only in a window with a document.
    void updateCheckBoxPane();

private:
    void loadView();
    void bindCheckBoxes();

    QPointer<QWidget> m_view;
    QWidget* m_pane = nullptr;
    QRect m_paneInitialFrame;
    std::vector<QCheckBox*> m_checkBoxes;
    QPointer<VODocument> m_document;
};
