// The home page's draw bar, the seconds-before-close setting and the recent draws table.
#include "ui/mainwindow/home/home_draw_bar.h"

#include <charconv>

#include "betting/trigger.h"
#include "core/format.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/ui_helpers.h"

namespace vo28::ui::mainwindow {

namespace {

// Parses a signed whole number after trimming spaces. One leading '+' is removed first because
// std::from_chars accepts '-' but not '+'. Any unparsed tail or an overflow gives none: " +7 "
// gives 7, while "12a", "++7" and "" give none.
std::optional<long long> wholeNumber(std::string_view s) {
  s = TrimSpace(s);
  if (s.empty()) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace


// The range is checked on the long long before narrowing, so a huge value cannot wrap into range
// through the int cast. For example "0" and "121" give none, and "120" gives 120.
std::optional<int> typedBetBeforeCloseSec(std::string_view typed) {
  auto v = wholeNumber(typed);
  if (!v || *v < 1 || *v > 120) return std::nullopt;
  return static_cast<int>(*v);
}

// Does nothing before the page has built its edit. The edit shows 5 when there is no store or the
// read fails; a failed read is also logged. A stored text goes through
// betting::parseBetBeforeCloseSec.
void loadBetBeforeCloseSecondsFromDB(mainView& v) {
  if (!v.home.drawSecEdit) return;
  int sec = 5;
  if (auto* store = v.Accounts()) {
    auto r = store->GetSetting(v.ctx, std::string(betting::kBetBeforeCloseSecKey));
    if (!r.ok()) {
      v.logf("读取封盘前投注秒数失败: {}", r.err.message());
    } else {
      sec = betting::parseBetBeforeCloseSec(r.value);
    }
  }
  v.home.drawSecEdit->setText(QString::number(sec));
}

int betBeforeCloseSecondsForAutoBet(mainView& v, const Context& c) {
  return betting::betBeforeCloseSecondsForAutoBet(c, v.settingsStore());
}

// Validates first, then writes the seconds, then the trigger mode. A failure at either write stops
// with an error box, so a rejected seconds value never saves the mode. The mode is read back from
// the settings to choose the message.
void saveBetBeforeCloseSeconds(mainView& v) {
  auto* d = v.Data();
  if (!v.home.drawSecEdit || !v.mw || !d) return;
  auto sec = typedBetBeforeCloseSec(v.home.drawSecEdit->text().toStdString());
  if (!sec) {
    return v.msgBox(QMessageBox::Information, "提示",
                    "请输入 1～120 之间的整数（封盘前投注=距封盘剩余秒数；延迟投注=检测到注单后等待秒数）。");
  }
  if (auto err = d->AppSettings.Set(v.ctx, betting::kBetBeforeCloseSecKey, std::to_string(*sec))) {
    return v.msgBox(QMessageBox::Critical, "错误", err.message());
  }
  if (auto err = v.saveBetTriggerMode()) return v.msgBox(QMessageBox::Critical, "错误", err.message());
  const auto mode = betting::betTriggerMode(v.ctx, &d->AppSettings);
  const auto label = betting::TriggerModeShortLabel(mode);
  // In realtime mode the saved seconds have no effect, so the operator is warned. The early return
  // keeps the plain "saved" box from also showing.
  if (mode == betting::TriggerMode::Realtime) {
    v.logf("已保存下单时机: {}（秒数 {} 仅对封盘前/延迟模式生效）", label, *sec);
    return v.msgBox(QMessageBox::Information, "提示",
                    fmt::format("已保存。\n\n注意：当前「下单时机」是实时注单——开盘就下，{} 秒这个数不生效。\n\n要按「距封盘 {} "
                                "秒」下注，请把下拉框改成「封盘前投注」再保存。",
                                *sec, *sec));
  }
  v.logf("已保存下单时机: {} {} 秒", label, *sec);
  v.msgBox(QMessageBox::Information, "提示", "已保存。");
}

// Gives an empty list without data or for account ids of 0 or below. Blank results are skipped.
// Casting the issue to an integer sorts "1000" above "999", which text order would not. Rows that
// RowFromPersisted rejects are dropped, so fewer than 30 can come back.
std::vector<siterows::lotteryresult::Row> loadHomeRecentDrawsData(mainView& v, std::int64_t account,
                                                                  const std::string& type) {
  std::vector<siterows::lotteryresult::Row> out;
  auto* d = v.Data();
  if (!d || account <= 0) return out;
  auto rows = d->DB->Query(v.ctx,
                             "SELECT issue, COALESCE(draw_time, ''), open_result, COALESCE(dayweek, '') FROM lottery_draws "
                             "WHERE account_id = ? AND lottery_type = ? AND TRIM(COALESCE(open_result, '')) <> '' "
                             "ORDER BY CAST(TRIM(issue) AS INTEGER) DESC, id DESC LIMIT 30",
                             {account, type});
  if (!rows.ok()) return out;
  while (rows.value.Next()) {
    auto& r = rows.value;
    if (auto row = siterows::lotteryresult::RowFromPersisted(r.Text(0), r.Text(1), r.Text(2), r.Text(3))) {
      out.push_back(std::move(*row));
    }
  }
  // A cursor error after reading discards the rows already read, so callers get either the full
  // list or nothing.
  if (rows.value.Err()) return {};
  return out;
}

void refreshHomeRecentDraws(mainView& v) {
  auto* m = v.home.recentDrawsModel;
  if (!m) return;
  std::vector<siterows::lotteryresult::Row> rows;
  // With no account rows the table is cleared. With no view or an out-of-range current row, the
  // first row's account is used.
  if (v.data->RowCount() > 0) {
    int i = v.tv ? v.tv->currentIndex().row() : -1;
    if (i < 0 || i >= v.data->RowCount()) i = 0;
    // The row shows the lottery type's label; the code comes back through the label, so a
    // JND28WEB account reads its own draws.
    rows = loadHomeRecentDrawsData(v, v.data->Rows[i].ID, v.rawLotteryTypeAt(i));
  }
  m->BeginRowsReset();
  m->Rows = std::move(rows);
  m->EndRowsReset();
}

}  // namespace vo28::ui::mainwindow
