/*
 * Works out what an AI account bets on one issue. aiBuildBetItemsAIOnly loads the play-mode and
 * plan settings. It then narrows the odds to the allowed codes and gives each code a minimum and
 * maximum. It builds the prompt and sends one chat request, then decodes the reply with
 * decodeAIReply and filters it with acceptAIReplyItems. Finally it shapes the accepted items and
 * draws the final amounts. Each early return goes through fail, which clears the items and puts a
 * result code in text. The other functions are the steps of this path, or small helpers to it.
 */
#include "ai/selection.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <tuple>

#include "ai/prompt.h"
#include "ai/review.h"
#include "api/ai_client.h"
#include "api/json_values.h"
#include "core/format.h"
#include "records/sim_records.h"
#include "repo/app_setting.h"

namespace vo28::ai {

namespace {

// Every code comparison goes through this, so keys from the odds, pools, limits and reply match
// whatever their case or spacing.
std::string up(std::string_view s) { return ToUpperASCII(TrimSpace(s)); }
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// llround rounds halves away from zero: 2.5 gives 3 and −2.5 gives −3.
long long roundHalfAway(double v) { return static_cast<long long>(std::llround(v)); }

// Used as the prompt's nonce, so two prompts with the same data still differ.
std::string nowNanos() {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Any ball other than 1 or 2 maps to the third category.
const char* ballCategory(long long ball) { return ball == 1 ? "百位" : ball == 2 ? "十位" : "个位"; }

bool isBallCategory(std::string_view c) { return c == "百位" || c == "十位" || c == "个位"; }

// A value limit's bound when it counts (a number above 0).
std::optional<double> bound(std::string_view text) { return parsePositiveFloat(text); }

}  // namespace

bool isSingle13LMCode(std::string_view code) {
  auto c = up(code);
  return c.size() >= 5 && (startsWith(c, "B1LM_") || startsWith(c, "B2LM_") || startsWith(c, "B3LM_"));
}

// Returns the first ball whose digit or two-sided prefix matches. Example: " b2qh7" gives 2, and
// "DX1" gives 0.
int single13PosFromCode(std::string_view code) {
  auto c = up(code);
  for (int b = 1; b <= 3; ++b) {
    if (startsWith(c, fmt::format("B{}QH", b)) || startsWith(c, fmt::format("B{}LM_", b))) return b;
  }
  return 0;
}

// Checks the pool's exact digit code, then big (5–9), small (0–4), odd and even. Example: ball 2
// showing 7 is covered by B2QH7, B2LM_DA or B2LM_D.
bool single13OutcomeCoveredByPool(int ball, const betting::aiDraw& d, const std::vector<std::string>& pool) {
  const std::int64_t v = ball == 1 ? d.A : ball == 2 ? d.B : d.C;
  std::set<std::string> p;
  for (const auto& c : pool) p.insert(up(c));
  auto has = [&](const std::string& c) { return p.count(c) > 0; };
  return has(fmt::format("B{}QH{}", ball, v)) || (v >= 5 && has(fmt::format("B{}LM_DA", ball))) ||
         (v <= 4 && has(fmt::format("B{}LM_X", ball))) || (v % 2 != 0 && has(fmt::format("B{}LM_D", ball))) ||
         (v % 2 == 0 && has(fmt::format("B{}LM_S", ball)));
}

// Only pool entries with a digit or two-sided ball prefix count. Other codes cannot cover a ball.
int pickBestSingle13Pos(const std::vector<betting::aiDraw>& draws, std::int64_t accountId,
                        const model::RandomPlanConfig& plan) {
  std::vector<std::string> pool;
  for (const auto& c : plan.SinglePool) {
    auto u = up(c);
    for (const char* p : {"B1QH", "B2QH", "B3QH", "B1LM_", "B2LM_", "B3LM_"}) {
      if (startsWith(u, p)) {
        pool.push_back(u);
        break;
      }
    }
  }
  if (pool.empty() || draws.empty()) return 0;
  // Coverage is the share of the last 120 draws, or of every draw when there are fewer, that the
  // pool covers.
  const std::size_t n = std::min<std::size_t>(draws.size(), 120);
  std::vector<betting::aiDraw> win(draws.end() - static_cast<std::ptrdiff_t>(n), draws.end());
  double cov[4] = {0, 0, 0, 0};
  for (int b = 1; b <= 3; ++b) {
    int hit = 0;
    for (const auto& d : win) hit += single13OutcomeCoveredByPool(b, d, pool) ? 1 : 0;
    cov[b] = static_cast<double>(hit) / static_cast<double>(n);
  }
  int best = 1;
  // On an exact tie the lower ball wins.
  for (int b = 2; b <= 3; ++b) {
    if (cov[b] > cov[best]) best = b;
  }
  bool allClose = true;
  // When all three balls are within 0.002 of the best, the account id spreads the choice over the
  // balls. Example: id 7 gives ball 2, and id −1 gives ((−1 % 3) + 3) % 3 + 1 = 3.
  for (int b = 1; b <= 3; ++b) allClose = allClose && cov[best] - cov[b] <= 0.002;
  if (allClose) return static_cast<int>(((accountId % 3) + 3) % 3) + 1;
  return best;
}

// The order of the arguments does not matter. lo is raised to 1, and hi is raised to lo. Example:
// (5, 0) gives lo 1, hi 5, span 5.
long long randomIntInRange(plans::RandomSource& rnd, long long a, long long b) {
  long long lo = std::min(a, b), hi = std::max(a, b);
  if (lo <= 0) lo = 1;
  if (hi < lo) hi = lo;
  if (lo == hi) return lo;
  const long long span = hi - lo + 1;
  // A span too large for Intn's int argument is scaled from Float64 instead.
  if (span > 0x7fffffff) return lo + static_cast<long long>(rnd.Float64() * static_cast<double>(span));
  return lo + rnd.Intn(static_cast<int>(span));
}

// Example: 0.4 gives "1" and 2.5 gives "3".
std::string formatMoneyInt(double x) {
  if (x < 1) x = 1;
  return std::to_string(roundHalfAway(x));
}

// The checks run in order. LHH_ comes first, and two-sided ball codes come before the digit check
// so they take their own range. An unmatched code gets two blank texts, which give no plan bound.
std::pair<std::string, std::string> planRangeOf(const model::RandomPlanConfig& p, std::string_view code) {
  auto c = up(code);
  auto pair = [](const std::string& a, const std::string& b) {
    return std::pair<std::string, std::string>(std::string(TrimSpace(a)), std::string(TrimSpace(b)));
  };
  if (startsWith(c, "LHH_")) return pair(p.AmountLHHMin, p.AmountLHHMax);
  if (isSingle13LMCode(c)) return pair(p.AmountSingleTwoSideMin, p.AmountSingleTwoSideMax);
  if (records::isSingle13Code(c) || startsWith(c, "B1QH") || startsWith(c, "B2QH") || startsWith(c, "B3QH")) {
    return pair(p.AmountDigitsMin, p.AmountDigitsMax);
  }
  if (startsWith(c, "HZ")) return pair(p.AmountSumMin, p.AmountSumMax);
  if (startsWith(c, "DX") || startsWith(c, "DS")) return pair(p.AmountTwoSideMin, p.AmountTwoSideMax);
  if (startsWith(c, "ZH")) return pair(p.AmountComboMin, p.AmountComboMax);
  if (startsWith(c, "JDX") || startsWith(c, "BZ")) return pair(p.AmountSpecialMin, p.AmountSpecialMax);
  return {"", ""};
}

// The cap counts accepted items, not answered ones. A code is marked seen only once accepted. So a
// repeat can still be accepted when an earlier copy was rejected for its amount.
std::vector<AcceptedItem> acceptAIReplyItems(const AIReply& reply, const std::vector<std::string>& allowed,
                                             const CodeLimits& lim, const std::map<std::string, std::string>& oddsOf) {
  std::set<std::string> allowedSet(allowed.begin(), allowed.end());
  std::vector<AcceptedItem> acc;
  std::set<std::string> seen;
  for (const auto& it : reply.Items) {
    if (static_cast<int>(acc.size()) >= kMaxAcceptedItems) break;
    auto c = up(it.Code);
    if (c.empty() || !allowedSet.count(c) || seen.count(c)) continue;
    long long mn = 0, mx = 0;
    if (auto l = lim.find(c); l != lim.end()) std::tie(mn, mx) = l->second;
    // A bound of 0 means that side is unlimited. An amount below 1, negatives included, is always
    // rejected.
    if (it.Amount < 1 || (mn > 0 && it.Amount < mn) || (mx > 0 && it.Amount > mx)) continue;
    auto o = oddsOf.find(c);
    // A code with blank odds is allowed but never accepted.
    if (o == oddsOf.end() || o->second.empty()) continue;
    seen.insert(c);
    const auto* def = aiValueCodeDefOf(c);
    acc.push_back({c, it.Amount, def ? def->Category : ""});
  }
  return acc;
}

// The nesting depth is checked before parsing. A reply that is not an object, or that has a field
// of the wrong type, gives nothing at all, not a partial reply.
std::optional<AIReply> decodeAIReply(std::string_view content) {
  if (api::jsonNestedTooDeep(content)) return std::nullopt;
  auto j = api::parseJsonLoose(content);
  if (!j || !j->is_object()) return std::nullopt;
  AIReply out;
  if (j->contains("reason") && !(*j)["reason"].is_null()) {
    if (!(*j)["reason"].is_string()) return std::nullopt;
    out.Reason = (*j)["reason"].get<std::string>();
  }
  if (j->contains("items") && !(*j)["items"].is_null()) {
    const auto& items = (*j)["items"];
    if (!items.is_array()) return std::nullopt;
    for (const auto& it : items) {
      // A null item becomes an empty item, and acceptance later drops it for its empty code.
      if (it.is_null()) {
        out.Items.push_back({});
        continue;
      }
      if (!it.is_object()) return std::nullopt;
      AIReplyItem item;
      if (it.contains("code") && !it["code"].is_null()) {
        if (!it["code"].is_string()) return std::nullopt;
        item.Code = it["code"].get<std::string>();
      }
      if (it.contains("amount") && !it["amount"].is_null()) {
        const auto& a = it["amount"];
        if (a.is_number_integer()) {
          // Unsigned amounts above LLONG_MAX are clamped, and the limits then reject them.
          item.Amount = a.is_number_unsigned() ? static_cast<long long>(std::min<std::uint64_t>(
                                                     a.get<std::uint64_t>(), static_cast<std::uint64_t>(LLONG_MAX)))
                                               : a.get<long long>();
        } else {
          return std::nullopt;  // 2.5, "3", true: not a whole amount
        }
      }
      out.Items.push_back(std::move(item));
    }
  }
  return out;
}

// fail returns a copy of out. Once the prompt is built, every failure still carries it.
Selection aiBuildBetItemsAIOnly(const Context& ctx, const SelectionDeps& deps, std::int64_t accountId,
                                std::string_view lotteryType, std::string_view issue, const OddsMap& odds,
                                const std::vector<betting::aiDraw>& draws, const ValueLimits& limits,
                                std::string_view quota) {
  auto log = [&](std::string line) {
    if (deps.Log) deps.Log(std::move(line));
  };
  Selection out;
  auto fail = [&](std::string_view code) {
    out.items.clear();
    out.text = std::string(code);
    return out;
  };
  // 1. Settings.
  Settings settings(deps.Settings);
  auto [enableMain, enableSingle] = settings.loadAIPlayModeConfig(ctx, accountId);
  const int k = settings.loadAISingle13PickCount(ctx, accountId);
  const auto plan = settings.loadAIRandomPlanConfig(ctx, accountId);
  // A plane is used only when both the account's play-mode switch and the plan's flag are on.
  const bool useMain = enableMain && plan.UseMain;
  const bool useSingle = enableSingle && plan.UseSingle13;
  std::set<std::string> mainPool, singlePool;
  for (const auto& c : plan.MainPool) mainPool.insert(up(c));
  for (const auto& c : plan.SinglePool) singlePool.insert(up(c));

  // 2. Allowed codes.
  std::map<std::string, std::string> oddsOf;  // upper code -> trimmed odds
  // Keys that differ only in case or spacing fall onto one entry, and the later odds win. The
  // map's order makes `allowed` sorted.
  for (const auto& [key, row] : odds) {
    auto c = up(key);
    if (c.empty()) continue;
    oddsOf[c] = std::string(TrimSpace(row.Odds));
  }
  std::vector<std::string> allowed;
  for (const auto& [c, o] : oddsOf) {
    const bool single = records::isSingle13Code(c);
    if (single && !useSingle) continue;
    if (!single && !useMain) continue;
    // An empty pool means no restriction for its plane.
    if (single && !singlePool.empty() && !singlePool.count(c)) continue;
    if (!single && !mainPool.empty() && !mainPool.count(c)) continue;
    // A limit row with Enabled off removes the code. A code with no limit row stays.
    if (auto it = limits.find(c); it != limits.end() && !it->second.Enabled) continue;
    allowed.push_back(c);
  }
  if (allowed.empty()) return fail(kNoAllowedCodes);

  // 3. Fixed balls.
  const auto P = model::NormalizeSingleBalls(plan.SingleBalls);
  std::vector<long long> betBalls;
  // The plan's fixed balls take precedence. Otherwise the best-covered ball is used, and with no
  // coverage result no ball filter applies.
  if (useSingle) {
    if (!P.empty()) {
      betBalls = P;
    } else if (int b = pickBestSingle13Pos(draws, accountId, plan); b >= 1 && b <= 3) {
      betBalls = {b};
    }
  }
  if (!betBalls.empty()) {
    std::vector<std::string> kept;
    for (const auto& c : allowed) {
      int b = single13PosFromCode(c);
      // Codes that name no ball (position 0) always pass this filter.
      if (b != 0 && std::find(betBalls.begin(), betBalls.end(), b) == betBalls.end()) continue;
      kept.push_back(c);
    }
    allowed = std::move(kept);
    if (allowed.empty()) return fail(kNoAllowedAfterPos);
  }

  // 5. The service's settings.
  auto url = deps.Settings ? deps.Settings->Get(ctx, "ai_url") : Result<std::string>(std::string());
  auto key = deps.Settings ? deps.Settings->Get(ctx, "ai_api_key") : Result<std::string>(std::string());
  auto model = deps.Settings ? deps.Settings->Get(ctx, "ai_model") : Result<std::string>(std::string());
  if (url.err || key.err || model.err) return fail(kConfigMissing);
  const std::string aiURL(TrimSpace(url.value)), aiKey(TrimSpace(key.value));
  if (aiURL.empty() || aiKey.empty()) return fail(kConfigEmpty);

  // 6. Code limits.
  CodeLimits lim;
  PromptInput in;
  in.allowCodes = allowed;
  for (const auto& c : allowed) {
    auto [pMinT, pMaxT] = planRangeOf(plan, c);
    auto pMin = bound(pMinT), pMax = bound(pMaxT);
    std::optional<double> lMin, lMax;
    if (auto it = limits.find(c); it != limits.end()) {
      lMin = bound(it->second.Min);
      lMax = bound(it->second.Max);
    }
    // The minimum is the larger of the plan and limit minimums. The limit maximum wins when it is
    // tighter or the plan has none. Example: plan 10..500 with limit 20..300 gives 20..300.
    double mn = 0, mx = 0;
    if (pMin) mn = *pMin;
    if (lMin && *lMin > mn) mn = *lMin;
    if (pMax) mx = *pMax;
    if (lMax && (!pMax || *pMax > *lMax)) mx = *lMax;
    std::string minT = mn > 0 ? formatMoneyInt(mn) : "0";
    std::string maxT = mx > 0 ? formatMoneyInt(mx) : "0";
    // lim is parsed back from the rounded texts, so acceptance checks exactly the bounds the
    // prompt shows; "0" means no bound.
    lim[c] = {std::stoll(minT), std::stoll(maxT)};
    in.minText.push_back(minT);
    in.maxText.push_back(maxT);
    in.oddsText.push_back(oddsOf[c]);
  }

  // 7. The prompt.
  in.draws = draws;
  in.review = aiLoadBetReviewForMoney(ctx, deps.DB, accountId, lotteryType);
  in.quota = std::string(TrimSpace(quota));
  in.issue = std::string(TrimSpace(issue));
  in.pickCount = k;
  // Only the plan's fixed balls are listed. A ball picked by coverage does not appear here.
  in.fixedBalls = P;
  in.enableMain = useMain;
  in.enableSingle13 = useSingle;
  in.nonce = nowNanos();
  out.prompt = buildAIPrompt(in);

  // 8. The request: the key goes only to the configured service (the client drops it on a
  // redirect to another host).
  log(fmt::format("AI请求(AI-Only下注): model={} temp={:.2f}", kAIBetModel, kAIBetTemperature));
  api::Client client = deps.NewClient ? deps.NewClient() : api::NewClient();
  auto r = api::FetchAIChatCompletionWithTemp(client, ctx, aiURL, aiKey, kAIBetModel, kAIBetTemperature,
                                              {{"system", "只返回合法JSON。"}, {"user", out.prompt}});
  // Status is checked before err, so a non-200 answer gives kAIHTTPError even when an error is
  // also set.
  if (r.resp && r.resp->status != 200) {
    log(fmt::format("AI响应(AI-Only下注): HTTP={}", r.resp->status));
    return fail(kAIHTTPError);
  }
  if (r.err) {
    log(fmt::format("AI响应(AI-Only下注): 失败 err={}", r.err.message()));
    return fail(kAIError);
  }
  log("AI响应(AI-Only下注): ok");
  auto reply = decodeAIReply(r.text);
  if (!reply) return fail(kAIJSONInvalid);

  // 9. Acceptance.
  const std::vector<AcceptedItem> acc = acceptAIReplyItems(*reply, allowed, lim, oddsOf);

  // 10. Ball picks.
  std::set<std::string> H;
  for (auto b : P) H.insert(ballCategory(b));
  std::vector<std::size_t> picks;  // indexes into acc
  std::string chosen;
  // Without fixed balls, the first ball category in the answer is used, taking up to k of its
  // items. When that category has fewer than k items none are taken, and chosen is cleared so
  // those items can still pass as ordinary items below. Example: k = 5 with three items answered
  // gives no picks.
  if (H.empty()) {
    for (std::size_t i = 0; i < acc.size(); ++i) {
      if (!isBallCategory(acc[i].category)) continue;
      if (chosen.empty()) chosen = acc[i].category;
      if (acc[i].category == chosen && static_cast<int>(picks.size()) < k) picks.push_back(i);
    }
    if (!picks.empty() && static_cast<int>(picks.size()) < k) {
      picks.clear();
      chosen.clear();
    }
  } else {
    // With fixed balls, each fixed ball's category keeps up to k items, in answer order.
    std::map<std::string, int> taken;
    for (std::size_t i = 0; i < acc.size(); ++i) {
      if (!H.count(acc[i].category)) continue;
      if (taken[acc[i].category] < k) {
        taken[acc[i].category]++;
        picks.push_back(i);
      }
    }
  }
  // Only the picked categories are held back from the general pass, so their items appear just as
  // picks.
  auto isSkippedBall = [&](const AcceptedItem& a) {
    if (!isBallCategory(a.category)) return false;
    return H.empty() ? (!chosen.empty() && a.category == chosen) : H.count(a.category) > 0;
  };

  // 11-13. Capacity, the combination pair, the other items.
  const std::size_t capacity = std::max<std::size_t>(12, picks.size());
  std::vector<const AcceptedItem*> outItems;
  for (auto i : picks) outItems.push_back(&acc[i]);
  std::vector<const AcceptedItem*> zh;
  for (const auto& a : acc) {
    if (startsWith(a.code, "ZH")) zh.push_back(&a);
  }
  // Combinations go in only as the first two in the answer. A single ZH item is never placed,
  // because the general pass skips every ZH.
  if (outItems.size() < capacity && zh.size() >= 2) {
    outItems.push_back(zh[0]);
    outItems.push_back(zh[1]);
  }
  bool dx = false, ds = false, jdx = false, lhh = false;
  for (const auto& a : acc) {
    if (outItems.size() >= capacity) break;
    if (isSkippedBall(a) || startsWith(a.code, "ZH")) continue;
    // From each pair, and from all LHH_ codes together, only the first item in answer order is
    // placed.
    if (a.code == "DX1" || a.code == "DX2") {
      if (dx) continue;
      dx = true;
    } else if (a.code == "DS3" || a.code == "DS4") {
      if (ds) continue;
      ds = true;
    } else if (a.code == "JDX5" || a.code == "JDX6") {
      if (jdx) continue;
      jdx = true;
    } else if (startsWith(a.code, "LHH_")) {
      if (lhh) continue;
      lhh = true;
    }
    outItems.push_back(&a);
  }

  // 14. Final amounts.
  std::unique_ptr<plans::SeededRandom> own;
  plans::RandomSource* rnd = deps.Random;
  if (!rnd) {
    own = std::make_unique<plans::SeededRandom>(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count()));
    rnd = own.get();
  }
  for (const auto* a : outItems) {
    long long amount = a->amount;
    // Only the value limits bound the final amount, and a missing bound falls back to the answered
    // amount. Example: limit min 10 with no max and an answer of 50 draws from 10..50. With min
    // 100 the amount is 100. Codes without a limit row keep the answered amount.
    if (auto it = limits.find(a->code); it != limits.end()) {
      auto lMin = bound(it->second.Min), lMax = bound(it->second.Max);
      long long lo = lMin ? roundHalfAway(*lMin) : a->amount;
      long long hi = lMax ? roundHalfAway(*lMax) : a->amount;
      amount = randomIntInRange(*rnd, lo, std::max(hi, lo));
    }
    out.items.push_back(api::ConfirmBetItem{std::to_string(amount), a->code, oddsOf[a->code]});
  }
  // 15.
  if (out.items.empty()) return fail(kAIItemsEmpty);
  // The text is the model's trimmed reason, or "ok" when that is blank.
  out.text = std::string(TrimSpace(reply->Reason));
  if (out.text.empty()) out.text = "ok";
  return out;
}

}  // namespace vo28::ai
