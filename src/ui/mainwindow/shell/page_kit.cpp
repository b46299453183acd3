/*
 * Gives the page builders shared pieces: colours stored as 0x00BBGGRR, a CJK font family chosen
 * once per process, eliding labels, small row and column composites, and page tables. A page table
 * is a QTableView over a PageTableProxy. The proxy takes its column titles, widths and alignments
 * from ColumnSpec entries and colours cells through an optional CellStyler that reads the source
 * model's display text. makePageTable builds the table. setPageTableRows later swaps in the real
 * row model; until then the proxy shows a zero-row model with the right column count. A resize of
 * the table's viewport asks mainView for a debounced layout pass.
 */
#include "ui/mainwindow/shell/page_kit.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOption>

#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/ui_helpers.h"

namespace vo28::ui::mainwindow {

QColor bgrColor(std::uint32_t bgr) {
  // The top byte is ignored. For example, kTitleBlue is rgbToBGR(0, 95, 190) = 0x00BE5F00, which
  // gives red 0x00, green 0x5F = 95 and blue 0xBE = 190.
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

QString uiFontFamily() {
  // The static initialiser runs once, on the first call, so the font database is searched only
  // once and families installed later are never seen.
  static const QString family = [] {
    const QStringList have = QFontDatabase::families();
    // The list is in order of preference: the first family present wins, and the comparison
    // ignores case.
    for (const char* f : {"Microsoft YaHei", "Noto Sans CJK SC", "Noto Sans SC", "Source Han Sans SC",
                          "WenQuanYi Micro Hei", "Noto Sans CJK JP"}) {
      if (have.contains(QString::fromLatin1(f), Qt::CaseInsensitive)) return QString::fromLatin1(f);
    }
    return QApplication::font().family();
  }();
  return family;
}

QFont uiFont(double points, bool bold) {
  QFont f(uiFontFamily());
  f.setPointSizeF(points);
  f.setBold(bold);
  return f;
}

// Unlike uiFont, this keeps the widget's other font attributes. setFont also sets Qt::WA_SetFont,
// which buildPages checks so that it leaves such widgets alone.
void setFontPt(QWidget* w, double points, bool bold) {
  QFont f = w->font();
  f.setFamily(uiFontFamily());
  f.setPointSizeF(points);
  f.setBold(bold);
  w->setFont(f);
}

void setTextColor(QWidget* w, std::uint32_t bgr) {
  // All three roles are set so the colour shows on labels (WindowText), editors and views (Text)
  // and buttons (ButtonText).
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, bgrColor(bgr));
  p.setColor(QPalette::Text, bgrColor(bgr));
  p.setColor(QPalette::ButtonText, bgrColor(bgr));
  w->setPalette(p);
}

void setBackground(QWidget* w, std::uint32_t bgr) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, bgrColor(bgr));
  w->setPalette(p);
  // Without auto-fill, a child widget does not paint its Window role, and the colour would not
  // show.
  w->setAutoFillBackground(true);
}

QLabel* titleLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QStringLiteral("pageTitle"));
  setFontPt(l, 11, true);
  setTextColor(l, kTitleBlue);
  return l;
}

ElideLabel::ElideLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize ElideLabel::minimumSizeHint() const {
  // Enough for the ellipsis; the label gives up width before anything else is pushed away.
  QFontMetrics fm(font());
  // The "+ 2" gives a little slack beside the glyphs. The label can shrink down to just the
  // ellipsis, while sizeHint still asks for the full text.
  return QSize(fm.horizontalAdvance(QStringLiteral("…")) + 2, fm.height());
}

QSize ElideLabel::sizeHint() const {
  QFontMetrics fm(font());
  return QSize(fm.horizontalAdvance(text()) + 2, fm.height());
}

// QLabel's own painting is bypassed. The text is elided to the contents width and drawn
// left-aligned and vertically centred, with a disabled look when the label is disabled.
void ElideLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = contentsRect();
  QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
  QStyleOption opt;
  opt.initFrom(this);
  style()->drawItemText(&p, r, Qt::AlignLeft | Qt::AlignVCenter, opt.palette, isEnabled(), shown,
                        QPalette::WindowText);
}

// The caller must pass a non-null `out`, which receives the new layout so that widgets can be
// added to the row.
QWidget* rowWidget(QWidget* parent, QHBoxLayout** out, int spacing, QMargins m) {
  auto* w = new QWidget(parent);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(m);
  l->setSpacing(spacing);
  *out = l;
  return w;
}

QWidget* columnWidget(QWidget* parent, QVBoxLayout** out, int spacing, QMargins m) {
  auto* w = new QWidget(parent);
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(m);
  l->setSpacing(spacing);
  *out = l;
  return w;
}

QFrame* vSeparator(QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setFrameShape(QFrame::VLine);
  f->setFrameShadow(QFrame::Sunken);
  return f;
}

PageTableProxy::PageTableProxy(std::vector<ColumnSpec> columns, CellStyler styler, QObject* parent)
    : QSortFilterProxyModel(parent), columns_(std::move(columns)), styler_(std::move(styler)) {
  // With dynamic sort and filter off, the proxy does not re-sort or re-filter by itself when the
  // source changes.
  setDynamicSortFilter(false);
  // Titles are copied into their own vector so that setTitle can change them without touching the
  // column specs.
  for (const auto& c : columns_) titles_.push_back(QString::fromUtf8(c.title));
  empty_ = new QStandardItemModel(0, static_cast<int>(columns_.size()), this);
  setSourceModel(empty_);
}

// Null falls back to the empty model, so the view never has a missing source.
void PageTableProxy::setRows(QAbstractItemModel* source) { setSourceModel(source ? source : empty_); }

void PageTableProxy::setTitle(int section, const QString& title) {
  // A section outside the column list is ignored; the signal then tells the view to repaint that
  // header cell.
  if (section < 0 || section >= static_cast<int>(titles_.size())) return;
  titles_[section] = title;
  emit headerDataChanged(Qt::Horizontal, section, section);
}

QVariant PageTableProxy::headerData(int section, Qt::Orientation o, int role) const {
  // Only horizontal sections within the column list are answered here; everything else goes to the
  // base class.
  if (o == Qt::Horizontal && section >= 0 && section < static_cast<int>(columns_.size())) {
    if (role == Qt::DisplayRole) return titles_[section];
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
  }
  return QSortFilterProxyModel::headerData(section, o, role);
}

bool PageTableProxy::filterAcceptsColumn(int column, const QModelIndex&) const {
  // Source columns past the spec list are hidden. For example, a model with 8 columns and 5 specs
  // shows only columns 0 to 4.
  return column < static_cast<int>(columns_.size());
}

QVariant PageTableProxy::data(const QModelIndex& index, int role) const {
  if (index.isValid() && index.column() < static_cast<int>(columns_.size())) {
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(columns_[index.column()].align);
    if (role == Qt::ForegroundRole && styler_) {
      // The styler reads the source model, so it gets source coordinates rather than proxy ones.
      auto src = mapToSource(index);
      if (auto c = styler_(sourceModel(), src.row(), src.column())) return QBrush(*c);
    }
    if (role == Qt::ToolTipRole) {
      // Columns keep their laid-out widths, so a long text (a pause reason with its time) is
      // cut in the cell; its tool tip shows it whole.
      QVariant own = QSortFilterProxyModel::data(index, role);
      if (own.isValid()) return own;
      QString text = QSortFilterProxyModel::data(index, Qt::DisplayRole).toString();
      if (!text.isEmpty()) return text;
      return {};
    }
  }
  return QSortFilterProxyModel::data(index, role);
}

namespace {

class TableResizeFilter : public QObject {
 public:
  TableResizeFilter(mainView* v, QObject* parent) : QObject(parent), v_(v) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Resize) v_->scheduleLayoutDebounced(false);
    // The base result is false, so the resize still reaches the viewport.
    return QObject::eventFilter(o, e);
  }

 private:
  mainView* v_;
};

std::string cellText(const QAbstractItemModel* m, int row, int col) {
  // A null model or a row out of range gives empty text, which makes the stylers leave the row
  // uncoloured.
  if (!m || row < 0 || row >= m->rowCount() || col >= m->columnCount()) return {};
  return m->data(m->index(row, col), Qt::DisplayRole).toString().toStdString();
}

}  // namespace

QTableView* makePageTable(mainView& v, QWidget* parent, QAbstractItemModel* source, std::vector<ColumnSpec> columns,
                          const TableOptions& opt) {
  auto* t = new QTableView(parent);
  std::vector<int> widths;
  // The widths are copied before the columns are moved into the proxy. The proxy is parented to
  // the table and is deleted with it.
  for (const auto& c : columns) widths.push_back(c.width);
  auto* proxy = new PageTableProxy(std::move(columns), opt.styler, t);
  proxy->setRows(source);
  t->setModel(proxy);
  t->setMinimumSize(opt.minWidth, opt.minHeight);
  t->setAlternatingRowColors(opt.alternate);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->verticalHeader()->setVisible(false);
  // A row height of 0 or less keeps the header's default sizing.
  if (opt.rowHeight > 0) {
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(opt.rowHeight);
  }
  t->horizontalHeader()->setHighlightSections(false);
  t->horizontalHeader()->setStretchLastSection(false);
  // Base widths may be narrower than the header's own minimum (the home draw table's date
  // column is 1 wide).
  t->horizontalHeader()->setMinimumSectionSize(1);
  // The widths are set after setModel, because the header sections exist only once the model is
  // attached.
  for (int i = 0; i < static_cast<int>(widths.size()); ++i) t->setColumnWidth(i, widths[i]);
  // On the viewport: it also narrows when the vertical scroll bar comes with more rows.
  if (opt.layoutOnResize) t->viewport()->installEventFilter(new TableResizeFilter(&v, t));
  return t;
}

void setPageTableRows(QTableView* t, QAbstractItemModel* source) {
  if (!t) return;
  // This does nothing when the table's model is not a PageTableProxy.
  if (auto* p = qobject_cast<PageTableProxy*>(t->model())) p->setRows(source);
}

CellStyler styleColumnRed(int column) {
  // Every cell of the given column is red, whatever its content.
  return [column](const QAbstractItemModel*, int, int col) -> std::optional<QColor> {
    if (col == column) return bgrColor(kRed);
    return std::nullopt;
  };
}

CellStyler styleWinRow(int statusColumn) {
  // Every cell of the row turns red when the status column's text passes rowHasWin.
  return [statusColumn](const QAbstractItemModel* m, int row, int) -> std::optional<QColor> {
    if (rowHasWin(cellText(m, row, statusColumn))) return bgrColor(kRed);
    return std::nullopt;
  };
}

CellStyler stylePositiveRow(int resultColumn) {
  // Every cell of the row turns red when the result column's text passes rowIsPositive.
  return [resultColumn](const QAbstractItemModel* m, int row, int) -> std::optional<QColor> {
    if (rowIsPositive(cellText(m, row, resultColumn))) return bgrColor(kRed);
    return std::nullopt;
  };
}

}  // namespace vo28::ui::mainwindow

#include <QComboBox>

namespace vo28::ui::mainwindow {

void addTitleRow(QVBoxLayout* pl, QWidget* page, const QString& title) {
  QHBoxLayout* l = nullptr;
  auto* row = rowWidget(page, &l, 8);
  l->addWidget(titleLabel(title, row));
  // The stretch keeps the title at the left edge.
  l->addStretch(1);
  pl->addWidget(row);
}

QHBoxLayout* addToolRow(QVBoxLayout* pl, QWidget* page) {
  QHBoxLayout* l = nullptr;
  pl->addWidget(rowWidget(page, &l, 8));
  return l;
}

// Only the minimum is set, so the layout may still make the box larger.
QComboBox* sizedCombo(QWidget* parent, int w, int h) {
  auto* c = new QComboBox(parent);
  c->setMinimumSize(w, h);
  return c;
}

}  // namespace vo28::ui::mainwindow

namespace vo28::ui::mainwindow {

QPushButton* toolButton(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // The minimum width is the caption's advance plus 16 px of padding; a caption 40 px wide gives a
  // 56 px minimum. The fixed vertical policy keeps the button's default height.
  b->setMinimumWidth(b->fontMetrics().horizontalAdvance(text) + 16);
  return b;
}

}  // namespace vo28::ui::mainwindow
