#pragma once
// The alignment HUD: a floating dark tool window that shows, side by side, one point loupe per
// source image and one preview loupe (last), each over the selected reference point. Under each
// image's loupe a check box tells whether the point is valid in that image, a label shows the
// point's homography deviation and a reset button puts the point back at its reference position;
// the reference image's column has none of these and carries the reference label instead. A zoom
// control below sets every loupe's magnification (2^0 to 2^4).
//
// The window is built on first use (loadWindow). Its controls start from four prototypes (loupe,
// check box, deviation label, reset button), kept as descriptions; every column gets fresh copies
// made from them, placed one step (loupe width + 10) to the right of the previous column. The
// window grows by a step per image.
//
// The window is a tool window of its document's window (its transient parent), never above other
// windows: it shows over the editor's top left corner, clear of the window's top bar, and keeps
// the place the user drags it to. While a modal question or alert blocks the document window it is
// hidden, and it comes back when the question has gone.
//
// The document creates the controller, prepares it when its images change, tells it when the
// selected point changes and clears it at teardown. Closing the visible window (or Esc in it: the
// panel has no close button) ends the alignment editing of the document. Main thread only.
#include "VOAlignmentHUDServices.h"
#include "VOMatchView.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

class JXTransparentWindow;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

class VOMatchHUDController : public QObject, public VOAlignmentHUDServices {
    Q_OBJECT
public:
    // What a control of the window is made from: its kind and its interface attributes.
    struct ControlPrototype {
        enum class Kind { CheckBox, Label, Button };
        Kind kind = Kind::Label;
        QRect frame;
        QString text;
        QFont font;
        QString styleSheet;
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
        QString objectName;
        // The description of a control as it stands.
        static ControlPrototype describe(const QWidget* control);
        // A new control with these attributes, in the parent, at the frame.
        QWidget* make(QWidget* parent) const;
    };

    // The highest zoom power of the zoom control.
    static constexpr int MaxZoomPower = 4;
    // Space between two columns.
    static constexpr int ColumnGap = 10;

    explicit VOMatchHUDController(VODocumentAbstraction* document = nullptr);
    ~VOMatchHUDController() override;

    static QString windowNibName() { return QStringLiteral("VOMatchingHUD"); }

    VODocumentAbstraction* documentAbs() const { return m_documentAbs; }
    // ---- VOAlignmentHUDServices ----
    void setDocumentAbs(VODocumentAbstraction* document) override;
    void prepareMatchingView() override;
    void unprepareMatchingView() override;
    void selectedPointDidChange() override;
    void showWindow() override;
    bool isWindowLoaded() const override { return m_window != nullptr; }
    void closeWindow() override;
    void close() override;

    // Builds the window, its prototypes and columns (once).
    void loadWindow();
    // The window, loaded on first use.
    JXTransparentWindow* window();
    // Shows the window when hidden, hides it when shown.
    void toggleWindow() override;
    // The document's window the panel belongs to; null without one.
    QWidget* documentWindow() const;
    // Whether the panel is up for the user: shown, or stepped aside while a question blocks it.
    bool isShown() const;
    void updateErrorValues();
    // Ends the alignment editing of the document; the window's closing calls it.
    void windowWillClose();

    // ---- Actions ----
    // The check box of the column: the point's validity in that image.
    void changeValid(QAbstractButton* sender);
    // Puts the selected point back at its reference position in the column's image.
    void resetPoint(qint64 imageIndex);
    void changeMatchZoom(qint64 power);
    void selectNextPoint();
    void selectPreviousPoint();

    // Every loupe's neighbourhood baker (null: the renderer's bakedRect), now and in later columns.
    void setBaker(VOMatchView::Baker baker);

    // ---- Parts ----
    QSizeF matchingStandardSize() const { return m_matchingStandardSize; }
    // The loupe width + 10.
    int step() const { return m_zoomViewPrototype.width() + ColumnGap; }
    const std::vector<std::unique_ptr<VOMatchView>>& zoomViews() const { return m_zoomViews; }
    const std::vector<std::unique_ptr<QCheckBox>>& zoomCBs() const { return m_zoomCBs; }
    const std::vector<std::unique_ptr<QLabel>>& zoomErrors() const { return m_zoomErrors; }
    const std::vector<std::unique_ptr<QPushButton>>& zoomResetButtons() const { return m_zoomResetButtons; }
    QLabel* referenceLabel() const { return m_referenceLabel; }
    QSlider* zoomControl() const { return m_zoomControl; }

signals:
    // The panel came up or went (isShown changed), however that happened.
    void shownChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutBackground();
    // The panel's platform window made a transient of its document window's.
    void attachToDocumentWindow();
    // Where the panel shows: its document window's editor, or the place the user gave it.
    void placeInDocumentWindow();
    void followQuestions();

    VODocumentAbstraction* m_documentAbs = nullptr;
    QPointer<QObject> m_documentObject;
    std::unique_ptr<JXTransparentWindow> m_window;
    QWidget* m_background = nullptr;
    QSizeF m_matchingStandardSize;
    QRect m_zoomViewPrototype;
    ControlPrototype m_zoomCBPrototype;
    ControlPrototype m_zoomErrorPrototype;
    ControlPrototype m_zoomResetPrototype;
    QLabel* m_referenceLabel = nullptr;
    QSlider* m_zoomControl = nullptr;
    std::vector<std::unique_ptr<VOMatchView>> m_zoomViews;
    std::vector<std::unique_ptr<QCheckBox>> m_zoomCBs;
    std::vector<std::unique_ptr<QLabel>> m_zoomErrors;
    std::vector<std::unique_ptr<QPushButton>> m_zoomResetButtons;
    VOMatchView::Baker m_baker;
    bool m_closing = false;
    bool m_blocked = false;           // a modal question or alert blocks the panel
    bool m_hiddenForQuestion = false; // hidden while it does, shown again after
    bool m_placedByUser = false;
};
