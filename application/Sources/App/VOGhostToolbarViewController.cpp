/*
 * Builds the ghost-zone toolbar on the first view() call: a pane of seven hidden check boxes, each
 * bound through vorla::BindingRegistry to the document's
 * "renderer.selectedGhostZone.image<i>Included" key path. setDocument rebinds only once the view
 * exists, because loadView binds the boxes itself after making them. updateCheckBoxPane needs the
 * view placed in a window and a document set. It then shows one box per matcher image, titles it,
 * and centres the narrowed pane. The destructor unbinds every box before deleting the view.
 */
#include "VOGhostToolbarViewController.h"

#include "VODocument.h"
#include "VOImage.h"
#include "VOMatcher.h"

#include "platform/core/BindingRegistry.h"

#include <QPalette>

#include <cmath>

VOGhostToolbarViewController::VOGhostToolbarViewController(QObject* parent) : QObject(parent) {}

VOGhostToolbarViewController::~VOGhostToolbarViewController() {
    // Bindings are removed while the boxes still exist, since deleting the view destroys them.
    for (QCheckBox* box : m_checkBoxes) vorla::BindingRegistry::unbindAll(box);
    // The view is made without a parent, so nothing else deletes it; a null QPointer makes this a
    // no-op.
    delete m_view.data();
}

QWidget* VOGhostToolbarViewController::view() {
    if (!m_view) loadView();
    return m_view;
}

void VOGhostToolbarViewController::loadView() {
    m_view = new QWidget();
    // 7 × 67 + 40 gives a toolbar 509 wide and 36 high.
    m_view->resize(MaximumImages * WidthPerImage + 40, ToolbarHeight);
    // The toolbar lies over the editor's dark background: light titles, dimmed while no zone is
    // selected. The boxes themselves keep their light field and dark tick.
    QPalette palette = m_view->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::WindowText, titleColor());
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledTitleColor());
    m_view->setPalette(palette);
    m_pane = new QWidget(m_view);
    // The pane is 7 × 67 + 10 = 479 wide; box i starts at 5 + i × 67 and is 65 wide, so the
    // seventh ends at 472.
    m_pane->setGeometry(20, 6, MaximumImages * WidthPerImage + 10, 24);
    for (int i = 0; i < MaximumImages; ++i) {
        auto* box = new QCheckBox(m_pane);
        box->setGeometry(5 + i * WidthPerImage, 0, WidthPerImage - 2, 24);
        box->hide();
        m_checkBoxes.push_back(box);
    }
    // This full-width frame is the reference that updateCheckBoxPane narrows from, whatever the
    // current pane size is.
    m_paneInitialFrame = m_pane->geometry();
    bindCheckBoxes();
}

QCheckBox* VOGhostToolbarViewController::checkBox(int index) const {
    return index >= 0 && index < int(m_checkBoxes.size()) ? m_checkBoxes[size_t(index)] : nullptr;
}

void VOGhostToolbarViewController::setDocument(VODocument* document) {
    // The same document keeps its existing bindings and click connections untouched.
    if (document == m_document) return;
    m_document = document;
    if (m_view) bindCheckBoxes();
}

void VOGhostToolbarViewController::bindCheckBoxes() {
    for (int i = 0; i < int(m_checkBoxes.size()); ++i) {
        QCheckBox* box = m_checkBoxes[size_t(i)];
        // Old bindings and click connections are cleared first, so rebinding never stacks
        // duplicates; a null document leaves every box unbound.
        vorla::BindingRegistry::unbindAll(box);
        box->disconnect(this);
        if (!m_document) continue;
        const QString keyPath = QStringLiteral("renderer.selectedGhostZone.image%1Included").arg(i);
        vorla::BindingRegistry::bind(static_cast<QObject*>(box), QStringLiteral("value"), m_document.data(), keyPath, QVariantMap(),
                                     [box](const QVariant& value) {
                                         // No zone selected (or a marker): unchecked and disabled.
                                         const bool usable = value.isValid() && !vorla::BindingRegistry::isMarker(value);
                                         box->setEnabled(usable);
                                         box->setChecked(usable && value.toBool());
                                     });
        // A click pushes the new state back to the bound key path; the binding callback above is
        // the way back from the model.
        connect(box, &QCheckBox::clicked, this, [box](bool checked) {
            vorla::BindingRegistry::propagateValue(box, QStringLiteral("value"), checked);
        });
    }
}

void VOGhostToolbarViewController::updateCheckBoxPane() {
    if (!m_view || !m_document) return;
    // Only a view that has a parent is looked up for its window; a standalone view is left as it
    // is.
    QWidget* window = m_view->parentWidget() ? m_view->window() : nullptr;
    if (!window) return;
    const auto matcher = m_document->matcher();
    // No matcher gives zero boxes; more than seven images still shows seven.
    const qint64 count = matcher ? std::min<qint64>(matcher->imageCount(), MaximumImages) : 0;
    const int width = m_paneInitialFrame.width() - WidthPerImage * int(MaximumImages - count);
    // With 3 images the pane is 479 − 67 × 4 = 211 wide; in an 800-wide window x = lround(400 −
    // 105.5) = 295.
    const int x = int(std::lround(window->width() * 0.5 - width * 0.5));
    // The pane is placed in window coordinates.
    const QPoint origin = m_view->mapFrom(window, QPoint(x, 0));
    m_pane->setGeometry(origin.x(), m_paneInitialFrame.y(), width, m_paneInitialFrame.height());
    for (int i = 0; i < int(m_checkBoxes.size()); ++i) {
        QCheckBox* box = m_checkBoxes[size_t(i)];
        box->setVisible(i < count);
        // Only shown boxes get a title; a null image leaves the box's earlier text.
        if (i < count && matcher)
            if (const auto image = matcher->imageAt(i)) box->setText(image->channelName());
    }
}
