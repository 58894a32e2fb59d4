#include "VOAppWindowSideFactory.h"

#include "VOAppPanels.h"
#include "VODocument.h"
#include "VODocumentWindow.h"
#include "VODocumentWindowController.h"
#include "VOEditorView3.h"
#include "VOExportSettingsSheet.h"
#include "VOImageView.h"
#include "VOMatchHUDController.h"
#include "VOInspectorViewController.h"
#include "VOThumbView.h"

#include "FEActivityHUDController.h"
#include "FEActivityHUDWindow.h"
#include "JXAlertPresenter.h"

#include <QApplication>
#include <QPointer>
#include <QResizeEvent>

namespace {

constexpr int StripHeight = VOThumbView::kHeight;

// The editor over the strip: the picture's area, as wide as the picture (the stage gives the
// inspector its own room beside it), with the strip centred under the picture at every width.
class VODocumentContent : public QWidget {
public:
    VODocumentContent() {
        resize(900, 600);
        editor = new VOEditorView3(this);
        strip = new VOThumbView(this);
        layoutChildren();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        layoutChildren();
    }
    void layoutChildren() {
        editor->setGeometry(0, 0, width(), std::max(0, height() - StripHeight));
        strip->setGeometry(strip->x(), std::max(0, height() - StripHeight), strip->width(), StripHeight);
        strip->placeInParent();
    }
    VOEditorView3* editor = nullptr;
    VOThumbView* strip = nullptr;
};

// The generic progress HUD: the activity HUD centred over the editor.
class VOEditorActivityHUD : public VOProgressHUDServices {
public:
    explicit VOEditorActivityHUD(QWidget* editor)
        : m_editor(editor), m_hud(new FEActivityHUDController(editor, editor)) {}
    void setTitle(const QString& title) override {
        if (m_hud) m_hud->setTitle(title);
    }
    void setShowsCancelButton(bool shows) override {
        if (m_hud) m_hud->setShowsCancelButton(shows);
    }
    void setIndeterminate(bool indeterminate) override {
        if (m_hud) m_hud->setIndeterminate(indeterminate);
    }
    void setCancellationHandler(std::function<void()> handler) override {
        if (m_hud) m_hud->setCancellationBlock(std::move(handler));
    }
    bool isVisible() const override { return m_hud && m_hud->isShown() && !m_hud->isDisappearing(); }
    void presentAnimated() override {
        if (m_hud && m_editor) m_hud->presentAnimated(true, m_editor.data());
    }
    void dismissAnimated() override {
        if (m_hud) m_hud->dismissAnimated(true);
    }

private:
    QPointer<QWidget> m_editor;
    QPointer<FEActivityHUDController> m_hud;
};

} // namespace

void VOPresenterAlerts::showAlert(const VOAlert& alert, std::function<void(int button)> completion) {
    JXAlertRequest request;
    request.style = JXAlertRequest::Style(int(alert.style));
    request.messageText = alert.messageText;
    request.informativeText = alert.informativeText;
    request.buttons = alert.buttons;
    // Over the document's window, else over the active one; a window that has just been hidden
    // (a document closed) can still be the active one for a moment, and a box over it would not
    // show: then the box stands on its own.
    QWidget* window = m_document ? VOAppWindowSideFactory::windowForDocument(m_document) : nullptr;
    QWidget* active = QApplication::activeWindow();
    request.window = window && window->isVisible() ? window : active && active->isVisible() ? active : nullptr;
    JXAlertPresenter::shared()->present(request, std::move(completion));
}

VOAppWindowSideFactory::VOAppWindowSideFactory(std::shared_ptr<VOWindowSideFactory> others)
    : m_others(std::move(others)) {}

std::shared_ptr<VOAppWindowSideFactory> VOAppWindowSideFactory::install() {
    auto factory = std::make_shared<VOAppWindowSideFactory>(VOWindowSideFactory::installed());
    VOWindowSideFactory::install(factory);
    return factory;
}

std::shared_ptr<VOInspectorServices> VOAppWindowSideFactory::makeInspector(VODocumentAbstraction* document) {
    if (m_others) return m_others->makeInspector(document);
    return std::make_shared<VOInspectorViewController>();
}

std::shared_ptr<VOAlignmentHUDServices> VOAppWindowSideFactory::makeAlignmentHUD(VODocumentAbstraction* document) {
    // Only a document with a window has a HUD: the document sets itself as the HUD's document.
    return document ? std::make_shared<VOMatchHUDController>() : nullptr;
}

std::shared_ptr<VOExportSettingsServices> VOAppWindowSideFactory::makeExportSettings(VODocumentAbstraction*) {
    // The export's sheet, save panel and progress sheet on the document window.
    return std::make_shared<VOExportSettingsSheetController>();
}

std::shared_ptr<VOPanelServices> VOAppWindowSideFactory::panels() {
    if (m_others)
        if (auto panels = m_others->panels()) return panels;
    if (!m_panels) m_panels = std::make_shared<VOAppPanels>();
    return m_panels;
}

std::shared_ptr<VOPanelServices> VOAppWindowSideFactory::panelsForDocument(VODocumentAbstraction* abstraction) {
    if (m_others)
        if (auto panels = m_others->panelsForDocument(abstraction)) return panels;
    const QPointer<VODocument> document(dynamic_cast<VODocument*>(abstraction));
    if (!document) return panels();
    return std::make_shared<VOAppPanels>([document]() -> QWidget* {
        return document ? windowForDocument(document) : nullptr;
    });
}

VOWindowParts VOAppWindowSideFactory::makeWindow(VODocumentAbstraction* abstraction) {
    VOWindowParts parts;
    if (m_others) parts = m_others->makeWindow(abstraction);
    auto* document = dynamic_cast<VODocument*>(abstraction);
    if (!document) return parts;

    auto* content = new VODocumentContent();
    VOEditorView3* editor = content->editor;
    VOThumbView* strip = content->strip;
    editor->setDocument(document);
    editor->awakeFromNib();
    const QPointer<VODocument> owner(document);
    QObject::connect(strip, &VOThumbView::didSelectThumbAtIndex, document, [owner](qint64 index) {
        if (owner) owner->thumbViewDidSelectThumbAtIndex(index);
    });
    QObject::connect(strip, &VOThumbView::didDeselectThumb, document, [owner] {
        if (owner) owner->thumbViewDidDeselectThumb();
    });

    // The window, under its controller; the document owns the controller, which owns the window.
    auto* inspector = dynamic_cast<VOInspectorViewController*>(document->inspectorViewController());
    auto* window = new VODocumentWindow(document, content, inspector);
    window->cascade();
    auto* controller = new VODocumentWindowController(window, document);
    controller->setDocument(document);
    QObject::connect(controller, &vorla::WindowController::windowClosed, document, [owner] {
        if (owner) owner->windowWillClose();
    });

    // The window owns its views (the editor, its image view and the strip are children of the
    // content it hosts): the document watches them, and its teardown detaches the editor.
    parts.window = window;
    parts.editor = editor;
    parts.imageView = editor->imageView();
    parts.thumbnails = strip;
    parts.progressHUD = std::make_shared<VOEditorActivityHUD>(editor);
    return parts;
}

QWidget* VOAppWindowSideFactory::contentForEditor(const VOEditorServices* editor) {
    const auto* view = dynamic_cast<const VOEditorView3*>(editor);
    return view ? view->parentWidget() : nullptr;
}

VODocumentWindow* VOAppWindowSideFactory::windowForDocument(const VODocumentAbstraction* abstraction) {
    const auto* document = dynamic_cast<const VODocument*>(abstraction);
    if (!document) return nullptr;
    for (QObject* controller : document->windowControllers())
        if (auto* window = qobject_cast<vorla::WindowController*>(controller))
            if (auto* documentWindow = qobject_cast<VODocumentWindow*>(window->window())) return documentWindow;
    return nullptr;
}
