#pragma once
// The export-settings sheet's controller as the document reaches it. The window side may also give
// the export its own save panel (with an accessory for the output format) and its own progress
// sheet for the blocking render; a controller that has neither answers false and the document uses
// its generic panels and progress display.
#include "VOPanelServices.h"

#include <QString>
#include <functional>

class VODocumentAbstraction;

class VOExportSettingsServices {
public:
    virtual ~VOExportSettingsServices() = default;
    virtual void setDocument(VODocumentAbstraction* document) = 0;
    virtual VODocumentAbstraction* document() const = 0;
    virtual void setShouldCloseDocument(bool closes) = 0;
    // Shows the settings as a window-modal sheet on the document window; its buttons end it through
    // the document's continueExport / cancelExport.
    virtual void showSheet() = 0;

    // Runs the save panel of an image export as a sheet on the document window; the completion gets
    // the chosen path (empty when cancelled) once the panel has closed, from the event loop. False
    // when the controller has no panel of its own.
    virtual bool runImageSavePanel(const VOSavePanelRequest& request,
                                   std::function<void(const QString& path)> completion) {
        (void)request;
        (void)completion;
        return false;
    }
    // The save panel held from the last image export (if any) allows only this extension.
    virtual void updateImageSavePanel(const QString& extension) { (void)extension; }
    // Shows the progress sheet of a blocking render on the document window, its cancel button
    // running `cancel`; false when the controller has none.
    virtual bool beginProgressSheet(const QString& title, bool cancellable, std::function<void()> cancel) {
        (void)title;
        (void)cancellable;
        (void)cancel;
        return false;
    }
    virtual void endProgressSheet() {}
};
