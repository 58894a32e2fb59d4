/*
 * Builds and drives an inspector panel for a document: a scroll area holding two mode title areas
 * (prepare and develop) above a stack of panes chosen by the document's editing mode. The view is
 * made on the first call to view() or outlets(). loadView builds the titles and panes, then
 * awakeFromNib observes the document's key paths and runs every registered binding. A document set
 * before the view exists is only stored; its observations and bindings start when the view loads.
 * Observed changes restack the panes, recolour the titles and refresh the preset buttons and image
 * list. The controller also runs the EV calculator balloon and the slider callbacks that group a
 * drag into one continuous edit.
 */
#include "VOInspectorViewController.h"

#include "VODocument.h"
#include "VODocumentBase.h"
#include "VODocumentStrings.h"
#include "VOHistogramView.h"
#include "VOImage.h"
#include "VOInspectorBackgroundView.h"
#include "VOInspectorTheme.h"
#include "VOMatcher.h"

#include "JXBalloonWindow.h"
#include "JXClickableTextField.h"
#include "JXDebug.h"
#include "JXSlider.h"

#include "platform/core/BindingRegistry.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/ui/ThemeRegistry.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <cmath>
#include <utility>

using vorla::BindingRegistry;
using vorla::KeyValueObserving;

namespace {

// Value of the "type" property of each mode area, which trackingAreas reports.
const QString kModeType = QStringLiteral("mode");
// The prepare and develop tids name the two areas; modeIcon draws a square for any name that
// contains kPrepare and a circle otherwise.
const QString kPrepare = QStringLiteral("prepare");
const QString kDevelop = QStringLiteral("develop");
// Marks panes made by spacerWithHeight. A new spacer is made on every restack, so
// setInspectorViews deletes a marked pane that leaves the stack instead of only hiding it.
const char* const kGeneratedProperty = "voGeneratedPane";
// Panes whose height follows their content (set by the pane builder).
const char* const kFitsContentProperty = "voFitsContent";

// A hover area over a mode title and its icon: the title, its shadow and the icon are its children,
// so the pointer entering any of them enters the area. The whole area is the mode's switch: a
// press anywhere on it (the icon, the gap, the title) chooses its mode, as a press on the title
// does (the titles send their action on the press and take it; the icon lets it through to here).
// From the keyboard it is a button: Tab gives it the focus (a click does not, so the editor keeps
// the keys it had), Space chooses its mode, and a focus frame shows where the focus is.
class VOModeTrackingArea : public QWidget {
public:
    // The tag is read by changeDisplayMode as the editing mode to choose; type and tid are read by
    // trackingAreas.
    VOModeTrackingArea(const QString& tid, int tag, VOInspectorViewController* owner, QWidget* parent)
        : QWidget(parent), m_tid(tid), m_owner(owner) {
        setProperty("type", kModeType);
        setProperty("tid", tid);
        setProperty("tag", tag);
        setAttribute(Qt::WA_Hover, true);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Only a plain Space or Select press counts, with the keypad flag allowed. Auto-repeat is
        // ignored, so holding Space switches the mode once.
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) && !event->isAutoRepeat() &&
            !(event->modifiers() & ~Qt::KeypadModifier) && m_owner) {
            event->accept();
            m_owner->changeDisplayMode(this);
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        // Repaints so that the focus frame drawn in paintEvent appears.
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        // Repaints so that the focus frame is erased.
        update();
    }
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (!hasFocus()) return;
        QPainter painter(this);
        QStyleOptionFocusRect frame;
        frame.initFrom(this);
        // The frame is one pixel narrower and shorter than the area.
        frame.rect = rect().adjusted(0, 0, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Other buttons, or a press after the owner is gone, take the default handling, which
        // leaves the event unaccepted for the parent.
        if (event->button() != Qt::LeftButton || !m_owner) {
            QWidget::mousePressEvent(event);
            return;
        }
        event->accept();
        m_owner->changeDisplayMode(this);
    }
    void enterEvent(QEnterEvent* event) override {
        QWidget::enterEvent(event);
        // The owner may swap the icon of the mode that is not active; see modeAreaHovered.
        if (m_owner) m_owner->modeAreaHovered(m_tid, true);
    }
    void leaveEvent(QEvent* event) override {
        QWidget::leaveEvent(event);
        if (m_owner) m_owner->modeAreaHovered(m_tid, false);
    }

private:
    QString m_tid;
    // Guarded pointer: it becomes null if the controller is destroyed first, so later events do
    // nothing.
    QPointer<VOInspectorViewController> m_owner;
};

// Reads a calculator field; nullopt for text that is not a finite number.
std::optional<double> fieldValue(const QLineEdit* field) {
    // A null field, empty text or non-numeric text leaves ok false. " 100 " gives 100 after
    // trimming; "1/125" gives nullopt. Text that parses to infinity or NaN is rejected by the
    // isfinite check.
    bool ok = false;
    const double value = field ? field->text().trimmed().toDouble(&ok) : 0.0;
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A grey with the same level in each channel: white(1.0, 0.5) is half-transparent white and
// white(0.2) is dark grey.
QColor white(double level, double alpha = 1.0) {
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

// Changes only the WindowText role in the widget's own palette; a null widget is ignored.
void setTextColor(QWidget* field, const QColor& colour) {
    if (!field) return;
    QPalette palette = field->palette();
    palette.setColor(QPalette::WindowText, colour);
    field->setPalette(palette);
}

} // namespace

VOInspectorViewController::VOInspectorViewController(QObject* parent) : QObject(parent) {
    // The themes are registered here, before awakeFromNib applies them to the view tree.
    VORegisterInspectorThemes();
}

VOInspectorViewController::~VOInspectorViewController() {
    // Done first: this ends any continuous slider edit and drops the observations while the
    // widgets still exist.
    setDocument(nullptr);
    // The balloon owns the calculator view once it has been shown.
    const QPointer<QWidget> calculator = m_outlets.calculatorView;
    delete m_calculatorBalloon.data();
    if (calculator && !calculator->parent()) delete calculator.data();
    // The view is deleted only when it was never placed in a parent widget; otherwise the parent
    // owns it.
    if (m_view && !m_view->parentWidget()) delete m_view.data();
    JXLogVerbose("VOInspectorController dealloc");
}

QWidget* VOInspectorViewController::view() {
    // The view is built lazily, on first use.
    if (!m_view) loadView();
    return m_view;
}

const VOInspectorViewController::Outlets& VOInspectorViewController::outlets() {
    // Forces the view to load, so that every outlet pointer is set before it is returned.
    view();
    return m_outlets;
}

VODocument* VOInspectorViewController::vodocument() const {
    // Null when the document is some other VODocumentAbstraction. Observations, bindings and
    // selection that need VODocument then do nothing.
    return dynamic_cast<VODocument*>(m_document);
}

void VOInspectorViewController::loadView() {
    m_view = new VOInspectorBackgroundView;
    m_view->setObjectName(QStringLiteral("VOInspector"));
    // Initial size only: every later resize of the view restacks the panes through eventFilter.
    m_view->resize(kViewWidth, 900);
    // Titles and panes scroll together over the background when the view is too short for them.
    m_scrollArea = new QScrollArea(m_view);
    m_scrollArea->setObjectName(QStringLiteral("inspectorScrollArea"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // Out of the Tab chain: it shows no focus of its own, and it scrolls to the pane control that
    // Tab gives the focus to.
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setAutoFillBackground(false);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    // The scroll area fills the view. The content keeps the view's size until setInspectorViews
    // sizes it to the pane stack.
    m_scrollArea->setGeometry(m_view->rect());
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("inspectorContent"));
    m_content->setAutoFillBackground(false);
    m_content->resize(m_view->size());
    m_scrollArea->setWidget(m_content);
    // Titles and panes must exist before awakeFromNib, whose bindings and updates use the outlets.
    buildTitleArea();
    buildPanes();
    // Every change of the view's frame rebuilds the mode areas; the panes keep their place below
    // the title area.
    m_view->installEventFilter(this);
    awakeFromNib();
}

void VOInspectorViewController::awakeFromNib() {
    JXLogVerbose("VOInspectorController awakeFromNib");
    // Cleared first so that a repeated awake does not observe each key twice.
    m_observations.clear();
    observeDocument();
    m_outlets.histogramView->setDocument(m_document);
    bindControls();
    updatePresetSC();
    redisplayInspectorContent();
    // With tracking on, the slider reports its value during a drag and not only on release.
    m_outlets.exposureSlider->setTracking(true);
    updateTitleFields();
    prepareModeTrackingAreas();
    vorla::ui::ThemeRegistry::applyToTree(m_view);
}

bool VOInspectorViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view && event->type() == QEvent::Resize) {
        // A copy is passed because setInspectorViews clears m_displayedViews before walking the
        // list it is given; passing the member itself would leave an empty stack.
        setInspectorViews(QList<QWidget*>(m_displayedViews));
    } else if (event->type() == QEvent::LayoutRequest) {
        // A control of a displayed pane was shown or hidden: the stack follows the pane's new height.
        auto* pane = qobject_cast<QWidget*>(watched);
        // Only panes marked to fit their content get this filter, from setInspectorViews. The
        // stack is rebuilt only when fitPaneHeight returns true.
        if (pane && m_displayedViews.contains(pane) && pane->property(kFitsContentProperty).toBool() &&
            fitPaneHeight(pane))
            setInspectorViews(QList<QWidget*>(m_displayedViews));
    }
    // The event is never consumed here; the watched widget still handles it.
    return QObject::eventFilter(watched, event);
}

void VOInspectorViewController::buildTitleArea() {
    auto makeArea = [this](const QString& tid, int x, int tag, QLabel*& logo, JXClickableTextField*& field,
                           JXClickableTextField*& shadow) {
        // The area is a child of the scrolled content, so the titles scroll with the panes.
        auto* area = new VOModeTrackingArea(tid, tag, this, m_content);
        area->setObjectName(tid + QStringLiteral("ModeArea"));
        logo = new QLabel(area);
        logo->setGeometry(0, 8, 24, 24);
        const QString title = VODocumentStrings::localized(tid);
        // The shadow is made before the field, so the field is drawn above it; the shadow sits one
        // pixel lower, at y 9 against 8.
        shadow = new JXClickableTextField(area);
        field = new JXClickableTextField(area);
        // Both labels get the same title, tag and action, so a press on either chooses the same
        // mode.
        for (JXClickableTextField* f : {shadow, field}) {
            f->setText(title);
            f->setAccessibleName(title);
            f->setProperty("tag", tag);
            f->setTarget(this);
            f->setAction("changeDisplayMode");
            QFont font = f->font();
            font.setPointSizeF(15);
            font.setBold(true);
            f->setFont(font);
            // Sizes the label to its title; the area's width below is the 30-pixel icon column
            // plus this width.
            f->adjustSize();
        }
        field->move(30, 8);
        shadow->move(30, 9);
        setTextColor(shadow, white(1.0, 0.5));
        area->setGeometry(x, 10, 30 + field->width(), 40);
        return area;
    };
    // The tags are editing-mode values, which changeDisplayMode passes to setEditingMode.
    m_outlets.prepareArea = makeArea(kPrepare, 20, VOEditingModeImage, m_outlets.prepareLogoView,
                                     m_outlets.importField, m_outlets.importFieldShadow);
    m_outlets.developArea = makeArea(kDevelop, 160, VOEditingModeDevelop, m_outlets.developLogoView,
                                     m_outlets.developField, m_outlets.developFieldShadow);
}

// ---- Document ------------------------------------------------------------------------------------

void VOInspectorViewController::setDocument(VODocumentAbstraction* document) {
    // Setting the same document, or null over null, does nothing.
    if (document == m_document) return;
    // A drag in progress ends its continuous edit on the old document before the switch.
    sliderDidStopMoving(nullptr);
    // Dropping the observations stops callbacks from the old document.
    m_observations.clear();
    m_document = document;
    // The document attaches its inspector before it has made its renderer: the observations (and
    // bindings) are made when the view loads, and moved on every later change.
    if (m_view) {
        // These calls rerun the whole load-time set-up against the new document, or against none
        // when it is null.
        observeDocument();
        m_outlets.histogramView->setDocument(document);
        bindControls();
        editingModeDidChange();
        rebuildImageList();
        rebuildPresetGrid();
        m_outlets.importProgress->setVisible(document && document->isImporting());
    }
}

void VOInspectorViewController::observeDocument() {
    VODocument* doc = vodocument();
    if (!doc) return;
    // Each observation holds only a guarded pointer to the controller. A reaction is skipped once
    // the controller is gone or while its view is not loaded.
    auto observe = [this, doc](const QString& keyPath, std::function<void()> reaction) {
        QPointer<VOInspectorViewController> self(this);
        m_observations.push_back(KeyValueObserving::observe(
            doc, keyPath, {}, [self, reaction](QObject*, const QString&, const QVariantMap&) {
                if (self && self->m_view) reaction();
            }));
    };
    observe(QStringLiteral("editingMode"), [this] { editingModeDidChange(); });
    // Each of these keys changes which panes are shown, so every one of them restacks.
    for (const char* key : {"developMode", "renderer.hasToneMapping", "renderer.hasImageAlignment", "selectedImage"})
        observe(QString::fromLatin1(key), [this] { redisplayInspectorContent(); });
    // The selected image depends on the matcher's images: a change of the images restacks too.
    observe(QStringLiteral("matcher.images"), [this] {
        hideEVCalculatorNow();
        redisplayInspectorContent();
    });
    // Both the visibility and the "animating" property follow the document's import state.
    observe(QStringLiteral("isImporting"), [this] {
        const bool importing = m_document && m_document->isImporting();
        m_outlets.importProgress->setVisible(importing);
        m_outlets.importProgress->setProperty("animating", importing);
    });
    observe(QStringLiteral("documentBase.selectedPresetIndex"), [this] { updatePresetSC(); });
    observe(QStringLiteral("documentBase.presetStackLabels"), [this] { updatePresetSC(); });
    observe(QStringLiteral("imageProxies"), [this] { rebuildImageList(); });
    observe(QStringLiteral("selectedImageIndexes"), [this] { syncImageSelectionFromDocument(); });
    observe(QStringLiteral("renderer.presetShells"), [this] { rebuildPresetGrid(); });
    // A probe added or removed changes the scope chooser's entries.
    observe(QStringLiteral("renderer.probes"), [this] { bindControls(); });
}

// Bindings are kept for the controller's life and rerun on each bindControls call. They are also
// called with null from setDocument(nullptr) and prepareForDeallocation, so each must accept a
// null document.
void VOInspectorViewController::addBinding(std::function<void(VODocument*)> bind) {
    m_bindings.push_back(std::move(bind));
}

void VOInspectorViewController::bindControls() {
    VODocument* doc = vodocument();
    // Runs all bindings against the current document; the argument is null when there is none or
    // it is not a VODocument.
    for (const auto& bind : m_bindings) bind(doc);
}

void VOInspectorViewController::editingModeDidChange() {
    // The calculator is closed and its fields cleared first, so values typed for one mode are not
    // carried into the next. The panes, titles and preset buttons are then redone.
    hideEVCalculatorNow();
    resetCalculator();
    redisplayInspectorContent();
    updateTitleFields();
    updatePresetSC();
}

void VOInspectorViewController::prepareForDeallocation() {
    if (m_view) {
        // The histogram and the controls let go of the document before setDocument(nullptr) clears
        // the observations.
        m_outlets.histogramView->setDocument(nullptr);
        // The controls let go of the document's content.
        for (const auto& bind : m_bindings) bind(nullptr);
    }
    setDocument(nullptr);
}

// ---- Panes ---------------------------------------------------------------------------------------

QWidget* VOInspectorViewController::spacerWithHeight(int height) {
    // Marked as generated, so the stack deletes it once it is dropped. Heights are clamped at
    // zero: spacerWithHeight(-5) gives a spacer zero pixels high.
    auto* spacer = new QWidget;
    spacer->setObjectName(QStringLiteral("spacer"));
    spacer->setProperty(kGeneratedProperty, true);
    spacer->setFixedHeight(std::max(0, height));
    spacer->resize(kSpacerWidth, std::max(0, height));
    return spacer;
}

QList<QWidget*> VOInspectorViewController::viewsForCurrentConfiguration() {
    // Loads the view, so that every outlet used below is set.
    view();
    QList<QWidget*> views;
    // Without a document every query answers nothing: the image mode with no images.
    const VOEditingMode mode = m_document ? m_document->editingMode() : VOEditingModeImage;
    const qint64 imageCount = m_document && m_document->matcher() ? m_document->matcher()->imageCount() : 0;
    const Outlets& o = m_outlets;
    switch (mode) {
    case VOEditingModeImage:
    case VOEditingModeAlignment:
    case VOEditingModeCropFrame:
    case VOEditingModeGhosts:
        views << separator() << o.viewV3Image << spacerWithHeight(8) << o.viewInputFilter << spacerWithHeight(10)
              << separator() << spacerWithHeight(8);
        // Alignment and ghost panes need two images or more. With one image the list is:
        // separator, image pane, 8, input filter, 10, separator, 8, crop, 8.
        if (imageCount >= 2) views << o.viewV3Align << spacerWithHeight(8);
        views << o.viewV3Crop << spacerWithHeight(8);
        if (imageCount >= 2) views << o.viewV3Ghosts;
        break;
    case VOEditingModeDevelop: {
        const VODocument* doc = vodocument();
        // A non-zero develop mode shows the histogram and the develop pane; zero shows the develop
        // presets pane.
        if (doc && doc->developMode() != 0)
            views << separator() << o.viewV3DevelopChooser << o.viewHdrHistogram << separator() << o.viewV3Develop
                  << separator() << o.viewPresetStack;
        else
            views << separator() << o.viewV3DevelopChooser << o.viewV3DevelopPresets << separator()
                  << o.viewPresetStack;
        break;
    }
    default:
        // An unknown mode returns an empty list, so setInspectorViews hides every pane.
        JXLogWarning("inspector: editing mode {} has no panes", int(mode));
        break;
    }
    return views;
}

// Works in three passes: it hides the panes that leave the stack, sums the new stack's height,
// then places the panes top to bottom below the title area.
void VOInspectorViewController::setInspectorViews(const QList<QWidget*>& views) {
    view();
    // A pane that stays in the new stack is skipped here, so it is never hidden and shown again.
    for (QWidget* pane : m_displayedViews) {
        if (!pane || views.contains(pane)) continue;
        if (pane->property(kGeneratedProperty).toBool()) {
            pane->hide();
            pane->deleteLater();
        }
        else
            pane->hide();
    }
    m_displayedViews.clear();
    // The heights are summed after fitPaneHeight, so the decision to scroll uses the fitted
    // heights.
    int bottom = kTitleAreaHeight;
    for (QWidget* pane : views) {
        if (!pane) continue;
        if (pane->property(kFitsContentProperty).toBool()) {
            fitPaneHeight(pane);
            pane->installEventFilter(this);
        }
        bottom += pane->height();
    }
    // Beside a scroll bar when the stack is taller than the view.
    const bool scrolls = bottom > m_view->height();
    const int scrollBar = m_scrollArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                             m_scrollArea->verticalScrollBar());
    const int width = std::max(0, m_view->width() - (scrolls ? scrollBar : 0));
    m_scrollArea->setGeometry(m_view->rect());
    // The content is never shorter than the view, so it always covers the background area.
    m_content->resize(width, std::max(bottom, m_view->height()));
    int top = kTitleAreaHeight;
    for (QWidget* pane : views) {
        if (!pane) continue;
        // A pane built elsewhere is moved into the scrolled content on its first display.
        if (pane->parentWidget() != m_content) pane->setParent(m_content);
        const int height = pane->height();
        pane->setGeometry(0, top, width, height);
        pane->show();
        top += height;
        m_displayedViews.append(pane);
    }
    // The restack may have moved or resized the titles, so the mode areas are fitted again.
    prepareModeTrackingAreas();
}

void VOInspectorViewController::redisplayInspectorContent() {
    setInspectorViews(viewsForCurrentConfiguration());
}

// ---- Mode titles and hover -----------------------------------------------------------------------

QPixmap VOInspectorViewController::modeIcon(const QString& name) {
    // A function-local cache shared by every controller and never emptied; each icon name is drawn
    // once.
    static QHash<QString, QPixmap> cache;
    const auto it = cache.constFind(name);
    if (it != cache.constEnd()) return *it;
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A name ending in "_on" gets a white pen and a fill in the selected title colour; any other
    // name gets a dark pen and no fill.
    const bool on = name.endsWith(QStringLiteral("_on"));
    painter.setPen(QPen(on ? white(1.0) : white(0.2), 2));
    painter.setBrush(on ? VOInspectorTheme::selectedModeTitleColor() : QColor(Qt::transparent));
    if (name.contains(kPrepare))
        painter.drawRect(QRectF(4, 4, 16, 16));
    else
        painter.drawEllipse(QRectF(4, 4, 16, 16));
    painter.end();
    cache.insert(name, pixmap);
    return pixmap;
}

namespace {
// The name is kept in the "imageName" property beside the pixmap.
void showIcon(QLabel* logo, const QString& name) {
    if (!logo) return;
    logo->setPixmap(VOInspectorViewController::modeIcon(name));
    logo->setProperty("imageName", name);
}
} // namespace

void VOInspectorViewController::updateTitleFields() {
    if (!m_view) return;
    const VOEditingMode mode = m_document ? m_document->editingMode() : VOEditingModeImage;
    const Outlets& o = m_outlets;
    // In develop mode the develop title takes the selected colour and loses its shadow, while the
    // prepare title turns plain and shows its shadow.
    if (mode == VOEditingModeDevelop) {
        setTextColor(o.importField, VOInspectorTheme::modeTitleColor());
        o.importFieldShadow->show();
        setTextColor(o.developField, VOInspectorTheme::selectedModeTitleColor());
        o.developFieldShadow->hide();
        showIcon(o.prepareLogoView, QStringLiteral("mode_icon_prepare_off"));
        showIcon(o.developLogoView, QStringLiteral("mode_icon_develop_on"));
    } else if (mode >= VOEditingModeImage && mode <= VOEditingModeGhosts) {
        setTextColor(o.importField, VOInspectorTheme::selectedModeTitleColor());
        o.importFieldShadow->hide();
        setTextColor(o.developField, VOInspectorTheme::modeTitleColor());
        o.developFieldShadow->show();
        showIcon(o.prepareLogoView, QStringLiteral("mode_icon_prepare_on"));
        showIcon(o.developLogoView, QStringLiteral("mode_icon_develop_off"));
    }
}

void VOInspectorViewController::prepareModeTrackingAreas() {
    if (!m_view) return;
    for (QWidget* area : {m_outlets.prepareArea, m_outlets.developArea}) {
        // The area covers its title and icon.
        const QRect children = area->childrenRect();
        // The area is grown to cover its children, and its height never shrinks. For example, a
        // field at x 30 that is 100 wide ends at 129, giving a width of 130.
        area->resize(children.right() + 1, std::max(area->height(), children.bottom() + 1));
    }
}

QList<VOInspectorViewController::TrackingArea> VOInspectorViewController::trackingAreas() const {
    QList<TrackingArea> areas;
    if (!m_view) return areas;
    for (QWidget* area : {m_outlets.prepareArea, m_outlets.developArea})
        areas.append({QRect(area->mapTo(m_view.data(), QPoint(0, 0)), area->size()),
                      area->property("type").toString(), area->property("tid").toString()});
    return areas;
}

void VOInspectorViewController::modeAreaHovered(const QString& tid, bool entered) {
    if (!m_view || !m_document) return;
    // Hovering only previews the icon of the mode that is not active.
    const bool developing = m_document->editingMode() == VOEditingModeDevelop;
    // The icon of the active mode never changes by hovering.
    if (tid == kPrepare && developing)
        showIcon(m_outlets.prepareLogoView,
                 entered ? QStringLiteral("mode_icon_prepare_on") : QStringLiteral("mode_icon_prepare_off"));
    else if (tid == kDevelop && !developing)
        showIcon(m_outlets.developLogoView,
                 entered ? QStringLiteral("mode_icon_develop_on") : QStringLiteral("mode_icon_develop_off"));
}

// ---- Actions -------------------------------------------------------------------------------------

void VOInspectorViewController::changeDisplayMode(QObject* sender) {
    // The sender may be a mode area or a title label; both carry the tag. A missing or non-integer
    // tag leaves the mode unchanged.
    if (!m_document || !sender) return;
    bool ok = false;
    const int tag = sender->property("tag").toInt(&ok);
    if (ok) m_document->setEditingMode(tag);
}

void VOInspectorViewController::toggleEVCalculator(QObject*) {
    // Hides only when the balloon is both visible and shown; in any other state the calculator is
    // shown.
    if (m_calculatorBalloon && m_calculatorBalloon->isBalloonVisible() && m_calculatorBalloon->isShown())
        hideEVCalculator();
    else
        showEVCalculator();
}

void VOInspectorViewController::showEVCalculator() {
    view();
    // The balloon is made once around the calculator view and then reattached to the button on
    // each show.
    if (!m_calculatorBalloon) {
        m_calculatorBalloon = JXBalloonWindow::balloonWindowWithView(m_outlets.calculatorView);
        m_calculatorBalloon->attachToView(m_outlets.calculatorButton);
    } else {
        m_calculatorBalloon->attachToView(m_outlets.calculatorButton);
    }
    // The fields show the image the exposure will be written to: the inspector's selected image.
    if (const std::shared_ptr<VOImage> image = selectedImage()) {
        // Up to 15 significant digits, so an exposure time of 0.008 shows as "0.008" and not in
        // rounded form.
        m_outlets.calcIsoTF->setText(QString::number(image->exifIso(), 'g', 15));
        m_outlets.calcFnTF->setText(QString::number(image->exifFn(), 'g', 15));
        m_outlets.calcExpoTF->setText(QString::number(image->exifExposureTime(), 'g', 15));
        setCanCalculateEV(true);
    }
    m_calculatorBalloon->show(this);
}

void VOInspectorViewController::hideEVCalculator() {
    if (m_calculatorBalloon) m_calculatorBalloon->hide(this);
}

void VOInspectorViewController::hideEVCalculatorNow() {
    // The balloon is hidden at once only while the button is in a window.
    if (m_calculatorBalloon && m_outlets.calculatorButton && m_outlets.calculatorButton->window())
        m_calculatorBalloon->hideWithoutAnimation(this);
}

void VOInspectorViewController::evCalcChanged() {
    const auto iso = fieldValue(m_outlets.calcIsoTF);
    const auto fn = fieldValue(m_outlets.calcFnTF);
    const auto time = fieldValue(m_outlets.calcExpoTF);
    // Enabled only when all three fields parse and the values are accepted; "100", "8" and "abc"
    // disable it.
    setCanCalculateEV(iso && fn && time && VOImage::acceptsCameraSettings(*iso, *fn, *time));
}

void VOInspectorViewController::calculateExposure() {
    const auto iso = fieldValue(m_outlets.calcIsoTF);
    const auto fn = fieldValue(m_outlets.calcFnTF);
    const auto time = fieldValue(m_outlets.calcExpoTF);
    JXLogVerbose("calculateExposure: {} {} {}", iso.value_or(NAN), fn.value_or(NAN), time.value_or(NAN));
    // The result of exposureForCameraSettings is used only as a check; nothing is written when it
    // is false.
    if (!iso || !fn || !time || !VOImage::exposureForCameraSettings(*iso, *fn, *time)) {
        JXLogWarning("EV calculator: values out of range, nothing computed");
        return;
    }
    const std::shared_ptr<VOImage> image = selectedImage();
    if (!image) {
        JXLogWarning("EV calculator: no selected image");
        return;
    }
    // The exposure is written to the selected image, then the balloon closes.
    image->overrideExposureWithCameraSettings(*iso, *fn, *time);
    hideEVCalculator();
}

void VOInspectorViewController::resetCalculator() {
    for (QLineEdit* field : {m_outlets.calcIsoTF, m_outlets.calcFnTF, m_outlets.calcExpoTF})
        if (field) field->setText(QString());
}

void VOInspectorViewController::setCanCalculateEV(bool can) {
    // The signal is emitted only on a real change.
    if (can == m_canCalculateEV) return;
    m_canCalculateEV = can;
    emit canCalculateEVChanged();
}

void VOInspectorViewController::setShowsAdvancedOptions(bool shows) {
    if (shows == m_showsAdvancedOptions) return;
    m_showsAdvancedOptions = shows;
    emit showsAdvancedOptionsChanged();
}

void VOInspectorViewController::togglePro() {
    setShowsAdvancedOptions(!m_showsAdvancedOptions);
}

void VOInspectorViewController::applyInputFiltersToAll() {
    // The selected image, which may be null, is passed as the source for the matcher.
    if (m_document && m_document->matcher()) m_document->matcher()->applyColorTemperatureToAll(selectedImage());
}

void VOInspectorViewController::resetInputFilters() {
    if (const std::shared_ptr<VOImage> image = selectedImage()) image->resetInputFilters();
}

// ---- Preset stack --------------------------------------------------------------------------------

void VOInspectorViewController::updatePresetSC() {
    JXLogVerbose("updatePresetSC");
    if (!m_view) return;
    const VODocumentBase* base = m_document ? m_document->documentBase() : nullptr;
    // There are five preset slots. The signal blocker keeps setChecked from sending the button's
    // signals back into the click handling.
    for (int i = 0; i < 5; ++i) {
        m_outlets.ipreset[i]->setVisible(base && base->isSetAtIndex(i));
        QSignalBlocker blocker(m_outlets.preset[i]);
        m_outlets.preset[i]->setChecked(base && base->selectedPresetIndex() == i);
    }
}

void VOInspectorViewController::presetClick(QObject* sender, int clickCount) {
    VODocumentBase* base = m_document ? m_document->documentBase() : nullptr;
    if (!base || !sender) return;
    // A missing tag reads as slot 0.
    const int tag = sender->property("tag").toInt();
    base->setSelectedPresetIndex(tag);
    // A single click only selects the slot. A double click also toggles whether the slot holds a
    // preset.
    if (clickCount > 1) {
        if (base->isSetAtIndex(tag))
            base->unsetPreset(this);
        else
            base->setPreset(this);
    }
    updatePresetSC();
}

void VOInspectorViewController::setPreset() {
    VODocumentBase* base = m_document ? m_document->documentBase() : nullptr;
    if (!base) return;
    base->setPreset(this);
    const QStringList labels = base->presetStackLabels();
    const int n = int(labels.size());
    if (n > 0) {
        // Wraps around: with 5 labels and slot 4 selected, the next slot is 0. The selection moves
        // only when that slot's label is empty.
        const int next = (base->selectedPresetIndex() + 1) % n;
        if (labels.value(next).isEmpty()) {
            JXLogVerbose("setNew index: {}", next);
            KeyValueObserving::setValueForKey(base, QStringLiteral("selectedPresetIndex"), next);
        }
    }
    updatePresetSC();
}

void VOInspectorViewController::unsetPreset() {
    VODocumentBase* base = m_document ? m_document->documentBase() : nullptr;
    if (!base) return;
    base->unsetPreset(this);
    updatePresetSC();
}

// ---- Slider delegate -----------------------------------------------------------------------------

// A slider held down and dragged changes its value many times: the document makes one undo step
// of the whole drag.
void VOInspectorViewController::sliderDidStartMoving(JXSlider*) {
    // A second start while a drag is running is ignored, so each begin has exactly one end.
    if (m_continuousEditDocument) return;
    m_continuousEditDocument = vodocument();
    if (m_continuousEditDocument) m_continuousEditDocument->beginContinuousEdit();
}

void VOInspectorViewController::sliderDidStopMoving(JXSlider*) {
    // The member is cleared before the edit ends, so a repeated stop ends nothing. A document
    // deleted during the drag gives a null pointer and is skipped.
    const QPointer<VODocument> document = std::exchange(m_continuousEditDocument, nullptr);
    if (document) document->endContinuousEdit();
}

// Resets the bound value to the slider's reset property, or else to the middle of its range; with
// a min of 0 and a max of 2 it writes 1.
void VOInspectorViewController::sliderDidReceiveDoubleClick(JXSlider* slider) {
    if (!slider) return;
    const std::optional<vorla::BindingInfo> info = BindingRegistry::infoForBinding(slider, QStringLiteral("value"));
    if (!info || !info->observedObject || info->observedKeyPath.isEmpty()) {
        JXLogVerbose("slider double click without a value binding: ignored");
        return;
    }
    bool okMin = false, okMax = false;
    const double minValue = slider->property("minValue").toDouble(&okMin);
    const double maxValue = slider->property("maxValue").toDouble(&okMax);
    // Without both limits nothing is written, even when a reset value is set.
    if (!okMin || !okMax) return;
    const QVariant reset = slider->property(kSliderResetValueProperty);
    KeyValueObserving::setValueForKeyPath(info->observedObject, info->observedKeyPath,
                                          reset.isValid() ? reset.toDouble() : (minValue + maxValue) / 2);
}

// ---- Images --------------------------------------------------------------------------------------

std::shared_ptr<VOImage> VOInspectorViewController::selectedImage() const {
    // The list's selection is the document's (the list writes it there and follows it). No
    // selection logs as index -1.
    const std::set<qint64> indexes = m_document ? m_document->selectedImageIndexes() : std::set<qint64>{};
    // The set is ordered, so this logs the lowest selected index.
    JXLogVerbose("selected index: {}", indexes.empty() ? qint64(-1) : *indexes.begin());
    // Null until the view has loaded, even when the document has a selection.
    return m_view && m_document ? m_document->selectedImage() : nullptr;
}

void VOInspectorViewController::syncImageSelectionFromDocument() {
    // The flag stops a nested call while the rows are being updated, for instance from a selection
    // change that writes back to the document.
    if (!m_view || m_syncingSelection) return;
    m_syncingSelection = true;
    QListWidget* list = m_outlets.imagesController;
    const std::set<qint64> indexes = m_document ? m_document->selectedImageIndexes() : std::set<qint64>{};
    // Row numbers are matched against the document's indexes: {0, 2} selects rows 0 and 2, and
    // indexes past the last row are ignored.
    for (int row = 0; row < list->count(); ++row) list->item(row)->setSelected(indexes.count(row) > 0);
    m_syncingSelection = false;
}
