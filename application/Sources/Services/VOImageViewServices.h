#pragma once
// The image view under the editor, as the document drives it.
#include <memory>

class VOImage;

class VOImageViewServices {
public:
    // 0 draws the picture, 1 draws nothing, 2 draws as 0 (set while the develop base image is
    // prepared).
    enum DisplayMode : int { DisplayPicture = 0, DisplayNothing = 1, DisplayWhilePreparing = 2 };

    virtual ~VOImageViewServices() = default;
    virtual void setDisplayMode(int mode) = 0;
    virtual int displayMode() const = 0;
    // Shows this source image's full-size picture over whatever the mode shows, until it is set to
    // null again (a pressed thumbnail).
    virtual void setTemporaryImage(std::shared_ptr<VOImage> image) = 0;
};
