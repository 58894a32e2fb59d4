#pragma once
// The about panel: the application icon, the version line and the credits (the main bundle's
// "Credits.html"), shown modally; it fades out after the modal loop ends.

#include <QObject>
#include <QPointer>
#include <QString>

#include <QDialog>
class QLabel;
class QTextBrowser;
class QTimer;
class JXAboutIV;

class JXAboutPanelController : public QObject {
    Q_OBJECT
public:
    static constexpr int kFadeMilliseconds = 50;
    // The maker's pages, fixed constants opened only through the desktop service.
    static const char* const kTwitterURL;
    static const char* const kFacebookURL;

    explicit JXAboutPanelController(QObject* parent = nullptr);
    ~JXAboutPanelController() override;

    // "<bundle name> <marketing version>" and "(build <build version>)" of the main bundle.
    QString versionString() const;
    QString buildVersionString() const;

    // Builds the panel on first use, shows it and runs it modally; fades it out afterwards.
    void showWindow(QObject* sender = nullptr);
    // Builds the panel without showing it (showWindow does this on its first call).
    void buildWindow();
    // Starts the fade-out and answers false (the panel is never closed, only faded out).
    bool windowShouldClose();
    // One fade-out step.
    void fade();
    void showTwitterPage();
    void showFacebookPage();

    QDialog* window() const { return window_; }
    QTextBrowser* aboutTextView() const { return aboutTextView_; }
    QLabel* versionTF() const { return versionTF_; }
    JXAboutIV* iconView() const { return iconView_; }
    double alphaValue() const { return alpha_; }
    bool isFadeTimerActive() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startFade();
    void setAlpha(double alpha);

    QPointer<QDialog> window_;
    QTimer* timer_ = nullptr;
    QTextBrowser* aboutTextView_ = nullptr;
    QLabel* versionTF_ = nullptr;
    JXAboutIV* iconView_ = nullptr;
    double alpha_ = 1.0;
};
