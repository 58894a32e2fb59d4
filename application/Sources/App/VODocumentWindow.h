#pragma once
// The document window, built in code: the top bar (`topEmbossBar`: export menu, add/info segments,
// the displayed-view navigator with the selection label, the host-save button of commanded mode),
// and under it a split view whose first pane is the left column of 340 points listing the source
// images and whose second pane is the stage: the editor with the thumbnail strip under it, the
// drop background and title of the empty window, and the inspector sliding in from the right.
// The window carries the application's menu bar: a table of commands (VODocumentWindow+Menus.cpp),
// one QAction each, enabled from the document's properties as they change.
//
// The document drives the window through VOWindowServices (frames in screen points with the origin
// at the lower left of the primary screen, as the document computes them). The window applies the
// document's delegate rules: the empty window cannot be resized, a sheet (window-modal dialog) is
// placed 14 points higher than proposed (24 in full screen), full screen hides the top bar and
// gives the editor and inspector 10 more points of height.
//
// Threads: the main thread. Lifetime: owned by the document's window controller; the document
// outlives nothing here (every call checks the guarded document pointer).
#include "VOWindowServices.h"

#include <QColor>
#include <QMainWindow>
#include <QPointer>
#include <QRect>

#include <functional>
#include <map>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QParallelAnimationGroup;
class QPropertyAnimation;
class QSplitter;
class QToolButton;
class VODocument;
class VOInspectorViewController;
struct VOCommandState;
struct VOWindowCommand;

class VODocumentWindow : public QMainWindow, public VOWindowServices {
    Q_OBJECT
    // Derived interface state, re-evaluated when the document's images or loading state change
    // (interfaceStateChanged).
    Q_PROPERTY(qint64 imageCount READ imageCount NOTIFY interfaceStateChanged)
    Q_PROPERTY(bool has1orMoreImages READ has1orMoreImages NOTIFY interfaceStateChanged)
    Q_PROPERTY(bool has2orMoreImages READ has2orMoreImages NOTIFY interfaceStateChanged)
    Q_PROPERTY(bool has3orMoreImages READ has3orMoreImages NOTIFY interfaceStateChanged)
    Q_PROPERTY(bool has4orMoreImages READ has4orMoreImages NOTIFY interfaceStateChanged)
    Q_PROPERTY(bool has5orMoreImages READ has5orMoreImages NOTIFY interfaceStateChanged)
    Q_PROPERTY(bool has6orMoreImages READ has6orMoreImages NOTIFY interfaceStateChanged)
    Q_PROPERTY(bool has7orMoreImages READ has7orMoreImages NOTIFY interfaceStateChanged)
    Q_PROPERTY(bool canAddImage READ canAddImage NOTIFY interfaceStateChanged)
    Q_PROPERTY(bool displaysDropTitle READ displaysDropTitle NOTIFY interfaceStateChanged)
    // Answers that do not change: the application delegate's media browser, the desktop's
    // services (this desktop has none of the other photo applications nor sharing services).
    Q_PROPERTY(bool isMediaBrowserAvailable READ isMediaBrowserAvailable CONSTANT)
    Q_PROPERTY(bool hasAperture READ hasOtherPhotoApplication CONSTANT)
    Q_PROPERTY(bool hasLightroom READ hasOtherPhotoApplication CONSTANT)
    Q_PROPERTY(bool hasiPhoto READ hasOtherPhotoApplication CONSTANT)
    Q_PROPERTY(bool hasSharingServices READ hasSharingServices CONSTANT)
    Q_PROPERTY(bool hasTwitter READ hasSharingServices CONSTANT)
    Q_PROPERTY(bool hasFacebook READ hasSharingServices CONSTANT)
    Q_PROPERTY(bool hasFlickr READ hasSharingServices CONSTANT)
    Q_PROPERTY(bool hasMountainLionOrGreater READ hasMountainLionOrGreater CONSTANT)
    Q_PROPERTY(QColor infoTextColor READ infoTextColor CONSTANT)

public:
    static constexpr int kLeftColumnWidth = 340;
    static constexpr int kTopBarHeight = 44;
    static constexpr int kSheetOffset = 14;
    static constexpr int kFullScreenSheetOffset = 24;
    static constexpr int kFullScreenHeightChange = 10;
    static constexpr int kInspectorSlideMilliseconds = 250;
    static constexpr int kFrameAnimationMilliseconds = 100;
    // The frame the window starts at (the empty document's), width x height.
    static constexpr int kEmptyWidth = 900;
    static constexpr int kEmptyHeight = 600;
    // The tag of the host-save button's view.
    static constexpr int kPluginSaveTag = 109;

    // content: the editor over the thumbnail strip (taken over); inspector: the document's (may be null).
    VODocumentWindow(VODocument* document, QWidget* content, VOInspectorViewController* inspector,
                     QWidget* parent = nullptr);
    ~VODocumentWindow() override;

    VODocument* document() const { return m_document; }

    // ---- VOWindowServices
    vorla::Rect frame() const override;
    void setFrame(const vorla::Rect& frame, bool animate, std::function<void()> completion) override;
    void setMinSize(const vorla::Size& size) override;
    vorla::Rect visibleScreenFrame() const override;
    vorla::Point cascadeOffset() const override;
    void setFullScreenPrimary(bool primary) override;
    bool isFullScreenPrimary() const { return m_fullScreenPrimary; }
    bool isInFullScreen() const override;
    void center() override;
    void orderOut() override;
    bool hasAttachedSheet() const override;
    bool isInspectorVisible() const override;
    void toggleInspector(VOInspectorSlide slide, std::function<void()> completion) override;

    // Places a new window's frame down and right of the last document window placed that is
    // still shown (22 points), or at the top left of the available screen when there is none or
    // the step would leave it. The offset from that top left is the window's cascade offset.
    void cascade();
    static QPoint cascadePoint(const QRect& lastShown, const QRect& available, const QSize& size);

    // ---- Geometry between the window's y-down rectangles and the document's y-up points, on the
    // primary screen (whose height is screenHeight).
    static vorla::Rect toPoints(const QRect& rect, double screenHeight);
    static QRect fromPoints(const vorla::Rect& rect, double screenHeight);
    // Where a sheet goes: the proposed rectangle moved up by 24 points in full screen, else 14.
    static QRect positionSheet(const QRect& proposed, bool fullScreen);

    // ---- Left column split view (the first pane is the left column)
    static bool canCollapseSubview(bool leftColumnSplitView, int subviewIndex);
    static bool shouldCollapseForDoubleClick(bool leftColumnSplitView, int subviewIndex, int dividerIndex);
    static double constrainMinCoordinate(bool leftColumnSplitView, int dividerIndex);
    static double constrainMaxCoordinate(bool leftColumnSplitView, int dividerIndex);
    // The frames (x, y, w, h) of the two panes of a left-column split view W x H whose divider is t thick.
    static std::pair<QRect, QRect> leftColumnFrames(int width, int height, int divider, bool collapsed);
    bool isLeftColumnCollapsed() const;
    void setLeftColumnCollapsed(bool collapsed);

    // ---- Derived interface state
    qint64 imageCount() const;
    bool hasNOrMoreImages(int n) const { return imageCount() >= n; }
    bool has1orMoreImages() const { return hasNOrMoreImages(1); }
    bool has2orMoreImages() const { return hasNOrMoreImages(2); }
    bool has3orMoreImages() const { return hasNOrMoreImages(3); }
    bool has4orMoreImages() const { return hasNOrMoreImages(4); }
    bool has5orMoreImages() const { return hasNOrMoreImages(5); }
    bool has6orMoreImages() const { return hasNOrMoreImages(6); }
    bool has7orMoreImages() const { return hasNOrMoreImages(7); }
    bool canAddImage() const { return imageCount() < 7; }
    // No images, and none of a saved document still loading.
    bool displaysDropTitle() const;
    bool isMediaBrowserAvailable() const;
    bool hasOtherPhotoApplication() const { return false; }
    bool hasSharingServices() const { return false; }
    bool hasMountainLionOrGreater() const { return true; }
    QColor infoTextColor() const { return Qt::black; }

    // ---- Outlets
    QWidget* topEmbossBar() const { return m_topBar; }
    QSplitter* leftColumnSV() const { return m_split; }
    QListWidget* sourceList() const { return m_sourceList; }
    QWidget* stage() const { return m_stage; }
    QWidget* editorArea() const { return m_content; }
    QWidget* inspectorView() const { return m_inspectorView; }
    QLabel* dropBackgroundImageView() const { return m_dropBackground; }
    QLabel* dropTitle() const { return m_dropTitle; }
    QToolButton* exportButton() const { return m_exportButton; }
    QMenu* exportMenu() const { return m_exportMenu; }
    // The add/info segmented control's segments; a segment's tag is its value.
    enum class Segment { AddPhotos = 0, ShowInspector = 1 };
    QToolButton* segment(Segment which) const {
        return which == Segment::AddPhotos ? m_addSegment : m_infoSegment;
    }
    QToolButton* navigatorButton(int tag) const { return tag == 0 ? m_previousButton : m_nextButton; }
    QLabel* displayedViewLabel() const { return m_displayedViewLabel; }
    QLabel* selectedImageLabel() const { return m_selectedImageLabel; }
    // The view with tag 109.
    QToolButton* pluginSaveButton() const { return m_pluginSaveButton; }

    // ---- Actions of the top bar
    void showExportMenu();
    void addImageOrShowInfo(Segment segment);

    // ---- Menus (VODocumentWindow+Menus.cpp)
    // The menu item of an action ("saveDocument:", "zoomIn:", ...); null when none.
    QAction* actionNamed(const QString& action) const;
    // Whether the action's command is enabled now (false for an unknown action); sets the item's
    // title and check mark when an item is given. Application-level actions ask the delegate.
    bool validateAction(const QString& action, QAction* item = nullptr) const;
    // Enables, retitles and checks every item from the current state. It runs whenever a property
    // the commands read changes, before each menu opens and after each command.
    void validateMenus();
    // Runs the action's command, when it is enabled; a command that fails with an exception is
    // logged, never passed on.
    void performAction(const QString& action);
    // Save: back to the host in commanded mode; otherwise onto the document's file, or through a
    // save panel for an untitled document.
    void saveDocument();
    void saveDocumentAs();

signals:
    void interfaceStateChanged();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTopBar();
    void buildStage(QWidget* content);
    void buildMenus();
    void addCommand(QMenu* menu, const VOWindowCommand& command);
    void addSubmenu(QMenu* menu, const VOWindowCommand& command);
    void followCommandState();
    VOCommandState commandState() const;
    void runCommand(const VOWindowCommand& command);
    void connectDocument();
    void updateInterfaceState();
    void updateSourceList();
    void updateNavigator();
    void applyResizeRule();
    QSize minimumContentSize() const;
    void placeWholeFrame(const QRect& frame);
    void followFrameMargins();
    void layoutStage();
    void fullScreenDidChange(bool fullScreen);
    void rebuildRecentMenu();
    void rebuildExamplesMenu();
    double screenHeight() const;

    QPointer<VODocument> m_document;
    QPointer<VOInspectorViewController> m_inspector;
    QWidget* m_topBar = nullptr;
    QSplitter* m_split = nullptr;
    QListWidget* m_sourceList = nullptr;
    QWidget* m_stage = nullptr;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_inspectorView;
    QLabel* m_dropBackground = nullptr;
    QLabel* m_dropTitle = nullptr;
    QToolButton* m_exportButton = nullptr;
    QMenu* m_exportMenu = nullptr;
    QToolButton* m_addSegment = nullptr;
    QToolButton* m_infoSegment = nullptr;
    QToolButton* m_previousButton = nullptr;
    QToolButton* m_nextButton = nullptr;
    QLabel* m_displayedViewLabel = nullptr;
    QLabel* m_selectedImageLabel = nullptr;
    QToolButton* m_pluginSaveButton = nullptr;
    QMenu* m_recentMenu = nullptr;
    QMenu* m_examplesMenu = nullptr;
    std::map<QString, QAction*> m_actions;

    bool m_inspectorShown = false;
    bool m_fullScreen = false;
    bool m_fullScreenPrimary = false;
    bool m_settingFrame = false; // a frame set by the document: no resize rule meanwhile
    // The smallest frame the document allows (title bar and borders included); the window's
    // minimum size is what of it the screen's free area holds, less the frame's margins.
    QSize m_minFrameSize{0, 0};
    // The frame's margins when the window was last placed: when the window system reports others
    // (it frames a window only once it shows), the window is fitted to the screen again.
    QMargins m_placedMargins;
    QPoint m_cascadeOffset{0, 0};
    // The frame last asked for while the window was hidden: applied again once it shows, when the
    // window system's frame is known.
    QRect m_pendingFrame;
    QPointer<QPropertyAnimation> m_frameAnimation;
    QPointer<QParallelAnimationGroup> m_slide;
};
