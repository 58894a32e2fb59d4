#include "VOPresetCollectionItem.h"

#include "VODocument.h"
#include "VODocumentController.h"
#include "VOPresetThumbView.h"
#include "VORenderer.h"

#include "JXDebug.h"
#include "platform/core/Exception.h"

#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

namespace {

VOPresetCollectionItem::DocumentLookup& documentLookup() {
    static VOPresetCollectionItem::DocumentLookup lookup;
    return lookup;
}

// The open document one of whose window controllers is the window (or holds it).
VODocument* sharedControllerDocumentForWindow(QWidget* window) {
    VODocumentController* controller = VODocumentController::sharedDocumentController();
    if (!controller || !window) return nullptr;
    for (vorla::Document* document : controller->documents()) {
        for (QObject* windowController : document->windowControllers()) {
            for (QObject* o = window; o; o = o->parent())
                if (o == windowController) return qobject_cast<VODocument*>(document);
            if (windowController->property("window").value<QWidget*>() == window)
                return qobject_cast<VODocument*>(document);
        }
    }
    return nullptr;
}

} // namespace

VOPresetCollectionItem::VOPresetCollectionItem(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_thumb = new VOPresetThumbView(this);
    m_thumb->setMinimumSize(64, 64);
    m_thumb->setClickTarget(this);
    m_name = new QLabel(this);
    m_name->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_thumb, 1);
    layout->addWidget(m_name);
}

VOPresetCollectionItem::~VOPresetCollectionItem() = default;

void VOPresetCollectionItem::setRepresentedObject(const QVariantMap& shell) {
    m_representedObject = shell;
    m_name->setText(shell.value(QStringLiteral("name")).toString());
    m_thumb->setImage(shell.value(QStringLiteral("image")).value<QImage>());
}

void VOPresetCollectionItem::setDocumentLookup(DocumentLookup lookup) {
    documentLookup() = std::move(lookup);
}

void VOPresetCollectionItem::pickPreset(const void*) {
    QWidget* win = window();
    VODocument* document = documentLookup() ? documentLookup()(win) : sharedControllerDocumentForWindow(win);
    const std::shared_ptr<VORenderer> renderer = document ? document->renderer() : nullptr;
    if (!renderer) return;
    try {
        renderer->setFromPreset(m_representedObject.value(QStringLiteral("preset")));
    } catch (const vorla::Exception& e) {
        JXLogWarning("the built-in preset could not be applied: {}", e.what());
    }
}
