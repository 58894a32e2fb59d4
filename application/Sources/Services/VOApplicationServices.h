#pragma once
// What the pipeline and the document need of the application delegate: the shared presets
// manager, the commanded-mode flag and the registered user defaults. The application installs its
// own delegate (a subclass) at start-up; until then, and in headless programs and tests, a default
// one answers.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

namespace vorla {
class UserDefaults;
class UserDefaultsController;
} // namespace vorla

class VOPresetsManager;

class VOApplicationServices {
public:
    VOApplicationServices();
    virtual ~VOApplicationServices();
    VOApplicationServices(const VOApplicationServices&) = delete;
    VOApplicationServices& operator=(const VOApplicationServices&) = delete;

    // The installed application delegate, else the process's default one. Never null.
    static std::shared_ptr<VOApplicationServices> sharedAppController();
    // Installs the application's delegate; null goes back to the default one. The first delegate
    // installed stays until it is replaced explicitly.
    static void setSharedAppController(std::shared_ptr<VOApplicationServices> controller);

    // The application's presets manager, created on first use (from the main bundle) and kept.
    // Safe from any thread.
    virtual VOPresetsManager* presetsManager();

    // True when a host application's plug-in started the program: documents then never count
    // changes, never autosave in place and save back to the host. Decided once at launch.
    bool commanded() const { return m_commanded.load(); }
    void setCommanded(bool commanded) { m_commanded.store(commanded); }

    // The registered defaults, with this machine's values: the output folder in the user's
    // Pictures folder, the batch output folder on the Desktop, the copyright with the user's full
    // name, the desktop entry of the default image viewer as the external editor.
    static QVariantMap defaultValues();
    // The keys whose registered values are also the shared defaults controller's initial values.
    static QStringList controllerKeys();
    // The controller's keys with their values in `defaults`.
    static QVariantMap controllerInitialValues(const QVariantMap& defaults);
    // Registers defaultValues() in the defaults and hands the controller's keys to the defaults
    // controller as its initial values. Without arguments: the standard defaults and the shared
    // controller; with defaults only, no controller.
    static void setupDefaults(vorla::UserDefaults* defaults = nullptr,
                              vorla::UserDefaultsController* controller = nullptr);
    // "© " and the user's full name (the account's GECOS name, else the login name).
    static QString defaultCopyrightString();
    // The desktop file of the default application for JPEG images; empty when there is none.
    static QString defaultExternalEditorPath();

    // Application-level actions sent by the windows' menus and buttons, by name (the constants
    // below). The application's delegate overrides both; the default one performs nothing and
    // enables nothing, so a window without a delegate (tests, tools) shows those items disabled.
    virtual void performAction(const QString& action, const QVariant& argument = {});
    virtual bool validateAction(const QString& action) const;

    static inline const QString kNewDocumentAction = QStringLiteral("newDocument");
    static inline const QString kOpenDocumentAction = QStringLiteral("openDocument");
    static inline const QString kImportPhotosAction = QStringLiteral("importPhotos");
    static inline const QString kShowPreferencesAction = QStringLiteral("showPreferences");
    static inline const QString kChooseExternalEditorAction = QStringLiteral("chooseExternalEditor");
    static inline const QString kUnsetExternalEditorAction = QStringLiteral("unsetExternalEditor");
    static inline const QString kGetUserGuideAction = QStringLiteral("getUserGuide");
    // Argument: the example's title (the package's name without extension).
    static inline const QString kOpenExampleAction = QStringLiteral("openExample");
    static inline const QString kToggleAlignmentPanelAction = QStringLiteral("toggleAlignmentPanel");
    static inline const QString kShowMediaBrowserAction = QStringLiteral("showMediaBrowser");
    static inline const QString kShowBatchWindowAction = QStringLiteral("showBatchWindow");
    static inline const QString kShowAboutAction = QStringLiteral("showAbout");
    static inline const QString kShowAcknowledgmentsAction = QStringLiteral("showAcknowledgments");
    static inline const QString kQuitAction = QStringLiteral("terminate");
    // The titles of the examples the Help menu lists (empty without a delegate).
    virtual QStringList exampleTitles() const { return {}; }

protected:
    // Makes the presets manager on first use; subclasses may load it from elsewhere.
    virtual std::unique_ptr<VOPresetsManager> makePresetsManager();

private:
    std::mutex m_mutex;
    std::unique_ptr<VOPresetsManager> m_presetsManager;
    std::atomic<bool> m_commanded{false};
};
