/*
 * Tracks, per account and issue, how much has been placed on each key code, and works out the bet
 * items still missing from a target. Progress is kept as JSON in app settings: loadBetProgress
 * restores it only for the same issue, and addBetProgress adds new placements and saves at once.
 * postedAmountsByCode sums what the database records for the account, planDelta subtracts it from
 * the target and amountsToItems turns the rest into bet items with odds.
 */
#include "follow/progress.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "core/format.h"
#include "core/json.h"
#include "db/db.h"
#include "follow/helpers.h"
#include "follow/host.h"
#include "model/issue.h"
#include "repo/app_setting.h"

namespace vo28::follow {
namespace {

std::string upperTrim(std::string_view s) { return ToUpperASCII(TrimSpace(s)); }

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Null fields count as absent; a field of the wrong type, or a code amount CentsFromDouble
// rejects, discards the whole stored progress.
std::optional<BetProgress> decode(const std::string& text) {
  auto j = ParseJSONText(text);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  BetProgress p;
  if (auto it = j.find("issue"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    p.Issue = it->get<std::string>();
  }
  if (auto it = j.find("codes"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) return std::nullopt;
    for (const auto& [code, v] : it->items()) {
      if (!v.is_number()) return std::nullopt;
      auto c = CentsFromDouble(v.get<double>());
      if (!c) return std::nullopt;
      p.Codes[code] = *c;
    }
  }
  if (auto it = j.find("no_delta_logged"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) return std::nullopt;
    p.NoDeltaLogged = it->get<bool>();
  }
  return p;
}

}  // namespace

std::string progressKey(std::string_view prefix, std::int64_t account_id) {
  return fmt::format("{}:{}", prefix, account_id);
}

std::string agentProgressKey(std::int64_t account_id) {
  return fmt::format("agent_member_bet_progress:{}", account_id);
}

std::string encodeBetProgress(const BetProgress& p) {
  nlohmann::ordered_json j;
  j["issue"] = p.Issue;
  nlohmann::ordered_json codes = nlohmann::ordered_json::object();
  for (const auto& [code, c] : p.Codes) {
    // Whole amounts as integers, others with their two decimals.
    if (c % 100 == 0) {
      codes[code] = c / 100;
    } else {
      // Parsing FormatCents' text yields a JSON number rather than a string, which decode
      // requires.
      codes[code] = nlohmann::ordered_json::parse(FormatCents(c));
    }
  }
  j["codes"] = std::move(codes);
  // Written only when set; decode leaves it false when absent.
  if (p.NoDeltaLogged) j["no_delta_logged"] = true;
  return j.dump();
}

BetProgress loadBetProgress(const Context& ctx, repo::AppSettingRepository* settings, std::string_view key,
                            std::string_view issue) {
  BetProgress fresh;
  fresh.Issue = std::string(TrimSpace(issue));
  // A blank key, no repository, a read error, a blank or unreadable value, or a stored issue that
  // differs after trimming all give empty progress for the issue, so a new issue starts from zero.
  if (TrimSpace(key).empty() || !settings) return fresh;
  auto v = settings->Get(ctx, key);
  if (!v.ok() || TrimSpace(v.value).empty()) return fresh;
  auto stored = decode(v.value);
  if (!stored) return fresh;
  if (std::string(TrimSpace(stored->Issue)) != fresh.Issue) return fresh;
  fresh.Codes = std::move(stored->Codes);
  fresh.NoDeltaLogged = stored->NoDeltaLogged;
  return fresh;
}

Error saveBetProgress(const Context& ctx, repo::AppSettingRepository* settings, std::string_view key,
                      const BetProgress& p) {
  if (TrimSpace(key).empty() || !settings) return {};
  return settings->Set(ctx, key, encodeBetProgress(p));
}

Error addBetProgress(const Context& ctx, repo::AppSettingRepository* settings, std::string_view key,
                     BetProgress& p, const AmountMap& placed, std::string_view issue) {
  // A blank issue keeps the stored one; only positive amounts count, under the upper-cased code,
  // so "b1qh3" adds to "B1QH3".
  if (!TrimSpace(issue).empty()) p.Issue = std::string(TrimSpace(issue));
  for (const auto& [code, amount] : placed) {
    if (amount <= 0) continue;
    std::string c = upperTrim(code);
    if (c.empty()) continue;
    p.Codes[c] += amount;
  }
  // p changes in memory even when the save fails.
  p.NoDeltaLogged = false;
  return saveBetProgress(ctx, settings, key, p);
}

AmountMap postedAmountsByCode(const Context& ctx, db::DB* db, Host* host, std::string_view lottery_type,
                              std::string_view issue, const model::Account& account) {
  AmountMap out;
  std::string want_issue(TrimSpace(issue));
  if (!db || want_issue.empty()) return out;
  // Simulated accounts read sim_bet_records and select an empty text as the fifth column instead
  // of bet_env.
  const bool sim = model::betEnvIsSim(account.BetEnv);
  const std::string type = upperTrim(lottery_type);
  // The issue is matched as text or as a number (0123 is 123); the index on
  // (account_id, lottery_type, issue) narrows the rows, the exact test follows below.
  std::string sql = fmt::format(
      "SELECT key_code, amount, issue, lottery_type, {} FROM {} WHERE account_id = ? AND "
      "(TRIM(issue) = ? OR CAST(TRIM(issue) AS INTEGER) = ?)",
      sim ? "''" : "bet_env", sim ? "sim_bet_records" : "ai_auto_bet_orders");
  auto num = model::issueNumber(want_issue);
  // Without a numeric issue the second argument is NULL, so only the text test can match.
  auto rows = db->Query(ctx, sql, {account.ID, want_issue, num ? db::Arg(static_cast<long long>(*num)) : db::Arg(nullptr)});
  if (!rows.ok()) {
    if (host) {
      host->Log(fmt::format("岚峪补投: 读取本账号已投金额失败 id={} issue={} err={}", account.ID, want_issue,
                            rows.err.message()));
    }
    // A read error is logged and gives an empty map, the same as nothing posted.
    return {};
  }
  AmountMap sums;
  while (rows.value.Next()) {
    std::string row_issue(TrimSpace(rows.value.Text(2)));
    if (row_issue != want_issue && !(allDigits(row_issue) && allDigits(want_issue) &&
                                     model::sameIssue(row_issue, want_issue))) {
      continue;
    }
    if (upperTrim(rows.value.Text(3)) != type) continue;
    if (!sim) {
      std::string env(TrimSpace(rows.value.Text(4)));
      // Real accounts skip rows whose bet_env is a simulated one.
      if (model::betEnvIsSim(env)) continue;
    }
    std::string code = upperTrim(rows.value.Text(0));
    auto amount = ParseCents(rows.value.Text(1));
    if (code.empty() || !amount) continue;
    sums[code] += *amount;
  }
  if (auto e = rows.value.Err()) {
    if (host) {
      host->Log(fmt::format("岚峪补投: 读取本账号已投金额失败 id={} issue={} err={}", account.ID, want_issue,
                            e.message()));
    }
    return {};
  }
  for (const auto& [code, c] : sums) {
    if (c > 0) out[code] = c;
  }
  return out;
}

AmountMap planDelta(const AmountMap& target, const AmountMap& posted) {
  AmountMap out;
  for (const auto& [code, amount] : target) {
    std::string c = upperTrim(code);
    if (c.empty()) continue;
    auto it = posted.find(c);
    // Example: target 10.00 with 6.00 posted leaves 4.00; 6.00 with 10.00 posted leaves nothing.
    // posted is looked up with the upper-cased code, as postedAmountsByCode stores it.
    Cents d = amount - (it == posted.end() ? 0 : it->second);
    if (d > 0) out[c] += d;
  }
  return out;
}

std::vector<api::ConfirmBetItem> amountsToItems(const AmountMap& amounts, const OddsMap& odds) {
  std::vector<api::ConfirmBetItem> items;
  for (const auto& [code, amount] : amounts) {
    if (amount <= 0) continue;
    auto it = odds.find(code);
    // Codes without odds or with blank odds are left out, as are amounts formatBetAmountByRatio
    // gives no text for.
    if (it == odds.end() || TrimSpace(it->second.Odds).empty()) continue;
    std::string text = formatBetAmountByRatio(amount);
    if (text.empty()) continue;
    items.push_back({text, code, std::string(TrimSpace(it->second.Odds))});
  }
  return items;
}

AmountMap placedFromItems(const std::vector<api::ConfirmBetItem>& items) {
  AmountMap out;
  for (const auto& it : items) {
    std::string c = upperTrim(it.KeyCode);
    if (c.empty()) continue;
    // An unreadable amount adds 0 but still creates the code.
    out[c] += ParseCents(it.Amount).value_or(0);
  }
  return out;
}

Cents sumAmounts(const AmountMap& m) {
  Cents s = 0;
  for (const auto& [code, c] : m) s += c;
  return s;
}

Cents issueTotalForLimit(const BetProgress& p, const AmountMap& placed) {
  Cents s = 0;
  for (const auto& [code, c] : p.Codes) {
    // Only positive amounts count, from stored progress and this placement alike.
    if (c > 0) s += c;
  }
  for (const auto& [code, c] : placed) {
    if (c > 0) s += c;
  }
  return s;
}

}  // namespace vo28::follow
