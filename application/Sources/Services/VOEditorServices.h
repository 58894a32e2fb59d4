#pragma once
// The editor view's message layer, as the renderer reaches it through the document's
// previewEditor(), and the notification the alignment views post while a point is dragged.
#include <QString>
#include <QStringList>

class VOEditorServices {
public:
    virtual ~VOEditorServices() = default;
    // Cancels pending messages and shows these one after another, each for `duration` seconds.
    virtual void showMessages(const QStringList& messages, double duration) = 0;
    // Cancels pending messages and fades the message layer out.
    virtual void hideMessage() = 0;
};

// Posted on the document's centre while a reference point is dragged; user information
// "imageIndex" holds the index of the source image whose point moves.
extern const QString VOPointMovingNotification;
