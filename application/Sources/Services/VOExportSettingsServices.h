#pragma once
// The export-settings sheet's controller as the document reaches it.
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
};
