#pragma once
// Building blocks shared by the page builders: colours given as 0x00BBGGRR, the window's
// fonts, labels that cut with an ellipsis, tables whose column titles, alignments and cell
// colours are the view's business (the models only hand out texts), and small layout helpers.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QBoxLayout>
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QSortFilterProxyModel>
#include <QLabel>
#include <QTableView>

namespace vo28::ui::mainwindow {

class mainView;

// A colour stored the Windows way: red in the low byte, blue in the third.
QColor bgrColor(std::uint32_t bgr);
// The same colour written as red, green and blue.
constexpr std::uint32_t rgbToBGR(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (b << 16) | (g << 8) | r;
}
inline constexpr std::uint32_t kTitleBlue = rgbToBGR(0, 95, 190);
inline constexpr std::uint32_t kGreen = rgbToBGR(0, 128, 0);
inline constexpr std::uint32_t kRed = rgbToBGR(255, 0, 0);

// "Microsoft YaHei" when the machine has it, else the first CJK family found, else the
// application's default family.
QString uiFontFamily();
QFont uiFont(double points, bool bold = false);
void setFontPt(QWidget* w, double points, bool bold = false);
void setTextColor(QWidget* w, std::uint32_t bgr);
void setBackground(QWidget* w, std::uint32_t bgr);

// A page title: 11 point bold in the title blue.
QLabel* titleLabel(const QString& text, QWidget* parent);

// A label that shows "…" at its end when its text does not fit, instead of growing.
class ElideLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElideLabel(const QString& text, QWidget* parent = nullptr);
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// A composite with a box layout, the given margins (left, top, right, bottom) and spacing.
QWidget* rowWidget(QWidget* parent, QHBoxLayout** out, int spacing, QMargins m = {});
QWidget* columnWidget(QWidget* parent, QVBoxLayout** out, int spacing, QMargins m = {});
QFrame* vSeparator(QWidget* parent);

// One column of a page table.
struct ColumnSpec {
  const char* title;  // UTF-8
  int width;
  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
};
inline constexpr Qt::Alignment kCentre = Qt::AlignCenter;
inline constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;

// Colour of the text of one cell, from the source model's row; none keeps the default.
using CellStyler = std::function<std::optional<QColor>(const QAbstractItemModel* source, int row, int col)>;

// Stands between a table view and its model: shows the table's columns only (a model may
// carry more), answers the column titles, the alignments, the cell colours and the tool tips
// (a cell's whole text), and passes everything else through in the model's order. Until the
// owner of a table's rows hands in its model the table shows its columns without rows.
class PageTableProxy : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  PageTableProxy(std::vector<ColumnSpec> columns, CellStyler styler, QObject* parent);
  void setRows(QAbstractItemModel* source);  // nullptr: no rows
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void setTitle(int section, const QString& title);

 protected:
  bool filterAcceptsColumn(int column, const QModelIndex& parent) const override;

 private:
  std::vector<ColumnSpec> columns_;
  std::vector<QString> titles_;
  CellStyler styler_;
  QAbstractItemModel* empty_;
};

struct TableOptions {
  int minWidth = 200, minHeight = 200;
  int rowHeight = 22;  // 0: the toolkit's default
  bool alternate = true;
  bool layoutOnResize = true;  // a size change schedules a full column-layout pass
  CellStyler styler;
};

// A table view on `source` (may be null) with the given columns at their base widths.
QTableView* makePageTable(mainView& v, QWidget* parent, QAbstractItemModel* source,
                          std::vector<ColumnSpec> columns, const TableOptions& opt);
// Hands a table its rows' model once the owner of the rows exists.
void setPageTableRows(QTableView* t, QAbstractItemModel* source);

// Cell stylers of the result tables.
CellStyler styleColumnRed(int column);
CellStyler styleWinRow(int statusColumn);
CellStyler stylePositiveRow(int resultColumn);

}  // namespace vo28::ui::mainwindow

namespace vo28::ui::mainwindow {

// The title row of a report-style page: the title and a spacer.
void addTitleRow(QVBoxLayout* pl, QWidget* page, const QString& title);
// The tool row of a report-style page; the caller adds the controls and the closing spacer.
QHBoxLayout* addToolRow(QVBoxLayout* pl, QWidget* page);
// A combo box of the given minimum size.
class QComboBox* sizedCombo(QWidget* parent, int w, int h);

}  // namespace vo28::ui::mainwindow

namespace vo28::ui::mainwindow {

// A push button of a tool row: the toolkit's default size while the row has room, narrower
// (down to its caption) when a row of many buttons would otherwise push the window wider.
QPushButton* toolButton(const QString& text, QWidget* parent);

}  // namespace vo28::ui::mainwindow
