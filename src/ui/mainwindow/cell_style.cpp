/*
 * Makes cell stylers that give every cell of a row the win text colour when that row's text passes
 * rowHasWin or rowIsPositive; the column is ignored.
 */
#include "ui/mainwindow/cell_style.h"

#include "ui/mainwindow/ui_helpers.h"

namespace vo28::ui::mainwindow {

QColor winRowTextColor() { return QColor(255, 0, 0); }

namespace {

// Without a row text source the styler is empty.
CellStyler rowStyler(RowText text_of_row, bool (*shows)(std::string_view)) {
  if (!text_of_row) return {};
  return [text_of_row = std::move(text_of_row), shows](int row, int) -> std::optional<QColor> {
    if (shows(text_of_row(row))) return winRowTextColor();
    return std::nullopt;
  };
}

}  // namespace

CellStyler styleWinRow(RowText text_of_row) { return rowStyler(std::move(text_of_row), &rowHasWin); }

CellStyler stylePositiveRow(RowText text_of_row) { return rowStyler(std::move(text_of_row), &rowIsPositive); }

}  // namespace vo28::ui::mainwindow
