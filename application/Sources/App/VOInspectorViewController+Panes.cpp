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
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The control's title: the English entry of the application's "translate" table.
QString tr(const char* text) {
    return VODocumentStrings::localized(QString::fromUtf8(text));
}

// A preset-stack slot button that knows whether its click is the second of a double click.
class VOPresetSlotButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    int clickCount() const { return m_clickCount; }

protected:
    void mousePressEvent(QMouseEvent* event) override {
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

// A pane of the given height; a pane that fits its content takes the height its controls ask for
// when it is stacked (the given height serves until then).
QWidget* makePane(const char* name, int height, QWidget* parent, bool fitsContent = true) {
    auto* pane = new QWidget(parent);
    pane->setObjectName(QString::fromLatin1(name));
    pane->setProperty("voFitsContent", fitsContent);
    pane->setFixedHeight(height);
    pane->resize(VOInspectorViewController::kViewWidth, height);
    pane->setProperty(vorla::ui::ThemeKeyProperty, VODarkTextTheme::key);
    pane->hide();
    return pane;
}

template <typename Widget>
Widget* titled(Widget* widget, const char* title) {
    widget->setAccessibleName(tr(title));
    return widget;
}

} // namespace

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

void VOInspectorViewController::buildPanes() {
    Outlets& o = m_outlets;
    QWidget* root = m_content;

    auto addSlider = [this, &o](QGridLayout* grid, int row, const char* title, const QString& keyPath, double minValue,
                                double maxValue) {
        auto* label = new QLabel(tr(title));
        auto* slider = titled(new JXSlider(Qt::Horizontal), title);
        slider->setObjectName(keyPath);
        slider->setDelegate(this);
        slider->setProperty(vorla::ui::ThemeKeyProperty, VOInspectorTheme::key);
        grid->addWidget(label, row, 0);
        grid->addWidget(slider, row, 1);
        o.sliders.append({keyPath, slider});
        addBinding([slider, keyPath, minValue, maxValue](VODocument* doc) {
            if (doc)
                VOInspectorBinder::bindSlider(slider, doc, keyPath, minValue, maxValue);
            else
                vorla::BindingRegistry::unbind(slider, QStringLiteral("value"));
        });
        return std::make_pair(label, slider);
    };
    auto addCheck = [this](QLayout* layout, const char* title, const QString& keyPath) {
        auto* box = titled(new QCheckBox(tr(title)), title);
        box->setObjectName(keyPath);
        layout->addWidget(box);
        addBinding([box, keyPath](VODocument* doc) {
            if (doc)
                VOInspectorBinder::bindCheckBox(box, doc, keyPath);
            else
                vorla::BindingRegistry::unbind(box, QStringLiteral("value"));
        });
        return box;
    };
    auto addButton = [](QLayout* layout, const char* title, std::function<void()> action) {
        auto* button = titled(new QPushButton(tr(title)), title);
        QObject::connect(button, &QPushButton::clicked, button, [action] { action(); });
        layout->addWidget(button);
        return button;
    };
    auto addValueLabel = [this](QGridLayout* grid, int row, const char* title, const QString& keyPath,
                                std::function<QString(const QVariant&)> format) {
        grid->addWidget(new QLabel(tr(title)), row, 0);
        auto* value = titled(new QLabel, title);
        value->setObjectName(keyPath);
        grid->addWidget(value, row, 1);
        addBinding([value, keyPath, format](VODocument* doc) {
            if (doc)
                VOInspectorBinder::bindLabel(value, doc, keyPath, format);
            else {
                vorla::BindingRegistry::unbind(value, QStringLiteral("value"));
                value->clear();
            }
        });
        return value;
    };
    auto bindToController = [this](QWidget* widget) { VOInspectorBinder::bindVisible(widget, this, QStringLiteral("showsAdvancedOptions")); };

    // Separator bar: never shown itself; separators are fresh copies of it.
    o.viewV3CloseBar = separator();
    o.viewV3CloseBar->setParent(root);
    o.viewV3CloseBar->setProperty("voGeneratedPane", false);
    o.viewV3CloseBar->hide();

    // ---- Source images ----
    o.viewV3Image = makePane("viewV3Image", 270, root);
    {
        auto* layout = new QVBoxLayout(o.viewV3Image);
        layout->setContentsMargins(10, 4, 10, 4);
        o.imagesController = titled(new QListWidget, "Source images");
        o.imagesController->setObjectName(QStringLiteral("imagesController"));
        o.imagesController->setIconSize(QSize(32, 24));
        o.imagesController->setSelectionMode(QAbstractItemView::SingleSelection);
        // Four rows show a usual bracket whole; longer lists scroll.
        const int row =
            std::max(o.imagesController->iconSize().height(), o.imagesController->fontMetrics().height()) + 4;
        o.imagesController->setFixedHeight(4 * row + 2 * o.imagesController->frameWidth());
        layout->addWidget(o.imagesController);
        QObject::connect(o.imagesController, &QListWidget::itemSelectionChanged, this, [this] {
            if (m_syncingSelection || !vodocument()) return;
            std::set<qint64> rows;
            for (QListWidgetItem* item : m_outlets.imagesController->selectedItems())
                rows.insert(m_outlets.imagesController->row(item));
            m_syncingSelection = true;
            vodocument()->setSelectedImageIndexes(rows);
            m_syncingSelection = false;
        });
        auto* overrideRow = new QHBoxLayout;
        addCheck(overrideRow, "Override exposure", QStringLiteral("selectedImageProxy.overridesExposure"));
        auto* exposure = titled(new QDoubleSpinBox, "Exposure value");
        exposure->setObjectName(QStringLiteral("selectedImageProxy.overriddenExposure"));
        exposure->setRange(-30, 40);
        exposure->setDecimals(2);
        overrideRow->addWidget(exposure);
        addBinding([exposure](VODocument* doc) {
            if (doc)
                VOInspectorBinder::bindSpinBox(exposure, doc, QStringLiteral("selectedImageProxy.overriddenExposure"));
            else
                vorla::BindingRegistry::unbind(exposure, QStringLiteral("value"));
        });
        layout->addLayout(overrideRow);
        auto* exif = new QGridLayout;
        addValueLabel(exif, 0, "Time", QStringLiteral("selectedImageProxy.exifTime"),
                      [](const QVariant& v) { return v.toString(); });
        addValueLabel(exif, 1, "Aperture", QStringLiteral("selectedImageProxy.aperture"),
                      [](const QVariant& v) { return QStringLiteral("f/%1").arg(v.toDouble(), 0, 'g', 3); });
        addValueLabel(exif, 2, "ISO", QStringLiteral("selectedImageProxy.iso"),
                      [](const QVariant& v) { return QString::number(v.toDouble()); });
        layout->addLayout(exif);
        auto* buttons = new QHBoxLayout;
        o.calculatorButton = addButton(buttons, "EV calculator", [this] { toggleEVCalculator(this); });
        addButton(buttons, "Add photos", [this] {
            if (VODocument* doc = vodocument()) doc->importPhotos(this);
        });
        o.importProgress = titled(new QProgressBar, "Importing");
        o.importProgress->setRange(0, 0);
        o.importProgress->setMaximumWidth(60);
        o.importProgress->hide();
        buttons->addWidget(o.importProgress);
        layout->addLayout(buttons);
    }

    // ---- EV calculator (shown in a balloon) ----
    o.calculatorView = new QWidget;
    o.calculatorView->setObjectName(QStringLiteral("calculatorView"));
    {
        auto* grid = new QGridLayout(o.calculatorView);
        auto addField = [&](int row, const char* title) {
            grid->addWidget(new QLabel(tr(title)), row, 0);
            auto* field = titled(new QLineEdit, title);
            field->setProperty(vorla::ui::ThemeKeyProperty, VODarkInputTheme::key);
            QObject::connect(field, &QLineEdit::textChanged, this, [this] { evCalcChanged(); });
            grid->addWidget(field, row, 1);
            return field;
        };
        o.calcIsoTF = addField(0, "ISO");
        o.calcFnTF = addField(1, "f-number");
        o.calcExpoTF = addField(2, "Exposure time (s)");
        o.calcComputeButton = titled(new QPushButton(tr("Compute")), "Compute");
        QObject::connect(o.calcComputeButton, &QPushButton::clicked, this, [this] { calculateExposure(); });
        VOInspectorBinder::bindEnabled(o.calcComputeButton, this, QStringLiteral("canCalculateEV"));
        grid->addWidget(o.calcComputeButton, 3, 1);
        o.calculatorView->resize(220, 120);
    }

    // ---- Input filters ----
    o.viewInputFilter = makePane("viewInputFilter", 200, root);
    {
        auto* layout = new QVBoxLayout(o.viewInputFilter);
        layout->setContentsMargins(10, 4, 10, 4);
        auto* grid = new QGridLayout;
        addSlider(grid, 0, "Color temperature", QStringLiteral("selectedImageProxy.colorTemperature"), 2000, 11000);
        layout->addLayout(grid);
        auto* raw = new QWidget;
        raw->setObjectName(QStringLiteral("rawControls"));
        auto* rawGrid = new QGridLayout(raw);
        rawGrid->setContentsMargins(0, 0, 0, 0);
        addSlider(rawGrid, 0, "RAW boost", QStringLiteral("selectedImageProxy.rawBoost"), -1, 1);
        addSlider(rawGrid, 1, "Shadow boost", QStringLiteral("selectedImageProxy.rawShadowBoost"), -1, 1);
        addSlider(rawGrid, 2, "Tint", QStringLiteral("selectedImageProxy.rawTint"), -1, 1);
        auto* sharpeningRow = new QHBoxLayout;
        addCheck(sharpeningRow, "Sharpening", QStringLiteral("selectedImageProxy.rawSharpening"));
        rawGrid->addLayout(sharpeningRow, 3, 0, 1, 2);
        addBinding([raw](VODocument* doc) {
            if (doc)
                VOInspectorBinder::bindVisible(raw, doc, QStringLiteral("selectedImageProxy.isRaw"));
            else
                raw->hide();
        });
        layout->addWidget(raw);
        auto* buttons = new QHBoxLayout;
        o.applyToAllButton = addButton(buttons, "Apply to all", [this] { applyInputFiltersToAll(); });
        o.resetInputFiltersButton = addButton(buttons, "Reset", [this] { resetInputFilters(); });
        layout->addLayout(buttons);
        layout->addStretch();
    }

    // ---- Alignment ----
    o.viewV3Align = makePane("viewV3Align", 110, root);
    {
        auto* layout = new QVBoxLayout(o.viewV3Align);
        layout->setContentsMargins(10, 4, 10, 4);
        addCheck(layout, "Align images", QStringLiteral("renderer.hasImageAlignment"));
        auto* row = new QHBoxLayout;
        addButton(row, "Align now", [this] {
            if (VODocument* doc = vodocument()) doc->match(this);
        });
        QList<QAbstractButton*> tools;
        for (const auto& [tag, title] : {std::pair{0, "Pick points"}, std::pair{1, "Add points"}}) {
            auto* tool = titled(new QPushButton(tr(title)), title);
            tool->setProperty("tag", tag);
            row->addWidget(tool);
            tools.append(tool);
        }
        addBinding([tools](VODocument* doc) {
            if (doc) VOInspectorBinder::bindChoice(tools, doc, QStringLiteral("currentTool"));
        });
        layout->addLayout(row);
        addCheck(layout, "Edit alignment", QStringLiteral("editingAlignment"));
    }

    // ---- Crop ----
    o.viewV3Crop = makePane("viewV3Crop", 120, root);
    {
        auto* layout = new QVBoxLayout(o.viewV3Crop);
        layout->setContentsMargins(10, 4, 10, 4);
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
            addBinding([box, keyPath](VODocument* doc) {
                if (doc)
                    VOInspectorBinder::bindSpinBox(box, doc, keyPath);
                else
                    vorla::BindingRegistry::unbind(box, QStringLiteral("value"));
            });
        }
        layout->addLayout(row);
        auto* buttons = new QHBoxLayout;
        addButton(buttons, "Best crop", [this] {
            if (VODocument* doc = vodocument()) doc->findBestCropFrame(this);
        });
        addCheck(buttons, "Edit crop frame", QStringLiteral("editingCropFrame"));
        layout->addLayout(buttons);
    }

    // ---- Ghosts ----
    o.viewV3Ghosts = makePane("viewV3Ghosts", 130, root);
    {
        auto* layout = new QVBoxLayout(o.viewV3Ghosts);
        layout->setContentsMargins(10, 4, 10, 4);
        addCheck(layout, "Automatic ghost repair", QStringLiteral("renderer.usesGhostAutofix"));
        addCheck(layout, "Ghost zones", QStringLiteral("renderer.usesGhostZones"));
        auto* advanced = new QWidget;
        auto* grid = new QGridLayout(advanced);
        grid->setContentsMargins(0, 0, 0, 0);
        addSlider(grid, 0, "Softness", QStringLiteral("renderer.ghostMaskSoftness"), 0, 1);
        bindToController(advanced);
        layout->addWidget(advanced);
        addCheck(layout, "Edit ghost zones", QStringLiteral("editingGhosts"));
    }

    // ---- Develop chooser ----
    o.viewV3DevelopChooser = makePane("viewV3DevelopChooser", 40, root);
    {
        auto* row = new QHBoxLayout(o.viewV3DevelopChooser);
        row->setContentsMargins(10, 4, 10, 4);
        QList<QAbstractButton*> choices;
        for (const auto& [tag, title] : {std::pair{0, "Presets"}, std::pair{1, "Controls"}}) {
            auto* choice = titled(new QPushButton(tr(title)), title);
            choice->setProperty("tag", tag);
            row->addWidget(choice);
            choices.append(choice);
        }
        addBinding([choices](VODocument* doc) {
            if (doc) VOInspectorBinder::bindChoice(choices, doc, QStringLiteral("developMode"));
        });
    }

    // ---- Histogram ----
    o.viewHdrHistogram = makePane("viewHdrHistogram", 160, root, false);
    {
        auto* layout = new QVBoxLayout(o.viewHdrHistogram);
        layout->setContentsMargins(0, 0, 0, 0);
        o.histogramView = titled(new VOHistogramView, "Histogram");
        layout->addWidget(o.histogramView);
    }

    // ---- Develop ----
    o.viewV3Develop = makePane("viewV3Develop", 440, root);
    {
        auto* layout = new QVBoxLayout(o.viewV3Develop);
        layout->setContentsMargins(10, 4, 10, 4);
        auto* grid = new QGridLayout;
        o.exposureSlider = addSlider(grid, 0, "Exposure", QStringLiteral("renderer.exposure"), -4, 4).second;
        addSlider(grid, 1, "Shadows", QStringLiteral("renderer.shadows"), 0, 1);
        addSlider(grid, 2, "Highlights", QStringLiteral("renderer.highlights"), -1, 1);
        layout->addLayout(grid);
        auto* switches = new QGridLayout;
        const std::pair<const char*, const char*> flags[] = {{"renderer.hasToneMapping", "Tone mapping"},
                                                             {"renderer.hasGlow", "Glow"},
                                                             {"renderer.hasVignetting", "Vignetting"},
                                                             {"renderer.hasFrame", "Frame"}};
        int k = 0;
        for (const auto& [key, title] : flags) {
            auto* cell = new QHBoxLayout;
            addCheck(cell, title, QString::fromLatin1(key));
            switches->addLayout(cell, k / 2, k % 2);
            ++k;
        }
        layout->addLayout(switches);
        auto* advanced = new QWidget;
        auto* advancedGrid = new QGridLayout(advanced);
        advancedGrid->setContentsMargins(0, 0, 0, 0);
        addSlider(advancedGrid, 0, "Preview exposure", QStringLiteral("renderer.previewExposureAmplitude"), -1, 1);
        bindToController(advanced);
        layout->addWidget(advanced);

        o.scopeChooser = titled(new QComboBox, "Scope");
        layout->addWidget(o.scopeChooser);
        QComboBox* scope = o.scopeChooser;
        addBinding([scope](VODocument* doc) {
            {
                QSignalBlocker blocker(scope);
                scope->clear();
                if (doc && doc->renderer()) scope->addItems(doc->renderer()->scopedFilterInputNames());
            }
            if (doc)
                VOInspectorBinder::bindIndex(scope, doc, QStringLiteral("renderer.indexOfSelectedScopedFilterInput"));
            else
                vorla::BindingRegistry::unbind(scope, QStringLiteral("value"));
        });
        auto* scopeGrid = new QGridLayout;
        const QString input = QStringLiteral("renderer.selectedScopedFilterInput.");
        addSlider(scopeGrid, 0, "Details", input + QStringLiteral("details"), 0, 1);
        addSlider(scopeGrid, 1, "Saturation", input + QStringLiteral("saturation"), 0, 2);
        addSlider(scopeGrid, 2, "Brightness", input + QStringLiteral("brightness"), -1, 1);
        addSlider(scopeGrid, 3, "Contrast", input + QStringLiteral("contrast"), 0, 1);
        addSlider(scopeGrid, 4, "Hue", input + QStringLiteral("hue"), -180, 180);
        scopeGrid->addWidget(new QLabel(tr("Color")), 5, 0);
        auto* colour = titled(new QPushButton, "Color");
        scopeGrid->addWidget(colour, 5, 1);
        addBinding([colour, input](VODocument* doc) {
            if (doc) VOInspectorBinder::bindColorButton(colour, doc, input + QStringLiteral("qcolor"));
        });
        layout->addLayout(scopeGrid);
        // Two rows of two: four buttons side by side leave their titles no room in the panel's width.
        auto* buttons = new QHBoxLayout;
        auto* addProbe = addButton(buttons, "Add probe", [this] {
            if (VODocument* doc = vodocument(); doc && doc->renderer()) doc->renderer()->addProbe(this);
        });
        addBinding([addProbe](VODocument* doc) {
            if (doc) VOInspectorBinder::bindEnabled(addProbe, doc, QStringLiteral("renderer.canAddProbe"));
        });
        addButton(buttons, "Remove probe", [this] {
            if (VODocument* doc = vodocument(); doc && doc->renderer()) doc->renderer()->removeProbe(this);
        });
        layout->addLayout(buttons);
        auto* moreButtons = new QHBoxLayout;
        addButton(moreButtons, "Reset", [this] {
            if (VODocument* doc = vodocument(); doc && doc->renderer())
                doc->renderer()->resetToneMappingParams(this);
        });
        auto* pro = addButton(moreButtons, "Advanced", [this] { togglePro(); });
        pro->setCheckable(true);
        layout->addLayout(moreButtons);
        layout->addStretch();
    }

    // ---- Built-in presets ----
    o.viewV3DevelopPresets = makePane("viewV3DevelopPresets", 420, root, false);
    {
        auto* layout = new QVBoxLayout(o.viewV3DevelopPresets);
        layout->setContentsMargins(4, 4, 4, 4);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        o.presetGrid = new QWidget;
        o.presetGrid->setObjectName(QStringLiteral("presetGrid"));
        new QGridLayout(o.presetGrid);
        scroll->setWidget(o.presetGrid);
        layout->addWidget(scroll);
    }

    // ---- Preset stack ----
    o.viewPresetStack = makePane("viewPresetStack", 80, root);
    {
        auto* layout = new QVBoxLayout(o.viewPresetStack);
        layout->setContentsMargins(10, 4, 10, 4);
        auto* slotGrid = new QGridLayout;
        for (int i = 0; i < 5; ++i) {
            const QString title = tr("Slot %1").arg(i + 1);
            auto* button = new VOPresetSlotButton(QString::number(i + 1));
            button->setAccessibleName(title);
            button->setCheckable(true);
            button->setProperty("tag", i);
            QObject::connect(button, &QPushButton::clicked, this,
                             [this, button] { presetClick(button, button->clickCount()); });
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
        o.setPresetButton = addButton(buttons, "Set", [this] { setPreset(); });
        o.unsetPresetButton = addButton(buttons, "Unset", [this] { unsetPreset(); });
        QAbstractButton* unset = o.unsetPresetButton;
        addBinding([unset](VODocument* doc) {
            if (doc) VOInspectorBinder::bindEnabled(unset, doc, QStringLiteral("documentBase.canUnsetPreset"));
        });
        layout->addLayout(buttons);
    }
}

QWidget* VOInspectorViewController::separator() {
    auto* bar = new JXHudSeparator;
    bar->setObjectName(QStringLiteral("separator"));
    bar->setProperty("voGeneratedPane", true);
    bar->setFixedHeight(9);
    bar->resize(kViewWidth, 9);
    return bar;
}

void VOInspectorViewController::rebuildImageList() {
    if (!m_view) return;
    QListWidget* list = m_outlets.imagesController;
    m_syncingSelection = true;
    list->clear();
    if (VODocument* doc = vodocument()) {
        for (QObject* object : doc->property("imageProxies").value<QList<QObject*>>()) {
            auto* proxy = qobject_cast<VOImageProxy*>(object);
            if (!proxy) continue;
            auto* item = new QListWidgetItem(
                QStringLiteral("%1  %2  %3 EV")
                    .arg(proxy->channelName(), proxy->fileName(), QString::number(proxy->exposure(), 'f', 2)));
            const QImage stamp = proxy->stamp();
            if (!stamp.isNull()) item->setIcon(QIcon(QPixmap::fromImage(stamp)));
            list->addItem(item);
        }
    }
    m_syncingSelection = false;
    syncImageSelectionFromDocument();
}

void VOInspectorViewController::rebuildPresetGrid() {
    if (!m_view) return;
    auto* grid = static_cast<QGridLayout*>(m_outlets.presetGrid->layout());
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    VODocument* doc = vodocument();
    if (!doc || !doc->renderer()) return;
    int k = 0;
    for (const QVariant& shell : doc->renderer()->presetShells()) {
        auto* item = new VOPresetCollectionItem;
        item->setRepresentedObject(shell.toMap());
        grid->addWidget(item, k / 2, k % 2);
        item->show();
        ++k;
    }
}
