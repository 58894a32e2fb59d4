#pragma once
// The controller of a document window: the title shows the document's name and, once it has
// images, its stage: "Name (Develop)" in the develop mode, "Name (Prepare)" in the others.

#include "VODocumentAbstraction.h"

#include "platform/ui/WindowController.h"

class VODocumentWindowController : public vorla::WindowController {
    Q_OBJECT
public:
    explicit VODocumentWindowController(QWidget* window = nullptr, QObject* parent = nullptr);
    ~VODocumentWindowController() override;

    QString windowTitleForDocumentDisplayName(const QString& displayName) const override;

    // The title rule, without a window: the display name alone without images, else the name and
    // the localized stage in parentheses.
    static QString titleForDocumentDisplayName(const QString& displayName, bool hasImages,
                                               VOEditingMode mode);
};
