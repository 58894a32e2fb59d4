/*
 * Lays out child views in columns of stacked panes, each column and pane sized either in fixed
 * points or as a share of the space left over. updateSubviewSizes recomputes offsets and sizes for
 * every visible column and pane and sets the views' frames; it runs after a column is added, after
 * visibility changes and on resize. Views of hidden columns or panes are detached from this
 * widget, and the destructor deletes views that have no parent. columns() reports the layout as
 * nested maps, and any index out of range throws a range exception.
 */
#include "JXLayoutView.h"

#include "platform/core/Exception.h"

#include <QPainter>

#include <cmath>

JXLayoutView::JXLayoutView(QWidget* parent) : QWidget(parent) {}

JXLayoutView::~JXLayoutView() {
    // Views still parented here go with QWidget's own child cleanup; parentless ones, such as
    // those detached by hiding, are deleted here.
    for (Column& column : _columns)
        for (Pane& pane : column.panes)
            if (pane.view && !pane.view->parentWidget()) delete pane.view.data();
}

JXLayoutView::Column& JXLayoutView::columnAt(int column) {
    if (column < 0 || column >= static_cast<int>(_columns.size()))
        throw vorla::Exception(vorla::RangeException,
                               QStringLiteral("column index %1 out of range").arg(column));
    return _columns[static_cast<size_t>(column)];
}

const JXLayoutView::Column& JXLayoutView::columnAt(int column) const {
    // Shares the range check of the non-const overload.
    return const_cast<JXLayoutView*>(this)->columnAt(column);
}

void JXLayoutView::addColumnWithWidth(float width, bool percent) {
    Column column;
    column.width = width;
    column.percent = percent;
    _columns.push_back(std::move(column));
    updateSubviewSizes();
}

void JXLayoutView::addPane(QWidget* view, float height, bool percent, int column) {
    Pane pane;
    pane.view = view;
    pane.hasView = view != nullptr;
    pane.height = height;
    pane.percent = percent;
    // No relayout here: the pane's view gets its frame at the next column addition, visibility
    // change or resize.
    columnAt(column).panes.push_back(std::move(pane));
}

void JXLayoutView::setVisible(bool visible, int column, int pane) {
    Column& c = columnAt(column);
    // Pane -1 addresses the column itself; its panes keep their own flags.
    if (pane == -1) {
        c.visible = visible;
    } else {
        if (pane < 0 || pane >= static_cast<int>(c.panes.size()))
            throw vorla::Exception(vorla::RangeException,
                                   QStringLiteral("pane index %1 out of range").arg(pane));
        c.panes[static_cast<size_t>(pane)].visible = visible;
    }
    updateSubviewSizes();
    update();
}

bool JXLayoutView::isVisibleColumn(int column, int pane) const {
    const Column& c = columnAt(column);
    if (pane == -1) return c.visible;
    if (pane < 0 || pane >= static_cast<int>(c.panes.size()))
        throw vorla::Exception(vorla::RangeException, QStringLiteral("pane index %1 out of range").arg(pane));
    return c.panes[static_cast<size_t>(pane)].visible;
}

void JXLayoutView::toggleVisibleColumn(int column, int pane) {
    setVisible(!isVisibleColumn(column, pane), column, pane);
}

void JXLayoutView::updateSubviewSizes() {
    const float W = static_cast<float>(width());
    const float H = static_cast<float>(height());
    const float S = static_cast<float>(_interpaneSpace);

    // Horizontal pass, with the vertical pass of each visible column.
    float F = W - S;
    // F is the width left for percentage columns after fixed widths and a gap S before each
    // visible column plus one at the end; P sums their percentages.
    float P = 0;
    for (Column& column : _columns) {
        if (!column.visible) continue;
        if (column.percent)
            P += column.width;
        else
            F -= column.width;

        // G is this column's height left for percentage panes after fixed heights and one gap per
        // visible pane plus one more; Q sums their percentages.
        float G = H - S;
        float Q = 0;
        for (const Pane& pane : column.panes) {
            if (!pane.visible) continue;
            if (pane.percent)
                Q += pane.height;
            else
                G -= pane.height;
            G -= S;
        }
        float r = 0;
        for (Pane& pane : column.panes) {
            if (!pane.visible) continue;
            r += S;
            float h = pane.height;
            // Percentage panes share G in proportion: with G = 300 and shares 1 and 2 they get 100
            // and 200; when Q is 0, each gets all of G.
            if (pane.percent) h = Q > 0 ? pane.height * G / Q : G;
            // Offsets include the leading gap and are measured from the top, so the first pane
            // starts S below the column's top edge.
            pane.actualOffset = r;
            pane.actualHeight = h;
            r += h;
        }
        F -= S;
    }

    // Column pass.
    float r = 0;
    for (Column& column : _columns) {
        if (!column.visible) continue;
        r += S;
        float w = column.width;
        // Columns use the same proportional rule with F and P.
        if (column.percent) w = P > 0 ? column.width * F / P : F;
        column.actualOffset = r;
        column.actualWidth = w;
        r += w;
    }

    // Frames. The rule is written for a y-up view (y = H - h - offset); Qt's y runs down, so the
    // pane's top edge lies at H - (y + h).
    for (Column& column : _columns) {
        for (Pane& pane : column.panes) {
            if (!pane.view) continue;
            // Frames are floored to whole points; hidden columns and panes keep their last
            // computed sizes, or 0 if none was ever computed.
            const float w = std::floor(column.actualWidth.value_or(0));
            const float h = std::floor(pane.actualHeight.value_or(0));
            const float x = std::floor(column.actualOffset.value_or(0));
            const float yUp = std::floor(H - h - pane.actualOffset.value_or(0));
            const float yDown = H - (yUp + h);
            pane.view->setGeometry(static_cast<int>(x), static_cast<int>(yDown), static_cast<int>(w),
                                   static_cast<int>(h));
            // Showing parents the view here, and hiding detaches it, which is why the destructor
            // looks for parentless views.
            if (column.visible && pane.visible) {
                if (!pane.view->parentWidget()) {
                    pane.view->setParent(this);
                    pane.view->show();
                }
            } else if (pane.view->parentWidget()) {
                pane.view->hide();
                pane.view->setParent(nullptr);
            }
        }
    }
}

QVariantList JXLayoutView::columns() const {
    QVariantList result;
    for (const Column& column : _columns) {
        QVariantMap c;
        c[JXColumnWidthKey] = column.width;
        c[JXColumnWidthIsPercentKey] = column.percent;
        c[JXColumnVisibleKey] = column.visible;
        if (column.actualOffset) c[JXColumnActualOffsetKey] = *column.actualOffset;
        if (column.actualWidth) c[JXColumnActualWidthKey] = *column.actualWidth;
        QVariantList panes;
        for (const Pane& pane : column.panes) {
            QVariantMap p;
            // The view key appears only for panes added with a view, and holds null once that view
            // has been destroyed.
            if (pane.hasView) p[JXPaneViewKey] = QVariant::fromValue<QObject*>(pane.view.data());
            p[JXPaneHeightKey] = pane.height;
            p[JXPaneHeightIsPercentKey] = pane.percent;
            p[JXPaneVisibleKey] = pane.visible;
            if (pane.actualOffset) p[JXPaneActualOffsetKey] = *pane.actualOffset;
            if (pane.actualHeight) p[JXPaneActualHeightKey] = *pane.actualHeight;
            panes.append(p);
        }
        c[JXColumnPanesKey] = panes;
        result.append(c);
    }
    return result;
}

void JXLayoutView::paintEvent(QPaintEvent*) {
    // Without a background nothing is painted.
    if (!_bkg) return;
    QPainter painter(this);
    // Draws nothing when the widget is smaller than the background's fixed bands.
    _bkg->drawInRect(painter, QRectF(rect()));
}

void JXLayoutView::resizeEvent(QResizeEvent* event) {
    // The base handling runs first, then the panes are laid out for the new size.
    QWidget::resizeEvent(event);
    updateSubviewSizes();
}
