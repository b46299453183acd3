#pragma once
// The column under a point of a table view (x in viewport coordinates). Both edges of a
// column count as inside it and the first match wins, so a point on the border between two
// columns belongs to the left one.
class QTableView;

namespace vo28::ui::mainwindow {

// From the header's section rectangles; -1 without a header or without a match.
int tableColumnFromHeaderX(const QTableView* t, int x);
// From the column widths added up from the left edge; -1 beyond the last column.
int tableColumnAtX(const QTableView* t, int x);
int tableColumnAtXY(const QTableView* t, int x);
// -1 for a negative row; else the header, then the cells of that row, then tableColumnAtXY.
int tableColumnAtRowXY(const QTableView* t, int row, int x);

}  // namespace vo28::ui::mainwindow
