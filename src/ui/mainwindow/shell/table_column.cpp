/*
 * Finds the table column under a viewport x position. It tries the header's section geometry
 * first, then falls back to summed column widths or to a row's cell rectangles. tableColumnAtXY
 * and tableColumnAtRowXY chain these lookups, and each lookup returns -1 when nothing matches.
 */
#include "ui/mainwindow/shell/table_column.h"

#include <QHeaderView>
#include <QTableView>

namespace vo28::ui::mainwindow {

int tableColumnFromHeaderX(const QTableView* t, int x) {
  if (!t || !t->horizontalHeader() || !t->model()) return -1;
  const QHeaderView* h = t->horizontalHeader();
  for (int c = 0; c < t->model()->columnCount(); ++c) {
    if (h->isSectionHidden(c)) continue;
    int left = h->sectionViewportPosition(c);
    // A section whose right edge lies left of the viewport's origin is passed over.
    if (left < -h->sectionSize(c)) continue;
    if (x >= left && x <= left + h->sectionSize(c)) return c;
  }
  return -1;
}

int tableColumnAtX(const QTableView* t, int x) {
  if (!t || !t->model()) return -1;
  int left = 0;
  for (int c = 0; c < t->model()->columnCount(); ++c) {
    // Widths are summed from 0 with no scroll offset, so with widths 50 and 80, x = 60 gives
    // column 1.
    int w = t->columnWidth(c);
    if (x >= left && x <= left + w) return c;
    left += w;
  }
  return -1;
}

int tableColumnAtXY(const QTableView* t, int x) {
  int c = tableColumnFromHeaderX(t, x);
  return c >= 0 ? c : tableColumnAtX(t, x);
}

int tableColumnAtRowXY(const QTableView* t, int row, int x) {
  if (row < 0) return -1;
  if (int c = tableColumnFromHeaderX(t, x); c >= 0) return c;
  if (t && t->model() && row < t->model()->rowCount()) {
    for (int c = 0; c < t->model()->columnCount(); ++c) {
      QRect r = t->visualRect(t->model()->index(row, c));
      // Cells whose rectangle is invalid are passed over.
      if (r.isValid() && x >= r.left() && x <= r.left() + r.width()) return c;
    }
  }
  return tableColumnAtXY(t, x);
}

}  // namespace vo28::ui::mainwindow
