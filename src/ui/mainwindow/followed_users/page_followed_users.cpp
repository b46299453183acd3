// The two followed-user pages (bot platform users and partner users): filters, batch buttons,
// the selection line and the checkable user table. Their actions belong to the follow feature.
#include <QHeaderView>
#include <QMouseEvent>

#include "ui/mainwindow/followed_users/followed_user_pages.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"

namespace vo28::ui::mainwindow {

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Left and other presses in a table's viewport go to the page's cell edit.
class PressFilter : public QObject {
 public:
  PressFilter(FollowedUserPage* page, QObject* parent) : QObject(parent), page_(page) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress) {
      auto* me = static_cast<QMouseEvent*>(e);
      auto p = me->position().toPoint();
      page_->tablePress(p.x(), p.y(), me->button() == Qt::LeftButton);
    }
    return QObject::eventFilter(o, e);
  }

 private:
  FollowedUserPage* page_;
};

struct UserPageSpec {
  const char* title;
  struct Filter {
    const char* label;
    int minWidth;
    QPointer<QLineEdit>* field;
  } filters[3];
  QPointer<QLabel>* selected;
  QPointer<QTableView>* table;
  std::vector<ColumnSpec> columns;
};

void buildUserPage(mainView& v, QWidget* page, const UserPageSpec& s, FollowedUserPage* ctl) {
  auto* pl = qobject_cast<QVBoxLayout*>(page->layout());
  pl->addWidget(titleLabel(u(s.title), page));
  QHBoxLayout* tl = nullptr;
  auto* tools = rowWidget(page, &tl, 8);
  for (const auto& f : s.filters) {
    tl->addWidget(new QLabel(u(f.label), tools));
    auto* e = new QLineEdit(tools);
    e->setMinimumWidth(f.minWidth);
    tl->addWidget(e);
    *f.field = e;
    QObject::connect(e, &QLineEdit::returnPressed, page, [ctl] { ctl->applyFilter(); });
  }
  const std::pair<const char*, std::function<void()>> actions[] = {
      {"查询", [ctl] { ctl->applyFilter(); }},
      {"重置", [ctl] { ctl->resetFilter(); }},
      {"批量跟投", [ctl] { ctl->batchSetMode("follow"); }},
      {"批量反投", [ctl] { ctl->batchSetMode("reverse"); }},
      {"批量比例", [ctl] { ctl->batchSetRatio(); }},
      {"批量开启", [ctl] { ctl->batchSetEnabled(1); }},
      {"批量关闭", [ctl] { ctl->batchSetEnabled(0); }},
  };
  for (const auto& [text, fn] : actions) {
    auto* b = toolButton(u(text), tools);
    QObject::connect(b, &QPushButton::clicked, page, fn);
    tl->addWidget(b);
  }
  tl->addStretch(1);
  pl->addWidget(tools);
  // The selection line grows with the sort and view state: beside the filters and the batch
  // buttons it had no room on a 1366-pixel screen, so it has a line of its own under them
  // (with the button that lists the selection). It still cuts rather than widening the window.
  QHBoxLayout* sl = nullptr;
  auto* selRow = rowWidget(page, &sl, 8);
  auto* sel = new ElideLabel(u("已选 0 / 总数 0"), selRow);
  sl->addWidget(sel);
  *s.selected = sel;
  auto* listBtn = toolButton(u("已选列表"), selRow);
  QObject::connect(listBtn, &QPushButton::clicked, page, [ctl] { ctl->showSelectedList(); });
  sl->addWidget(listBtn);
  sl->addStretch(1);
  pl->addWidget(selRow);

  TableOptions opt;
  opt.minWidth = 0;
  opt.minHeight = 0;
  opt.rowHeight = 0;
  opt.layoutOnResize = false;
  auto* t = makePageTable(v, page, ctl->model(), s.columns, opt);
  *s.table = t;
  QObject::connect(t->horizontalHeader(), &QHeaderView::sectionClicked, page, [ctl](int c) { ctl->headerClick(c); });
  t->viewport()->installEventFilter(new PressFilter(ctl, t));
  pl->addWidget(t, 1);
}

}  // namespace

void buildTGUserPage(mainView& v, QWidget* page) {
  if (!v.tgUsers) v.tgUsers = makeTGUserPage(v);
  buildUserPage(v, page,
                {"TG User",
                 {{"姓名", 160, &v.tgUserFields.nameFilterEdit},
                  {"UserName", 160, &v.tgUserFields.usernameFilterEdit},
                  {"UserID", 160, &v.tgUserFields.idFilterEdit}},
                 &v.tgUserFields.selectedLabel,
                 &v.tgUserFields.table,
                 {{"☐", 36},
                  {"姓名", 180},
                  {"UserName", 180},
                  {"UserID", 160},
                  {"CNY", 120},
                  {"投注方式", 90},
                  {"投注比例", 90},
                  {"状态", 80},
                  {"注册时间", 180}}},
                v.tgUsers.get());
}

void buildMVUserPage(mainView& v, QWidget* page) {
  if (!v.mvUsers) v.mvUsers = makeMVUserPage(v);
  buildUserPage(v, page,
                {"岚峪用户",
                 {{"昵称", 130, &v.mvUserFields.nickFilterEdit},
                  {"账号", 130, &v.mvUserFields.accountFilterEdit},
                  {"UserID", 110, &v.mvUserFields.userIDFilterEdit}},
                 &v.mvUserFields.selectedLabel,
                 &v.mvUserFields.table,
                 {{"☐", 36},
                  {"昵称", 160},
                  {"账号", 150},
                  {"TG账号", 150},
                  {"余额", 120},
                  {"投注方式", 90},
                  {"投注比例", 90},
                  {"状态", 80},
                  {"注册时间", 180}}},
                v.mvUsers.get());
}

}  // namespace vo28::ui::mainwindow
