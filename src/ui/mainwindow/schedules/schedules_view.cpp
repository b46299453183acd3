// The window's side of the daily start/stop schedule and the market-hours schedule: their
// host (the account page's start and pause, the runners, the baselines) and the home page's
// check boxes, time edits and hint labels.
#include <QMessageBox>
#include <QPushButton>

#include "betting/risk.h"
#include "schedule/schedules.h"
#include "schedule/settings.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"

namespace vo28::ui::mainwindow {

namespace {

class ViewScheduleHost : public schedule::Host {
 public:
  explicit ViewScheduleHost(mainView& v) : v_(v) {}
  void Log(std::string line) override { v_.logLine(line); }
  void RequestReloadAccounts() override { v_.requestReloadAccountsDebounced(); }
  void PostUI(std::function<void()> fn) override { v_.post(std::move(fn)); }
  bool WindowReady() override { return ready_.load(); }
  std::vector<schedule::AccountRowRef> AccountRows() override {
    std::vector<schedule::AccountRowRef> out;
    for (const auto& r : v_.data->Rows) out.push_back({r.ID, r.Username, r.BetStatus});
    return out;
  }
  void StartAccountBettingAtRow(int row) override { v_.startAccountBettingAtRow(row); }
  void PauseAccountBettingAtRowReason(int row, const std::string& reason) override {
    v_.pauseAccountBettingAtRowReason(row, reason);
  }
  void UpdateCreditHint() override { v_.creditScheduleUpdateHint(); }
  void StopBetRunner(std::int64_t id) override {
    if (v_.betEngine) v_.betEngine->stopBetRunner(id);
  }
  void StartBetRunner(std::int64_t id) override {
    if (v_.betEngine) v_.betEngine->startBetRunner(id);
  }
  void SetResumeBaselines(std::int64_t id, Cents quota, std::optional<Cents> realPL) override {
    // The simulated-profit baseline keeps its last start's value.
    if (v_.betEngine) v_.betEngine->Risk().SetBaselines(id, quota, realPL, std::nullopt);
  }
  std::optional<Cents> CurrentRealProfit(const Context& ctx, std::int64_t id) override {
    if (!v_.betEngine) return std::nullopt;
    auto r = v_.betEngine->Risk().currentRealProfit(ctx, id);
    if (!r.ok()) return std::nullopt;
    return r.value;
  }
  std::atomic<bool> ready_{false};

 private:
  mainView& v_;
};

QString u(const char* s) { return QString::fromUtf8(s); }

void setHint(QLabel* l, const std::string& text, std::uint32_t bgr) {
  if (!l) return;
  l->setText(QString::fromStdString(text));
  setTextColor(l, bgr);
  l->repaint();
}

}  // namespace

void mainView::startSchedules() {
  auto* d = Data();
  if (!schedules) {
    auto host = std::make_unique<ViewScheduleHost>(*this);
    schedule::Deps sd;
    sd.DB = d ? d->DB : nullptr;
    sd.Accounts = d ? &d->Accounts : nullptr;
    sd.Settings = d ? &d->AppSettings : nullptr;
    sd.Lists = &pausedLists();
    sd.UI = host.get();
    sd.Time = &ts;
    scheduleHost_ = std::move(host);
    schedules = std::make_unique<schedule::Schedules>(sd);
    if (home.creditScheduleCheck) {
      QObject::connect(home.creditScheduleCheck, &QCheckBox::clicked, mw, [this] { creditScheduleToggle(); });
    }
    if (home.autoStartCheck) {
      for (auto* b : home.autoStartCheck->parentWidget()->findChildren<QPushButton*>()) {
        if (b->text() == u("保存定时")) QObject::connect(b, &QPushButton::clicked, mw, [this] { saveAutoBetSchedule(); });
      }
    }
  }
  static_cast<ViewScheduleHost*>(scheduleHost_.get())->ready_ = !mw.isNull();
  schedules->startCreditScheduleLoop();
  creditScheduleSyncControls();
  schedules->startAutoBetScheduleLoop();
  autoBetScheduleSyncControls();
}

void mainView::stopSchedules() {
  if (scheduleHost_) static_cast<ViewScheduleHost*>(scheduleHost_.get())->ready_ = false;
  if (schedules) schedules->Shutdown();
}

// --- daily start/stop ---

void mainView::autoBetScheduleSyncControls() {
  auto* s = Data() ? &Data()->AppSettings : nullptr;
  const bool startOn = schedule::settingBool(ctx, s, "auto_bet_start_on", false);
  const bool stopOn = schedule::settingBool(ctx, s, "auto_bet_stop_on", false);
  if (home.autoStartCheck && home.autoStartCheck->isChecked() != startOn) home.autoStartCheck->setChecked(startOn);
  if (home.autoStopCheck && home.autoStopCheck->isChecked() != stopOn) home.autoStopCheck->setChecked(stopOn);
  auto fill = [&](QLineEdit* e, const char* key) {
    if (!e) return;
    auto t = schedule::normalizeHHMM(schedule::settingString(ctx, s, key));
    if (!t.empty()) e->setText(QString::fromStdString(t));
    else if (e->text().trimmed().isEmpty()) e->setText(u("22:20"));
  };
  fill(home.autoStartEdit, "auto_bet_start_time");
  fill(home.autoStopEdit, "auto_bet_stop_time");
  autoBetScheduleUpdateHint();
}

void mainView::autoBetScheduleUpdateHint() {
  auto* s = Data() ? &Data()->AppSettings : nullptr;
  std::vector<std::string> parts;
  auto start = schedule::normalizeHHMM(schedule::settingString(ctx, s, "auto_bet_start_time"));
  auto stop = schedule::normalizeHHMM(schedule::settingString(ctx, s, "auto_bet_stop_time"));
  if (schedule::settingBool(ctx, s, "auto_bet_start_on", false) && !start.empty()) parts.push_back("每天 " + start + " 自动开启");
  if (schedule::settingBool(ctx, s, "auto_bet_stop_on", false) && !stop.empty()) parts.push_back("每天 " + stop + " 自动关闭");
  if (parts.empty()) return setHint(home.autoSchedHintLbl, "未启用", rgbToBGR(120, 120, 120));
  std::string text = parts[0];
  if (parts.size() > 1) text += " · " + parts[1];
  setHint(home.autoSchedHintLbl, text, rgbToBGR(0, 130, 0));
}

void mainView::saveAutoBetSchedule() {
  auto* s = Data() ? &Data()->AppSettings : nullptr;
  const bool startOn = home.autoStartCheck && home.autoStartCheck->isChecked();
  const bool stopOn = home.autoStopCheck && home.autoStopCheck->isChecked();
  const auto start = schedule::normalizeHHMM(home.autoStartEdit ? home.autoStartEdit->text().toStdString() : "");
  const auto stop = schedule::normalizeHHMM(home.autoStopEdit ? home.autoStopEdit->text().toStdString() : "");
  if (startOn && start.empty()) {
    return msgBox(QMessageBox::Information, "提示", "定时开启的时间格式不对，请填 HH:MM（例 22:20）。");
  }
  if (stopOn && stop.empty()) {
    return msgBox(QMessageBox::Information, "提示", "定时关闭的时间格式不对，请填 HH:MM（例 22:20）。");
  }
  schedule::setSettingBool(ctx, s, "auto_bet_start_on", startOn);
  schedule::setSettingBool(ctx, s, "auto_bet_stop_on", stopOn);
  if (!start.empty()) schedule::setSettingString(ctx, s, "auto_bet_start_time", start);
  if (!stop.empty()) schedule::setSettingString(ctx, s, "auto_bet_stop_time", stop);
  logf("定时投注: 已保存（开启={} {}；关闭={} {}）", startOn, start, stopOn, stop);
  autoBetScheduleUpdateHint();
  msgBox(QMessageBox::Information, "提示", "定时投注已保存。");
}

// --- market hours ---

void mainView::creditScheduleSyncControls() {
  auto* s = Data() ? &Data()->AppSettings : nullptr;
  const bool on = schedule::settingBool(ctx, s, "credit_schedule_on", false);
  if (home.creditScheduleCheck && home.creditScheduleCheck->isChecked() != on) home.creditScheduleCheck->setChecked(on);
  creditScheduleUpdateHint();
}

void mainView::creditScheduleUpdateHint() {
  auto* s = Data() ? &Data()->AppSettings : nullptr;
  if (!schedule::settingBool(ctx, s, "credit_schedule_on", false)) {
    return setHint(home.creditSchedHintLbl, "未开启", rgbToBGR(120, 120, 120));
  }
  const auto now = clock::Time::FromSys(ts.WallNow());
  const auto sess = schedule::creditSessionAt(now);
  const auto left = schedule::formatCountdown(sess.Next.tp - now.tp);
  setHint(home.creditSchedHintLbl,
          fmt::format("{} · 距{} {}", sess.Closed ? "封盘中" : "交易中", sess.Closed ? "开盘" : "封盘", left),
          sess.Closed ? rgbToBGR(190, 0, 0) : rgbToBGR(0, 130, 0));
}

void mainView::creditScheduleToggle() {
  auto* s = Data() ? &Data()->AppSettings : nullptr;
  const bool on = home.creditScheduleCheck && home.creditScheduleCheck->isChecked();
  schedule::setSettingBool(ctx, s, "credit_schedule_on", on);
  schedule::setSettingBool(ctx, s, "credit_auto_open_bet", on);
  logf("信用盘: 封盘自动暂停 / 开盘后自动下注 = {}", on);
  creditScheduleUpdateHint();
}

}  // namespace vo28::ui::mainwindow
