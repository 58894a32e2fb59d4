#include "VODocumentWindow.h"

#include "VOApplicationServices.h"
#include "VODocument.h"
#include "VODocumentStrings.h"
#include "VOEditorView3.h"
#include "VOImageProxy.h"
#include "VOInspectorViewController.h"
#include "VOMatcher.h"

#include "JXDebug.h"
#include "NSWindow+JXBase.h"
#include "platform/core/Bundle.h"
#include "platform/ui/WindowMetrics.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScreen>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <utility>

namespace {

using VODocumentStrings::localized;

// The picture behind the empty window: a soft vertical gradient with a dashed drop frame. It takes
// no drags: drops go to the editor under it.
QPixmap dropBackgroundPicture(const QSize& size) {
    QPixmap pixmap(size.expandedTo(QSize(1, 1)));
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, 0, pixmap.height());
    gradient.setColorAt(0, QColor(58, 58, 62));
    gradient.setColorAt(1, QColor(34, 34, 38));
    painter.fillRect(pixmap.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(150, 150, 155), 3, Qt::DashLine);
    painter.setPen(pen);
    painter.drawRoundedRect(QRectF(pixmap.rect()).adjusted(40, 40, -40, -40), 18, 18);
    return pixmap;
}

// Keys that a text field keeps even when the window has a command on them: the field's own
// editing (clipboard, undo, select all). Every other command key of the window wins over a field
// (on X11 a line edit takes Ctrl+E as "end of line", which would swallow Export).
bool isTextEditingKey(const QKeyEvent* key) {
    for (const QKeySequence::StandardKey standard :
         {QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Cut, QKeySequence::Copy, QKeySequence::Paste,
          QKeySequence::SelectAll, QKeySequence::Delete, QKeySequence::Backspace})
        if (key->matches(standard)) return true;
    return false;
}

// The document window that was active last (null once it has gone).
QPointer<VODocumentWindow>& lastActiveDocumentWindow() {
    static QPointer<VODocumentWindow> window;
    return window;
}

// Keeps one window's command keys alive, watching the application's events:
// - a command key of an enabled menu item of the window reaches the item whatever child has the
//   focus (shortcut overrides of the window's widgets);
// - a dialog that goes gives the keyboard back to the window it came from: the window's own
//   dialogs (sheets, alerts) to the window, the application's dialogs without a window
//   (Preferences) to the document window that was active last. Without a window manager (and with
//   some) nothing else activates it: the hidden dialog would stay the active window, holding the
//   keyboard focus, and the window's command keys would be dead.
class CommandKeyFilter : public QObject {
public:
    CommandKeyFilter(VODocumentWindow* window, std::function<bool(const QKeySequence&)> isCommand)
        : QObject(window), m_window(window), m_isCommand(std::move(isCommand)) {}

protected:
    // The document window a dialog gives the keyboard back to.
    static VODocumentWindow* ownerOf(const QDialog* dialog) {
        if (QWidget* parent = dialog->parentWidget()) return qobject_cast<VODocumentWindow*>(parent->window());
        return lastActiveDocumentWindow();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate && watched == m_window) lastActiveDocumentWindow() = m_window;
        // The activation of a dialog can arrive after it has gone (the system answers a request
        // made when it showed), and a dialog deleted on close takes the activation with it when it
        // is destroyed: the window takes the keyboard back then too.
        if (event->type() == QEvent::Hide || event->type() == QEvent::WindowActivate ||
            event->type() == QEvent::DeferredDelete) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog && dialog->isWindow() && ownerOf(dialog) == m_window &&
                (event->type() == QEvent::Hide || !dialog->isVisible()))
                QTimer::singleShot(0, m_window, [window = m_window] {
                    QWidget* active = QApplication::activeWindow();
                    if (window->isVisible() && (!active || !active->isVisible())) window->activateWindow();
                });
            return false;
        }
        if (event->type() != QEvent::ShortcutOverride) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget == m_window || widget->window() != m_window) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & Qt::ControlModifier) || isTextEditingKey(key)) return false;
        if (!m_isCommand(QKeySequence(key->keyCombination()))) return false;
        event->ignore(); // not overridden: the shortcut runs
        return true;
    }

private:
    VODocumentWindow* m_window;
    std::function<bool(const QKeySequence&)> m_isCommand;
};

// The stage: lays the editor, inspector and drop views out when it is resized.
class VOStage : public QWidget {
public:
    explicit VOStage(std::function<void()> layout) : m_layout(std::move(layout)) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (m_layout) m_layout();
    }

private:
    std::function<void()> m_layout;
};

QToolButton* makeBarButton(QWidget* parent, const QString& text, int tag) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setProperty("tag", tag);
    button->setAutoRaise(true);
    return button;
}

} // namespace

VODocumentWindow::VODocumentWindow(VODocument* document, QWidget* content,
                                   VOInspectorViewController* inspector, QWidget* parent)
    : QMainWindow(parent), m_document(document), m_inspector(inspector) {
    setObjectName(QStringLiteral("VODocument"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildTopBar();
    column->addWidget(m_topBar);
    buildStage(content);
    column->addWidget(m_split, 1);
    setCentralWidget(central);
    buildMenus();
    // The empty window's size, on a screen that holds it.
    QSize empty(kEmptyWidth, kEmptyHeight);
    if (const QRect available = vorla::ui::availableArea(this); available.isValid())
        empty = empty.boundedTo(available.size().shrunkBy(vorla::ui::frameMargins(this)));
    resize(empty);
    installEventFilter(this);
    // The window manager may draw another frame after the window shows: it is fitted again then.
    vorla::ui::watchFrameMargins(this);
    qApp->installEventFilter(new CommandKeyFilter(this, [this](const QKeySequence& keys) {
        for (const auto& [name, action] : m_actions)
            if (action->isEnabled() && action->shortcuts().contains(keys)) return true;
        return false;
    }));
    connectDocument();
    updateInterfaceState();
}

VODocumentWindow::~VODocumentWindow() {
    if (m_frameAnimation) m_frameAnimation->stop();
}

// ---- Building ---------------------------------------------------------------------------------------

void VODocumentWindow::buildTopBar() {
    m_topBar = new QFrame(this);
    m_topBar->setObjectName(QStringLiteral("topEmbossBar"));
    m_topBar->setFixedHeight(kTopBarHeight);
    m_topBar->setAutoFillBackground(true);
    QPalette palette = m_topBar->palette();
    palette.setColor(QPalette::Window, QColor(72, 72, 76));
    palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
    palette.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    // A hovered or pressed button's panel: a shade of the bar, under which its light title stays legible.
    palette.setColor(QPalette::Button, QColor(96, 96, 101));
    m_topBar->setPalette(palette);
    auto* row = new QHBoxLayout(m_topBar);
    row->setContentsMargins(8, 4, 8, 4);

    m_addSegment = makeBarButton(m_topBar, localized("segment_add"), int(Segment::AddPhotos));
    m_infoSegment = makeBarButton(m_topBar, localized("segment_info"), int(Segment::ShowInspector));
    connect(m_addSegment, &QToolButton::clicked, this, [this] { addImageOrShowInfo(Segment::AddPhotos); });
    connect(m_infoSegment, &QToolButton::clicked, this,
            [this] { addImageOrShowInfo(Segment::ShowInspector); });
    row->addWidget(m_addSegment);
    row->addWidget(m_infoSegment);
    row->addStretch(1);

    m_previousButton = makeBarButton(m_topBar, QStringLiteral("\u25C0"), 0);
    m_nextButton = makeBarButton(m_topBar, QStringLiteral("\u25B6"), 2);
    m_displayedViewLabel = new QLabel(m_topBar);
    m_displayedViewLabel->setObjectName(QStringLiteral("displayedViewName"));
    m_displayedViewLabel->setMinimumWidth(80);
    m_displayedViewLabel->setAlignment(Qt::AlignCenter);
    m_selectedImageLabel = new QLabel(m_topBar);
    m_selectedImageLabel->setObjectName(QStringLiteral("selectedImageLabel"));
    for (QToolButton* button : {m_previousButton, m_nextButton})
        connect(button, &QToolButton::clicked, this, [this, button] {
            if (m_document) m_document->navigateDisplayedView(button->property("tag").toInt());
        });
    row->addWidget(m_previousButton);
    row->addWidget(m_displayedViewLabel);
    row->addWidget(m_nextButton);
    row->addWidget(m_selectedImageLabel);
    row->addStretch(1);

    m_pluginSaveButton = makeBarButton(m_topBar, QString(), kPluginSaveTag);
    m_pluginSaveButton->setObjectName(QStringLiteral("pluginSave"));
    m_pluginSaveButton->setVisible(false);
    connect(m_pluginSaveButton, &QToolButton::clicked, this,
            [this] { performAction(QStringLiteral("saveDocument:")); });
    row->addWidget(m_pluginSaveButton);

    m_exportButton = makeBarButton(m_topBar, localized("button_export"), 0);
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    m_exportMenu = new QMenu(m_exportButton);
    connect(m_exportButton, &QToolButton::clicked, this, [this] { showExportMenu(); });
    row->addWidget(m_exportButton);
}

void VODocumentWindow::buildStage(QWidget* content) {
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setObjectName(QStringLiteral("leftColumnSV"));
    m_split->setChildrenCollapsible(true);
    m_sourceList = new QListWidget(m_split);
    m_sourceList->setObjectName(QStringLiteral("sourceImages"));
    m_sourceList->setFixedWidth(kLeftColumnWidth);
    m_sourceList->setIconSize(QSize(64, 40));
    m_stage = new VOStage([this] { layoutStage(); });
    m_stage->setObjectName(QStringLiteral("stage"));
    m_split->addWidget(m_sourceList);
    m_split->addWidget(m_stage);
    m_split->setCollapsible(0, canCollapseSubview(true, 0));
    m_split->setCollapsible(1, canCollapseSubview(true, 1));
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    // A double click on the divider collapses (or restores) the left column.
    if (QSplitterHandle* handle = m_split->handle(1)) handle->installEventFilter(this);

    m_dropBackground = new QLabel(m_stage);
    m_dropBackground->setObjectName(QStringLiteral("dropBackgroundImageView"));
    m_dropBackground->setAcceptDrops(false);
    m_dropBackground->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_dropTitle = new QLabel(localized("drop_title"), m_stage);
    m_dropTitle->setObjectName(QStringLiteral("dropTitle"));
    m_dropTitle->setAlignment(Qt::AlignCenter);
    m_dropTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = m_dropTitle->palette();
    palette.setColor(QPalette::WindowText, QColor(200, 200, 205));
    m_dropTitle->setPalette(palette);
    QFont font = m_dropTitle->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    m_dropTitle->setFont(font);

    m_content = content;
    if (content) {
        content->setParent(m_stage);
        content->show();
    }
    // The drop views sit above the editor (which takes the drops through them) while the window is empty.
    m_dropBackground->raise();
    m_dropTitle->raise();
    if (m_inspector) m_inspectorView = m_inspector->view();
}

// ---- Document ------------------------------------------------------------------------------------------

void VODocumentWindow::connectDocument() {
    VODocument* document = m_document;
    if (!document) return;
    const auto refresh = [this] { updateInterfaceState(); };
    connect(document, &VODocument::imageProxiesChanged, this, refresh);
    connect(document, &VODocument::hasImagesChanged, this, refresh);
    connect(document, &VODocument::documentImagesDidLoad, this, refresh);
    connect(document, &VODocument::isImportingChanged, this, refresh);
    connect(document, &VODocument::displayedViewNameChanged, this, [this] { updateNavigator(); });
    connect(document, &VODocument::displayedViewChanged, this, [this] { updateNavigator(); });
    connect(document, &VODocument::selectedImageLabelChanged, this, [this] { updateNavigator(); });
    if (VOApplicationServices::sharedAppController()->commanded()) {
        // The host-save button carries the image "button_pluginsave".
        const auto bundle = vorla::Bundle::mainBundle();
        const QString path =
            bundle ? bundle->pathForResource(QStringLiteral("button_pluginsave"), QStringLiteral("png"))
                   : QString();
        if (!path.isEmpty()) m_pluginSaveButton->setIcon(QIcon(path));
        m_pluginSaveButton->setText(localized("button_pluginsave"));
        m_pluginSaveButton->setVisible(true);
    }
}

void VODocumentWindow::updateInterfaceState() {
    updateSourceList();
    updateNavigator();
    const bool empty = displaysDropTitle();
    m_dropTitle->setVisible(empty);
    m_dropBackground->setVisible(imageCount() == 0);
    applyResizeRule();
    validateMenus();
    emit interfaceStateChanged();
}

void VODocumentWindow::updateSourceList() {
    m_sourceList->clear();
    if (!m_document) return;
    for (VOImageProxy* proxy : m_document->imageProxies()) {
        auto* item = new QListWidgetItem(
            QStringLiteral("%1  %2").arg(proxy->channelName(), proxy->fileName()), m_sourceList);
        const QImage stamp = proxy->stamp();
        if (!stamp.isNull()) item->setIcon(QIcon(QPixmap::fromImage(stamp)));
    }
}

void VODocumentWindow::updateNavigator() {
    if (!m_document) return;
    m_displayedViewLabel->setText(m_document->hasImages() ? m_document->displayedViewName() : QString());
    m_selectedImageLabel->setText(m_document->selectedImageLabel());
    const bool navigable = m_document->hasImages();
    m_previousButton->setEnabled(navigable);
    m_nextButton->setEnabled(navigable);
    m_infoSegment->setEnabled(navigable);
    m_addSegment->setEnabled(canAddImage());
    m_exportButton->setEnabled(navigable);
}

qint64 VODocumentWindow::imageCount() const {
    if (!m_document || !m_document->matcher()) return 0;
    return m_document->matcher()->imageCount();
}

bool VODocumentWindow::isMediaBrowserAvailable() const {
    return VOApplicationServices::sharedAppController()->validateAction(
        VOApplicationServices::kShowMediaBrowserAction);
}

bool VODocumentWindow::displaysDropTitle() const {
    return imageCount() == 0 && !(m_document && m_document->isLoadingDocumentImages());
}

// ---- Top bar -------------------------------------------------------------------------------------------

void VODocumentWindow::showExportMenu() {
    // A host application's document has one destination: the export button sends it there at once.
    if (m_document && VOApplicationServices::sharedAppController()->commanded()) {
        try {
            m_document->exportToHostApplication(this);
        } catch (const std::exception& error) {
            JXLogError("exporting to the host application failed: {}", QString::fromUtf8(error.what()));
        }
        return;
    }
    validateMenus();
    m_exportMenu->popup(m_exportButton->mapToGlobal(QPoint(0, m_exportButton->height())));
}

void VODocumentWindow::addImageOrShowInfo(Segment segment) {
    if (!m_document) return;
    switch (segment) {
    case Segment::AddPhotos:
        m_document->importPhotos(this);
        break;
    case Segment::ShowInspector:
        m_document->showInspector(this);
        break;
    }
}

// ---- Geometry --------------------------------------------------------------------------------------------

double VODocumentWindow::screenHeight() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 0;
    const QRect all = screen->virtualGeometry();
    return all.y() + all.height();
}

vorla::Rect VODocumentWindow::toPoints(const QRect& rect, double screenHeight) {
    return vorla::Rect(rect.x(), screenHeight - (rect.y() + rect.height()), rect.width(), rect.height());
}

QRect VODocumentWindow::fromPoints(const vorla::Rect& rect, double screenHeight) {
    const int w = int(std::lround(rect.size.width)), h = int(std::lround(rect.size.height));
    const int x = int(std::lround(rect.origin.x));
    const int y = int(std::lround(screenHeight - rect.origin.y - rect.size.height));
    return QRect(x, y, w, h);
}

QRect VODocumentWindow::positionSheet(const QRect& proposed, bool fullScreen) {
    return proposed.translated(0, -(fullScreen ? kFullScreenSheetOffset : kSheetOffset));
}

// The document's frames are the window's frames, title bar included: the window keeps them on its
// screen's free area.
vorla::Rect VODocumentWindow::frame() const {
    return toPoints(vorla::ui::frameRect(this), screenHeight());
}

void VODocumentWindow::setFrame(const vorla::Rect& frame, bool animate, std::function<void()> completion) {
    const QRect target = vorla::ui::fitInside(fromPoints(frame, screenHeight()), vorla::ui::availableArea(this));
    if (m_frameAnimation) m_frameAnimation->stop();
    m_settingFrame = true;
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QPointer<VODocumentWindow> self(this);
    auto finish = [self, completion = std::move(completion)] {
        if (!self) return;
        self->m_settingFrame = false;
        self->m_placedMargins = vorla::ui::frameMargins(self);
        self->applyResizeRule();
        if (completion) completion();
    };
    if (!animate || !isVisible()) {
        vorla::ui::setFrameRect(this, target);
        if (!isVisible()) m_pendingFrame = target;
        finish();
        return;
    }
    auto* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(kFrameAnimationMilliseconds);
    animation->setStartValue(geometry());
    animation->setEndValue(target.marginsRemoved(vorla::ui::frameMargins(this)));
    m_frameAnimation = animation;
    connect(animation, &QPropertyAnimation::finished, this, [this, target, finish] {
        vorla::ui::setFrameRect(this, target);
        finish();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QPoint VODocumentWindow::cascadePoint(const QRect& lastShown, const QRect& available, const QSize& size) {
    constexpr int step = 22;
    if (lastShown.isNull()) return available.topLeft();
    const QPoint next = lastShown.topLeft() + QPoint(step, step);
    if (!available.contains(QRect(next, size))) return available.topLeft();
    return next;
}

namespace {
// The document windows in the order they were placed.
QList<QPointer<VODocumentWindow>>& placedWindows() {
    static QList<QPointer<VODocumentWindow>> windows;
    return windows;
}
} // namespace

void VODocumentWindow::cascade() {
    QList<QPointer<VODocumentWindow>>& placed = placedWindows();
    placed.removeAll(nullptr);
    placed.removeAll(this);
    QRect last;
    for (auto it = placed.crbegin(); it != placed.crend(); ++it)
        if ((*it)->isVisible()) {
            last = vorla::ui::frameRect(*it);
            break;
        }
    const QRect available = vorla::ui::availableArea(this);
    if (!available.isValid()) return;
    const QRect frame = vorla::ui::frameRect(this);
    const QPoint at = cascadePoint(last, available, frame.size().boundedTo(available.size()));
    m_cascadeOffset = at - available.topLeft();
    vorla::ui::setFrameRect(this, QRect(at, frame.size()));
    if (!isVisible()) m_pendingFrame = QRect(at, frame.size());
    placed.append(this);
}

vorla::Point VODocumentWindow::cascadeOffset() const {
    return vorla::Point(m_cascadeOffset.x(), m_cascadeOffset.y());
}

// The minimum is a frame size, kept as such: the window's minimum size follows the frame's
// margins, which the window system reports only once it has framed the shown window.
void VODocumentWindow::setMinSize(const vorla::Size& size) {
    m_minFrameSize = QSize(int(std::ceil(size.width)), int(std::ceil(size.height))).expandedTo(QSize(0, 0));
    applyResizeRule();
}

// The minimum frame, no larger than the screen's free area, less the frame's margins as they are now.
QSize VODocumentWindow::minimumContentSize() const {
    QSize frame = m_minFrameSize;
    const QRect available = vorla::ui::availableArea(this);
    if (available.isValid()) frame = frame.boundedTo(available.size());
    return frame.shrunkBy(vorla::ui::frameMargins(this)).expandedTo(QSize(0, 0));
}

// The empty window keeps its size; with images it resizes freely down to the minimum size.
void VODocumentWindow::applyResizeRule() {
    if (m_settingFrame || isFullScreen()) return;
    if (imageCount() == 0) {
        setFixedSize(size());
    } else {
        setMinimumSize(minimumContentSize());
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

// Places the whole frame at `frame` fitted to the screen's free area: the size rules are lifted
// while it is placed (a fixed or minimum size from other margins would hold the old size) and
// applied again to the new size.
void VODocumentWindow::placeWholeFrame(const QRect& frame) {
    const bool setting = std::exchange(m_settingFrame, true);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    vorla::ui::setFrameRect(this, frame);
    m_settingFrame = setting;
    m_placedMargins = vorla::ui::frameMargins(this);
    applyResizeRule();
}

// The window system frames a window after it shows (a title bar and borders around the content
// placed until then), and may draw another frame later (an X11 window manager adds a grip along
// the bottom edge once the window can be resized): once it reports margins other than those the
// window was placed with, the minimum size follows them and a frame that no longer fits is fitted
// to the screen again. A frame the user sized or moved by hand is left alone while the margins
// stay.
void VODocumentWindow::followFrameMargins() {
    if (!isVisible() || isFullScreen() || isMaximized() || m_settingFrame || m_pendingFrame.isValid()) return;
    const QMargins margins = vorla::ui::frameMargins(this);
    if (margins == m_placedMargins) return;
    m_placedMargins = margins;
    applyResizeRule();
    const QRect frame = vorla::ui::frameRect(this);
    const QRect area = vorla::ui::availableArea(this);
    if (area.isValid() && !area.contains(frame)) placeWholeFrame(frame);
}

vorla::Rect VODocumentWindow::visibleScreenFrame() const {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return vorla::Rect(0, 0, 1440, 900);
    return toPoints(screen->availableGeometry(), screenHeight());
}

void VODocumentWindow::setFullScreenPrimary(bool primary) {
    m_fullScreenPrimary = primary;
    validateMenus();
}

bool VODocumentWindow::isInFullScreen() const {
    return m_fullScreen || jx_isInFullscreen(this);
}

void VODocumentWindow::center() {
    vorla::ui::centerOnScreen(this, screen());
    // A window not shown yet takes this frame again when it shows (not an earlier one).
    if (!isVisible()) m_pendingFrame = vorla::ui::frameRect(this);
}

void VODocumentWindow::orderOut() {
    hide();
}

bool VODocumentWindow::hasAttachedSheet() const {
    for (const QDialog* dialog : findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal) return true;
    return false;
}

// ---- Split view ------------------------------------------------------------------------------------------

bool VODocumentWindow::canCollapseSubview(bool leftColumnSplitView, int subviewIndex) {
    return leftColumnSplitView && subviewIndex == 0;
}

bool VODocumentWindow::shouldCollapseForDoubleClick(bool leftColumnSplitView, int subviewIndex,
                                                    int dividerIndex) {
    return leftColumnSplitView && subviewIndex == 0 && dividerIndex == 0;
}

double VODocumentWindow::constrainMinCoordinate(bool leftColumnSplitView, int dividerIndex) {
    return leftColumnSplitView && dividerIndex == 0 ? kLeftColumnWidth : 50;
}

double VODocumentWindow::constrainMaxCoordinate(bool leftColumnSplitView, int dividerIndex) {
    return leftColumnSplitView && dividerIndex == 0 ? kLeftColumnWidth : 10000;
}

std::pair<QRect, QRect> VODocumentWindow::leftColumnFrames(int width, int height, int divider,
                                                           bool collapsed) {
    if (collapsed) return {QRect(0, 0, 0, height), QRect(divider, 0, width - divider, height)};
    return {QRect(0, 0, kLeftColumnWidth, height),
            QRect(kLeftColumnWidth + divider, 0, width - divider - kLeftColumnWidth, height)};
}

bool VODocumentWindow::isLeftColumnCollapsed() const {
    const QList<int> sizes = m_split->sizes();
    return !sizes.isEmpty() && sizes.first() == 0;
}

void VODocumentWindow::setLeftColumnCollapsed(bool collapsed) {
    const auto [left, right] =
        leftColumnFrames(m_split->width(), m_split->height(), m_split->handleWidth(), collapsed);
    m_split->setSizes({left.width(), right.width()});
}

// ---- Stage and inspector ---------------------------------------------------------------------------------

void VODocumentWindow::layoutStage() {
    const QRect all = m_stage->rect();
    m_dropBackground->setGeometry(all);
    m_dropBackground->setPixmap(dropBackgroundPicture(all.size()));
    m_dropTitle->setGeometry(all);
    // Outside full screen the views leave a gap of 10 points under the top bar.
    const int top = m_fullScreen ? 0 : kFullScreenHeightChange;
    const int height = std::max(0, all.height() - top);
    const int inspectorWidth = m_inspectorShown && m_inspectorView ? m_inspectorView->width() : 0;
    if (m_content) m_content->setGeometry(0, top, std::max(0, all.width() - inspectorWidth), height);
    if (m_inspectorShown && m_inspectorView)
        m_inspectorView->setGeometry(all.width() - inspectorWidth, top, inspectorWidth, height);
}

bool VODocumentWindow::isInspectorVisible() const {
    return m_inspectorShown && m_inspectorView && m_inspectorView->parentWidget() == m_stage;
}

void VODocumentWindow::toggleInspector(VOInspectorSlide slide, std::function<void()> completion) {
    if (!m_inspectorView || !m_content) {
        if (completion) completion();
        return;
    }
    QWidget* editor = m_content;
    QWidget* inspector = m_inspectorView;
    // A slide still running ends where the new toggle starts from.
    if (m_slide) {
        m_slide->setCurrentTime(m_slide->duration());
        m_slide->stop();
    }
    if (isInspectorVisible()) {
        // Out, never animated: the editor takes the stage's whole width again.
        inspector->hide();
        inspector->setParent(nullptr);
        m_inspectorShown = false;
        const QRect frame = editor->geometry();
        editor->setGeometry(frame.x(), frame.y(), m_stage->width(), frame.height());
        if (completion) completion();
        return;
    }
    if (inspector->width() <= 0 || inspector->width() >= m_stage->width())
        inspector->resize(VOInspectorViewController::kViewWidth, inspector->height());
    const int iw = inspector->width();
    const QRect e = editor->geometry();
    const QRect editorEnd(e.x(), e.y(), e.width() - iw, e.height());
    const QRect inspectorStart(e.width(), e.y(), iw, e.height());
    const QRect inspectorEnd(e.width() - iw, e.y(), iw, e.height());
    inspector->setParent(m_stage);
    inspector->setGeometry(inspectorStart);
    inspector->show();
    inspector->raise();
    m_inspectorShown = true;
    if (slide == VOInspectorSlide::Immediate || !isVisible()) {
        editor->setGeometry(editorEnd);
        inspector->setGeometry(inspectorEnd);
        if (completion) completion();
        return;
    }
    auto* group = new QParallelAnimationGroup(this);
    auto* editorAnimation = new QPropertyAnimation(editor, "geometry", group);
    editorAnimation->setDuration(kInspectorSlideMilliseconds);
    editorAnimation->setEndValue(editorEnd);
    auto* inspectorAnimation = new QPropertyAnimation(inspector, "geometry", group);
    inspectorAnimation->setDuration(kInspectorSlideMilliseconds);
    inspectorAnimation->setStartValue(inspectorStart);
    inspectorAnimation->setEndValue(inspectorEnd);
    // Runs when the slide reaches its end, also when the next toggle cuts it short there.
    if (completion) connect(group, &QAbstractAnimation::finished, this, std::move(completion));
    m_slide = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- Window delegate
// ---------------------------------------------------------------------------------------

void VODocumentWindow::fullScreenDidChange(bool fullScreen) {
    if (fullScreen == m_fullScreen) return;
    m_fullScreen = fullScreen;
    m_topBar->setVisible(!fullScreen);
    layoutStage();
}

void VODocumentWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        fullScreenDidChange(windowState().testFlag(Qt::WindowFullScreen));
        if (!isFullScreen()) applyResizeRule();
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (m_document && m_document->previewEditor()) m_document->previewEditor()->setNeedsDisplay();
    }
}

bool VODocumentWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::Show) {
        // Once shown the window system knows the frame it added: the whole frame stays on the
        // screen (a title bar above it could not be grabbed).
        QTimer::singleShot(0, this, [this] {
            const QRect pending = std::exchange(m_pendingFrame, QRect());
            if (!isVisible() || isFullScreen() || m_settingFrame) return;
            const QRect frame = vorla::ui::frameRect(this);
            const QRect area = vorla::ui::availableArea(this);
            if (pending.isValid() && frame != pending)
                placeWholeFrame(pending);
            else if (area.isValid() && !area.contains(frame))
                placeWholeFrame(frame);
            else
                m_placedMargins = vorla::ui::frameMargins(this);
        });
    } else if (watched == this && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                                   event->type() == QEvent::WindowActivate ||
                                   event->type() == vorla::ui::frameMarginsChangeEvent())) {
        followFrameMargins();
    } else if (watched == this && event->type() == QEvent::ChildAdded) {
        // Dialogs of this window are its sheets: placed when they show.
        if (auto* dialog = qobject_cast<QDialog*>(static_cast<QChildEvent*>(event)->child()))
            dialog->installEventFilter(this);
    } else if (event->type() == QEvent::Show) {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog && dialog->parentWidget() == this && dialog->windowModality() == Qt::WindowModal) {
            const QRect window = geometry();
            const int top = window.y() + (m_topBar->isVisible() ? kTopBarHeight : 0);
            QRect proposed(window.x() + (window.width() - dialog->width()) / 2, top, dialog->width(),
                           dialog->height());
            dialog->move(positionSheet(proposed, isInFullScreen()).topLeft());
        }

    } else if (event->type() == QEvent::MouseButtonDblClick && watched == m_split->handle(1)) {
        if (shouldCollapseForDoubleClick(true, 0, 0)) setLeftColumnCollapsed(!isLeftColumnCollapsed());
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
