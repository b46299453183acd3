#include "records/sim_records.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "betting/rules.h"
#include "core/format.h"
#include "db/db.h"
#include "model/issue.h"

namespace vo28::records {
namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool allDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return !s.empty();
}

struct Pending {
  std::int64_t id = 0;
  std::string issue;  // trimmed
  std::string code;   // trimmed, upper-cased
  Cents amount = 0;
  betting::OddsE4 odds = 0;
};

struct Settled {
  std::int64_t id = 0;
  betting::SettleOutcome out;
};

}  // namespace

bool isSingle13Code(std::string_view keyCode) {
  const std::string c = ToUpperASCII(TrimSpace(keyCode));
  for (std::string_view p : {"B1QH", "B2QH", "B3QH", "B1LM_", "B2LM_", "B3LM_"}) {
    if (startsWith(c, p)) return true;
  }
  return c == "LHH_L" || c == "LHH_H" || c == "LHH_HE";
}

Result<bool> SimRecords::saveSimBetRecordsMeta(const Context& ctx, const betting::SendKey& claim,
                                               std::string_view username, std::string_view sourceLabel,
                                               std::string_view followMode, std::string_view sourceUser,
                                               const std::vector<api::ConfirmBetItem>& items,
                                               const std::function<Error(db::Tx&)>& alsoInTx) {
  if (!db_ || items.empty()) return true;
  const std::int64_t accountId = claim.AccountID;
  Cents total = 0;
  for (const auto& it : items) total += ParseCents(it.Amount).value_or(0);
  const std::string totalText = FormatCents(total);
  {
    auto tx = db_->Begin(ctx);
    if (!tx.ok()) return tx.err;
    auto claimed = betting::SendLedger::ClaimSimulated(tx.value, claim, items);
    if (claimed.err) return claimed.err;
    if (!claimed.value) return false;  // recorded already; the transaction rolls back as it goes
    auto st = tx.value.Prepare(
        "INSERT INTO sim_bet_records (account_id, username, lottery_type, issue, bet_mode, key_code, odds, amount, "
        "total_amount, round_no, hit_status, profit, status, follow_mode, source_user, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1, '', '0', '模拟投注', ?, ?, datetime('now'))");
    if (!st.ok()) return st.err;
    const std::string type(TrimSpace(claim.LotteryType)), iss(TrimSpace(claim.Issue)), label(TrimSpace(sourceLabel)),
        mode(TrimSpace(followMode)), source(TrimSpace(sourceUser));
    for (const auto& it : items) {
      std::string code = ToUpperASCII(TrimSpace(it.KeyCode));
      if (code.empty()) continue;
      if (auto e = st.value.Run({accountId, std::string(username), type, iss, label, code,
                                 std::string(TrimSpace(it.Odds)), std::string(TrimSpace(it.Amount)), totalText, mode,
                                 source})) {
        st.value.Close();
        (void)tx.value.Rollback();
        return e;
      }
    }
    st.value.Close();
    if (alsoInTx) {
      if (auto e = alsoInTx(tx.value)) return e;  // the transaction rolls back as it goes
    }
    if (auto e = tx.value.Commit()) return e;
  }
  host_.requestCurrentIssueRefresh();
  return true;
}

Error SimRecords::settleSimBetRecords(const Context& ctx, std::int64_t accountId, std::string_view lotteryType) {
  if (!db_) return {};
  const std::string type(lotteryType);

  // 1. The issues of the pending records, from the partial index of pending rows alone.
  std::vector<std::string> issues;  // as stored
  {
    auto rows = db_->Query(ctx,
                           "SELECT DISTINCT issue FROM sim_bet_records "
                           "WHERE account_id = ? AND lottery_type = ? AND TRIM(hit_status) = ''",
                           {accountId, type});
    if (!rows.ok()) return rows.err;
    while (rows.value.Next()) issues.push_back(rows.value.Text(0));
    if (auto e = rows.value.Err()) return e;
  }
  if (issues.empty()) return {};

  // 2. The draws of exactly those issues. Stored draws keep digit-only issues without
  //    leading zeros, so the normalised issue finds its draw through the unique index; an
  //    issue with other characters is also looked up as written. Then the pending records of
  //    the drawn issues; a pass in which no pending issue has been drawn reads nothing more.
  std::map<std::string, betting::aiDraw> draws;  // by normalised issue
  std::vector<Pending> pending;
  {
    auto lease = db_->Acquire(ctx);
    if (!lease.ok()) return lease.err;
    // Every issue text to look for: the normalised issue, and for an issue with other
    // characters also its trimmed text.
    nlohmann::json wanted = nlohmann::json::array();
    for (const auto& raw : issues) {
      const std::string trimmed(TrimSpace(raw));
      const std::string key = model::normalizeIssue(trimmed);
      if (key.empty()) continue;
      wanted.push_back(key);
      if (!allDigits(trimmed) && trimmed != key) wanted.push_back(trimmed);
    }
    std::map<std::string, std::string> found;  // stored issue → open result
    {
      auto st = lease.value.conn().Prepare(
          "SELECT issue, open_result FROM lottery_draws WHERE account_id = ? AND lottery_type = ? "
          "AND issue IN (SELECT value FROM json_each(?)) AND TRIM(open_result) <> ''");
      if (!st.ok()) return st.err;
      if (auto e = st.value.Bind({accountId, type, wanted.dump()})) return e;
      for (;;) {
        auto row = st.value.Step();
        if (!row.ok()) return row.err;
        if (!row.value) break;
        found[st.value.Text(0)] = st.value.Text(1);
      }
      st.value.Close();
    }
    std::vector<std::string> drawn;  // stored record issue texts whose draw was found
    for (const auto& raw : issues) {
      const std::string trimmed(TrimSpace(raw));
      const std::string key = model::normalizeIssue(trimmed);
      if (key.empty()) continue;
      if (!draws.count(key)) {
        auto it = found.find(key);
        if (it == found.end()) it = found.find(trimmed);
        if (it == found.end()) continue;
        auto d = betting::threeIntsFromOpenResult(it->second);
        if (!d) continue;
        draws[key] = *d;
      }
      drawn.push_back(raw);
    }
    if (drawn.empty()) return {};

    // A few drawn issues are read one by one; many in one pass over the pending rows.
    const bool scanAll = drawn.size() > 16;
    auto rec = lease.value.conn().Prepare(
        scanAll ? "SELECT id, issue, key_code, amount, odds FROM sim_bet_records "
                  "WHERE account_id = ? AND lottery_type = ? AND TRIM(hit_status) = ''"
                : "SELECT id, issue, key_code, amount, odds FROM sim_bet_records "
                  "WHERE account_id = ? AND lottery_type = ? AND issue = ? AND TRIM(hit_status) = ''");
    if (!rec.ok()) return rec.err;
    auto readRows = [&]() -> Error {
      for (;;) {
        auto row = rec.value.Step();
        if (!row.ok()) return row.err;
        if (!row.value) return {};
        auto& r = rec.value;
        std::string issue(TrimSpace(r.Text(1)));
        if (scanAll && !draws.count(model::normalizeIssue(issue))) continue;
        pending.push_back({r.Int(0), std::move(issue), ToUpperASCII(TrimSpace(r.Text(2))),
                           ParseCents(r.Text(3)).value_or(0), betting::ParseOdds(r.Text(4)).value_or(0)});
      }
    };
    if (scanAll) {
      if (auto e = rec.value.Bind({accountId, type})) return e;
      if (auto e = readRows()) return e;
    } else {
      for (const auto& raw : drawn) {
        if (auto e = rec.value.Bind({accountId, type, raw})) return e;
        if (auto e = readRows()) return e;
      }
    }
    rec.value.Close();
  }
  std::sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) { return a.id < b.id; });

  // 3. Outcomes; a record without a readable draw stays pending.
  std::vector<Settled> settled;
  for (const auto& p : pending) {
    auto it = draws.find(model::normalizeIssue(p.issue));
    if (it == draws.end()) continue;
    const auto& d = it->second;
    settled.push_back({p.id, betting::simSettleOutcome(type, p.code, d.A, d.B, d.C, p.amount, p.odds)});
  }
  if (settled.empty()) return {};

  // 4. One transaction, the whole pass in one statement. A record that an overlapping pass
  //    settled first is left as it is, so each record is settled exactly once.
  auto tx = db_->Begin(ctx);
  if (!tx.ok()) return tx.err;
  int failed = 0, changed = 0;
  Error first;
  {
    nlohmann::json batch = nlohmann::json::array();
    for (const auto& s : settled) batch.push_back({s.id, s.out.outcome, FormatCents(s.out.profit)});
    auto st = tx.value.Prepare(
        "UPDATE sim_bet_records SET hit_status = u.s, profit = u.p, resolved_at = datetime('now') "
        "FROM (SELECT value ->> 0 AS id, value ->> 1 AS s, value ->> 2 AS p FROM json_each(?)) AS u "
        "WHERE sim_bet_records.id = u.id AND TRIM(sim_bet_records.hit_status) = '' RETURNING sim_bet_records.id");
    if (!st.ok()) return st.err;
    Error e = st.value.Bind({batch.dump()});
    while (!e) {
      auto r = st.value.Step();
      if (!r.ok()) e = r.err;
      else if (!r.value) break;
      else ++changed;
    }
    st.value.Close();
    if (e) first = e;
  }
  if (first) {
    // Count the records that cannot be written, one by one; the pass is rolled back anyway.
    auto one = tx.value.Prepare(
        "UPDATE sim_bet_records SET hit_status = ?, profit = ?, resolved_at = datetime('now') "
        "WHERE id = ? AND TRIM(hit_status) = ''");
    for (const auto& s : settled) {
      if (!one.ok() || one.value.Run({s.out.outcome, FormatCents(s.out.profit), s.id})) ++failed;
    }
    if (one.ok()) one.value.Close();
    failed = std::max(failed, 1);
  }
  if (failed > 0) {
    (void)tx.value.Rollback();
    host_.logf(fmt::format("模拟记录结算: {}/{} 条写入失败，已回滚本轮（下轮重试）account={} type={} err={}", failed,
                           settled.size(), accountId, type, first.message()));
    return first;
  }
  if (auto e = tx.value.Commit()) {
    host_.logf(fmt::format("模拟记录结算: 提交失败 account={} type={} err={}", accountId, type, e.message()));
    return e;
  }
  if (changed > 0) host_.logf(fmt::format("模拟记录结算: account={} type={} settled={}", accountId, type, changed));
  return {};
}

void SimRecords::dedupeSimBetRecords(const Context& ctx) {
  if (!db_) return;
  // Only exact duplicates (the records of versions that could write a bet twice): follow
  // placers write a top-up on the same code of one issue as a row of its own, which must stay,
  // and a record that has a simulated claim of its own is a bet of its own. In each group of
  // equal records as many are kept as the issue's simulated claims hold of that code and
  // amount (at least one, the earliest).
  struct Rec {
    std::int64_t id = 0, account = 0, group = 0;
    std::string type, issue, code;
    std::optional<Cents> cents;
  };
  std::vector<Rec> recs;
  {
    auto rows = db_->Query(
        ctx,
        "SELECT id, account_id, lottery_type, issue, key_code, amount, grp FROM ("
        "SELECT id, account_id, lottery_type, TRIM(issue) AS issue, key_code, amount, "
        "COUNT(*) OVER w AS n, DENSE_RANK() OVER (ORDER BY account_id, lottery_type, TRIM(issue), key_code, amount, "
        "odds, bet_mode, follow_mode, source_user) AS grp "
        "FROM sim_bet_records WHERE TRIM(status) = '模拟投注' "
        "WINDOW w AS (PARTITION BY account_id, lottery_type, TRIM(issue), key_code, amount, odds, bet_mode, "
        "follow_mode, source_user)) WHERE n > 1 ORDER BY grp, id");
    if (!rows.ok()) {
      host_.logf(fmt::format("模拟投注: 清理历史重复注单失败（不影响投注）: {}", rows.err.message()));
      return;
    }
    while (rows.value.Next()) {
      Rec r;
      r.id = rows.value.Int(0);
      r.account = rows.value.Int(1);
      r.type = rows.value.Text(2);
      r.issue = rows.value.Text(3);
      r.code = ToUpperASCII(TrimSpace(rows.value.Text(4)));
      r.cents = ParseCents(rows.value.Text(5));
      r.group = rows.value.Int(6);
      recs.push_back(std::move(r));
    }
    if (auto e = rows.value.Err()) {
      host_.logf(fmt::format("模拟投注: 清理历史重复注单失败（不影响投注）: {}", e.message()));
      return;
    }
  }
  if (recs.empty()) return;

  // The items of the simulated claims of one account, lottery type and issue: (code, cents).
  std::map<std::tuple<std::int64_t, std::string, std::string>, std::vector<std::pair<std::string, Cents>>> claimItems;
  auto itemsOf = [&](const Rec& r) -> const std::vector<std::pair<std::string, Cents>>* {
    auto key = std::make_tuple(r.account, ToUpperASCII(TrimSpace(r.type)), model::normalizeIssue(r.issue));
    if (auto it = claimItems.find(key); it != claimItems.end()) return &it->second;
    std::vector<std::pair<std::string, Cents>> items;
    auto rows = db_->Query(ctx,
                           "SELECT items_json FROM bet_send_records WHERE account_id = ? AND lottery_type = ? AND "
                           "issue = ? AND state = 'placed' AND detail = 'sim'",
                           {r.account, std::get<1>(key), std::get<2>(key)});
    if (!rows.ok()) return nullptr;
    while (rows.value.Next()) {
      auto arr = nlohmann::json::parse(rows.value.Text(0), nullptr, false);
      if (!arr.is_array()) continue;
      for (const auto& e : arr) {
        if (!e.is_object() || !e.contains("code") || !e["code"].is_string() || !e.contains("cents") ||
            !e["cents"].is_number_integer()) {
          continue;
        }
        items.emplace_back(ToUpperASCII(TrimSpace(e["code"].get<std::string>())), e["cents"].get<std::int64_t>());
      }
    }
    if (rows.value.Err()) return nullptr;
    return &claimItems.emplace(key, std::move(items)).first->second;
  };

  std::vector<std::int64_t> drop;
  for (std::size_t i = 0; i < recs.size();) {
    std::size_t j = i;
    while (j < recs.size() && recs[j].group == recs[i].group) ++j;
    const auto* items = itemsOf(recs[i]);
    if (!items) {
      host_.logf("模拟投注: 清理历史重复注单失败（不影响投注）: 读取模拟发送记录失败");
      return;
    }
    std::size_t claimed = 0;
    if (recs[i].cents) {
      for (const auto& [code, cents] : *items) claimed += (code == recs[i].code && cents == *recs[i].cents) ? 1 : 0;
    }
    const std::size_t keep = std::max<std::size_t>(1, claimed);
    for (std::size_t k = i + keep; k < j; ++k) drop.push_back(recs[k].id);
    i = j;
  }
  if (drop.empty()) return;

  std::int64_t removed = 0;
  {
    auto tx = db_->Begin(ctx);
    if (!tx.ok()) {
      host_.logf(fmt::format("模拟投注: 清理历史重复注单失败（不影响投注）: {}", tx.err.message()));
      return;
    }
    for (auto id : drop) {
      auto r = tx.value.Exec("DELETE FROM sim_bet_records WHERE id = ?", {id});
      if (!r.ok()) {
        host_.logf(fmt::format("模拟投注: 清理历史重复注单失败（不影响投注）: {}", r.err.message()));
        return;
      }
      removed += r.value.rows_affected;
    }
    if (auto e = tx.value.Commit()) {
      host_.logf(fmt::format("模拟投注: 清理历史重复注单失败（不影响投注）: {}", e.message()));
      return;
    }
  }
  if (removed > 0) {
    host_.logf(fmt::format(
        "模拟投注: 已清理历史重复注单 {} 条（同账号+同期号+同玩法码+同金额赔率与来源的完全重复只保留最早一条）",
        removed));
    host_.requestCurrentIssueRefresh();
  }
}

Cents SimRecords::currentSimProfit(const Context& ctx, std::int64_t accountId, std::string_view lotteryType) {
  if (!db_) return 0;
  // Profits are stored with two decimals, so summing them as whole cents is exact.
  auto rows = db_->Query(ctx,
                         "SELECT COALESCE(SUM(CAST(ROUND(CAST(TRIM(profit) AS REAL) * 100) AS INTEGER)), 0) "
                         "FROM sim_bet_records WHERE account_id = ? AND lottery_type = ?",
                         {accountId, lotteryType});
  if (!rows.ok() || !rows.value.Next()) return 0;
  return rows.value.Int(0);
}

}  // namespace vo28::records
