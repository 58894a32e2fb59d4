#pragma once
// The height a table needs to show its rows, up to a maximum count, with a fraction of one
// more row when it scrolls.

#include <QtGlobal>

#include <QVariant>

class QTableView;

// Rows n, maximum m, fraction f; row pitch = row height + vertical spacing; extra = the top
// content inset of the scroll area plus 1 when it has a frame.
double jx_heightToFit(qint64 rows, double rowHeight, double verticalSpacing, double topInset, bool bordered,
                      quint64 maximumVisibleRowCount, double rowHeightFractionForExtraHeight);
// The same, read from a table view (its default row height, grid line and frame).
double jx_heightToFitWithMaximumVisibleRowCount(const QTableView* self, quint64 maximumVisibleRowCount,
                                                double rowHeightFractionForExtraHeight);

// The value at the observed key path of the observed object of the table's "content" binding
// (an invalid value without such a binding).
QVariant jx_boundContent(const QTableView* self);
