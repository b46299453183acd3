// The actions of the followed-user pages; see followed_user_pages.h.
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <mutex>
#include <stop_token>

#include "api/http_client.h"
#include "core/format.h"
#include "db/db.h"
#include "follow/helpers.h"
#include "follow/user_sync.h"
#include "ui/mainwindow/followed_users/followed_user_pages.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"
#include "ui/mainwindow/shell/ui_helpers.h"
#include "ui/mvuser/rows.h"
#include "ui/tguser/rows.h"

namespace vo28::ui::mainwindow {
namespace {

// Converts by explicit length, so a string_view that is not null-terminated is read only up to its
// size.
QString u8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
// Filter text and row fields both go through this, which makes matching ignore ASCII case and
// surrounding spaces: the filter "  Ab " becomes "ab" and matches a field "xABy".
std::string lowerTrim(std::string_view s) { return ToLowerASCII(TrimSpace(s)); }
// A null edit, such as one on a page not yet built, yields an empty string, which applyFilter
// treats as no filter for that slot.
std::string editText(const QPointer<QLineEdit>& e) { return e ? lowerTrim(e->text().toStdString()) : std::string(); }

// The TG traits that Page<K> is built from: model types, messages, table and key column, loader
// and writers. Page calls only these static members, so MVKind offers the same set.
struct TGKind {
  using Row = tguser::Row;
  using Model = tguser::Model;
  using SelModel = tguser::SelectedListModel;
  // Index of this page in mainView::pages; syncOnce refreshes only when that page widget exists
  // and is visible.
  static constexpr int kPage = 7;
  static constexpr const char* kListLog = "TG用户列表: {}";
  static constexpr const char* kNoneChecked = "请先勾选 TG User 后再批量设置。";
  static constexpr const char* kNoneSelected = "当前没有勾选任何 TG 用户。";
  static constexpr const char* kDialogLabel = "以下为当前勾选的 TG 用户，可在此取消勾选或清空。";
  static constexpr int kDialogWidth = 860;
  // kTable and kKeyColumn are put into the UPDATE text by tablePress, so they must name the table
  // and the column whose value key() returns.
  static constexpr const char* kTable = "tg_users";
  static constexpr const char* kKeyColumn = "id";
  static std::vector<ColumnSpec> dialogColumns() {
    return {{"☐", 36}, {"姓名", 160}, {"UserName", 160}, {"UserID", 140}, {"CNY", 100},
            {"投注方式", 80}, {"投注比例", 80}, {"状态", 70}, {"注册时间", 160}};
  }
  static QTableView* table(mainView& v) { return v.tgUserFields.table; }
  static QLabel* label(mainView& v) { return v.tgUserFields.selectedLabel; }
  // The order must match fields(): slot 0 is compared with FullName, slot 1 with Username and slot
  // 2 with UserID.
  static std::array<std::string, 3> filters(mainView& v) {
    return {editText(v.tgUserFields.nameFilterEdit), editText(v.tgUserFields.usernameFilterEdit), editText(v.tgUserFields.idFilterEdit)};
  }
  static std::array<std::string, 3> fields(const Row& r) { return {r.FullName, r.Username, r.UserID}; }
  static void clearFilters(mainView& v) {
    for (auto* e : {v.tgUserFields.nameFilterEdit.data(), v.tgUserFields.usernameFilterEdit.data(), v.tgUserFields.idFilterEdit.data()}) {
      if (e) e->clear();
    }
  }
  // The row's ID is the key for checked state and for database writes; MV rows use UserID instead.
  static std::int64_t key(const Row& r) { return r.ID; }
  static Result<std::vector<Row>> load(mainView& v, bootstrap::Deps& d) {
    // The bot comes from the system-config edit: "  42 " gives 42, while a missing edit, text that
    // is not a number, or a value of 0 or less leaves 1. A failed list is logged and its error
    // returned, and refresh then keeps the old cache.
    std::int64_t bot = 1;
    if (v.systemConfig.tgBotIDEdit) {
      bool ok = false;
      auto n = v.systemConfig.tgBotIDEdit->text().trimmed().toLongLong(&ok);
      if (ok && n > 0) bot = n;
    }
    auto users = d.TGUsers.ListByBotID(v.ctx, bot);
    if (!users.ok()) {
      v.logf("读取 TG User 失败: {}", users.err.message());
      return users.err;
    }
    std::vector<Row> rows;
    for (const auto& u : users.value) rows.push_back(tguser::RowFromUser(u));
    return rows;
  }
  static Error setMode(bootstrap::Deps& d, const Context& c, const std::vector<std::int64_t>& ids, const std::string& m) {
    return d.TGUsers.UpdateBetModeByIDs(c, ids, m);
  }
  static Error setEnabled(bootstrap::Deps& d, const Context& c, const std::vector<std::int64_t>& ids, int e) {
    return d.TGUsers.UpdateBetEnabledByIDs(c, ids, e);
  }
  static Error setRatio(bootstrap::Deps& d, const Context& c, const std::vector<std::int64_t>& ids, const std::string& r) {
    return d.TGUsers.UpdateBetRatioByIDs(c, ids, r);
  }
  static follow::UserSyncResult sync(const Context& c, bootstrap::Deps& d, const follow::LogFn& log) {
    return follow::syncTGUsersOnce(c, d.AppSettings, d.TGUsers, api::NewClient(), log);
  }
  // Only the TG page writes the per-press log line in tablePress.
  static bool logsClicks() { return true; }
};

// MV twin of TGKind: the key is UserID, load lists every user with no bot filter, and clicks are
// not logged.
struct MVKind {
  using Row = mvuser::Row;
  using Model = mvuser::Model;
  using SelModel = mvuser::SelectedListModel;
  static constexpr int kPage = 12;
  static constexpr const char* kListLog = "岚峪用户列表: {}";
  static constexpr const char* kNoneChecked = "请先勾选岚峪用户后再批量设置。";
  static constexpr const char* kNoneSelected = "当前没有勾选任何岚峪用户。";
  static constexpr const char* kDialogLabel = "以下为当前勾选的岚峪用户，可在此取消勾选或清空。";
  static constexpr int kDialogWidth = 900;
  static constexpr const char* kTable = "mv_users";
  static constexpr const char* kKeyColumn = "user_id";
  static std::vector<ColumnSpec> dialogColumns() {
    return {{"☐", 36}, {"昵称", 160}, {"账号", 160}, {"TG账号", 140}, {"余额", 100},
            {"投注方式", 80}, {"投注比例", 80}, {"状态", 70}, {"注册时间", 160}};
  }
  static QTableView* table(mainView& v) { return v.mvUserFields.table; }
  static QLabel* label(mainView& v) { return v.mvUserFields.selectedLabel; }
  static std::array<std::string, 3> filters(mainView& v) {
    return {editText(v.mvUserFields.nickFilterEdit), editText(v.mvUserFields.accountFilterEdit), editText(v.mvUserFields.userIDFilterEdit)};
  }
  // UserID is numeric here, so it is turned into text for the substring match in applyFilter.
  static std::array<std::string, 3> fields(const Row& r) { return {r.NickName, r.Account, std::to_string(r.UserID)}; }
  static void clearFilters(mainView& v) {
    for (auto* e : {v.mvUserFields.nickFilterEdit.data(), v.mvUserFields.accountFilterEdit.data(), v.mvUserFields.userIDFilterEdit.data()}) {
      if (e) e->clear();
    }
  }
  static std::int64_t key(const Row& r) { return r.UserID; }
  static Result<std::vector<Row>> load(mainView& v, bootstrap::Deps& d) {
    auto users = d.MVUsers.ListAll(v.ctx);
    if (!users.ok()) {
      v.logf("读取岚峪用户失败: {}", users.err.message());
      return users.err;
    }
    std::vector<Row> rows;
    for (const auto& u : users.value) rows.push_back(mvuser::RowFromUser(u));
    return rows;
  }
  static Error setMode(bootstrap::Deps& d, const Context& c, const std::vector<std::int64_t>& ids, const std::string& m) {
    return d.MVUsers.UpdateBetModeByIDs(c, ids, m);
  }
  static Error setEnabled(bootstrap::Deps& d, const Context& c, const std::vector<std::int64_t>& ids, int e) {
    return d.MVUsers.UpdateBetEnabledByIDs(c, ids, e);
  }
  static Error setRatio(bootstrap::Deps& d, const Context& c, const std::vector<std::int64_t>& ids, const std::string& r) {
    return d.MVUsers.UpdateBetRatioByIDs(c, ids, r);
  }
  static follow::UserSyncResult sync(const Context& c, bootstrap::Deps& d, const follow::LogFn& log) {
    return follow::syncMVUsersOnce(c, d.AppSettings, d.MVUsers, api::NewClient(), log);
  }
  static bool logsClicks() { return false; }
};

// One followed-user page over the traits K. cache_ holds every loaded row, and applyFilter narrows
// and orders it into model_.Rows. Checked state lives in model_, keyed by K::key, so it survives
// filtering and reloads. The sync loop runs on a task from v_.goTask and hands refreshes back
// through v_.post.
template <class K>
class Page : public FollowedUserPage {
 public:
  using Row = typename K::Row;

  explicit Page(mainView& v) : v_(v) {
    // choose, askNumber and box are callable members that every action goes through; here they are
    // bound to the modal dialog helpers and message boxes, parented on owner().
    choose = [this](const QString& c, const std::vector<std::string>& l, const std::map<std::string, std::string>& m,
                    const std::string& cur) { return runChoiceDialog(owner(), c, l, m, cur); };
    askNumber = [this](const QString& c, const std::string& init) { return runNumberInputDialog(owner(), c, init); };
    box = [this](const std::string& title, const std::string& text, bool error) {
      if (error) {
        QMessageBox::critical(owner(), u8(title), u8(text));
      } else {
        QMessageBox::information(owner(), u8(title), u8(text));
      }
    };
    // Any check change in the model re-renders the selection line and the header checkbox.
    model_.OnCheckedChanged = [this] { updateSelectionStats(); };
  }
  // Stops the sync loop, whose task captures this, when the page is destroyed.
  ~Page() override { stopSync(); }

  QAbstractItemModel* model() override { return &model_; }
  int shownCount() const override { return model_.RowCount(); }
  // Example: status "on", ratio "desc" and an empty mode give "on|desc|".
  std::string headerState() const override { return status_ + "|" + ratio_ + "|" + mode_; }

  // Without a store, or when load fails, nothing changes and the table keeps its previous rows.
  void refresh() override {
    bootstrap::Deps* d = v_.Store();
    if (!d) return;
    auto rows = K::load(v_, *d);
    if (!rows.ok()) return;
    cache_ = std::move(rows.value);
    applyFilter();
    updateSelectionStats();
  }

  void applyFilter() override {
    auto f = K::filters(v_);
    std::vector<Row> kept;
    for (const auto& r : cache_) {
      auto fields = K::fields(r);
      bool ok = true;
      // Each non-empty filter slot must be a substring of its field, and empty slots pass. With
      // the filters {"li", "", "7"}, a row passes only if its first field contains "li" and its
      // third contains "7".
      for (int i = 0; i < 3 && ok; ++i) {
        if (!f[static_cast<std::size_t>(i)].empty() &&
            lowerTrim(fields[static_cast<std::size_t>(i)]).find(f[static_cast<std::size_t>(i)]) == std::string::npos) {
          ok = false;
        }
      }
      if (ok) kept.push_back(r);
    }
    // userListOrder receives the sort state and per-row accessors and returns indices into kept;
    // shown is built in that order.
    auto order = userListOrder(
        static_cast<int>(kept.size()), status_, ratio_, mode_,
        [&](int i) { return kept[static_cast<std::size_t>(i)].BetStatus; },
        [&](int i) { return kept[static_cast<std::size_t>(i)].BetMode; },
        [&](int i) { return parseRatioPercent(kept[static_cast<std::size_t>(i)].BetRatio); });
    std::vector<Row> shown;
    for (int i : order) shown.push_back(kept[static_cast<std::size_t>(i)]);
    // The rows are swapped between the begin and end reset so that attached views drop their old
    // indexes.
    model_.beginResetModelPublic();
    model_.Rows = std::move(shown);
    model_.endResetModelPublic();
    updateSelectionStats();
  }

  void resetFilter() override {
    K::clearFilters(v_);
    applyFilter();
  }

  // Column 0 checks or unchecks all rows. Columns 5, 6 and 7 each step through three sort states
  // and re-sort. Other columns do nothing.
  void headerClick(int column) override {
    if (column == 0) {
      // all is true only with at least one row and as many selected as shown, so an empty table or
      // a partial selection makes the click check everything.
      bool all = model_.RowCount() > 0 && model_.SelectedCount() == model_.RowCount();
      setAllChecked(!all);
      return;
    }
    if (column == 5) {
      // Cycles "" to "follow_first" to "reverse_first" and back to "". Ratio cycles "", "desc",
      // "asc"; status cycles "", "on", "off".
      mode_ = mode_.empty() ? "follow_first" : mode_ == "follow_first" ? "reverse_first" : "";
    } else if (column == 6) {
      ratio_ = ratio_.empty() ? "desc" : ratio_ == "desc" ? "asc" : "";
    } else if (column == 7) {
      status_ = status_.empty() ? "on" : status_ == "on" ? "off" : "";
    } else {
      return;
    }
    v_.logLine(fmt::format(fmt::runtime(K::kListLog), describeUserListState(status_, ratio_, mode_)));
    applyFilter();
  }

  void setAllChecked(bool checked) override {
    model_.SetAllChecked(checked);
    model_.PublishReset();
    updateSelectionStats();
  }

  void updateSelectionStats() override {
    QLabel* label = K::label(v_);
    if (!label) return;
    int checked = 0;
    // Checks are counted over cache_, not only the shown rows, so rows hidden by a filter still
    // count, while the total is the shown row count. Example: 5 checked with 2 of them filtered
    // out still reads 已选 5.
    for (const auto& r : cache_) checked += model_.IsIDChecked(K::key(r));
    label->setText(u8(fmt::format("已选 {} / 总数 {}\xE3\x80\x80｜\xE3\x80\x80{}（点表头可切换）", checked, model_.RowCount(),
                                  describeUserListState(status_, ratio_, mode_))));
    QTableView* t = K::table(v_);
    // Header titles are set on the table's PageTableProxy. Without one, as before the table is
    // built, only the label updates.
    auto* proxy = t ? qobject_cast<PageTableProxy*>(t->model()) : nullptr;
    if (!proxy) return;
    bool all = model_.RowCount() > 0 && model_.SelectedCount() == model_.RowCount();
    proxy->setTitle(0, all ? QStringLiteral("☑") : QStringLiteral("☐"));
    auto titles = userListHeaderTitles(status_, ratio_, mode_);
    proxy->setTitle(5, u8(titles.mode));
    proxy->setTitle(6, u8(titles.ratio));
    proxy->setTitle(7, u8(titles.status));
  }

  // Edits one row's mode, ratio or status from a left press on column 5, 6 or 7, writes the result
  // and reloads.
  void tablePress(int x, int y, bool left) override {
    QTableView* t = K::table(v_);
    bootstrap::Deps* d = v_.Store();
    if (!left || !t || !d) return;
    int row = t->rowAt(y);
    int col = t->columnAt(x);
    if (K::logsClicks()) {
      v_.logf("TG列表点击: x={} y={} row={} col={} selected={} total={}", x, y, row, col, model_.SelectedCount(),
              model_.RowCount());
    }
    // Presses outside the rows or on other columns stop here, after the optional log line.
    if (row < 0 || row >= model_.RowCount() || col < 5 || col > 7) return;
    // Copied, because the refresh at the end resets Rows.
    const Row r = model_.Rows[static_cast<std::size_t>(row)];
    // Current values are read from the row's display text. A BetMode containing "反投" gives
    // "reverse" and anything else gives "follow"; a BetStatus containing "开启" gives 1. These
    // values are written for the two columns that are not being edited.
    std::string mode = r.BetMode.find("反投") != std::string::npos ? "reverse" : "follow";
    std::string ratio(TrimSpace(r.BetRatio));
    int enabled = r.BetStatus.find("开启") != std::string::npos ? 1 : 0;
    if (col == 5) {
      auto res = choose(QStringLiteral("投注方式"), {"跟投", "反投"}, {{"跟投", "follow"}, {"反投", "reverse"}}, mode);
      if (!res.saved) return;
      mode = res.value;
    } else if (col == 6) {
      auto res = askNumber(QStringLiteral("投注比例"), ratio);
      if (!res.saved) return;
      // The typed value is normalised before storing, so the column holds the same form that
      // batchSetRatio writes.
      ratio = follow::normalizeBetRatioPercent(res.value);
    } else {
      auto res = choose(QStringLiteral("状态"), {"关闭", "开启"}, {{"关闭", "0"}, {"开启", "1"}}, enabled ? "1" : "0");
      if (!res.saved) return;
      enabled = res.value == "1" ? 1 : 0;
    }
    // All three columns are written in one statement. Example: setting the mode to "reverse" on a
    // row showing ratio "10" and status on writes ("reverse", "10", 1, key).
    auto e = d->DB->Exec(v_.ctx,
                         fmt::format("UPDATE {} SET bet_mode = ?, bet_ratio = ?, bet_enabled = ? WHERE {} = ?", K::kTable,
                                     K::kKeyColumn),
                         {mode, ratio, enabled, static_cast<long long>(K::key(r))});
    if (e.err) {
      box("错误", e.err.message(), true);
      return;
    }
    // Reloads from the store so the row shows what was written; on error the table is left as it
    // was.
    refresh();
  }

  void batchSetMode(const std::string& mode) override {
    // The success text says 反投 only when the mode, trimmed and lowercased, equals "reverse"; any
    // other mode is reported as 跟投.
    batch([&](bootstrap::Deps& d, const std::vector<std::int64_t>& ids) { return K::setMode(d, v_.ctx, ids, mode); },
          std::string("设置成功：已将选中用户批量设置为") + (lowerTrim(mode) == "reverse" ? "反投" : "跟投") + "。");
  }
  void batchSetEnabled(int enabled) override {
    batch([&](bootstrap::Deps& d, const std::vector<std::int64_t>& ids) { return K::setEnabled(d, v_.ctx, ids, enabled); },
          std::string("设置成功：已将选中用户批量") + (enabled ? "开启" : "关闭") + "。");
  }
  void batchSetRatio() override {
    if (!v_.Store()) return;
    // Checked before the number dialog so that no ratio is asked for when nothing is checked.
    // batch checks again, over the shown rows only.
    if (model_.SelectedCount() == 0) {
      box("提示", K::kNoneChecked, false);
      return;
    }
    auto res = askNumber(QStringLiteral("批量设置投注比例(%)"), "1");
    if (!res.saved) return;
    // "1" is the dialog's starting value. The result is normalised, and the same string is both
    // written and shown in the success text.
    std::string ratio = follow::normalizeBetRatioPercent(res.value);
    batch([&](bootstrap::Deps& d, const std::vector<std::int64_t>& ids) { return K::setRatio(d, v_.ctx, ids, ratio); },
          "设置成功：已将选中用户批量设置为 " + follow::formatBetRatioPercent(ratio) + "。");
  }

  // Lists the checked rows from cache_, including ones the filter hides, in a second model where
  // they can be unticked. Changes made there are fed back into model_.
  void showSelectedList() override {
    std::vector<Row> selected = model_.SelectedFrom(cache_);
    if (selected.empty()) {
      box("提示", K::kNoneSelected, false);
      return;
    }
    typename K::SelModel sel;
    // Every listed row starts ticked in the dialog's model.
    sel.ResetChecked(selected);
    QDialog dlg(owner());
    dlg.setModal(true);
    dlg.setWindowTitle(u8(fmt::format("已选列表（{}）", selected.size())));
    dlg.setMinimumSize(K::kDialogWidth, 460);
    auto* l = new QVBoxLayout(&dlg);
    l->setContentsMargins(12, 12, 12, 12);
    l->setSpacing(8);
    l->addWidget(new QLabel(u8(K::kDialogLabel), &dlg));
    auto* t = new QTableView(&dlg);
    t->setAlternatingRowColors(true);
    auto* proxy = new PageTableProxy(K::dialogColumns(), nullptr, t);
    proxy->setRows(&sel);
    t->setModel(proxy);
    auto cols = K::dialogColumns();
    for (std::size_t i = 0; i < cols.size(); ++i) t->setColumnWidth(static_cast<int>(i), cols[i].width);
    l->addWidget(t, 1);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* uncheck = new QPushButton(QStringLiteral("取消勾选已选"), &dlg);
    auto* clear = new QPushButton(QStringLiteral("清空已选"), &dlg);
    auto* close = new QPushButton(QStringLiteral("关闭"), &dlg);
    row->addWidget(uncheck);
    row->addWidget(clear);
    row->addStretch(1);
    row->addWidget(close);
    l->addLayout(row);
    QObject::connect(close, &QPushButton::clicked, &dlg, &QDialog::reject);
    // Rows still ticked in the dialog are unchecked in model_, and the untouched rows stay
    // selected and are reloaded into the dialog. Example: 3 listed, the user unticks 1 and
    // presses: 2 ids are unchecked, 1 is kept and the title shows 1. When none are kept, the
    // dialog closes.
    QObject::connect(uncheck, &QPushButton::clicked, &dlg, [&] {
      std::vector<std::int64_t> ids;
      std::vector<Row> keep;
      for (int i = 0; i < sel.RowCount(); ++i) {
        if (sel.Checked(i)) {
          ids.push_back(K::key(sel.Rows[static_cast<std::size_t>(i)]));
        } else {
          keep.push_back(sel.Rows[static_cast<std::size_t>(i)]);
        }
      }
      if (ids.empty()) {
        box("提示", "请先勾选要取消的用户。", false);
        return;
      }
      model_.UncheckIDs(ids);
      sel.ResetChecked(keep);
      dlg.setWindowTitle(u8(fmt::format("已选列表（{}）", keep.size())));
      model_.PublishReset();
      updateSelectionStats();
      if (keep.empty()) dlg.accept();
    });
    // Clears every check in model_, not only the listed rows, then closes the dialog.
    QObject::connect(clear, &QPushButton::clicked, &dlg, [&] {
      model_.ClearChecked();
      model_.PublishReset();
      updateSelectionStats();
      dlg.accept();
    });
    // With onSelectedListShown set, the dialog is shown without exec and passed to that hook, and
    // the method returns at once.
    if (onSelectedListShown) {
      dlg.show();
      onSelectedListShown(&dlg);
      return;
    }
    dlg.exec();
  }

  // --- sync loop ---
  void startSync() override {
    // syncStop_ doubles as the running flag, so a second start while one is held does nothing.
    std::lock_guard lk(syncMu_);
    if (syncStop_) return;
    // The stop source is shared by the task and syncStop_, so stopSync can still stop the loop
    // after it drops the member pointer.
    auto stop = std::make_shared<std::stop_source>();
    syncStop_ = stop;
    v_.goTask([this, stop](std::stop_token shutdown) {
      // App shutdown, signalled through the task's token, is forwarded to the same stop source, so
      // either path ends the loop.
      std::stop_callback onShutdown(shutdown, [stop] { stop->request_stop(); });
      // A 5 s ticker: a pass that overruns its tick starts the next one right after it;
      // the ticks missed meanwhile are dropped.
      auto next = v_.ts.SteadyNow();
      while (!stop->stop_requested()) {
        syncOnce();
        next += std::chrono::seconds(5);
        // Example: a pass running from 0 s to 7 s gives next = 5 s, which is raised to 7 s, so the
        // next pass starts at once and ticks then fall at 12 s.
        if (auto now = v_.ts.SteadyNow(); next < now) next = now;
        // A false return from SleepUntil also ends the loop.
        if (!v_.ts.SleepUntil(next, stop->get_token())) break;
      }
    });
  }
  // The pointer is taken under the lock and the stop is requested after the lock is released.
  // syncStop_ is then empty, so a later startSync begins a fresh loop.
  void stopSync() override {
    std::shared_ptr<std::stop_source> stop;
    {
      std::lock_guard lk(syncMu_);
      stop = std::move(syncStop_);
      syncStop_.reset();
    }
    if (stop) stop->request_stop();
  }
  // Reports whether a stop source is held, that is, whether startSync has run with no stopSync
  // since.
  bool syncRunning() override {
    std::lock_guard lk(syncMu_);
    return syncStop_ != nullptr;
  }

 private:
  // Dialogs and boxes are parented on the table's top-level window, or get no parent before the
  // table exists.
  QWidget* owner() { return K::table(v_) ? K::table(v_)->window() : nullptr; }

  // Background task: the platform's users into the database; the page refreshes when shown.
  void syncOnce() {
    bootstrap::Deps* d = v_.Store();
    if (!d) return;
    // Sync log lines go to the view's log. A result with stored false leaves the UI alone.
    auto res = K::sync(v_.ctx, *d, [this](const std::string& l) { v_.logLine(l); });
    if (!res.stored) return;
    // The refresh is handed to v_.post instead of running on the sync task, since it resets the
    // model and edits widgets.
    v_.post([this] {
      QWidget* page = v_.pages[K::kPage];
      if (page && page->isVisible()) refresh();
    });
  }

  // Shared path of the batch actions: it collects the keys of checked rows among the shown rows,
  // runs one write for all of them, then reports and reloads. A row that is checked but hidden by
  // a filter is not written.
  template <class Fn>
  void batch(Fn&& write, const std::string& ok_text) {
    bootstrap::Deps* d = v_.Store();
    if (!d) return;
    std::vector<std::int64_t> ids;
    for (const auto& r : model_.SelectedFrom(model_.Rows)) ids.push_back(K::key(r));
    if (ids.empty()) {
      box("提示", K::kNoneChecked, false);
      return;
    }
    // A write error is shown and the table is not reloaded.
    if (Error e = write(*d, ids)) {
      box("错误", e.message(), true);
      return;
    }
    box("提示", ok_text, false);
    refresh();
  }

  // Exposes the model's protected reset calls so applyFilter can wrap its row swap in them.
  struct ModelWithReset : public K::Model {
    void beginResetModelPublic() { this->beginResetModel(); }
    void endResetModelPublic() { this->endResetModel(); }
  };

  mainView& v_;
  ModelWithReset model_;
  std::vector<Row> cache_;
  // Sort state for the status, ratio and mode columns, where empty means off. It is kept across
  // refreshes and filters and is logged by headerClick.
  std::string status_, ratio_, mode_;
  // Guards syncStop_ for startSync, stopSync and syncRunning.
  std::mutex syncMu_;
  std::shared_ptr<std::stop_source> syncStop_;
};

}  // namespace

// buildTGUserPage and buildMVUserPage create their page once through these factories.
std::unique_ptr<FollowedUserPage> makeTGUserPage(mainView& v) { return std::make_unique<Page<TGKind>>(v); }
std::unique_ptr<FollowedUserPage> makeMVUserPage(mainView& v) { return std::make_unique<Page<MVKind>>(v); }

}  // namespace vo28::ui::mainwindow
