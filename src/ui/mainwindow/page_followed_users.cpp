// The two followed-user pages (bot platform users and partner users): filters, batch buttons,
// the selection line and the checkable user table. Their actions belong to the follow feature.
#include "ui/mainwindow/main_view.h"
#include "ui/mainwindow/page_kit.h"

namespace vo28::ui::mainwindow {

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// One page's layout as data: the filter edits, the selection label and the table are pointers to
// members of mainView, so one builder can fill either page's own fields.
struct UserPageSpec {
  const char* title;
  struct Filter {
    const char* label;
    int minWidth;
    QPointer<QLineEdit> mainView::*field;
  } filters[3];
  QPointer<QLabel> mainView::*selected;
  QPointer<QTableView> mainView::*table;
  std::vector<ColumnSpec> columns;
};

// Expects the page to already have a QVBoxLayout, since the cast result is used unchecked. Builds
// title, tool row and table in that order, and stores each widget it creates into the mainView
// member named by the spec.
void buildUserPage(mainView& v, QWidget* page, const UserPageSpec& s) {
  auto* pl = qobject_cast<QVBoxLayout*>(page->layout());
  pl->addWidget(titleLabel(u(s.title), page));
  QHBoxLayout* tl = nullptr;
  auto* tools = rowWidget(page, &tl, 8);
  for (const auto& f : s.filters) {
    tl->addWidget(new QLabel(u(f.label), tools));
    auto* e = new QLineEdit(tools);
    e->setMinimumWidth(f.minWidth);
    tl->addWidget(e);
    // Writes the new edit through the pointer to member, so the page's filter fields are set only
    // once this builder has run.
    v.*(f.field) = e;
  }
  // The buttons are created here without any connections.
  for (const char* b : {"查询", "重置", "批量跟投", "批量反投", "批量比例", "批量开启", "批量关闭"}) {
    tl->addWidget(toolButton(u(b), tools));
  }
  // The line grows with the sort and view state; it cuts rather than widening the window.
  auto* sel = new ElideLabel(u("已选 0 / 总数 0"), tools);
  tl->addWidget(sel);
  v.*(s.selected) = sel;
  tl->addWidget(toolButton(u("已选列表"), tools));
  tl->addStretch(1);
  pl->addWidget(tools);

  // Zero sizes, no row height and no layout on resize are passed to makePageTable. The table is
  // built with no model.
  TableOptions opt;
  opt.minWidth = 0;
  opt.minHeight = 0;
  opt.rowHeight = 0;
  opt.layoutOnResize = false;
  auto* t = makePageTable(v, page, nullptr, s.columns, opt);
  v.*(s.table) = t;
  pl->addWidget(t, 1);
}

}  // namespace

// Three filters and nine columns; the first, 36 wide, holds the check glyph.
void buildTGUserPage(mainView& v, QWidget* page) {
  buildUserPage(v, page,
                {"TG User",
                 {{"姓名", 160, &mainView::tgUserNameFilterEdit},
                  {"UserName", 160, &mainView::tgUserUsernameFilterEdit},
                  {"UserID", 160, &mainView::tgUserIDFilterEdit}},
                 &mainView::tgUserSelectedLabel,
                 &mainView::tgUserTV,
                 {{"☐", 36},
                  {"姓名", 180},
                  {"UserName", 180},
                  {"UserID", 160},
                  {"CNY", 120},
                  {"投注方式", 90},
                  {"投注比例", 90},
                  {"状态", 80},
                  {"注册时间", 180}}});
}

void buildMVUserPage(mainView& v, QWidget* page) {
  buildUserPage(v, page,
                {"岚峪用户",
                 {{"昵称", 130, &mainView::mvNickFilterEdit},
                  {"账号", 130, &mainView::mvAccountFilterEdit},
                  {"UserID", 110, &mainView::mvUserIDFilterEdit}},
                 &mainView::mvUserSelectedLabel,
                 &mainView::mvUserTV,
                 {{"☐", 36},
                  {"昵称", 160},
                  {"账号", 150},
                  {"TG账号", 150},
                  {"余额", 120},
                  {"投注方式", 90},
                  {"投注比例", 90},
                  {"状态", 80},
                  {"注册时间", 180}}});
}

}  // namespace vo28::ui::mainwindow
