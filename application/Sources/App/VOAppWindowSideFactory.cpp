#include "VOAppWindowSideFactory.h"

#include "VODocument.h"
#include "VOEditorView3.h"
#include "VOExportSettingsSheet.h"
#include "VOImageView.h"
#include "VOMatchHUDController.h"
#include "VOThumbView.h"

#include "JXAlertPresenter.h"

#include <QApplication>
#include <QResizeEvent>

namespace {

constexpr int StripHeight = 48;

// The editor over the strip.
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
    }
    VOEditorView3* editor = nullptr;
    VOThumbView* strip = nullptr;
};

} // namespace

void VOPresenterAlerts::showAlert(const VOAlert& alert, std::function<void(int button)> completion) {
    JXAlertRequest request;
    request.style = JXAlertRequest::Style(int(alert.style));
    request.messageText = alert.messageText;
    request.informativeText = alert.informativeText;
    request.buttons = alert.buttons;
    request.window = QApplication::activeWindow();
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
    return m_others ? m_others->makeInspector(document) : nullptr;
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
    return m_others ? m_others->panels() : nullptr;
}

VOWindowParts VOAppWindowSideFactory::makeWindow(VODocumentAbstraction* abstraction) {
    VOWindowParts parts;
    if (m_others) parts = m_others->makeWindow(abstraction);
    auto* document = dynamic_cast<VODocument*>(abstraction);
    if (!document) return parts;

    // One owner for the widgets; the three parts share it.
    std::shared_ptr<VODocumentContent> content(new VODocumentContent(), [](VODocumentContent* widget) {
        widget->editor->setDocument(nullptr);
        widget->deleteLater();
    });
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
    parts.editor = std::shared_ptr<VOEditorServices>(content, editor);
    parts.imageView = std::shared_ptr<VOImageViewServices>(content, editor->imageView());
    parts.thumbnails = std::shared_ptr<VOThumbnailStripServices>(content, strip);
    return parts;
}

QWidget* VOAppWindowSideFactory::contentForEditor(const VOEditorServices* editor) {
    const auto* view = dynamic_cast<const VOEditorView3*>(editor);
    return view ? view->parentWidget() : nullptr;
}
