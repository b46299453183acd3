// The home statistics section (its table, the day cut and the resets) and the
// simulated-to-real row of the system configuration page.
#include <fmt/format.h>

#include <QMessageBox>

#include "core/format.h"
#include "records/stats_window.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"
#include "ui/mainwindow/records/records_feature.h"

namespace vo28::ui::mainwindow {

namespace {

// Converts a UTF-8 std::string into a QString.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Whole seconds since the Unix epoch, taken from the view's wall clock.
std::int64_t wallUnix(mainView& v) {
  return std::chrono::duration_cast<std::chrono::seconds>(v.ts.WallNow().time_since_epoch()).count();
}

}  // namespace

// Binds the home stats table to its model, then wires the day-cut row's buttons by their exact
// caption among the children of the edit's parent. It also wires the simulated-to-real edit, save
// button and checkbox.
void wireRecordsStats(mainView& v, RecordsFeature& f) {
  if (v.home.accountBetStatsTV) setPageTableRows(v.home.accountBetStatsTV, f.accountBetStatsModel);
  auto* s = v.Store();
  if (v.home.statsDayCutEdit) {
    // The edit shows the cut in force, so a save never writes back a value nobody chose.
    if (s) {
      auto stored = s->AppSettings.Get(v.ctx, records::kStatsDayCutKey);
      if (stored.ok()) {
        // A stored value that does not normalize leaves the edit's current text in place.
        auto n = records::normalizeHHMM(stored.value);
        if (!n.empty()) v.home.statsDayCutEdit->setText(q(n));
      }
    }
    QWidget* row = v.home.statsDayCutEdit->parentWidget();
    for (auto* b : row->findChildren<QPushButton*>()) {
      const QString t = b->text();
      if (t == QStringLiteral("保存")) {
        QObject::connect(b, &QPushButton::clicked, b, [&f] { f.saveStatsDayCut(); });
      } else if (t == QStringLiteral("重置模拟")) {
        QObject::connect(b, &QPushButton::clicked, b, [&f] { f.resetBetStatsEnv("sim"); });
      } else if (t == QStringLiteral("取消重置")) {
        QObject::connect(b, &QPushButton::clicked, b, [&f] { f.clearStatsReset(); });
      }
    }
  }
  if (v.systemConfig.simToRealEdit) {
    // textEdited fires only on user edits, not on setText, so syncSimToRealControls filling the
    // edit does not start a save.
    QObject::connect(v.systemConfig.simToRealEdit, &QLineEdit::textEdited, v.systemConfig.simToRealEdit,
                     [&f](const QString&) { f.onSimToRealAmountChanged(); });
    // The save button is found by object name, not by caption.
    if (auto* b = v.systemConfig.simToRealEdit->parentWidget()->findChild<QPushButton*>(QStringLiteral("simToRealSaveBtn"))) {
      QObject::connect(b, &QPushButton::clicked, b, [&f] { f.saveSimToRealSettings(); });
    }
  }
  if (v.systemConfig.simToRealAutoCheck) {
    // clicked, unlike toggled, is not emitted by setChecked, so programmatic syncing never saves.
    QObject::connect(v.systemConfig.simToRealAutoCheck, &QCheckBox::clicked, v.systemConfig.simToRealAutoCheck,
                     [&f](bool) { f.saveSimToRealAutoOnly(); });
  }
}

// ---- Statistics window ----

void RecordsFeature::saveStatsDayCut() {
  // normalizeHHMM returns an empty string for invalid input, which is refused with a hint. After a
  // successful save, the stats are recomputed so the new cut applies at once.
  auto* s = v_.Store();
  if (!s || v_.mw.isNull() || !v_.home.statsDayCutEdit) return;
  const std::string n = records::normalizeHHMM(TrimSpace(v_.home.statsDayCutEdit->text().toStdString()));
  if (n.empty()) {
    QMessageBox::information(v_.mw, QStringLiteral("提示"),
                             QStringLiteral("日切时间格式不对，请填 HH:MM，例如 07:00。"));
    return;
  }
  if (auto e = s->AppSettings.Set(v_.ctx, records::kStatsDayCutKey, n)) {
    QMessageBox::critical(v_.mw, QStringLiteral("错误"), q(e.message()));
    return;
  }
  v_.logf("统计: 日切时间已保存为 {}（北京时间）", n);
  refreshAccountBetStats();
  QMessageBox::information(v_.mw, QStringLiteral("提示"), q(fmt::format("已保存。统计日切时间：{}（北京时间）。", n)));
}

// The env value "sim" selects the simulated key; any other value selects the real key. After a
// confirmation that defaults to No, the current UTC time is stored as the new start of that
// environment's window.
void RecordsFeature::resetBetStatsEnv(const std::string& env) {
  auto* s = v_.Store();
  if (!s || v_.mw.isNull()) return;
  const std::string label = env == "sim" ? "模拟" : "真实";
  auto answer = QMessageBox::question(
      v_.mw, q("重置" + label + "统计"),
      q(fmt::format(
          "确定把「{}」的当天统计从现在重新累计吗？\n\n· 只影响{}的输赢/流水/上局数据\n· 另一种环境的数字不受影响\n· "
          "不会删除任何注单或记录",
          label, label)),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) return;
  const std::string at = records::utcText(wallUnix(v_));
  if (auto e =
          s->AppSettings.Set(v_.ctx, env == "sim" ? records::kStatsResetSimKey : records::kStatsResetRealKey, at)) {
    QMessageBox::critical(v_.mw, QStringLiteral("错误"), q(e.message()));
    return;
  }
  v_.logf("统计: 已重置{}，窗口起点挪到 {}（UTC）", label, at);
  refreshAccountBetStats();
  QMessageBox::information(v_.mw, QStringLiteral("提示"), q(fmt::format("已重置{}统计，从现在重新累计。", label)));
}

// Writes empty strings to both reset keys, ignoring any write errors, then recomputes the stats.
void RecordsFeature::clearStatsReset() {
  auto* s = v_.Store();
  if (!s) return;
  (void)s->AppSettings.Set(v_.ctx, records::kStatsResetRealKey, "");
  (void)s->AppSettings.Set(v_.ctx, records::kStatsResetSimKey, "");
  v_.logLine("统计: 已清除重置点（真实/模拟），恢复按日切时间统计");
  refreshAccountBetStats();
}

// ---- Simulated-to-real row ----

void RecordsFeature::onSimToRealAmountChanged() {
  // Each edit restarts a single-shot 800 ms timer, created once on first use, so only the value
  // left after a pause is saved. For example, typing 1, 0, 0 within 800 ms saves once, with 100.
  // Edits are ignored while the controls are being synced.
  if (!v_.systemConfig.simToRealEdit || simToRealWriting) return;
  if (!simToRealTimer) {
    simToRealTimer = std::make_unique<QTimer>();
    simToRealTimer->setSingleShot(true);
    QObject::connect(simToRealTimer.get(), &QTimer::timeout, simToRealTimer.get(),
                     [this] { saveSimToRealAmountOnly(); });
  }
  simToRealTimer->start(800);
}

void RecordsFeature::saveSimToRealAmountOnly() {
  auto* s = v_.Store();
  if (!s || !v_.systemConfig.simToRealEdit) return;
  // Input that does not parse, or is not positive, is stored as 0. The full save's message treats
  // 0 as off.
  auto c = ParseCents(v_.systemConfig.simToRealEdit->text().toStdString());
  Cents value = c && *c > 0 ? *c : 0;
  // A threshold that did not reach the database stays armed as it was: the operator must know.
  if (auto e = s->AppSettings.Set(v_.ctx, records::kSimToRealAmountKey, records::thresholdText(value))) {
    simToRealSaveFailed(e);
    return;
  }
  v_.logf("模拟转真实: 阈值已保存为 {}（输入即生效）", FormatCents(value));
}

void RecordsFeature::saveSimToRealAutoOnly() {
  auto* s = v_.Store();
  if (!s || !v_.systemConfig.simToRealAutoCheck) return;
  // The checkbox state is stored as "1" or "0".
  const std::string on = v_.systemConfig.simToRealAutoCheck->isChecked() ? "1" : "0";
  if (auto e = s->AppSettings.Set(v_.ctx, records::kSimToRealAutoKey, on)) {
    simToRealSaveFailed(e);
    return;
  }
  v_.logf("模拟转真实: 自动切换={}", on);
}

void RecordsFeature::saveSimToRealSettings() {
  auto* s = v_.Store();
  if (!s || v_.mw.isNull() || !v_.systemConfig.simToRealEdit) return;
  // Unlike the amount-only save, this save refuses input that does not parse or is negative, with
  // a hint; an empty field means 0. The amount is written before the auto flag, and the loop stops
  // at the first failed write.
  const std::string text(TrimSpace(v_.systemConfig.simToRealEdit->text().toStdString()));
  Cents value = 0;
  if (!text.empty()) {
    auto c = ParseCents(text);
    if (!c || *c < 0) {
      QMessageBox::information(v_.mw, QStringLiteral("提示"), QStringLiteral("阈值要填数字（元），0 或留空表示关闭。"));
      return;
    }
    value = *c;
  }
  const bool autoOn = v_.systemConfig.simToRealAutoCheck && v_.systemConfig.simToRealAutoCheck->isChecked();
  for (auto [key, val] : {std::pair{records::kSimToRealAmountKey, records::thresholdText(value)},
                          std::pair{records::kSimToRealAutoKey, std::string(autoOn ? "1" : "0")}}) {
    if (auto e = s->AppSettings.Set(v_.ctx, key, val)) {
      simToRealSaveFailed(e);
      return;
    }
  }
  std::string msg = value > 0 ? fmt::format("已保存：模拟当天亏损达到 {} 元时{}。", FormatCents(value),
                                            autoOn ? "自动切换" : "弹窗询问")
                              : "已保存：模拟亏损转真实已关闭。";
  v_.logf("模拟转真实: 阈值={} 自动={}", FormatCents(value), autoOn ? "1" : "0");
  QMessageBox::information(v_.mw, QStringLiteral("提示"), q(msg));
}

void RecordsFeature::simToRealSaveFailed(const Error& e) {
  // The failure is always logged; the box is shown only while the window exists.
  v_.logf("模拟转真实: 保存失败 err={}", e.message());
  if (!v_.mw.isNull()) QMessageBox::critical(v_.mw, QStringLiteral("错误"), q(e.message()));
}

void RecordsFeature::syncSimToRealControls() {
  auto* s = v_.Store();
  // Runs only once, guarded by simToRealSynced. simToRealWriting is held for the duration, so the
  // amount handler ignores these changes. A threshold of 0 puts "0" in the edit only when the edit
  // is empty; otherwise the edit keeps its text.
  if (!s || simToRealSynced) return;
  simToRealSynced = true;
  simToRealWriting = true;
  const Cents t = simToReal->simToRealThreshold(v_.ctx);
  if (v_.systemConfig.simToRealEdit) {
    if (t > 0) {
      v_.systemConfig.simToRealEdit->setText(q(records::thresholdText(t)));
    } else if (v_.systemConfig.simToRealEdit->text().trimmed().isEmpty()) {
      v_.systemConfig.simToRealEdit->setText(QStringLiteral("0"));
    }
  }
  if (v_.systemConfig.simToRealAutoCheck) v_.systemConfig.simToRealAutoCheck->setChecked(simToReal->simToRealAuto(v_.ctx));
  simToRealWriting = false;
}

}  // namespace vo28::ui::mainwindow
