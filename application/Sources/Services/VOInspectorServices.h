#pragma once
// The inspector panel's controller as the document reaches it. Its visibility belongs to the
// window (VOWindowServices).
class VODocumentAbstraction;

class VOInspectorServices {
public:
    virtual ~VOInspectorServices() = default;
    // Null detaches the inspector (and its histogram view) from the document.
    virtual void setDocument(VODocumentAbstraction* document) = 0;
    virtual VODocumentAbstraction* document() const = 0;
    virtual void hideEVCalculatorNow() = 0;
};
