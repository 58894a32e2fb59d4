/*
 * Runs the floating alignment panel, a transparent tool window with one column per image of the
 * document's matcher: a loupe showing the selected match point, a validity check box, a deviation
 * label and a reset button, and a last column holding only a preview loupe. loadWindow builds the
 * window once and records the controls laid out at fixed frames as prototypes, then deletes them;
 * prepareMatchingView builds a fresh set of columns from those prototypes each time it runs. The
 * event filter turns the window's close, Esc, drag, resize and modal-blocking events into panel
 * behaviour. selectedPointDidChange and updateErrorValues bring the columns' check boxes and
 * labels in line with the matcher's selected point.
 */
#include "VOMatchHUDController.h"

#include "VOAppWindowSideFactory.h"
#include "VODocument.h"
#include "VODocumentAbstraction.h"
#include "VODocumentWindow.h"
#include "VODocumentStrings.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VOSmallViews.h"
#include "VOSmartPoint.h"

#include "JXDebug.h"
#include "JXTransparentWindow.h"
#include "NSWindowController+JXBase.h"
#include "platform/ui/WindowMetrics.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QWindow>

namespace {

using VODocumentStrings::localized;

// The window as the interface file lays it out (y down): a loupe column at the left with its
// controls under it, the zoom control along the bottom.
constexpr QRect LoupeFrame(10, 10, 100, 80);
// The reference label shares this frame, so it takes the check box's row in the reference image's
// column, where the check box is hidden.
constexpr QRect CheckBoxFrame(10, 96, 100, 18);
constexpr QRect DeviationFrame(10, 116, 100, 16);
constexpr QRect ResetFrame(10, 134, 100, 22);
constexpr QRect ReferenceLabelFrame(10, 96, 100, 18);
constexpr QRect SeparatorFrame(10, 162, 100, 2);
constexpr QRect ZoomLabelFrame(10, 168, 36, 20);
constexpr QRect ZoomControlFrame(46, 168, 64, 20);
// The size of the window with a single column; each further image widens it by step().
constexpr QSize StandardSize(120, 196);
const QPoint WindowOrigin(40, 40);
// The panel's distance from the top left corner of its document window's editor.
constexpr int EditorInset = 16;

// Style sheets and font shared by the panel's labels and buttons, which sit on a dark transparent
// background.
const QString LightText = QStringLiteral("color: rgb(230, 230, 230);");
const QString HudButton = QStringLiteral(
    "QPushButton { color: rgb(230, 230, 230); background: rgba(255, 255, 255, 40);"
    " border: 1px solid rgba(255, 255, 255, 90); border-radius: 4px; }"
    " QPushButton:pressed { background: rgba(255, 255, 255, 90); }");

QFont hudFont() {
    QFont font;
    font.setPixelSize(11);
    return font;
}

} // namespace

// ---- Prototypes -----------------------------------------------------------------------------------

VOMatchHUDController::ControlPrototype VOMatchHUDController::ControlPrototype::describe(const QWidget* control) {
    // A null control yields a default-constructed description.
    ControlPrototype prototype;
    if (!control) return prototype;
    prototype.frame = control->geometry();
    prototype.font = control->font();
    prototype.styleSheet = control->styleSheet();
    prototype.objectName = control->objectName();
    // Only the kind-specific text and alignment differ between the three kinds; frame, font, style
    // and object name are copied for any widget.
    if (const auto* box = qobject_cast<const QCheckBox*>(control)) {
        prototype.kind = Kind::CheckBox;
        prototype.text = box->text();
    } else if (const auto* button = qobject_cast<const QPushButton*>(control)) {
        prototype.kind = Kind::Button;
        prototype.text = button->text();
    } else if (const auto* label = qobject_cast<const QLabel*>(control)) {
        prototype.kind = Kind::Label;
        prototype.text = label->text();
        prototype.alignment = label->alignment();
    }
    return prototype;
}

// Builds a new control from the description, so each column gets its own copy; callers then move
// its frame by the column step.
QWidget* VOMatchHUDController::ControlPrototype::make(QWidget* parent) const {
    QWidget* control = nullptr;
    switch (kind) {
    case Kind::CheckBox:
        control = new QCheckBox(text, parent);
        break;
    case Kind::Button:
        control = new QPushButton(text, parent);
        break;
    case Kind::Label: {
        auto* label = new QLabel(text, parent);
        label->setAlignment(alignment);
        control = label;
        break;
    }
    }
    control->setGeometry(frame);
    control->setFont(font);
    control->setStyleSheet(styleSheet);
    control->setObjectName(objectName);
    return control;
}

// ---- Life -----------------------------------------------------------------------------------------

VOMatchHUDController::VOMatchHUDController(VODocumentAbstraction* document) { setDocumentAbs(document); }

// The event filter is removed first, so that events from destroying the window never reach this
// controller. The columns' vectors are emptied before the window is reset: they own widgets that
// are also the window's children, and deleting them first detaches them from the window, so the
// window's destruction cannot delete them a second time.
VOMatchHUDController::~VOMatchHUDController() {
    if (m_window) m_window->removeEventFilter(this);
    for (auto& view : m_zoomViews)
        if (view) view->unbind(QStringLiteral("point"));
    m_zoomViews.clear();
    m_zoomCBs.clear();
    m_zoomErrors.clear();
    m_zoomResetButtons.clear();
    m_window.reset();
}

// m_documentObject is the same document seen as a QObject. Every later use checks it as well as
// m_documentAbs, and the bindings in prepareMatchingView need it.
void VOMatchHUDController::setDocumentAbs(VODocumentAbstraction* document) {
    m_documentAbs = document;
    m_documentObject = dynamic_cast<QObject*>(document);
    // The loupes never outlive their document's observation.
    if (!document)
        for (auto& view : m_zoomViews) view->setDocument(nullptr);
}

// ---- Window ---------------------------------------------------------------------------------------

JXTransparentWindow* VOMatchHUDController::window() {
    if (!m_window) loadWindow();
    return m_window.get();
}

// Builds the window only once; later calls return at once.
void VOMatchHUDController::loadWindow() {
    if (m_window) return;
    // The window starts at WindowOrigin with StandardSize; placeInDocumentWindow and
    // prepareMatchingView move and widen it later.
    m_window = std::make_unique<JXTransparentWindow>(QRect(WindowOrigin, StandardSize));
    // A tool window of its document window (see attachToDocumentWindow): above that window only,
    // not above the windows of other documents nor the program's questions.
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    m_window->setWindowTitle(QStringLiteral("Alignment"));
    m_window->setObjectName(windowNibName());
    m_window->installEventFilter(this);
    QWidget* content = m_window.get();
    // Lowered so the controls added after it stay on top of the background.
    m_background = new VOHUDBackgroundView(content);
    m_background->lower();

    // The interface file: the four prototypes, the reference label and the zoom control.
    auto* loupe = new QWidget(content);
    loupe->setGeometry(LoupeFrame);
    auto* checkBox = new QCheckBox(localized(QStringLiteral("hud_match_checkbox")), content);
    checkBox->setGeometry(CheckBoxFrame);
    checkBox->setObjectName(QStringLiteral("hud_match_checkbox"));
    auto* deviation = new QLabel(content);
    deviation->setGeometry(DeviationFrame);
    deviation->setAlignment(Qt::AlignCenter);
    deviation->setObjectName(QStringLiteral("hud_match_deviation"));
    auto* reset = new QPushButton(localized(QStringLiteral("hud_match_reset")), content);
    reset->setGeometry(ResetFrame);
    reset->setObjectName(QStringLiteral("hud_match_reset"));
    for (QWidget* control : {static_cast<QWidget*>(checkBox), static_cast<QWidget*>(deviation),
                             static_cast<QWidget*>(reset)}) {
        control->setFont(hudFont());
        control->setStyleSheet(LightText);
    }
    reset->setStyleSheet(HudButton);
    m_referenceLabel = new QLabel(localized(QStringLiteral("hud_match_reference")), content);
    m_referenceLabel->setGeometry(ReferenceLabelFrame);
    m_referenceLabel->setAlignment(Qt::AlignCenter);
    m_referenceLabel->setFont(hudFont());
    m_referenceLabel->setStyleSheet(QStringLiteral("color: rgb(255, 255, 0);"));
    auto* separator = new VOHudSeparator(content);
    separator->setGeometry(SeparatorFrame);
    auto* zoomLabel = new QLabel(localized(QStringLiteral("hud_match_zoom")), content);
    zoomLabel->setGeometry(ZoomLabelFrame);
    zoomLabel->setFont(hudFont());
    zoomLabel->setStyleSheet(LightText);
    // Zoom powers run from 0 to MaxZoomPower in steps of one; changeMatchZoom sends each value to
    // every loupe.
    m_zoomControl = new QSlider(Qt::Horizontal, content);
    m_zoomControl->setGeometry(ZoomControlFrame);
    m_zoomControl->setRange(0, MaxZoomPower);
    m_zoomControl->setPageStep(1);
    m_zoomControl->setTickPosition(QSlider::TicksBelow);
    QObject::connect(m_zoomControl, &QSlider::valueChanged, this, [this](int power) { changeMatchZoom(power); });

    JXLogVerbose("Matching HUD Window Loaded");
    // Taken before any columns exist, so it is the one-column size that prepareMatchingView
    // widens.
    m_matchingStandardSize = QSizeF(content->size());
    // The prototypes leave the window; what they are stays as their descriptions.
    m_zoomViewPrototype = loupe->geometry();
    m_zoomCBPrototype = ControlPrototype::describe(checkBox);
    m_zoomErrorPrototype = ControlPrototype::describe(deviation);
    m_zoomResetPrototype = ControlPrototype::describe(reset);
    for (QWidget* prototype : {loupe, static_cast<QWidget*>(checkBox), static_cast<QWidget*>(deviation),
                               static_cast<QWidget*>(reset)})
        delete prototype;

    // The first column set is built here, once the prototypes exist, and the matcher's first
    // reference point is then selected so the loupes show something.
    prepareMatchingView();
    if (m_documentAbs && m_documentObject) {
        const auto matcher = m_documentAbs->matcher();
        if (matcher && matcher->pointCount() > 0) matcher->selectPoint(matcher->referencePoints().front());
    }
}

void VOMatchHUDController::layoutBackground() {
    if (m_background && m_window) m_background->setGeometry(m_window->rect());
}

QWidget* VOMatchHUDController::documentWindow() const {
    return m_documentAbs && m_documentObject ? VOAppWindowSideFactory::windowForDocument(m_documentAbs) : nullptr;
}

// Keeps the panel's transient parent in step with its document window, or clears it when that
// window is absent or hidden.
void VOMatchHUDController::attachToDocumentWindow() {
    if (!m_window) return;
    QWidget* owner = documentWindow();
    // The platform windows exist from here on: the panel's own, and its document window's (shown).
    m_window->winId();
    // winId() above forces the native window to exist, so windowHandle() is not null here.
    QWindow* handle = m_window->windowHandle();
    QWindow* ownerHandle = owner && owner->isVisible() ? owner->windowHandle() : nullptr;
    if (handle && handle->transientParent() != ownerHandle) handle->setTransientParent(ownerHandle);
}

// Picks a position in one of three ways: where the user dragged it, 16 pixels inside the editor's
// top left corner (for an editor at global (200, 100) that gives (216, 116)), or WindowOrigin
// inside the available screen area. The frame is then fitted inside the available area.
void VOMatchHUDController::placeInDocumentWindow() {
    if (!m_window) return;
    QWidget* owner = documentWindow();
    QRect frame(WindowOrigin, m_window->size());
    if (m_placedByUser) {
        frame.moveTopLeft(m_window->pos());
    } else if (owner && owner->isVisible()) {
        // Over the editor's top left corner: clear of the window's top bar (its Add Photos button)
        // and of the list of photographs.
        const auto* window = qobject_cast<VODocumentWindow*>(owner);
        // Falls back to the document window itself when it has no editor area.
        const QWidget* editor = window && window->editorArea() ? window->editorArea() : owner;
        frame.moveTopLeft(editor->mapToGlobal(QPoint(EditorInset, EditorInset)));
    } else if (const QRect area = vorla::ui::availableArea(m_window.get()); area.isValid()) {
        frame.moveTopLeft(area.topLeft() + WindowOrigin);
    }
    m_window->move(vorla::ui::fitInside(frame, vorla::ui::availableArea(owner ? owner : m_window.get())).topLeft());
}

void VOMatchHUDController::showWindow() {
    JXTransparentWindow* hud = window();
    attachToDocumentWindow();
    // Shown again where it belongs; a panel already up stays where it is.
    if (!hud->isVisible() && !m_hiddenForQuestion) placeInDocumentWindow();
    hud->show();
    hud->raise();
    hud->activateWindow();
    // Gives the keys to the first loupe, so key presses reach the panel as soon as it appears.
    if (!m_zoomViews.empty()) m_zoomViews.front()->setFocus(Qt::OtherFocusReason);
}

void VOMatchHUDController::toggleWindow() {
    if (window()->isVisible())
        jx_toggleWindow(window(), this);
    else
        showWindow();
}

void VOMatchHUDController::closeWindow() {
    // Clears the question flag, so a later unblock does not bring a closed panel back.
    m_hiddenForQuestion = false;
    if (m_window) m_window->close();
}

// A modal question or alert over the document window (or over the whole program) blocks the
// panel, as it blocks the window: the panel steps aside while it is up, and comes back after it.
// Shown and hidden once the window system's event has been handled (it comes while the question
// shows).
void VOMatchHUDController::followQuestions() {
    // Runs queued from the event filter. The panel is hidden only if it is visible, and the flag
    // records that it was hidden for this reason. It is shown again only if its document is still
    // set.
    if (!m_window) return;
    if (m_blocked && m_window->isVisible()) {
        m_hiddenForQuestion = true;
        m_window->hide();
    } else if (!m_blocked && m_hiddenForQuestion) {
        m_hiddenForQuestion = false;
        if (m_documentAbs && m_documentObject) {
            attachToDocumentWindow();
            m_window->show();
            m_window->raise();
        }
    }
}

bool VOMatchHUDController::isShown() const {
    // A panel hidden by a question still counts as shown.
    return m_window && (m_window->isVisible() || m_hiddenForQuestion);
}

void VOMatchHUDController::close() {
    closeWindow();
}

bool VOMatchHUDController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window.get()) {
        // The visible check and m_closing keep windowWillClose from running again for a repeated
        // or reentrant close of the same window.
        if (event->type() == QEvent::Close && m_window->isVisible() && !m_closing) {
            m_closing = true;
            windowWillClose();
            m_closing = false;
        } else if (event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
                   static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
            // The panel has no close button: Esc, from whichever of its controls has the keys
            // (they leave Esc to the window), closes it as the window system's close does.
            m_window->close();
            // Consumed, so the focused control does not also handle Esc.
            return true;
        } else if (event->type() == QEvent::Resize) {
            layoutBackground();
        } else if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            emit shownChanged();
        } else if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked) {
            // Only the state is recorded here; followQuestions acts on it after the window
            // system's event has been handled.
            m_blocked = event->type() == QEvent::WindowBlocked;
            QMetaObject::invokeMethod(this, &VOMatchHUDController::followQuestions, Qt::QueuedConnection);
        } else if (event->type() == QEvent::MouseMove &&
                   (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
            // Dragged by the user: it keeps the place given to it.
            m_placedByUser = true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Closing the panel ends alignment editing on the document.
void VOMatchHUDController::windowWillClose() {
    if (m_documentAbs && m_documentObject) m_documentAbs->setEditingAlignment(false);
}

// ---- Columns --------------------------------------------------------------------------------------

void VOMatchHUDController::prepareMatchingView() {
    // Rebuilds every column for the matcher's current images. With no matcher, n is 0 and only the
    // preview column is built.
    if (!m_window) return;
    const auto matcher = m_documentAbs && m_documentObject ? m_documentAbs->matcher() : nullptr;
    const qint64 n = matcher ? matcher->imageCount() : 0;
    const qint64 referenceIndex = matcher ? matcher->referenceImageIndex() : -1;
    const int columnStep = step();
    // For example, 3 images give 4 columns (3 image columns and the preview), and a width of 120 +
    // 3 × step.
    m_window->resize(int(m_matchingStandardSize.width() + n * columnStep), int(m_matchingStandardSize.height()));
    layoutBackground();

    // The old widgets are hidden and detached here. They are deleted when the member vectors are
    // replaced below.
    unprepareMatchingView();
    std::vector<std::unique_ptr<VOMatchView>> views;
    std::vector<std::unique_ptr<QCheckBox>> checkBoxes;
    std::vector<std::unique_ptr<QLabel>> labels;
    std::vector<std::unique_ptr<QPushButton>> buttons;

    QWidget* content = m_window.get();
    QRect loupeFrame = m_zoomViewPrototype;
    ControlPrototype checkBoxPrototype = m_zoomCBPrototype;
    ControlPrototype labelPrototype = m_zoomErrorPrototype;
    ControlPrototype resetPrototype = m_zoomResetPrototype;
    // Runs to n inclusive. Column n is the preview, which has no image and gets image index -1.
    for (qint64 c = 0; c <= n; ++c) {
        const bool preview = c == n;
        auto view = std::make_unique<VOMatchView>(loupeFrame, content);
        if (!preview) view->setImage(matcher->imageAt(c));
        auto checkBox = std::unique_ptr<QCheckBox>(static_cast<QCheckBox*>(checkBoxPrototype.make(content)));
        auto label = std::unique_ptr<QLabel>(static_cast<QLabel*>(labelPrototype.make(content)));
        auto reset = std::unique_ptr<QPushButton>(static_cast<QPushButton*>(resetPrototype.make(content)));

        checkBox->setText(localized(QStringLiteral("hud_match_checkbox")));
        // The tag is the column's image index; changeValid reads it back.
        checkBox->setProperty("tag", c);
        QCheckBox* box = checkBox.get();
        QObject::connect(box, &QCheckBox::clicked, this, [this, box] { changeValid(box); });
        reset->setProperty("tag", c);
        QObject::connect(reset.get(), &QPushButton::clicked, this, [this, c] { resetPoint(c); });

        if (preview) {
            checkBox->hide();
            label->hide();
            reset->hide();
        } else if (c == referenceIndex) {
            checkBox->hide();
            checkBox->setEnabled(false);
            label->hide();
            reset->hide();
            if (m_referenceLabel) {
                const QRect frame = m_referenceLabel->geometry();
                m_referenceLabel->setGeometry(loupeFrame.x(), frame.y(), loupeFrame.width(), frame.height());
            }
        } else {
            checkBox->show();
            label->show();
            reset->show();
        }
        // Loupes get a document only while m_documentObject is set, and then follow the matcher's
        // selected point through the "point" binding.
        view->setDocument(m_documentObject ? m_documentAbs : nullptr);
        view->setImageIndex(preview ? -1 : c);
        view->setBaker(m_baker);
        if (m_documentObject) view->bind(QStringLiteral("point"), m_documentObject.data(), QStringLiteral("matcher.selectedPoint"));
        view->show();

        views.push_back(std::move(view));
        checkBoxes.push_back(std::move(checkBox));
        labels.push_back(std::move(label));
        buttons.push_back(std::move(reset));

        // Moves all four frames one column to the right for the next iteration.
        loupeFrame.translate(columnStep, 0);
        checkBoxPrototype.frame.translate(columnStep, 0);
        labelPrototype.frame.translate(columnStep, 0);
        resetPrototype.frame.translate(columnStep, 0);
    }
    // Hidden when the reference index is -1 or lies outside the images.
    if (m_referenceLabel) m_referenceLabel->setVisible(referenceIndex >= 0 && referenceIndex < n);
    // Keep the zoom control's power in the new loupes.
    if (m_zoomControl)
        for (auto& view : views) view->setZoomPower(m_zoomControl->value());

    m_zoomViews = std::move(views);
    m_zoomCBs = std::move(checkBoxes);
    m_zoomErrors = std::move(labels);
    m_zoomResetButtons = std::move(buttons);
    // Sets the new check boxes and labels from the current selection.
    selectedPointDidChange();
}

void VOMatchHUDController::unprepareMatchingView() {
    // Detached widgets stay owned only by the member vectors, so replacing or clearing those
    // vectors deletes each one exactly once.
    const auto takeOut = [](QWidget* widget) {
        if (!widget) return;
        widget->hide();
        widget->setParent(nullptr);
    };
    for (auto& box : m_zoomCBs) takeOut(box.get());
    for (auto& view : m_zoomViews) {
        view->unbind(QStringLiteral("point"));
        takeOut(view.get());
    }
    for (auto& label : m_zoomErrors) takeOut(label.get());
    for (auto& button : m_zoomResetButtons) takeOut(button.get());
}

void VOMatchHUDController::selectedPointDidChange() {
    // Only the first min(stackCount, check box count) boxes are set, so the preview column's box
    // is left untouched.
    if (m_zoomCBs.empty()) return;
    const auto matcher = m_documentAbs && m_documentObject ? m_documentAbs->matcher() : nullptr;
    if (const auto point = matcher ? matcher->selectedPoint() : nullptr) {
        for (qint32 i = 0; i < point->stackCount() && size_t(i) < m_zoomCBs.size(); ++i)
            m_zoomCBs[size_t(i)]->setChecked(point->isStackValid(i));
    }
    updateErrorValues();
}

void VOMatchHUDController::updateErrorValues() {
    const auto matcher = m_documentAbs && m_documentObject ? m_documentAbs->matcher() : nullptr;
    // Deviations are shown only when exactly one point is selected; otherwise the labels keep
    // their last text.
    if (!matcher || matcher->selectedPointIndexes().size() != 1) return;
    const qint64 pointIndex = *matcher->selectedPointIndexes().begin();
    // Bounded by the image count, so the preview column's label is never written.
    for (size_t i = 0; i < m_zoomErrors.size() && qint64(i) < matcher->imageCount(); ++i) {
        // With fewer than 5 points the labels are emptied instead of showing a deviation.
        if (matcher->pointCount() < 5) {
            m_zoomErrors[i]->clear();
            continue;
        }
        const double deviation = matcher->imageAt(qint64(i))->getHomographyDeviationForPointAtIndex(pointIndex);
        // Shown with one decimal; for example, 0.437 becomes "Δ=0.4".
        m_zoomErrors[i]->setText(QStringLiteral("\u0394=") + QString::number(deviation, 'f', 1));
    }
}

// ---- Actions --------------------------------------------------------------------------------------

void VOMatchHUDController::changeValid(QAbstractButton* sender) {
    if (!sender || !m_documentAbs || !m_documentObject) return;
    // The image index comes from the check box's tag; checked passes 1 and unchecked passes 0.
    m_documentAbs->changeValid(sender->property("tag").toLongLong(), sender->isChecked() ? 1 : 0);
    updateErrorValues();
}

void VOMatchHUDController::resetPoint(qint64 imageIndex) {
    const auto matcher = m_documentAbs && m_documentObject ? m_documentAbs->matcher() : nullptr;
    if (!matcher) return;
    // Does nothing when no single point is selected (a negative index).
    const qint64 pointIndex = matcher->selectedPointIndex();
    if (pointIndex < 0) return;
    matcher->resetPointAtIndex(pointIndex, imageIndex);
    updateErrorValues();
}

void VOMatchHUDController::changeMatchZoom(qint64 power) {
    for (auto& view : m_zoomViews) view->changeZoom(power);
}

void VOMatchHUDController::selectNextPoint() {
    if (m_documentAbs && m_documentObject) m_documentAbs->selectNextPoint(this);
}

void VOMatchHUDController::selectPreviousPoint() {
    if (m_documentAbs && m_documentObject) m_documentAbs->selectPreviousPoint(this);
}

// Stored so that loupes built later by prepareMatchingView get the same baker.
void VOMatchHUDController::setBaker(VOMatchView::Baker baker) {
    m_baker = std::move(baker);
    for (auto& view : m_zoomViews) view->setBaker(m_baker);
}
