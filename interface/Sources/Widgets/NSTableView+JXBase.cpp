#include "NSTableView+JXBase.h"

#include "platform/core/BindingRegistry.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>
#include <cmath>

// Computes a table's height from its row count. Up to the maximum, it uses the rows' pitch, with
// at least one row. Past the maximum, it uses the maximum plus a fraction of a row, rounded in
// float. The view variant reads the row count, default section size, top margin and frame from a
// QTableView and calls this.
double jx_heightToFit(qint64 rows, double rowHeight, double verticalSpacing, double topInset, bool bordered,
                      quint64 maximumVisibleRowCount, double fraction) {
    const double pitch = rowHeight + verticalSpacing;
    const double extra = topInset + (bordered ? 1.0 : 0.0);
    if (rows > 0 && quint64(rows) > maximumVisibleRowCount)
        return extra + double(std::roundf(float((double(maximumVisibleRowCount) + fraction) * pitch)));
    // An empty or negative row count still reserves one row's pitch: extra + 20 at pitch 20.
    return extra + std::max(pitch, double(std::max<qint64>(rows, 0)) * pitch);
}

double jx_heightToFitWithMaximumVisibleRowCount(const QTableView* self, quint64 maximumVisibleRowCount,
                                                double fraction) {
    if (!self) return 0;
    const qint64 rows = self->model() ? self->model()->rowCount() : 0;
    const double rowHeight = self->verticalHeader()->defaultSectionSize();
    const double spacing = 0; // the grid line lies inside a Qt section
    // The top contents margin serves as the top inset.
    const double topInset = self->contentsMargins().top();
    const bool bordered = self->frameShape() != QFrame::NoFrame;
    return jx_heightToFit(rows, rowHeight, spacing, topInset, bordered, maximumVisibleRowCount, fraction);
}

QVariant jx_boundContent(const QTableView* self) {
    if (!self) return {};
    // Returns an invalid value when the view has no "content" binding.
    return vorla::BindingRegistry::boundValue(self, QStringLiteral("content"));
}
