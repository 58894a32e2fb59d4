// The inspector's panes, built in code: every control bound to its key path (VOInspectorBinder) and
// named for accessibility by its translated title.
#include "VOInspectorViewController.h"

#include "VODocument.h"
#include "VODocumentBase.h"
#include "VODocumentStrings.h"
#include "VOHistogramView.h"
#include "VOImageProxy.h"
#include "VOInspectorBackgroundView.h"
#include "VOInspectorBinder.h"
#include "VOInspectorTheme.h"
#include "VOMatcher.h"
#include "VOPresetCollectionItem.h"
#include "VOPresetGrid.h"
#include "VORenderer.h"

#include "JXBalloonWindow.h"
#include "JXHudSeparator.h"
#include "JXSlider.h"

#include "platform/core/BindingRegistry.h"
#include "platform/ui/ThemeRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>
#include <optional>
#include <utility>

namespace {

// The control's title: the English entry of the application's "translate" table.
QString tr(const char* text) {
    // The same string gives both the visible title and, through titled, the accessible name.
    return VODocumentStrings::localized(QString::fromUtf8(text));
}

// A preset-stack slot button that knows whether its click is the second of a double click.
class VOPresetSlotButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    // Read in the clicked handler: 2 means the click that completes a double click, 1 any other
    // click.
    int clickCount() const { return m_clickCount; }

protected:
    // Qt sends press, release, double-click, release. The base double-click handler calls
    // mousePressEvent, which reaches this override with the pending flag set, so the second click
    // records 2.
    void mousePressEvent(QMouseEvent* event) override {
        // A plain press finds no pending double click and records 1.
        m_clickCount = m_doubleClickPending ? 2 : 1;
        m_doubleClickPending = false;
        QPushButton::mousePressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        m_doubleClickPending = true;
        QPushButton::mouseDoubleClickEvent(event); // handled as a press
    }

private:
    int m_clickCount = 1;
    bool m_doubleClickPending = false;
};

// Holds one continuous edit of the document while a step key is held down on a control (its
// auto-repeated presses step the value many times, each a change of its own) and, for a number
// field, while one of its step buttons is held: all the steps become one undo step, which brings
// back the value from before the key went down. The edit ends at the key's release (not an
// auto-repeated one), or when the control loses the focus or hides, as the release may then never
// come.
class VOHeldStepsEdit : public QObject {
public:
    // Parented to the control, so it is deleted with the control, and the destructor closes any
    // edit still open. The document is fetched when an edit begins, so the edit goes to whichever
    // document is current then.
    VOHeldStepsEdit(QWidget* control, std::function<VODocument*()> document, bool withStepButtons)
        : QObject(control), m_document(std::move(document)), m_withStepButtons(withStepButtons) {
        control->installEventFilter(this);
    }
    ~VOHeldStepsEdit() override { end(); }

protected:
    // Only observes: it always returns false, so the control still gets every event.
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Auto-repeated presses are skipped, so only the first press opens an edit. A
            // different step key ends the open edit and begins a new one.
            if (!key->isAutoRepeat() && isStepKey(key->key()) && key->key() != m_heldKey) begin(key->key());
            break;
        }
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Only the real release of the held key ends the edit; auto-repeat sends release
            // events too.
            if (!key->isAutoRepeat() && key->key() == m_heldKey) end();
            break;
        }
        // With step buttons, any left press on the control opens an edit. A fast second press
        // arrives as a double-click event, which also opens one.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (m_withStepButtons && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                begin(kPointer);
            break;
        // A mouse release ends only an edit begun with the pointer; a held key's edit goes on.
        case QEvent::MouseButtonRelease:
            if (m_heldKey == kPointer) end();
            break;
        // The key release may never reach a control without focus or a hidden control, so the edit
        // is closed here.
        case QEvent::FocusOut:
        case QEvent::Hide:
            end();
            break;
        default:
            break;
        }
        return false;
    }

private:
    static constexpr int kNone = -1;
    // Value of m_heldKey while the edit belongs to a step button held with the pointer, not to a
    // key.
    static constexpr int kPointer = 0; // a step button held with the pointer
    static bool isStepKey(int key) {
        return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right ||
               key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    }
    // Ends any open edit first, so each beginContinuousEdit is matched by exactly one
    // endContinuousEdit.
    void begin(int heldKey) {
        end();
        m_heldKey = heldKey;
        // With no document the held key is still tracked, but no edit is opened.
        m_editing = m_document ? m_document() : nullptr;
        if (m_editing) m_editing->beginContinuousEdit();
    }
    // m_editing is cleared before the call, so a nested end() does nothing. The QPointer skips the
    // call if the document was deleted during the hold.
    void end() {
        m_heldKey = kNone;
        if (const QPointer<VODocument> document = std::exchange(m_editing, nullptr)) document->endContinuousEdit();
    }

    std::function<VODocument*()> m_document;
    bool m_withStepButtons;
    int m_heldKey = kNone;
    QPointer<VODocument> m_editing;
};

// A pane of the given height; a pane that fits its content takes the height its controls ask for
// when it is stacked (the given height serves until then).
QWidget* makePane(const char* name, int height, QWidget* parent, bool fitsContent = true) {
    auto* pane = new QWidget(parent);
    pane->setObjectName(QString::fromLatin1(name));
    pane->setProperty("voFitsContent", fitsContent);
    // Fixed, so the stacking code sets heights explicitly; fitPaneHeight replaces this height for
    // panes that fit their content.
    pane->setFixedHeight(height);
    pane->resize(VOInspectorViewController::kViewWidth, height);
    // Labels and checks in the pane take the dark text colours unless a control names its own
    // theme.
    pane->setProperty(vorla::ui::ThemeKeyProperty, VODarkTextTheme::key);
    // Hidden until the controller stacks it.
    pane->hide();
    return pane;
}

// Returns the widget itself, so it can wrap a new expression.
template <typename Widget>
Widget* titled(Widget* widget, const char* title) {
    widget->setAccessibleName(tr(title));
    return widget;
}

} // namespace

// Returns whether the height changed. For example, a layout asking 180 at its width with a minimum
// of 120 gets 180; if the pane is already 180 high, it returns false. A pane not yet sized uses
// kViewWidth.
bool VOInspectorViewController::fitPaneHeight(QWidget* pane) {
    QLayout* layout = pane ? pane->layout() : nullptr;
    if (!layout) return false;
    const int width = pane->width() > 0 ? pane->width() : kViewWidth;
    const int height = std::max(layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                            : layout->totalSizeHint().height(),
                                layout->totalMinimumSize().height());
    if (height == pane->height()) return false;
    pane->setFixedHeight(height);
    return true;
}

// Builds the panes into the controller's outlets, one pane a function, always in the same order
// (the bindings run in the order they are added). The small helpers make one control,
// name it by its title and register its binding to the current document.
class VOInspectorPaneBuilder {
public:
    // o aliases the controller's outlets, so every pane and control built here is written straight
    // into them.
    explicit VOInspectorPaneBuilder(VOInspectorViewController& controller)
        : m_controller(&controller), o(controller.m_outlets), m_root(controller.m_content) {}

    // The order here is the order in which bindings are added, and so the order in which they run
    // on each document change.
    void buildAll() {
        buildSeparatorBar();
        buildSourceImagesPane();
        buildCalculatorView();
        buildInputFiltersPane();
        buildAlignmentPane();
        buildCropPane();
        buildGhostsPane();
        buildDevelopChooserPane();
        buildHistogramPane();
        buildDevelopPane();
        buildBuiltInPresetsPane();
        buildPresetStackPane();
    }

private:
    // ---- Shared helpers ----
    // A titled slider beside its label in the grid's row, bound to the key path over [minValue, maxValue].
    // A double click sets the middle of the range, or resetValue where that is not the neutral value
    // (a range that starts at "none").
    std::pair<QLabel*, JXSlider*> addSlider(QGridLayout* grid, int row, const char* title,
                                            const QString& keyPath, double minValue, double maxValue,
                                            std::optional<double> resetValue = std::nullopt) {
        // The label has no accessible name of its own; the slider carries the title.
        auto* label = new QLabel(tr(title));
        auto* slider = titled(new JXSlider(Qt::Horizontal), title);
        // The object name is the key path, which identifies the slider.
        slider->setObjectName(keyPath);
        // Only set when given, so sliders without it reset to the middle of their range.
        if (resetValue) slider->setProperty(VOInspectorViewController::kSliderResetValueProperty, *resetValue);
        // The controller acts as the slider's delegate, which handles the double-click reset.
        slider->setDelegate(m_controller);
        // Sliders have no step buttons, so only held keys are grouped.
        holdStepsTogether(slider, false);
        slider->setProperty(vorla::ui::ThemeKeyProperty, VOInspectorTheme::key);
        grid->addWidget(label, row, 0);
        grid->addWidget(slider, row, 1);
        o.sliders.append({keyPath, slider});
        // Runs for each new document, and with null when there is none. Unbinding then stops the
        // slider from following the previous document.
        m_controller->addBinding([slider, keyPath, minValue, maxValue](VODocument* doc) {
            if (doc)
                VOInspectorBinder::bindSlider(slider, doc, keyPath, minValue, maxValue);
            else
                vorla::BindingRegistry::unbind(slider, QStringLiteral("value"));
        });
        return std::make_pair(label, slider);
    }

    QCheckBox* addCheck(QLayout* layout, const char* title, const QString& keyPath) {
        auto* box = titled(new QCheckBox(tr(title)), title);
        box->setObjectName(keyPath);
        layout->addWidget(box);
        // Same pattern as for sliders: bound to each new document, unbound when there is none.
        m_controller->addBinding([box, keyPath](VODocument* doc) {
            if (doc)
                VOInspectorBinder::bindCheckBox(box, doc, keyPath);
            else
                vorla::BindingRegistry::unbind(box, QStringLiteral("value"));
        });
        return box;
    }

    static QPushButton* addButton(QLayout* layout, const char* title, std::function<void()> action) {
        auto* button = titled(new QPushButton(tr(title)), title);
        // The button is the connection's context, so the connection ends with the button.
        QObject::connect(button, &QPushButton::clicked, button, [action] { action(); });
        layout->addWidget(button);
        return button;
    }

    // A label showing the formatted value at the key path, beside its title in the grid's row.
    QLabel* addValueLabel(QGridLayout* grid, int row, const char* title, const QString& keyPath,
                          std::function<QString(const QVariant&)> format) {
        // The title label is unnamed; the value label carries the accessible name.
        grid->addWidget(new QLabel(tr(title)), row, 0);
        auto* value = titled(new QLabel, title);
        value->setObjectName(keyPath);
        grid->addWidget(value, row, 1);
        m_controller->addBinding([value, keyPath, format](VODocument* doc) {
            if (doc)
                VOInspectorBinder::bindLabel(value, doc, keyPath, format);
            else {
                // After unbinding, no callback clears the text, so the stale value is cleared
                // here.
                vorla::BindingRegistry::unbind(value, QStringLiteral("value"));
                value->clear();
            }
        });
        return value;
    }

    // The steps of a key held down on the control (and, with withStepButtons, of a step button
    // held with the pointer) make one undo step.
    void holdStepsTogether(QWidget* control, bool withStepButtons) {
        // Captures the controller rather than a document, so each held edit applies to whichever
        // document is current when it begins.
        VOInspectorViewController* controller = m_controller;
        new VOHeldStepsEdit(control, [controller] { return controller->vodocument(); }, withStepButtons);
    }

    void bindSpinBox(QDoubleSpinBox* box, const QString& keyPath) {
        // With step buttons: a press on the box's arrows groups its repeated steps too.
        holdStepsTogether(box, true);
        m_controller->addBinding([box, keyPath](VODocument* doc) {
            if (doc)
                VOInspectorBinder::bindSpinBox(box, doc, keyPath);
            else
                vorla::BindingRegistry::unbind(box, QStringLiteral("value"));
        });
    }

    // Buttons of one choice in the row, tagged 0, 1, ... in the order of their titles.
    void addChoice(QBoxLayout* row, std::initializer_list<const char*> titles, const QString& keyPath) {
        // For example, {"Pick points", "Add points"} gives tags 0 and 1.
        QList<QAbstractButton*> buttons;
        int tag = 0;
        for (const char* title : titles) {
            auto* button = titled(new QPushButton(tr(title)), title);
            button->setProperty("tag", tag++);
            row->addWidget(button);
            buttons.append(button);
        }
        m_controller->addBinding([buttons, keyPath](VODocument* doc) {
            if (doc) VOInspectorBinder::bindChoice(buttons, doc, keyPath);
        });
    }

    // The widget shows only while the controller shows the advanced options.
    void showWithAdvancedOptions(QWidget* widget) {
        // Bound once at build time to the controller's own property, not through addBinding, since
        // it does not depend on the document.
        VOInspectorBinder::bindVisible(widget, m_controller, QStringLiteral("showsAdvancedOptions"));
    }

    // A pane's vertical layout with the panes' usual margins.
    static QVBoxLayout* paneLayout(QWidget* pane) {
        auto* layout = new QVBoxLayout(pane);
        layout->setContentsMargins(10, 4, 10, 4);
        return layout;
    }

    // ---- The panes ----
    // Separator bar: never shown itself; separators are fresh copies of it.
    void buildSeparatorBar() {
        // separator() marks its bars as generated; this one is marked otherwise, which tells it
        // apart from the copies.
        o.viewV3CloseBar = m_controller->separator();
        o.viewV3CloseBar->setParent(m_root);
        o.viewV3CloseBar->setProperty("voGeneratedPane", false);
        o.viewV3CloseBar->hide();
    }

    void buildSourceImagesPane() {
        o.viewV3Image = makePane("viewV3Image", 270, m_root);
        auto* layout = paneLayout(o.viewV3Image);
        addImageList(layout);
        addExposureOverride(layout);
        auto* exif = new QGridLayout;
        addValueLabel(exif, 0, "Time", QStringLiteral("selectedImageProxy.exifTime"),
                      [](const QVariant& v) { return v.toString(); });
        // Empty when the photograph does not say (no EXIF entry reads as 0).
        addValueLabel(exif, 1, "Aperture", QStringLiteral("selectedImageProxy.aperture"), [](const QVariant& v) {
            // For example, 2.8 gives "f/2.8" and 11 gives "f/11" (up to 3 significant digits); 0
            // gives an empty label.
            return v.toDouble() > 0 ? QStringLiteral("f/%1").arg(v.toDouble(), 0, 'g', 3) : QString();
        });
        addValueLabel(exif, 2, "ISO", QStringLiteral("selectedImageProxy.iso"), [](const QVariant& v) {
            // For example, 100 gives "100"; 0 gives an empty label.
            return v.toDouble() > 0 ? QString::number(v.toDouble()) : QString();
        });
        layout->addLayout(exif);
        auto* buttons = new QHBoxLayout;
        VOInspectorViewController* controller = m_controller;
        o.calculatorButton =
            addButton(buttons, "EV calculator", [controller] { controller->toggleEVCalculator(controller); });
        addButton(buttons, "Add photos", [controller] {
            if (VODocument* doc = controller->vodocument()) doc->importPhotos(controller);
        });
        o.importProgress = titled(new QProgressBar, "Importing");
        // A range of 0 to 0 makes QProgressBar show a busy indicator instead of a percentage.
        o.importProgress->setRange(0, 0);
        o.importProgress->setMaximumWidth(60);
        // Hidden until an import is running.
        o.importProgress->hide();
        buttons->addWidget(o.importProgress);
        layout->addLayout(buttons);
    }

    void addImageList(QVBoxLayout* layout) {
        o.imagesController = titled(new QListWidget, "Source images");
        o.imagesController->setObjectName(QStringLiteral("imagesController"));
        o.imagesController->setIconSize(QSize(32, 24));
        o.imagesController->setSelectionMode(QAbstractItemView::SingleSelection);
        // Four rows show a usual bracket whole; longer lists scroll.
        const int row =
            std::max(o.imagesController->iconSize().height(), o.imagesController->fontMetrics().height()) + 4;
        o.imagesController->setFixedHeight(4 * row + 2 * o.imagesController->frameWidth());
        layout->addWidget(o.imagesController);
        VOInspectorViewController* controller = m_controller;
        QObject::connect(o.imagesController, &QListWidget::itemSelectionChanged, controller, [controller] {
            // The flag is set while the controller writes the document's selection into the list,
            // so those changes are not sent back as user selections.
            if (controller->m_syncingSelection || !controller->vodocument()) return;
            // A set, so the rows arrive sorted and without duplicates.
            std::set<qint64> rows;
            QListWidget* list = controller->m_outlets.imagesController;
            for (QListWidgetItem* item : list->selectedItems())
                rows.insert(list->row(item));
            // Held while the document takes the rows, so a selection change the list reports
            // during that call is ignored here.
            controller->m_syncingSelection = true;
            controller->vodocument()->setSelectedImageIndexes(rows);
            controller->m_syncingSelection = false;
        });
    }

    void addExposureOverride(QVBoxLayout* layout) {
        auto* overrideRow = new QHBoxLayout;
        addCheck(overrideRow, "Override exposure", QStringLiteral("selectedImageProxy.overridesExposure"));
        auto* exposure = titled(new QDoubleSpinBox, "Exposure value");
        const QString keyPath = QStringLiteral("selectedImageProxy.overriddenExposure");
        exposure->setObjectName(keyPath);
        // Exposure values from -30 to 40, shown with 2 decimals.
        exposure->setRange(-30, 40);
        exposure->setDecimals(2);
        overrideRow->addWidget(exposure);
        bindSpinBox(exposure, keyPath);
        layout->addLayout(overrideRow);
    }

    // The EV calculator, shown in a balloon.
    void buildCalculatorView() {
        // No parent: it is not one of the stacked panes.
        o.calculatorView = new QWidget;
        o.calculatorView->setObjectName(QStringLiteral("calculatorView"));
        auto* grid = new QGridLayout(o.calculatorView);
        VOInspectorViewController* controller = m_controller;
        // The lambda captures by reference but runs only within this function.
        auto addField = [&](int row, const char* title) {
            grid->addWidget(new QLabel(tr(title)), row, 0);
            auto* field = titled(new QLineEdit, title);
            field->setProperty(vorla::ui::ThemeKeyProperty, VODarkInputTheme::key);
            // Each keystroke reaches the controller, not only finished entries.
            QObject::connect(field, &QLineEdit::textChanged, controller,
                             [controller] { controller->evCalcChanged(); });
            grid->addWidget(field, row, 1);
            return field;
        };
        o.calcIsoTF = addField(0, "ISO");
        o.calcFnTF = addField(1, "f-number");
        o.calcExpoTF = addField(2, "Exposure time (s)");
        o.calcComputeButton = titled(new QPushButton(tr("Compute")), "Compute");
        QObject::connect(o.calcComputeButton, &QPushButton::clicked, controller,
                         [controller] { controller->calculateExposure(); });
        // Bound to the controller itself, so it does not change with the document.
        VOInspectorBinder::bindEnabled(o.calcComputeButton, controller, QStringLiteral("canCalculateEV"));
        grid->addWidget(o.calcComputeButton, 3, 1);
        o.calculatorView->resize(220, 120);
    }

    void buildInputFiltersPane() {
        o.viewInputFilter = makePane("viewInputFilter", 200, m_root);
        auto* layout = paneLayout(o.viewInputFilter);
        auto* grid = new QGridLayout;
        // For example, slider position 500 stands for 2000 + 9000 × 0.5 = 6500 K, which is also
        // the value a double click resets to.
        addSlider(grid, 0, "Color temperature", QStringLiteral("selectedImageProxy.colorTemperature"), 2000,
                  11000);
        layout->addLayout(grid);
        addRawControls(layout);
        auto* buttons = new QHBoxLayout;
        VOInspectorViewController* controller = m_controller;
        o.applyToAllButton =
            addButton(buttons, "Apply to all", [controller] { controller->applyInputFiltersToAll(); });
        o.resetInputFiltersButton =
            addButton(buttons, "Reset", [controller] { controller->resetInputFilters(); });
        layout->addLayout(buttons);
        layout->addStretch();
    }

    // The RAW development controls, shown while the selected image is a RAW file.
    void addRawControls(QVBoxLayout* layout) {
        auto* raw = new QWidget;
        raw->setObjectName(QStringLiteral("rawControls"));
        auto* rawGrid = new QGridLayout(raw);
        rawGrid->setContentsMargins(0, 0, 0, 0);
        // The boosts run over what the RAW decoder takes (boost 0 to 1, shadow boost 0 to 2), so that
        // every position of the sliders shows in the picture; a value stored outside that (a
        // negative boost) is decoded as the nearest end, where the slider shows it.
        addSlider(rawGrid, 0, "RAW boost", QStringLiteral("selectedImageProxy.rawBoost"), 0, 1, 0.0);
        addSlider(rawGrid, 1, "Shadow boost", QStringLiteral("selectedImageProxy.rawShadowBoost"), 0, 2, 0.0);
        // The decoder takes a tint of -150 to 150 (green scaled by 2^(-tint / 300)).
        addSlider(rawGrid, 2, "Tint", QStringLiteral("selectedImageProxy.rawTint"), -150, 150);
        auto* sharpeningRow = new QHBoxLayout;
        addCheck(sharpeningRow, "Sharpening", QStringLiteral("selectedImageProxy.rawSharpening"));
        rawGrid->addLayout(sharpeningRow, 3, 0, 1, 2);
        // Hidden with no document, so no stale RAW controls remain.
        m_controller->addBinding([raw](VODocument* doc) {
            if (doc)
                VOInspectorBinder::bindVisible(raw, doc, QStringLiteral("selectedImageProxy.isRaw"));
            else
                raw->hide();
        });
        layout->addWidget(raw);
    }

    void buildAlignmentPane() {
        o.viewV3Align = makePane("viewV3Align", 110, m_root);
        auto* layout = paneLayout(o.viewV3Align);
        addCheck(layout, "Align images", QStringLiteral("renderer.hasImageAlignment"));
        auto* row = new QHBoxLayout;
        VOInspectorViewController* controller = m_controller;
        addButton(row, "Align now", [controller] {
            if (VODocument* doc = controller->vodocument()) doc->match(controller);
        });
        // The document's "currentTool": 0 is point picking, 1 is adding points.
        addChoice(row, {"Pick points", "Add points"}, QStringLiteral("currentTool"));
        layout->addLayout(row);
        addCheck(layout, "Edit alignment", QStringLiteral("editingAlignment"));
    }

    void buildCropPane() {
        o.viewV3Crop = makePane("viewV3Crop", 120, m_root);
        auto* layout = paneLayout(o.viewV3Crop);
        addCheck(layout, "Crop", QStringLiteral("renderer.cropped"));
        auto* row = new QHBoxLayout;
        for (const auto& [key, title] : {std::pair{"renderer.cropWidth", "Crop width"},
                                         std::pair{"renderer.cropHeight", "Crop height"}}) {
            auto* box = titled(new QDoubleSpinBox, title);
            const QString keyPath = QString::fromLatin1(key);
            box->setObjectName(keyPath);
            // Values below 50 are raised to 50.
            box->setRange(50, 1000000);
            box->setDecimals(0);
            row->addWidget(box);
            bindSpinBox(box, keyPath);
        }
        layout->addLayout(row);
        auto* buttons = new QHBoxLayout;
        VOInspectorViewController* controller = m_controller;
        addButton(buttons, "Best crop", [controller] {
            if (VODocument* doc = controller->vodocument()) doc->findBestCropFrame(controller);
        });
        addCheck(buttons, "Edit crop frame", QStringLiteral("editingCropFrame"));
        layout->addLayout(buttons);
    }

    void buildGhostsPane() {
        o.viewV3Ghosts = makePane("viewV3Ghosts", 130, m_root);
        auto* layout = paneLayout(o.viewV3Ghosts);
        addCheck(layout, "Automatic ghost repair", QStringLiteral("renderer.usesGhostAutofix"));
        addCheck(layout, "Ghost zones", QStringLiteral("renderer.usesGhostZones"));
        auto* advanced = new QWidget;
        auto* grid = new QGridLayout(advanced);
        grid->setContentsMargins(0, 0, 0, 0);
        // Inside the advanced widget, so it shows only with the advanced options.
        addSlider(grid, 0, "Softness", QStringLiteral("renderer.ghostMaskSoftness"), 0, 1);
        showWithAdvancedOptions(advanced);
        layout->addWidget(advanced);
        addCheck(layout, "Edit ghost zones", QStringLiteral("editingGhosts"));
    }

    void buildDevelopChooserPane() {
        o.viewV3DevelopChooser = makePane("viewV3DevelopChooser", 40, m_root);
        auto* row = new QHBoxLayout(o.viewV3DevelopChooser);
        row->setContentsMargins(10, 4, 10, 4);
        // "developMode": 0 shows the presets, 1 the controls.
        addChoice(row, {"Presets", "Controls"}, QStringLiteral("developMode"));
    }

    void buildHistogramPane() {
        // Not fitted: the histogram keeps the 160 pixels given here.
        o.viewHdrHistogram = makePane("viewHdrHistogram", 160, m_root, false);
        auto* layout = new QVBoxLayout(o.viewHdrHistogram);
        layout->setContentsMargins(0, 0, 0, 0);
        o.histogramView = titled(new VOHistogramView, "Histogram");
        layout->addWidget(o.histogramView);
    }

    void buildDevelopPane() {
        o.viewV3Develop = makePane("viewV3Develop", 440, m_root);
        auto* layout = paneLayout(o.viewV3Develop);
        auto* grid = new QGridLayout;
        // Kept in the outlets; the range -4 to 4 puts its middle, and double-click reset, at 0 EV.
        o.exposureSlider = addSlider(grid, 0, "Exposure", QStringLiteral("renderer.exposure"), -4, 4).second;
        addSlider(grid, 1, "Shadows", QStringLiteral("renderer.shadows"), 0, 1);
        addSlider(grid, 2, "Highlights", QStringLiteral("renderer.highlights"), -1, 1);
        layout->addLayout(grid);
        addDevelopSwitches(layout);
        auto* advanced = new QWidget;
        auto* advancedGrid = new QGridLayout(advanced);
        advancedGrid->setContentsMargins(0, 0, 0, 0);
        addSlider(advancedGrid, 0, "Preview exposure", QStringLiteral("renderer.previewExposureAmplitude"),
                  -1, 1);
        showWithAdvancedOptions(advanced);
        layout->addWidget(advanced);
        addScopeControls(layout);
        addDevelopButtons(layout);
        layout->addStretch();
    }

    // The four filters switched on and off, two to a row.
    void addDevelopSwitches(QVBoxLayout* layout) {
        auto* switches = new QGridLayout;
        const std::pair<const char*, const char*> flags[] = {{"renderer.hasToneMapping", "Tone mapping"},
                                                             {"renderer.hasGlow", "Glow"},
                                                             {"renderer.hasVignetting", "Vignetting"},
                                                             {"renderer.hasFrame", "Frame"}};
        int k = 0;
        for (const auto& [key, title] : flags) {
            auto* cell = new QHBoxLayout;
            addCheck(cell, title, QString::fromLatin1(key));
            // k / 2 and k % 2 place Tone mapping at (0, 0), Glow at (0, 1), Vignetting at (1, 0)
            // and Frame at (1, 1).
            switches->addLayout(cell, k / 2, k % 2);
            ++k;
        }
        layout->addLayout(switches);
    }

    // The scope chooser and the controls of the selected scope.
    void addScopeControls(QVBoxLayout* layout) {
        o.scopeChooser = titled(new QComboBox, "Scope");
        layout->addWidget(o.scopeChooser);
        QComboBox* scope = o.scopeChooser;
        m_controller->addBinding([scope](VODocument* doc) {
            {
                // Without the blocker, addItems would make item 0 current and send index 0 back to
                // the model through the old binding. The items are filled before binding, so the
                // bound index has a row to select.
                QSignalBlocker blocker(scope);
                scope->clear();
                if (doc && doc->renderer()) scope->addItems(doc->renderer()->scopedFilterInputNames());
            }
            if (doc)
                VOInspectorBinder::bindIndex(scope, doc,
                                             QStringLiteral("renderer.indexOfSelectedScopedFilterInput"));
            else
                vorla::BindingRegistry::unbind(scope, QStringLiteral("value"));
        });
        auto* scopeGrid = new QGridLayout;
        // These sliders go through selectedScopedFilterInput, so they follow whichever scope the
        // chooser selects.
        const QString input = QStringLiteral("renderer.selectedScopedFilterInput.");
        addSlider(scopeGrid, 0, "Details", input + QStringLiteral("details"), 0, 1);
        addSlider(scopeGrid, 1, "Saturation", input + QStringLiteral("saturation"), 0, 2);
        addSlider(scopeGrid, 2, "Brightness", input + QStringLiteral("brightness"), -1, 1);
        addSlider(scopeGrid, 3, "Contrast", input + QStringLiteral("contrast"), 0, 1);
        // Hue is in degrees, -180 to 180, with 0 in the middle.
        addSlider(scopeGrid, 4, "Hue", input + QStringLiteral("hue"), -180, 180);
        scopeGrid->addWidget(new QLabel(tr("Color")), 5, 0);
        auto* colour = titled(new QPushButton, "Color");
        scopeGrid->addWidget(colour, 5, 1);
        m_controller->addBinding([colour, input](VODocument* doc) {
            if (doc) VOInspectorBinder::bindColorButton(colour, doc, input + QStringLiteral("qcolor"));
        });
        layout->addLayout(scopeGrid);
    }

    // Two rows of two: four buttons side by side leave their titles no room in the panel's width.
    void addDevelopButtons(QVBoxLayout* layout) {
        VOInspectorViewController* controller = m_controller;
        auto* buttons = new QHBoxLayout;
        auto* addProbe = addButton(buttons, "Add probe", [controller] {
            if (VODocument* doc = controller->vodocument(); doc && doc->renderer())
                doc->renderer()->addProbe(controller);
        });
        // Enabled only while the renderer says a probe can be added; it is rebound with each
        // document.
        m_controller->addBinding([addProbe](VODocument* doc) {
            if (doc) VOInspectorBinder::bindEnabled(addProbe, doc, QStringLiteral("renderer.canAddProbe"));
        });
        addButton(buttons, "Remove probe", [controller] {
            if (VODocument* doc = controller->vodocument(); doc && doc->renderer())
                doc->renderer()->removeProbe(controller);
        });
        layout->addLayout(buttons);
        auto* moreButtons = new QHBoxLayout;
        addButton(moreButtons, "Reset", [controller] {
            // Every setting the reset puts back comes back with one undo.
            if (VODocument* doc = controller->vodocument(); doc && doc->renderer()) {
                // The scope groups every change the reset makes into one undo step, and closes
                // when the block ends.
                const VOContinuousEditScope edit(doc);
                doc->renderer()->resetToneMappingParams(controller);
            }
        });
        auto* pro = addButton(moreButtons, "Advanced", [controller] { controller->togglePro(); });
        // Checkable, so it stays down after a click until clicked again.
        pro->setCheckable(true);
        layout->addLayout(moreButtons);
    }

    void buildBuiltInPresetsPane() {
        // Not fitted: the scroll area keeps the fixed height and scrolls its grid.
        o.viewV3DevelopPresets = makePane("viewV3DevelopPresets", 420, m_root, false);
        auto* layout = new QVBoxLayout(o.viewV3DevelopPresets);
        layout->setContentsMargins(4, 4, 4, 4);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        // The grid inside is the pane's one Tab stop (its presets are chosen with the arrow keys);
        // the scroll area, which would show no focus, is none.
        scroll->setFocusPolicy(Qt::NoFocus);
        o.presetGrid = titled(new VOPresetGrid, "Presets");
        o.presetGrid->setObjectName(QStringLiteral("presetGrid"));
        // Becomes the grid's layout. rebuildPresetGrid reads it back with layout() and relies on
        // it being a QGridLayout.
        new QGridLayout(o.presetGrid);
        scroll->setWidget(o.presetGrid);
        layout->addWidget(scroll);
    }

    void buildPresetStackPane() {
        o.viewPresetStack = makePane("viewPresetStack", 80, m_root);
        auto* layout = paneLayout(o.viewPresetStack);
        auto* slotGrid = new QGridLayout;
        VOInspectorViewController* controller = m_controller;
        // Five slots. The buttons read "1" to "5"; the accessible names read "Slot 1" to "Slot 5".
        for (int i = 0; i < 5; ++i) {
            const QString title = tr("Slot %1").arg(i + 1);
            auto* button = new VOPresetSlotButton(QString::number(i + 1));
            button->setAccessibleName(title);
            button->setCheckable(true);
            // Tags run 0 to 4, the same as the indexes into o.preset and o.ipreset.
            button->setProperty("tag", i);
            QObject::connect(button, &QPushButton::clicked, controller,
                             [controller, button] { controller->presetClick(button, button->clickCount()); });
            // The dot below each slot; its accessible name says the slot is set.
            auto* indicator = new QLabel(QStringLiteral("\u2022"));
            indicator->setAccessibleName(tr("Slot %1 is set").arg(i + 1));
            indicator->setAlignment(Qt::AlignCenter);
            slotGrid->addWidget(button, 0, i);
            slotGrid->addWidget(indicator, 1, i);
            o.preset[size_t(i)] = button;
            o.ipreset[size_t(i)] = indicator;
        }
        layout->addLayout(slotGrid);
        auto* buttons = new QHBoxLayout;
        o.setPresetButton = addButton(buttons, "Set", [controller] { controller->setPreset(); });
        o.unsetPresetButton = addButton(buttons, "Unset", [controller] { controller->unsetPreset(); });
        QAbstractButton* unset = o.unsetPresetButton;
        m_controller->addBinding([unset](VODocument* doc) {
            if (doc)
                VOInspectorBinder::bindEnabled(unset, doc, QStringLiteral("documentBase.canUnsetPreset"));
        });
        layout->addLayout(buttons);
    }

    VOInspectorViewController* const m_controller;
    VOInspectorViewController::Outlets& o; // the controller's outlets, filled pane by pane
    QWidget* const m_root;                 // the panes' parent
};

// The builder is a temporary; everything it builds ends up in m_outlets and under m_content.
void VOInspectorViewController::buildPanes() {
    VOInspectorPaneBuilder(*this).buildAll();
}

// Returns a new, unparented bar on each call; the caller places it and owns it.
QWidget* VOInspectorViewController::separator() {
    auto* bar = new JXHudSeparator;
    bar->setObjectName(QStringLiteral("separator"));
    bar->setProperty("voGeneratedPane", true);
    bar->setFixedHeight(9);
    bar->resize(kViewWidth, 9);
    return bar;
}

void VOInspectorViewController::rebuildImageList() {
    // Before the view exists there is no list to fill.
    if (!m_view) return;
    QListWidget* list = m_outlets.imagesController;
    // Set so that clearing and refilling the list does not send an empty or partial selection to
    // the document.
    m_syncingSelection = true;
    // The old refresh lambdas hold row numbers of the old list, so they are disconnected before
    // the list changes.
    for (const QMetaObject::Connection& connection : m_imageRowConnections)
        QObject::disconnect(connection);
    m_imageRowConnections.clear();
    list->clear();
    if (VODocument* doc = vodocument()) {
        // Entries that are not VOImageProxy objects get no row, so row numbers count only proxies.
        for (QObject* object : doc->property("imageProxies").value<QList<QObject*>>()) {
            auto* proxy = qobject_cast<VOImageProxy*>(object);
            if (!proxy) continue;
            const auto rowText = [proxy] {
                // For example, channel "A", file "IMG_1.tif" and exposure 1.5 give "A  IMG_1.tif
                // 1.50 EV".
                return QStringLiteral("%1  %2  %3 EV")
                    .arg(proxy->channelName(), proxy->fileName(), QString::number(proxy->exposure(), 'f', 2));
            };
            auto* item = new QListWidgetItem(rowText());
            const QImage stamp = proxy->stamp();
            // A proxy without a stamp gets a row with no icon.
            if (!stamp.isNull()) item->setIcon(QIcon(QPixmap::fromImage(stamp)));
            list->addItem(item);
            // The exposure the merge uses, also when it is estimated after the row was made (photos
            // without exposure data), and the letter the image takes once the bracket is sorted; the
            // row goes with the next rebuild, and its connections first.
            const int row = list->count() - 1;
            const auto refresh = [list, row, rowText] {
                // Updates by row number; if that row no longer exists, nothing happens.
                if (QListWidgetItem* shown = list->item(row)) shown->setText(rowText());
            };
            m_imageRowConnections.push_back(QObject::connect(proxy, &VOImageProxy::exposureChanged, list, refresh));
            m_imageRowConnections.push_back(
                QObject::connect(proxy, &VOImageProxy::channelNameChanged, list, refresh));
        }
    }
    m_syncingSelection = false;
    // With the flag off, the document's selection is copied into the new rows.
    syncImageSelectionFromDocument();
}

void VOInspectorViewController::rebuildPresetGrid() {
    if (!m_view) return;
    // Assumes the QGridLayout installed when the presets pane was built.
    auto* grid = static_cast<QGridLayout*>(m_outlets.presetGrid->layout());
    // takeAt(0) until it returns null empties the grid. Each item's widget is deleted with it, so
    // no old preset stays behind.
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    VODocument* doc = vodocument();
    // With no document or renderer, the grid is left empty.
    if (!doc || !doc->renderer()) return;
    int k = 0;
    for (const QVariant& shell : doc->renderer()->presetShells()) {
        auto* item = new VOPresetCollectionItem;
        item->setRepresentedObject(shell.toMap());
        // Two columns: for example, the fourth shell (k = 3) goes to row 1, column 1.
        grid->addWidget(item, k / 2, k % 2);
        item->show();
        ++k;
    }
    // Called after all items are added, so the grid sees the complete set.
    if (auto* presets = qobject_cast<VOPresetGrid*>(m_outlets.presetGrid)) presets->itemsChanged();
}
