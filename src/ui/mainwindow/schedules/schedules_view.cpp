// The window's side of the daily start/stop schedule and the market-hours schedule: their
// host (the account page's start and pause, the runners, the baselines) and the home page's
// check boxes, time edits and hint labels.
#include <QMessageBox>
#include <QPushButton>

#include "betting/risk.h"
#include "schedule/schedules.h"
#include "schedule/settings.h"
#include "ui/mainwindow/schedules/schedules_view.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"

namespace vo28::ui::mainwindow {

// Adapts the schedule engine's Host calls to the window: logging, reloads and posting go to
// mainView, the credit hint goes to SchedulesView, and every bet-runner and baseline call does
// nothing when there is no bet engine.
class ViewScheduleHost : public schedule::Host {
 public:
  ViewScheduleHost(mainView& v, SchedulesView& view) : v_(v), view_(view) {}
  void Log(std::string line) override { v_.logLine(line); }
  void RequestReloadAccounts() override { v_.requestReloadAccountsDebounced(); }
  void PostUI(std::function<void()> fn) override { v_.post(std::move(fn)); }
  // Reads the atomic flag that start() sets and stop() clears, so the schedule loops can ask from
  // their own threads without touching the window.
  bool WindowReady() override { return ready_.load(); }
  // A snapshot of id, username and bet status for each row in the order of data->Rows; later row
  // changes do not reach the returned copy.
  std::vector<schedule::AccountRowRef> AccountRows() override {
    std::vector<schedule::AccountRowRef> out;
    for (const auto& r : v_.data->Rows) out.push_back({r.ID, r.Username, r.BetStatus});
    return out;
  }
  void StartAccountsBetting(std::vector<std::int64_t> ids) override { v_.startAccountsBetting(std::move(ids)); }
  std::vector<std::int64_t> PauseAccountsBetting(std::vector<schedule::AccountRowRef> rows,
                                                 const std::string& reason) override {
    return v_.pauseAccountsBetting(rows, reason);
  }
  void UpdateCreditHint() override { view_.creditUpdateHint(); }
  void StopBetRunner(std::int64_t id) override {
    if (v_.betEngine) v_.betEngine->stopBetRunner(id);
  }
  void StartBetRunner(std::int64_t id) override {
    if (v_.betEngine) v_.betEngine->startBetRunner(id);
  }
  void SetResumeBaselines(std::int64_t id, std::optional<Cents> quota, std::optional<Cents> realPL) override {
    // The simulated-profit baseline keeps its last start's value.
    if (v_.betEngine) v_.betEngine->Risk().SetBaselines(id, quota, realPL, std::nullopt);
  }
  // Gives nullopt both when there is no bet engine and when the risk query fails, so the caller
  // cannot tell these two cases apart.
  std::optional<Cents> CurrentRealProfit(const Context& ctx, std::int64_t id) override {
    if (!v_.betEngine) return std::nullopt;
    auto r = v_.betEngine->Risk().currentRealProfit(ctx, id);
    if (!r.ok()) return std::nullopt;
    return r.value;
  }
  // Public so that SchedulesView can set it directly in start() and stop().
  std::atomic<bool> ready_{false};

 private:
  mainView& v_;
  SchedulesView& view_;
};

namespace {

// The Chinese literals in this source are UTF-8 bytes, so they are decoded with fromUtf8 rather
// than the local 8-bit codec.
QString u(const char* s) { return QString::fromUtf8(s); }

// A null label is ignored. repaint() redraws the label at once instead of waiting for the next
// paint event.
void setHint(QLabel* l, const std::string& text, std::uint32_t bgr) {
  if (!l) return;
  l->setText(QString::fromStdString(text));
  setTextColor(l, bgr);
  l->repaint();
}

}  // namespace

SchedulesView::SchedulesView(mainView& v) : v_(v) {}

SchedulesView::~SchedulesView() = default;

// Only the first call builds the host and engine. The deps point into the data store, or are null
// when there is none. sd.UI takes the host's raw pointer before the unique_ptr moves into host_;
// the move keeps the object where it is, so the pointer stays valid.
void SchedulesView::start() {
  auto* d = v_.Data();
  if (!engine_) {
    auto host = std::make_unique<ViewScheduleHost>(v_, *this);
    schedule::Deps sd;
    sd.DB = d ? d->DB : nullptr;
    sd.Accounts = d ? &d->Accounts : nullptr;
    sd.Settings = d ? &d->AppSettings : nullptr;
    sd.Lists = &v_.pausedLists();
    sd.UI = host.get();
    sd.Time = &v_.ts;
    host_ = std::move(host);
    engine_ = std::make_unique<schedule::Schedules>(sd);
    // Connected only once, because this runs only while engine_ is empty. v_.mw is the context
    // object, so the connection ends with the window.
    if (v_.home.creditScheduleCheck) {
      QObject::connect(v_.home.creditScheduleCheck, &QCheckBox::clicked, v_.mw, [this] { creditToggle(); });
    }
    if (v_.home.autoStartCheck) {
      // The save button is found by its caption among the widgets under autoStartCheck's parent;
      // every button with that text is connected, and a changed caption leaves none connected.
      for (auto* b : v_.home.autoStartCheck->parentWidget()->findChildren<QPushButton*>()) {
        if (b->text() == u("保存定时")) QObject::connect(b, &QPushButton::clicked, v_.mw, [this] { saveAutoBet(); });
      }
    }
  }
  // Set before the loops start, so their first pass already sees whether the window exists.
  host_->ready_ = !v_.mw.isNull();
  engine_->startCreditScheduleLoop();
  creditSyncControls();
  engine_->startAutoBetScheduleLoop();
  autoBetSyncControls();
}

// Clears readiness first, so the host answers as not ready while the engine shuts down; both steps
// tolerate a stop before any start.
void SchedulesView::stop() {
  if (host_) host_->ready_ = false;
  if (engine_) engine_->Shutdown();
}

// --- daily start/stop ---

void SchedulesView::autoBetSyncControls() {
  // Copies the stored switches into the check boxes only when they differ. setChecked does not
  // emit clicked, so this never runs the click handlers.
  auto* s = v_.Data() ? &v_.Data()->AppSettings : nullptr;
  const bool startOn = schedule::settingBool(v_.ctx, s, "auto_bet_start_on", false);
  const bool stopOn = schedule::settingBool(v_.ctx, s, "auto_bet_stop_on", false);
  auto& h = v_.home;
  if (h.autoStartCheck && h.autoStartCheck->isChecked() != startOn) h.autoStartCheck->setChecked(startOn);
  if (h.autoStopCheck && h.autoStopCheck->isChecked() != stopOn) h.autoStopCheck->setChecked(stopOn);
  // Shows the stored time when normalizeHHMM accepts it; otherwise keeps what the edit already
  // shows, and puts in 22:20 only if the edit is blank.
  auto fill = [&](QLineEdit* e, const char* key) {
    if (!e) return;
    auto t = schedule::normalizeHHMM(schedule::settingString(v_.ctx, s, key));
    if (!t.empty()) e->setText(QString::fromStdString(t));
    else if (e->text().trimmed().isEmpty()) e->setText(u("22:20"));
  };
  fill(h.autoStartEdit, "auto_bet_start_time");
  fill(h.autoStopEdit, "auto_bet_stop_time");
  autoBetUpdateHint();
}

// An enabled side whose stored time does not normalize adds no part. With no parts the hint is
// grey; with both, they are joined by " · " and shown in green.
void SchedulesView::autoBetUpdateHint() {
  auto* s = v_.Data() ? &v_.Data()->AppSettings : nullptr;
  std::vector<std::string> parts;
  auto start = schedule::normalizeHHMM(schedule::settingString(v_.ctx, s, "auto_bet_start_time"));
  auto stop = schedule::normalizeHHMM(schedule::settingString(v_.ctx, s, "auto_bet_stop_time"));
  if (schedule::settingBool(v_.ctx, s, "auto_bet_start_on", false) && !start.empty()) parts.push_back("每天 " + start + " 自动开启");
  if (schedule::settingBool(v_.ctx, s, "auto_bet_stop_on", false) && !stop.empty()) parts.push_back("每天 " + stop + " 自动关闭");
  if (parts.empty()) return setHint(v_.home.autoSchedHintLbl, "未启用", rgbToBGR(120, 120, 120));
  std::string text = parts[0];
  if (parts.size() > 1) text += " · " + parts[1];
  setHint(v_.home.autoSchedHintLbl, text, rgbToBGR(0, 130, 0));
}

// Only an enabled side must have a valid time. On a bad time a box is shown and nothing is
// written.
void SchedulesView::saveAutoBet() {
  auto* s = v_.Data() ? &v_.Data()->AppSettings : nullptr;
  const bool startOn = v_.home.autoStartCheck && v_.home.autoStartCheck->isChecked();
  const bool stopOn = v_.home.autoStopCheck && v_.home.autoStopCheck->isChecked();
  const auto start = schedule::normalizeHHMM(v_.home.autoStartEdit ? v_.home.autoStartEdit->text().toStdString() : "");
  const auto stop = schedule::normalizeHHMM(v_.home.autoStopEdit ? v_.home.autoStopEdit->text().toStdString() : "");
  if (startOn && start.empty()) {
    return v_.msgBox(QMessageBox::Information, "提示", "定时开启的时间格式不对，请填 HH:MM（例 22:20）。");
  }
  if (stopOn && stop.empty()) {
    return v_.msgBox(QMessageBox::Information, "提示", "定时关闭的时间格式不对，请填 HH:MM（例 22:20）。");
  }
  schedule::setSettingBool(v_.ctx, s, "auto_bet_start_on", startOn);
  schedule::setSettingBool(v_.ctx, s, "auto_bet_stop_on", stopOn);
  // Times are written only when they normalize, so a cleared or invalid edit on a disabled side
  // keeps the old stored time.
  if (!start.empty()) schedule::setSettingString(v_.ctx, s, "auto_bet_start_time", start);
  if (!stop.empty()) schedule::setSettingString(v_.ctx, s, "auto_bet_stop_time", stop);
  v_.logf("定时投注: 已保存（开启={} {}；关闭={} {}）", startOn, start, stopOn, stop);
  autoBetUpdateHint();
  v_.msgBox(QMessageBox::Information, "提示", "定时投注已保存。");
}

// --- market hours ---

void SchedulesView::creditSyncControls() {
  // Only a differing state is pushed into the box. setChecked emits no clicked signal, so
  // creditToggle does not run again from here.
  auto* s = v_.Data() ? &v_.Data()->AppSettings : nullptr;
  const bool on = schedule::settingBool(v_.ctx, s, "credit_schedule_on", false);
  auto* box = v_.home.creditScheduleCheck.data();
  if (box && box->isChecked() != on) box->setChecked(on);
  creditUpdateHint();
}

// The countdown is worked out once per call, from wall time to sess.Next; the host's
// UpdateCreditHint calls this again, so the engine can keep it current. It is red while closed and
// green while trading.
void SchedulesView::creditUpdateHint() {
  auto* s = v_.Data() ? &v_.Data()->AppSettings : nullptr;
  if (!schedule::settingBool(v_.ctx, s, "credit_schedule_on", false)) {
    return setHint(v_.home.creditSchedHintLbl, "未开启", rgbToBGR(120, 120, 120));
  }
  const auto now = clock::Time::FromSys(v_.ts.WallNow());
  const auto sess = schedule::creditSessionAt(now);
  const auto left = schedule::formatCountdown(sess.Next.tp - now.tp);
  setHint(v_.home.creditSchedHintLbl,
          fmt::format("{} · 距{} {}", sess.Closed ? "封盘中" : "交易中", sess.Closed ? "开盘" : "封盘", left),
          sess.Closed ? rgbToBGR(190, 0, 0) : rgbToBGR(0, 130, 0));
}

// One box drives two settings with the same value: the market-hours schedule and the automatic bet
// after opening.
void SchedulesView::creditToggle() {
  auto* s = v_.Data() ? &v_.Data()->AppSettings : nullptr;
  const bool on = v_.home.creditScheduleCheck && v_.home.creditScheduleCheck->isChecked();
  schedule::setSettingBool(v_.ctx, s, "credit_schedule_on", on);
  schedule::setSettingBool(v_.ctx, s, "credit_auto_open_bet", on);
  v_.logf("信用盘: 封盘自动暂停 / 开盘后自动下注 = {}", on);
  creditUpdateHint();
}

}  // namespace vo28::ui::mainwindow
