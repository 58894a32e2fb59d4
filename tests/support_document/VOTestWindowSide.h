#pragma once
// The window side of a document for tests: recording fakes of every interface a windowed
// VODocument reaches (editor, image view, thumbnail strip, alignment HUD, inspector, export
// settings, progress HUD, window, alerts and panels), made by a factory that the test installs.
//
// Each fake records the calls it gets in the order they came (its `log`), and also in one log
// shared by the whole window side (`VOTestWindowSide::events`, "<part>.<call>") so a test can check
// the order across parts. Alerts and open/save panels answer from scripted queues; without a
// script an alert answers its first button and a panel is cancelled. Animated frame changes
// complete at once unless `holdAnimations` is set (then `finishAnimations()` completes them).
#include "VOTestDocument.h" // VOTestEditor
#include "VOWindowSideFactory.h"

#include <QImage>
#include <QList>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class VOTestWindowSide;

// Shared by the fakes of one window side.
struct VOTestEventLog {
    QStringList events;
    void record(const QString& part, const QString& call) { events.append(part + QLatin1Char('.') + call); }
};

class VOTestImageView : public VOImageViewServices {
public:
    explicit VOTestImageView(std::shared_ptr<VOTestEventLog> events) : m_events(std::move(events)) {}
    void setDisplayMode(int mode) override;
    int displayMode() const override { return mode; }
    void setTemporaryImage(std::shared_ptr<VOImage> image) override;

    int mode = 0;
    std::shared_ptr<VOImage> temporaryImage;
    QStringList log;

private:
    std::shared_ptr<VOTestEventLog> m_events;
};

class VOTestThumbnailStrip : public VOThumbnailStripServices {
public:
    explicit VOTestThumbnailStrip(std::shared_ptr<VOTestEventLog> events) : m_events(std::move(events)) {}
    void setThumbnails(const QList<QImage>& stamps) override;
    void setSelectedThumb(qint64 index) override;
    void setSelectedThumbVisible(bool visible) override;

    int thumbnailCount = 0;
    int setThumbnailsCount = 0;
    qint64 selectedThumb = -1;
    bool selectedThumbVisible = true;
    QStringList log;

private:
    std::shared_ptr<VOTestEventLog> m_events;
};

class VOTestAlignmentHUD : public VOAlignmentHUDServices {
public:
    explicit VOTestAlignmentHUD(std::shared_ptr<VOTestEventLog> events) : m_events(std::move(events)) {}
    void setDocumentAbs(VODocumentAbstraction* document) override;
    void prepareMatchingView() override { record("prepareMatchingView"); }
    void unprepareMatchingView() override { record("unprepareMatchingView"); }
    void selectedPointDidChange() override { record("selectedPointDidChange"); }
    void showWindow() override;
    bool isWindowLoaded() const override { return windowLoaded; }
    void toggleWindow() override {
        if (windowVisible)
            closeWindow();
        else
            showWindow();
    }
    void closeWindow() override;
    void close() override;

    VODocumentAbstraction* document = nullptr;
    bool windowLoaded = false;
    bool windowVisible = false;
    QStringList log;

private:
    void record(const QString& call);
    std::shared_ptr<VOTestEventLog> m_events;
};

class VOTestInspector : public VOInspectorServices {
public:
    explicit VOTestInspector(std::shared_ptr<VOTestEventLog> events) : m_events(std::move(events)) {}
    void setDocument(VODocumentAbstraction* document) override;
    VODocumentAbstraction* document() const override { return m_document; }
    void hideEVCalculatorNow() override;

    QStringList log;

private:
    VODocumentAbstraction* m_document = nullptr;
    std::shared_ptr<VOTestEventLog> m_events;
};

class VOTestExportSettings : public VOExportSettingsServices {
public:
    explicit VOTestExportSettings(std::shared_ptr<VOTestEventLog> events) : m_events(std::move(events)) {}
    void setDocument(VODocumentAbstraction* document) override;
    VODocumentAbstraction* document() const override { return m_document; }
    void setShouldCloseDocument(bool closes) override { shouldCloseDocument = closes; }
    void showSheet() override { log.append(QStringLiteral("showSheet")); }

    bool shouldCloseDocument = true;
    QStringList log;

private:
    VODocumentAbstraction* m_document = nullptr;
    std::shared_ptr<VOTestEventLog> m_events;
};

class VOTestProgressHUD : public VOProgressHUDServices {
public:
    explicit VOTestProgressHUD(std::shared_ptr<VOTestEventLog> events) : m_events(std::move(events)) {}
    void setTitle(const QString& title) override { this->title = title; }
    void setShowsCancelButton(bool shows) override { showsCancelButton = shows; }
    void setIndeterminate(bool indeterminate) override { this->indeterminate = indeterminate; }
    void setCancellationHandler(std::function<void()> handler) override {
        cancellationHandler = std::move(handler);
    }
    bool isVisible() const override { return visible; }
    void presentAnimated() override;
    void dismissAnimated() override;
    // The cancel button: runs the handler.
    void pressCancel();

    QString title;
    bool showsCancelButton = false;
    bool indeterminate = false;
    bool visible = false;
    std::function<void()> cancellationHandler;
    QStringList log; // "present:<title>", "dismiss"

private:
    std::shared_ptr<VOTestEventLog> m_events;
};

class VOTestWindow : public VOWindowServices {
public:
    explicit VOTestWindow(std::shared_ptr<VOTestEventLog> events) : m_events(std::move(events)) {}
    vorla::Rect frame() const override { return currentFrame; }
    void setFrame(const vorla::Rect& frame, bool animate, std::function<void()> completion) override;
    void setMinSize(const vorla::Size& size) override;
    vorla::Rect visibleScreenFrame() const override { return screenFrame; }
    void setFullScreenPrimary(bool primary) override;
    bool isInFullScreen() const override { return fullScreen; }
    void center() override { record("center"); }
    void orderOut() override { record("orderOut"); }
    bool hasAttachedSheet() const override { return sheetAttached; }
    bool isInspectorVisible() const override { return inspectorVisible; }
    void toggleInspector(VOInspectorSlide slide, std::function<void()> completion) override;
    // Completes the held frame animations, in order.
    void finishAnimations();

    vorla::Rect currentFrame{100, 100, 640, 480};
    vorla::Rect screenFrame{0, 0, 1440, 900};
    vorla::Size minSize;
    bool fullScreenPrimary = false;
    bool fullScreen = false;
    bool sheetAttached = false;
    bool inspectorVisible = false;
    bool holdAnimations = false;
    QStringList log;

private:
    void record(const QString& call);
    std::vector<std::function<void()>> m_held;
    std::shared_ptr<VOTestEventLog> m_events;
};

// Alerts shown, with scripted answers (button indexes).
class VOTestAlerts : public VOAlertServices {
public:
    void showAlert(const VOAlert& alert, std::function<void(int button)> completion) override;
    std::vector<VOAlert> shown;
    std::deque<int> answers;
    // Message texts of the alerts shown, in order.
    QStringList messages() const;
};

// Open and save panels run, with scripted answers.
class VOTestPanels : public VOPanelServices {
public:
    void runOpenPanel(const VOOpenPanelRequest& request,
                      std::function<void(const QStringList& paths)> completion) override;
    void runSavePanel(const VOSavePanelRequest& request,
                      std::function<void(const QString& path)> completion) override;
    std::vector<VOOpenPanelRequest> openRequests;
    std::vector<VOSavePanelRequest> saveRequests;
    std::deque<QStringList> openAnswers;
    std::deque<QString> saveAnswers;
};

// The parts made for one document.
struct VOTestDocumentWindow {
    std::shared_ptr<VOTestInspector> inspector;
    std::shared_ptr<VOTestAlignmentHUD> hud;
    std::shared_ptr<VOTestExportSettings> exportSettings;
    std::shared_ptr<VOTestWindow> window;
    std::shared_ptr<VOTestEditor> editor;
    std::shared_ptr<VOTestImageView> imageView;
    std::shared_ptr<VOTestThumbnailStrip> thumbnails;
    std::shared_ptr<VOTestProgressHUD> progressHUD;
};

class VOTestWindowSide : public VOWindowSideFactory, public std::enable_shared_from_this<VOTestWindowSide> {
public:
    // A window side, installed as VOWindowSideFactory::installed() until uninstall() (or the
    // guard's end).
    static std::shared_ptr<VOTestWindowSide> install();
    static void uninstall();

    std::shared_ptr<VOInspectorServices> makeInspector(VODocumentAbstraction* document) override;
    std::shared_ptr<VOAlignmentHUDServices> makeAlignmentHUD(VODocumentAbstraction* document) override;
    std::shared_ptr<VOExportSettingsServices> makeExportSettings(VODocumentAbstraction* document) override;
    VOWindowParts makeWindow(VODocumentAbstraction* document) override;
    std::shared_ptr<VOAlertServices> alerts() override { return m_alerts; }
    std::shared_ptr<VOPanelServices> panels() override { return m_panels; }

    // The parts made for that document (empty parts when none were made).
    VOTestDocumentWindow& partsFor(const VODocumentAbstraction* document);
    VOTestAlerts& testAlerts() { return *m_alerts; }
    VOTestPanels& testPanels() { return *m_panels; }
    // Every call of every fake, "<part>.<call>", in order.
    const QStringList& events() const { return m_events->events; }
    void clearEvents() { m_events->events.clear(); }
    // Screen frame for the windows made from now on.
    vorla::Rect screenFrame{0, 0, 1440, 900};

private:
    std::vector<std::pair<const VODocumentAbstraction*, VOTestDocumentWindow>> m_parts;
    std::shared_ptr<VOTestEventLog> m_events = std::make_shared<VOTestEventLog>();
    std::shared_ptr<VOTestAlerts> m_alerts = std::make_shared<VOTestAlerts>();
    std::shared_ptr<VOTestPanels> m_panels = std::make_shared<VOTestPanels>();
};

// Installs a window side for a scope and uninstalls it after.
class VOScopedTestWindowSide {
public:
    VOScopedTestWindowSide() : m_side(VOTestWindowSide::install()) {}
    ~VOScopedTestWindowSide() { VOTestWindowSide::uninstall(); }
    VOTestWindowSide* operator->() const { return m_side.get(); }
    VOTestWindowSide& operator*() const { return *m_side; }

private:
    std::shared_ptr<VOTestWindowSide> m_side;
};
