// The draw-results page: the manual query, the refresh when the page is shown or its
// selection changes, the one-second polling while it is shown, and the table updates.
#include <QUrl>

#include "accounts/site_client.h"
#include "api/http_types.h"
#include "api/member_queries.h"
#include "api/site_url.h"
#include "core/format.h"
#include "db/db.h"
#include "ui/account/vocabulary.h"
#include "ui/mainwindow/draw_results/draw_results_page.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/ui_helpers.h"

namespace vo28::ui::mainwindow {

namespace {

// Hands the polling's rows and log lines to the window; rows of a poll that was replaced or
// stopped in the meantime are dropped on the UI thread.
class PollHost : public draws::Host {
 public:
  PollHost(mainView& v, std::uint64_t gen) : v_(v), gen_(gen) {}
  void LogLine(const std::string& line) override { v_.logLine(line); }
  void ShowRows(std::vector<siterows::lotteryresult::Row> rows) override {
    // The rows are applied on the UI thread only if pollGen still equals the generation this host
    // was built with. Any later start, stop path or manual query bumps pollGen, so a late result
    // from a replaced poll is dropped.
    v_.post([v = &v_, gen = gen_, rows = std::move(rows)]() mutable {
      if (v->drawResults.pollGen == gen) applyLotteryRowsSig(*v, std::move(rows));
    });
  }

 private:
  mainView& v_;
  std::uint64_t gen_;
};

// A log-only host for the manual query's storage steps.
class LogHost : public draws::Host {
 public:
  explicit LogHost(mainView& v) : v_(v) {}
  void LogLine(const std::string& line) override { v_.logLine(line); }
  void ShowRows(std::vector<siterows::lotteryresult::Row>) override {}

 private:
  mainView& v_;
};

// Used on the trimmed body to tell an HTML page from JSON.
bool startsWithAngle(std::string_view s) { return !s.empty() && s.front() == '<'; }

// Percent-encodes a value for the logged request URL only.
std::string escaped(const std::string& s) {
  return QUrl::toPercentEncoding(QString::fromStdString(s)).toStdString();
}

// What the page has chosen: the account row, the lottery type code and the day.
struct Choice {
  int row = -1;
  std::string type, date;
};

Choice currentChoice(mainView& v) {
  Choice c;
  // The row is -1 without an account combo. Every caller rejects a negative row.
  c.row = v.drawResults.accountCombo ? v.drawResults.accountCombo->currentIndex() : -1;
  if (v.drawResults.typeCombo) c.type = account::parseLotteryType(v.drawResults.typeCombo->currentText().toStdString());
  // The date stays empty when the edit is missing or holds an invalid date. Both callers stop on
  // an empty date.
  if (v.drawResults.dateEdit && v.drawResults.dateEdit->date().isValid()) {
    c.date = v.drawResults.dateEdit->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
  }
  return c;
}

}  // namespace

void applyLotteryRowsSig(mainView& v, std::vector<siterows::lotteryresult::Row> rows) {
  auto* m = v.drawResults.model;
  if (!m) return;
  std::string sig = draws::lotteryRowsSig(rows);
  // Skips the update when the signature and the row count both match what is shown. This way a
  // poll that returns the same rows leaves the table untouched.
  if (sig == v.drawResults.rowsSig && static_cast<int>(rows.size()) == m->RowCount()) return;
  v.drawResults.rowsSig = sig;
  const auto& old = m->Rows;
  // Example: shown issues [101, 100] and new issues [102, 101, 100]. The size is 2+1 and old[i]
  // equals rows[i+1] for each i, so one row is inserted at the top. Any other shape falls through
  // to a full reset.
  bool oneOnTop = !old.empty() && rows.size() == old.size() + 1;
  for (size_t i = 0; oneOnTop && i < old.size(); ++i) oneOnTop = old[i].Issue == rows[i + 1].Issue;
  if (oneOnTop) {
    m->BeginRowsInserted(0, 0);
    m->Rows = std::move(rows);
    m->EndRowsInserted();
  } else {
    m->BeginRowsReset();
    m->Rows = std::move(rows);
    m->EndRowsReset();
  }
  // A relayout is debounced only while the page at index 2 is visible.
  if (v.pages[2] && v.pages[2]->isVisible()) v.scheduleLayoutDebounced(false);
  if (v.drawResults.table) v.drawResults.table->viewport()->update();
}

void startLotteryPolling(mainView& v, const draws::PollTarget& t) {
  // The previous poll is cancelled first, so at most one poll loop runs per window start.
  stopLotteryPolling(v);
  auto* d = v.Data();
  if (!v.mw || !d) return;
  auto [pollCtx, cancel] = WithCancel(v.ctx);
  // The new generation makes any rows still in flight from older hosts stale.
  const std::uint64_t gen = ++v.drawResults.pollGen;
  {
    std::lock_guard lk(v.drawResults.pollMu);
    v.drawResults.pollCancel = cancel;
  }
  v.goTask([&v, d, t, gen, pollCtx = pollCtx](std::stop_token stop) {
    // Shutdown's stop ends the loop as well as the page's own cancel.
    auto [loopCtx, endLoop] = WithCancel(pollCtx);
    // Either the shutdown stop token or the page's cancel (through pollCtx) ends the loop context.
    std::stop_callback onStop(stop, endLoop);
    PollHost host(v, gen);
    draws::Poller poller(host, d->Accounts, d->LotteryDraws, t);
    // Simulated bet records are settled from the poll only when simRecords exists.
    if (auto* sim = v.simRecords.get()) {
      poller.SetSettle([sim](const Context& c, std::int64_t id, std::string_view type) {
        return sim->settleSimBetRecords(c, id, type);
      });
    }
    poller.Run(loopCtx);
    // Releases the loop context once Run returns, whatever ended it.
    endLoop();
  });
}

void stopLotteryPolling(mainView& v) {
  CancelFunc c;
  {
    std::lock_guard lk(v.drawResults.pollMu);
    // The cancel function is taken out under the lock and called outside it. A second stop finds
    // nullptr and does nothing.
    c = std::move(v.drawResults.pollCancel);
    v.drawResults.pollCancel = nullptr;
  }
  if (c) c();
}

void refreshLotteryIfPageVisible(mainView& v) {
  // Set while a selector is being changed programmatically, so those changes do not trigger a
  // refresh.
  if (v.drawResults.suppressSelectionChanged) return;
  if (v.pages[2] && v.pages[2]->isVisible()) refreshLotteryPageOnShow(v);
}

void refreshLotteryPageOnShow(mainView& v) {
  // With no accounts: bump the generation to drop in-flight poll rows, empty the table, and stop
  // polling.
  if (v.data->RowCount() == 0) {
    ++v.drawResults.pollGen;
    applyLotteryRowsSig(v, {});
    // apply stored the signature of the empty list. Clearing it lets the next apply show rows even
    // if their signature matches.
    v.drawResults.rowsSig.clear();
    stopLotteryPolling(v);
    return;
  }
  auto* d = v.Data();
  Choice c = currentChoice(v);
  // An incomplete choice returns silently, leaving the current table and polling as they are.
  if (!d || c.row < 0 || c.row >= v.data->RowCount() || c.date.empty()) return;
  auto acc = d->Accounts.GetByID(v.ctx, v.data->Rows[c.row].ID);
  if (!acc.ok()) return;
  auto base = draws::siteBaseOf(acc.value.URL);
  if (!base) return;
  // Stored rows are shown first. A read error is logged and shows an empty table.
  auto rows = draws::loadLotteryRowsFromDB(d->LotteryDraws, v.ctx, acc.value.ID, c.type, c.date);
  if (!rows.ok()) v.logf("开奖进入页读库: {}", rows.err.message());
  applyLotteryRowsSig(v, rows.ok() ? std::move(rows.value) : std::vector<siterows::lotteryresult::Row>{});
  // Polling starts only when the account yields a non-blank cookie header. Otherwise any running
  // poll is stopped.
  if (!TrimSpace(api::CookieHeader(acc.value.Token, acc.value.CFBM)).empty()) {
    startLotteryPolling(v, {acc.value.ID, c.type, c.date, base->Base, base->Referer});
  } else {
    stopLotteryPolling(v);
  }
}

void queryLotteryResult(mainView& v) {
  if (!v.drawResults.model || !v.drawResults.accountCombo || !v.drawResults.typeCombo || !v.drawResults.dateEdit) return;
  // Returning msgBox's void result ends the handler after the box.
  if (v.data->RowCount() == 0) return v.msgBox(QMessageBox::Information, "提示", "暂无账号，请先在「账号管理」中添加账号。");
  Choice c = currentChoice(v);
  if (c.row < 0 || c.row >= v.data->RowCount()) {
    return v.msgBox(QMessageBox::Information, "提示", "请在「账号选择」中选择一个账号。");
  }
  auto* d = v.Data();
  if (!d) return v.msgBox(QMessageBox::Critical, "错误", "数据库未就绪");
  auto acc = d->Accounts.GetByID(v.ctx, v.data->Rows[c.row].ID);
  if (!acc.ok()) {
    if (acc.err.Is(db::ErrNoRows())) return v.msgBox(QMessageBox::Information, "提示", "未找到该账号。");
    return v.msgBox(QMessageBox::Critical, "错误", acc.err.message());
  }
  if (TrimSpace(acc.value.URL).empty()) return v.msgBox(QMessageBox::Information, "提示", "该账号未配置 URL。");
  auto base = draws::siteBaseOf(acc.value.URL);
  if (!base) return v.msgBox(QMessageBox::Critical, "错误", "URL 格式不正确。");
  if (c.date.empty()) return v.msgBox(QMessageBox::Information, "提示", "请选择开奖日期。");

  v.logf("LotteryResult请求: {}/ResultHistory/Lotteryresult?lotterytype={}&lotteryTime={}", base->Base,
       escaped(c.type), escaped(c.date));
  // The request runs in the background; the boxes, the table and the polling start follow on
  // the UI thread in the order of the handler.
  struct Outcome {
    Error transport;
    int status = -1;
    std::string body;
    Error parse;
    std::vector<siterows::lotteryresult::Row> siteRows, tableRows;
  };
  // The account and base are copied, because the task outlives this handler.
  auto a = acc.value;
  auto b = *base;
  v.goTask([&v, d, a, b, c](std::stop_token stop) {
    auto [reqCtx, cancel] = WithCancel(v.ctx);
    // A shutdown stop cancels the request context and aborts the HTTP call.
    std::stop_callback onStop(stop, cancel);
    auto out = std::make_shared<Outcome>();
    auto client = accounts::siteClient(a);
    auto res = api::LotteryResult(client, reqCtx, b.Base, c.type, c.date, draws::drawRequestOptions(a, b));
    if (!res.ok()) {
      out->transport = res.err;
    } else {
      out->status = res.value.status;
      out->body = res.value.body;
      // HTML bodies are not parsed. The UI step reports them from the body itself.
      if (!startsWithAngle(TrimSpace(out->body))) {
        auto parsed = siterows::lotteryresult::ParseRowsFromJSON(out->body);
        if (!parsed.ok()) {
          out->parse = parsed.err;
        } else if (!parsed.value.empty()) {
          out->siteRows = std::move(parsed.value);
          // A storage failure is only logged. The table is still built from the site rows.
          auto st = d->LotteryDraws.UpsertMany(reqCtx, a.ID, c.type, c.date, draws::toRepoLotteryDraws(out->siteRows));
          if (!st.ok()) v.logf("LotteryResult落库: {}", st.err.message());
          if (auto* sim = v.simRecords.get()) {
            if (auto err = sim->settleSimBetRecords(reqCtx, a.ID, c.type)) {
              v.logf("LotteryResult手动查询: 结算模拟记录失败: {}", err.message());
            } else {
              v.logf("LotteryResult手动查询: 已触发最新一期投注记录结算 account={} type={}", a.ID, c.type);
            }
          }
          LogHost host(v);
          out->tableRows = draws::lotteryRowsForTable(d->LotteryDraws, reqCtx, a.ID, c.type, c.date, out->siteRows, host);
        }
      }
    }
    // Releases the request context before handing the outcome to the UI thread.
    cancel();
    v.post([&v, out, a, b, c] {
      // Every failure path clears the table, stops polling and bumps the generation. This way
      // neither stale polled rows nor old rows stay visible.
      auto emptyTable = [&v] {
        stopLotteryPolling(v);
        ++v.drawResults.pollGen;
        if (auto* m = v.drawResults.model) {
          m->BeginRowsReset();
          m->Rows.clear();
          m->EndRowsReset();
        }
        v.drawResults.rowsSig.clear();
      };
      if (out->transport) {
        emptyTable();
        v.logf("LotteryResult失败: {}", out->transport.message());
        return v.msgBox(QMessageBox::Critical, "请求失败", out->transport.message());
      }
      const std::string statusText = api::statusLine(out->status);
      // A non-200 status is only logged. The body is still checked and parsed.
      if (out->status != 200) v.logf("LotteryResult: HTTP {}（仍将尝试按 JSON 解析）", statusText);
      auto trimmed = TrimSpace(out->body);
      if (startsWithAngle(trimmed)) {
        emptyTable();
        v.logf("LotteryResult: HTML 响应片段: {}", Quote(CutUTF8(trimmed, 512)));
        return v.msgBox(QMessageBox::Warning, "无法解析开奖数据",
                      statusText + "\n\n服务器返回了网页（HTML）而不是 JSON。\n通常表示未登录、Cookie/Token 失效或 URL "
                                   "不是站点根地址。\n请在「账号管理」中核对 URL，并重新填写浏览器里的 Cookie。");
      }
      if (out->parse) {
        emptyTable();
        v.logf("LotteryResult解析失败: {} raw={}", out->parse.message(), out->body);
        return v.msgBox(QMessageBox::Warning, "解析失败", out->parse.message() + "\n\n原始数据已写入调试日志。");
      }
      if (out->siteRows.empty()) {
        emptyTable();
        v.logf("LotteryResult: 0行 status={} raw={}", out->status, compactJSON(out->body));
        return v.msgBox(QMessageBox::Information, "无数据",
                      "接口返回成功，但没有开奖记录。\n\n常见原因：所选日期当日无开奖；或 Cookie/Token "
                      "失效导致返回空列表。\n开启调试模式可在控制台查看原始响应。");
      }
      // The signature is cleared so the manual result is applied even if it equals the shown one.
      v.drawResults.rowsSig.clear();
      const auto n = out->tableRows.size();
      ++v.drawResults.pollGen;
      applyLotteryRowsSig(v, std::move(out->tableRows));
      v.logf("开奖表格 {} 行（读库）", n);
      // After a successful query, polling restarts for the queried choice.
      startLotteryPolling(v, {a.ID, c.type, c.date, b.Base, b.Referer});
      v.logf("LotteryResult响应: status={} body={}", out->status, compactJSON(out->body));
    });
  });
}

}  // namespace vo28::ui::mainwindow
