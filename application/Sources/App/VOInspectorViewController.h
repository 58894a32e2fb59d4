#pragma once
// The inspector panel beside the editor: the source images with their exposure and input filters,
// alignment, crop and ghost handling, and in the develop mode the development itself (preset
// thumbnails, or the develop sliders under the histogram) and the five-slot preset stack.
//
// The controller builds its view in code on first request (view()): the background view, the two
// mode titles with their shadows and icons at the top, and the panes, which it stacks below the
// title area by the document's editing mode (viewsForCurrentConfiguration, setInspectorViews).
// The panes' controls are bound to the document, its renderer, the selected scope and the selected
// image through VOInspectorBinder; the controller itself runs the EV calculator in a balloon, the
// input-filter actions, the preset-stack buttons and the sliders' double-click reset.
//
// Geometry: panes are placed in Qt's y-down coordinates; the top of pane k is 60 plus the heights of
// the panes above it, and every pane spans the view's width at its own height. The titles and panes
// live on a transparent content widget inside a scroll area that fills the view: when the stack is
// taller than the view (a short window, the RAW controls, the advanced options), it scrolls, and the
// panes then span the width left beside the scroll bar. A pane's height is the height its content
// asks for, taken again whenever that content changes (controls shown or hidden).
#include "VOInspectorBackgroundView.h"
#include "VOInspectorServices.h"

#include "JXBalloonWindow.h"

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class JXClickableTextField;
class JXSlider;
class QAbstractButton;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QWidget;
class VODocument;
class VOHistogramView;
class VOImage;
namespace vorla {
class KeyValueObservation;
}

class VOInspectorViewController : public QObject, public VOInspectorServices {
    Q_OBJECT
    Q_PROPERTY(bool showsAdvancedOptions READ showsAdvancedOptions WRITE setShowsAdvancedOptions NOTIFY
                   showsAdvancedOptionsChanged)
    Q_PROPERTY(bool canCalculateEV READ canCalculateEV WRITE setCanCalculateEV NOTIFY canCalculateEVChanged)

public:
    static constexpr int kTitleAreaHeight = 60;
    static constexpr int kSpacerWidth = 300;
    static constexpr int kViewWidth = 300;

    explicit VOInspectorViewController(QObject* parent = nullptr);
    ~VOInspectorViewController() override;

    // The inspector view, built on first request.
    QWidget* view();
    bool isViewLoaded() const { return m_view != nullptr; }
    // The scroll area filling the view, and the widget it scrolls (the titles' and panes' parent).
    QScrollArea* scrollArea() const { return m_scrollArea; }
    QWidget* contentView() const { return m_content; }

    // VOInspectorServices
    void setDocument(VODocumentAbstraction* document) override;
    VODocumentAbstraction* document() const override { return m_document; }
    void hideEVCalculatorNow() override;

    bool showsAdvancedOptions() const { return m_showsAdvancedOptions; }
    void setShowsAdvancedOptions(bool shows);
    bool canCalculateEV() const { return m_canCalculateEV; }
    void setCanCalculateEV(bool can);

    // ---- Actions (the sender is the control that sent them) ----
    // Enters the editing mode named by the sender's "tag".
    Q_INVOKABLE void changeDisplayMode(QObject* sender);
    Q_INVOKABLE void toggleEVCalculator(QObject* sender = nullptr);
    void showEVCalculator();
    void hideEVCalculator();
    // Recomputes canCalculateEV from the three fields.
    void evCalcChanged();
    // Turns the selected image's exposure override on with the computed exposure value; refuses
    // (with a log line, nothing changed, the balloon left open) values outside its bounds.
    void calculateExposure();
    void applyInputFiltersToAll();
    void resetInputFilters();
    void setPreset();
    void unsetPreset();
    // A slot button's click; clickCount above 1 toggles the slot.
    void presetClick(QObject* sender, int clickCount);
    void togglePro();

    // ---- Slider delegate ----
    Q_INVOKABLE void sliderDidStartMoving(JXSlider* slider);
    Q_INVOKABLE void sliderDidStopMoving(JXSlider* slider);
    // Sets the slider's bound value to the middle of its model range, or to the slider's
    // kSliderResetValueProperty where it has one (a range starting at the neutral value); nothing
    // without a binding.
    Q_INVOKABLE void sliderDidReceiveDoubleClick(JXSlider* slider);
    static constexpr const char* kSliderResetValueProperty = "resetValue";

    // ---- Queries ----
    // The image at the image list's selection, or null.
    std::shared_ptr<VOImage> selectedImage() const;
    QList<QWidget*> viewsForCurrentConfiguration();
    void setInspectorViews(const QList<QWidget*>& views);
    void redisplayInspectorContent();
    const QList<QWidget*>& displayedViews() const { return m_displayedViews; }
    // A new separator (a copy of the close bar) and a new empty view 300 wide.
    QWidget* separator();
    QWidget* spacerWithHeight(int height);
    void updatePresetSC();
    void updateTitleFields();
    void prepareModeTrackingAreas();
    void resetCalculator();
    // Detaches explicitly: the histogram view's document, the bound content, then the document.
    void prepareForDeallocation();

    // The mode hover areas, in the inspector view's coordinates.
    struct TrackingArea {
        QRect rect;
        QString type;
        QString tid;
    };
    QList<TrackingArea> trackingAreas() const;
    // Hover over a mode area ("prepare" or "develop").
    void modeAreaHovered(const QString& tid, bool entered);

    // The named mode icon.
    static QPixmap modeIcon(const QString& name);

    // The panes and controls (built with the view).
    struct Outlets {
        QWidget* viewV3Image = nullptr;
        QWidget* viewInputFilter = nullptr;
        QWidget* viewV3Align = nullptr;
        QWidget* viewV3Crop = nullptr;
        QWidget* viewV3Ghosts = nullptr;
        QWidget* viewV3DevelopChooser = nullptr;
        QWidget* viewHdrHistogram = nullptr;
        QWidget* viewV3Develop = nullptr;
        QWidget* viewV3DevelopPresets = nullptr;
        QWidget* viewPresetStack = nullptr;
        QWidget* viewV3CloseBar = nullptr;
        VOHistogramView* histogramView = nullptr;
        JXSlider* exposureSlider = nullptr;
        QListWidget* imagesController = nullptr;
        QProgressBar* importProgress = nullptr;
        JXClickableTextField* importField = nullptr;
        JXClickableTextField* developField = nullptr;
        JXClickableTextField* importFieldShadow = nullptr;
        JXClickableTextField* developFieldShadow = nullptr;
        QLabel* prepareLogoView = nullptr;
        QLabel* developLogoView = nullptr;
        QWidget* prepareArea = nullptr;
        QWidget* developArea = nullptr;
        std::array<QAbstractButton*, 5> preset{};
        std::array<QLabel*, 5> ipreset{};
        QAbstractButton* setPresetButton = nullptr;
        QAbstractButton* unsetPresetButton = nullptr;
        QWidget* calculatorView = nullptr;
        QPushButton* calculatorButton = nullptr;
        QLineEdit* calcIsoTF = nullptr;
        QLineEdit* calcFnTF = nullptr;
        QLineEdit* calcExpoTF = nullptr;
        QPushButton* calcComputeButton = nullptr;
        QAbstractButton* applyToAllButton = nullptr;
        QAbstractButton* resetInputFiltersButton = nullptr;
        QComboBox* scopeChooser = nullptr;
        QWidget* presetGrid = nullptr;
        // Every bound slider, by the key path it is bound to.
        QList<QPair<QString, JXSlider*>> sliders;
    };
    // Loads the view when needed.
    const Outlets& outlets();
    JXBalloonWindow* calculatorBalloon() const { return m_calculatorBalloon; }

signals:
    void showsAdvancedOptionsChanged();
    void canCalculateEVChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Builds the panes (VOInspectorViewController+Panes.cpp): fills the outlets, registers the bindings.
    friend class VOInspectorPaneBuilder;
    void loadView();
    void awakeFromNib();
    void buildTitleArea();
    void buildPanes();
    void observeDocument();
    void bindControls();
    // Sets the pane's height to what its content asks for at the panes' width; true when it changed.
    static bool fitPaneHeight(QWidget* pane);
    void rebuildImageList();
    void rebuildPresetGrid();
    void syncImageSelectionFromDocument();
    void editingModeDidChange();
    VODocument* vodocument() const;
    // Registers a closure that binds controls to the current document (called again on every change).
    void addBinding(std::function<void(VODocument* document)> bind);

    VODocumentAbstraction* m_document = nullptr;
    QPointer<VOInspectorBackgroundView> m_view;
    QScrollArea* m_scrollArea = nullptr;
    QWidget* m_content = nullptr;
    Outlets m_outlets;
    QList<QWidget*> m_displayedViews;
    QPointer<JXBalloonWindow> m_calculatorBalloon;
    bool m_showsAdvancedOptions = false;
    bool m_canCalculateEV = false;
    bool m_syncingSelection = false;
    // The rows' exposure texts follow their images' exposures (the estimates come after the rows).
    std::vector<QMetaObject::Connection> m_imageRowConnections;
    std::vector<std::shared_ptr<vorla::KeyValueObservation>> m_observations;
    std::vector<std::function<void(VODocument*)>> m_bindings;
    QList<QMetaObject::Connection> m_documentConnections;
    // The document whose continuous edit a held slider has open (ended on release).
    QPointer<VODocument> m_continuousEditDocument;
};
