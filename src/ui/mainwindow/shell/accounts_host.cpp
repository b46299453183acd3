// The window's side of the accounts engine: the Host it talks through, the row actions that
// start connects and disconnects, the row status, the background message box, the captcha
// dialog, and the window title and draw bar that the window issue poll fills.
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "accounts/captcha.h"
#include "betting/steps.h"
#include "core/format.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"
#include "ui/mainwindow/records/records_feature.h"
#include "ui/mainwindow/shell/ui_helpers.h"

namespace vo28::ui::mainwindow {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Info, and any value the switch does not list, map to Information.
QMessageBox::Icon qtIcon(accounts::MsgIcon icon) {
  switch (icon) {
    case accounts::MsgIcon::Error: return QMessageBox::Critical;
    case accounts::MsgIcon::Warning: return QMessageBox::Warning;
    case accounts::MsgIcon::Info: break;
  }
  return QMessageBox::Information;
}

// Background message boxes: when each title and text was last asked for, and whether one is open.
std::mutex g_boxMu;
// Maps each title/text key to when it was last let through; guarded by g_boxMu, because msgBoxOnUI
// may be called from any thread.
std::map<std::string, SteadyTime> g_boxLast;
// Read and written only inside the posted lambda, so the box that is open is the only one; no lock
// is needed.
bool g_boxOpen = false;  // UI thread only

// A linear scan that returns the first row with the id, or -1 when no row has it.
int rowOfID(const account::TableModel& m, std::int64_t id) {
  for (int i = 0; i < m.RowCount(); ++i) {
    if (m.Rows[static_cast<std::size_t>(i)].ID == id) return i;
  }
  return -1;
}

// Adapts the accounts engine's Host calls to mainView. Anything that touches widgets is posted to
// the UI thread, except messageBox, which opens its box in the calling thread.
class ViewAccountsHost : public accounts::Host {
 public:
  explicit ViewAccountsHost(mainView& v) : v_(v) {}

  bool windowExists() override { return !v_.mw.isNull(); }
  void logLine(const std::string& line) override { v_.logLine(line); }
  bool goTask(std::function<void(std::stop_token)> fn) override { return v_.goTask(std::move(fn)); }
  void postUI(std::function<void()> fn) override { v_.post(std::move(fn)); }
  void setAccountRowStatus(std::int64_t id, const std::string& text) override { v_.setAccountRowStatus(id, text); }
  void msgBoxOnUI(const std::string& title, const std::string& text, accounts::MsgIcon icon) override {
    v_.msgBoxOnUI(title, text, icon);
  }
  // A modal box in the calling thread, without the 10-second throttle or the one-box-open rule of
  // msgBoxOnUI.
  void messageBox(const std::string& title, const std::string& text, accounts::MsgIcon icon) override {
    QMessageBox box(qtIcon(icon), q(title), q(text), QMessageBox::Ok, v_.mw);
    box.exec();
  }
  void requestReloadAccountsDebounced() override { v_.requestReloadAccountsDebounced(); }
  // The lottery type comes from rawLotteryTypeAt(i) rather than a record field, the same as in
  // connectAccountAtRow.
  std::optional<accounts::AccountRow> accountRowByID(std::int64_t id) override {
    int i = rowOfID(*v_.data, id);
    if (i < 0) return std::nullopt;
    const auto& r = v_.data->Rows[static_cast<std::size_t>(i)];
    return accounts::AccountRow{r.ID, r.Username, r.Password, r.URL, v_.rawLotteryTypeAt(i), r.Pan};
  }
  void connectAccountRowByID(std::int64_t id) override {
    int i = rowOfID(*v_.data, id);
    if (i >= 0) v_.connectAccountAtRow(i);
  }
  // The title is built in the calling thread. The posted lambda captures the view pointer and
  // copies of the type and install, and checks mw again because the window may close before it
  // runs.
  void showCurrentInstall(const std::string& lotteryType, const api::CurrentInstall& in) override {
    auto title = v_.windowTitleFor(lotteryType, in);
    mainView* view = &v_;
    v_.post([view, title, lotteryType, in] {
      if (view->mw) view->mw->setWindowTitle(q(title));
      view->syncHomeDrawBarFromInstall(lotteryType, in);
    });
  }
  void clearCurrentInstall() override {
    // An empty type with no install gives the base title, and the draw bar gets its dash and zero
    // placeholders.
    auto title = v_.windowTitleFor("", std::nullopt);
    mainView* view = &v_;
    v_.post([view, title] {
      if (view->mw) view->mw->setWindowTitle(q(title));
      view->syncHomeDrawBarFromInstall("", std::nullopt);
    });
  }
  void drawsHandedOff() override {
    // A new draw settles the previous issue's orders: the home order tables, the statistics
    // and, when shown, the bet-records page follow.
    v_.syncCurrentIssueOrdersOnce();
    if (v_.records) {
      v_.records->refreshAccountBetStats();
      // The visibility check on pages[9] is posted because widgets may only be read on the UI
      // thread; the lambda captures this host, which therefore has to outlive the call.
      v_.post([this] {
        if (v_.records && v_.pages[9] && v_.pages[9]->isVisible()) v_.records->querySimBetRecords();
      });
    }
  }
  // answer is always called once: with an empty code when there is no window, otherwise on the UI
  // thread with the dialog's result.
  void requestCaptchaDialog(const std::string& image, const std::string& path,
                            std::function<void(std::string)> answer) override {
    if (!v_.mw) {
      // Widgets live on the UI thread only: without a window nobody can type the code.
      answer("");
      return;
    }
    mainView* view = &v_;
    v_.post([view, image, path, answer] { answer(runCaptchaInputDialog(view->mw, image, path)); });
  }
  void stopBetRunner(std::int64_t id) override {
    if (v_.betEngine) v_.betEngine->stopBetRunner(id);
  }
  bool betRunnerAlive(std::int64_t id) override { return v_.betEngine && v_.betEngine->betRunnerAlive(id); }
  void startBetRunner(std::int64_t id) override {
    if (v_.betEngine) v_.betEngine->startBetRunner(id);
  }
  void autoSyncAccountOdds(const Context& ctx, std::int64_t id, const std::string& username,
                           const std::string& lotteryType, const std::string& pan) override {
    if (v_.betSteps) v_.betSteps->autoSyncAccountOdds(ctx, id, username, lotteryType, pan);
  }

 private:
  mainView& v_;
};

}  // namespace

std::unique_ptr<accounts::Host> newAccountsHost(mainView& v) { return std::make_unique<ViewAccountsHost>(v); }

// An index out of range is ignored. An empty trimmed URL, or one that siteBase rejects, shows a
// box and stops there. Otherwise the row is republished as connecting before the engine is asked
// to connect.
void mainView::connectAccountAtRow(int i) {
  if (i < 0 || i >= data->RowCount()) return;
  const auto& r = data->Rows[static_cast<std::size_t>(i)];
  auto url = TrimSpace(r.URL);
  if (url.empty()) {
    QMessageBox::information(mw, q("提示"), q("该账号未配置 URL。"));
    return;
  }
  if (!accounts::siteBase(url)) {
    QMessageBox::critical(mw, q("错误"), q("URL 格式不正确。"));
    return;
  }
  accounts::AccountRow row{r.ID, r.Username, r.Password, r.URL, rawLotteryTypeAt(i), r.Pan};
  data->Status[r.ID] = "连接中…";
  data->PublishRowChanged(i);
  if (accountsEngine) accountsEngine->startConnect(row, row.LotteryType, false);
}

// Without an engine nothing happens, and the account also stays on the paused lists.
void mainView::disconnectAccountAtRow(int i) {
  if (i < 0 || i >= data->RowCount() || !accountsEngine) return;
  const auto& r = data->Rows[static_cast<std::size_t>(i)];
  const std::int64_t id = r.ID;
  accountsEngine->disconnectAccount(id, r.Username);
  // The operator's disconnect ends betting as a pause or an end by hand does: no market open
  // or daily start brings the account back on its own.
  pausedLists().remove(id);
}

void mainView::stopPolling(std::int64_t id) {
  if (accountsEngine) accountsEngine->stopPolling(id);
}

// Ignored when there is no window or the id is 0 or less. The row is looked up when the post runs,
// because rows may reload in between; if the account has gone, only the status map keeps the text.
void mainView::setAccountRowStatus(std::int64_t id, const std::string& text) {
  if (!mw || id <= 0) return;
  post([this, id, text] {
    data->Status[id] = text;
    int i = rowOfID(*data, id);
    if (i >= 0) data->PublishRowChanged(i);
  });
}

// The key is the title, a NUL byte, then the text, so title "a" with text "bc" differs from "ab"
// with "c". A repeat within 10 s of the last shown request is dropped. Example: requests at 0 s, 4
// s and 11 s show at 0 s and 11 s, because a dropped request does not move the timestamp.
void mainView::msgBoxOnUI(const std::string& title, const std::string& text, accounts::MsgIcon icon) {
  if (!mw) return;
  {
    std::lock_guard lk(g_boxMu);
    std::string key = title;
    key.push_back('\0');
    key += text;
    auto now = ts.SteadyNow();
    auto it = g_boxLast.find(key);
    if (it != g_boxLast.end() && now - it->second < std::chrono::seconds(10)) return;
    g_boxLast[key] = now;
  }
  post([this, title, text, icon] {
    // A request that passed the throttle is still skipped, and only logged, while another
    // background box is open; its timestamp was already recorded.
    if (g_boxOpen) {
      logf("提示(弹窗忙，已跳过): {} — {}", title, text);
      return;
    }
    g_boxOpen = true;
    QMessageBox box(qtIcon(icon), q(title), q(text), QMessageBox::Ok, mw);
    box.exec();
    g_boxOpen = false;
  });
}

std::string mainView::windowTitleFor(const std::string& lotteryType,
                                     const std::optional<api::CurrentInstall>& in) const {
  // Without an install the title is only the configured main title plus the build stamp.
  auto base = baseWindowTitle(Config().WindowTitleMain, deps_.BuildStamp);
  if (!in) return base;
  return formatMainWindowTitleWithInstall(
      base, lotteryType, {in->Installments, in->PreInstallments, in->PreLotteryResult, in->CloseTimeStamp, in->OpenTimeStamp});
}

void mainView::syncHomeDrawBarFromInstall(const std::string&, const std::optional<api::CurrentInstall>& in) {
  // Nothing is updated unless all six draw-bar labels exist.
  if (!home.drawIssueLbl || !home.drawCloseCountLbl || !home.drawOpenCountLbl || !home.drawPrevLbl || !home.drawPhaseLbl ||
      !home.drawRightLbl) {
    return;
  }
  if (!in) {
    home.drawIssueLbl->setText(q("开盘期号:—"));
    home.drawCloseCountLbl->setText(q("距离封盘:00:00"));
    home.drawOpenCountLbl->setText(q("距离开奖:00:00"));
    home.drawRightLbl->setText(QString());
    home.drawPrevLbl->setText(q("上期 —"));
    home.drawPhaseLbl->setText(q("本期状态: —"));
    return;
  }
  std::string issue(TrimSpace(in->Installments));
  home.drawIssueLbl->setText(q(fmt::format("开盘期号:{}", issue.empty() ? std::string("—") : issue)));
  home.drawCloseCountLbl->setText(q("距离封盘:" + formatInstallCountdown(in->CloseTimeStamp)));
  home.drawOpenCountLbl->setText(q("距离开奖:" + formatInstallCountdown(in->OpenTimeStamp)));
  home.drawPrevLbl->setText(q(formatPreIssueBlock(in->PreInstallments, in->PreLotteryResult)));
  // The phase follows the first positive countdown. Example: close 0 and open 30 gives the
  // waiting-for-draw phase, and the right label then says that issue is being drawn.
  const char* phase = in->CloseTimeStamp > 0 ? "等待封盘中" : in->OpenTimeStamp > 0 ? "等待开奖中" : "等待开盘中";
  home.drawPhaseLbl->setText(q(fmt::format("本期状态: {}", phase)));
  std::string right;
  // The right label stays empty when there is no issue number or the close countdown is still
  // positive.
  if (!issue.empty() && in->CloseTimeStamp <= 0) {
    right = in->OpenTimeStamp > 0 ? fmt::format("{}期 正在开奖，请耐心等待！", issue) : fmt::format("{}期 请稍候", issue);
  }
  home.drawRightLbl->setText(q(right));
}

std::string runCaptchaInputDialog(QWidget* owner, const std::string& image, const std::string& path) {
  QImage img;
  // The in-memory bytes are tried first. The file at path is read only when they fail to decode
  // and a path was given.
  if (!img.loadFromData(reinterpret_cast<const uchar*>(image.data()), static_cast<int>(image.size())) &&
      !path.empty()) {
    img.load(QString::fromStdString(path));
  }
  const std::string label = accounts::captchaPromptLabel();
  // Every child widget and layout is parented to dlg, so all of them are freed when it goes out of
  // scope.
  QDialog dlg(owner);
  dlg.setObjectName(QStringLiteral("captchaDialog"));
  dlg.setWindowTitle(q(accounts::captchaDialogTitle(label)));
  dlg.setMinimumSize(460, 320);
  auto* l = new QVBoxLayout(&dlg);
  l->setContentsMargins(14, 14, 14, 14);
  l->setSpacing(10);
  l->addWidget(new QLabel(q(accounts::captchaDialogHeading(label)), &dlg));
  if (!img.isNull()) {
    img.setDotsPerMeterX(3780);  // 96 DPI
    img.setDotsPerMeterY(3780);
    auto* view = new QLabel(&dlg);
    view->setObjectName(QStringLiteral("captchaImage"));
    view->setPixmap(QPixmap::fromImage(img));
    view->setScaledContents(true);
    view->setFixedSize(260, 90);
    l->addWidget(view);
  } else {
    auto* fallback = new QLabel(q(accounts::captchaFallbackLabel(path)), &dlg);
    fallback->setObjectName(QStringLiteral("captchaFallback"));
    l->addWidget(fallback);
  }
  auto* hint = new QLabel(q(accounts::captchaHint(path)), &dlg);
  hint->setObjectName(QStringLiteral("captchaHint"));
  setFontPt(hint, 8);
  l->addWidget(hint);
  auto* edit = new QLineEdit(&dlg);
  edit->setObjectName(QStringLiteral("captchaEdit"));
  edit->setMinimumSize(200, 28);
  l->addWidget(edit);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* ok = new QPushButton(q("确定"), &dlg);
  auto* cancel = new QPushButton(q("取消"), &dlg);
  ok->setMinimumSize(80, 28);
  cancel->setMinimumSize(80, 28);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
  row->addWidget(ok);
  row->addWidget(cancel);
  l->addLayout(row);
  edit->setFocus();
  // Cancel or closing gives an empty string. An accepted blank entry gives the same empty string
  // after trimming.
  if (dlg.exec() != QDialog::Accepted) return "";
  return std::string(TrimSpace(edit->text().toStdString()));
}

}  // namespace vo28::ui::mainwindow
