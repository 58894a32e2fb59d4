#pragma once
// The alignment HUD (one point loupe per exposure) as the document drives it.
class VODocumentAbstraction;

class VOAlignmentHUDServices {
public:
    virtual ~VOAlignmentHUDServices() = default;
    virtual void setDocumentAbs(VODocumentAbstraction* document) = 0;
    virtual void prepareMatchingView() = 0;
    virtual void unprepareMatchingView() = 0;
    virtual void selectedPointDidChange() = 0;
    // Loads the HUD's window when needed and shows it.
    virtual void showWindow() = 0;
    virtual bool isWindowLoaded() const = 0;
    // Hides the HUD's window when it shows, shows it otherwise.
    virtual void toggleWindow() = 0;
    virtual void closeWindow() = 0;
    // Closes the HUD for good (teardown).
    virtual void close() = 0;
};
