#pragma once
// The activity HUD shown centred over the editor while generic work runs.
#include <QString>
#include <functional>

class VOProgressHUDServices {
public:
    virtual ~VOProgressHUDServices() = default;
    virtual void setTitle(const QString& title) = 0;
    virtual void setShowsCancelButton(bool shows) = 0;
    virtual void setIndeterminate(bool indeterminate) = 0;
    // Run (once) when the cancel button is pressed; empty for none.
    virtual void setCancellationHandler(std::function<void()> handler) = 0;
    virtual bool isVisible() const = 0;
    virtual void presentAnimated() = 0;
    virtual void dismissAnimated() = 0;
};
