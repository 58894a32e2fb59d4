#pragma once
// The editor view as the pipeline and the document reach it (through the document's
// previewEditor()), and the notification the alignment views post while a point is dragged.
//
// The editor view implements every member; a document without a window has no editor and calls
// none of them. Calls come on the main thread.
#include <QString>
#include <QStringList>

// The editor's tool in alignment mode (the document's currentTool): pick and drag reference
// points, or add a reference point.
enum class VOEditorTool { PickPoint = 0, AddPoint = 1 };

class VOEditorServices {
public:
    virtual ~VOEditorServices() = default;
    // Cancels pending messages and shows these one after another, each for `duration` seconds.
    virtual void showMessages(const QStringList& messages, double duration) = 0;
    // Cancels pending messages and fades the message layer out.
    virtual void hideMessage() = 0;

    // The editor is redrawn at the next paint.
    virtual void setNeedsDisplay() = 0;
    virtual void setHidden(bool hidden) = 0;
    // Takes away the welcome layer an empty document shows (photos are being imported).
    virtual void removeWelcomeLayer() = 0;
    virtual void startAnimation() = 0;
    virtual void stopAnimation() = 0;
    // Releases the editor's drawing resources; the editor draws nothing afterwards.
    virtual void terminateOpenGL() = 0;
    // Forgets the document and stops observing it (teardown).
    virtual void detachDocument() = 0;
    virtual void setTool(VOEditorTool tool) = 0;
    virtual void selectNextPoint() = 0;
    virtual void selectPreviousPoint() = 0;
    virtual void zoomToFit() = 0;
    // Re-renders the visible part at full size when full-resolution previewing is on.
    virtual void updateFocusFrame() = 0;
    // Keeps the navigator hidden while the inspector slides in.
    virtual void setNavViewForceHide(bool hide) = 0;
    // The inner shadow along the editor's right edge, beside the inspector, on or off.
    virtual void setShadowedViewRight(bool right) = 0;
};

// Posted on the document's centre while a reference point is dragged; user information
// "imageIndex" holds the index of the source image whose point moves.
extern const QString VOPointMovingNotification;
