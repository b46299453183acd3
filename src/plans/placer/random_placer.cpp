/*
 * Places the random_bet plans of accounts. PlaceOne works out the planes an account's plan bets on
 * for an issue, skips a plane already placed or one whose duplicate check fails, and hands each
 * other plane to placeOnePlane along with the issue's running total. placeOnePlane loads the
 * plane's local odds and prepares the martingale plan from the stored state and the previous
 * issue's result. It then selects items, applies ladder amounts, fits floors and the per-issue
 * limit, and either saves simulated records or sends the bet through the engine's confirm step.
 * The engine's in-memory placed set is marked before a plane is tried and cleared only when that
 * plane returns an error.
 */
#include "plans/placer/random_placer.h"

#include <fmt/format.h>

#include "betting/recording.h"
#include "betting/rules.h"
#include "core/format.h"
#include "db/db.h"
#include "model/issue.h"
#include "plans/codes.h"
#include "plans/plan_store.h"
#include "plans/random_picks.h"
#include "plans/selection.h"
#include "repo/app_setting.h"

namespace vo28::plans {
namespace {

// Checks one code against a draw by passing the draw's three balls to the betting rules. It serves
// as the hit function when the previous issue's result is worked out.
bool hitOf(std::string_view code, const Draw& d) { return betting::hitForCode(code, betting::aiDraw{d[0], d[1], d[2]}); }

// Converts cents with CentsToDouble and prints the amount with no decimal places, for log lines
// only.
std::string wholeText(Cents c) { return fmt::format("{:.0f}", CentsToDouble(c)); }

// The stored text of a setting; nothing when the key is absent (an empty value is a value).
Result<std::optional<std::string>> storedSetting(const Context& ctx, db::DB& db, const std::string& key) {
  auto rows = db.Query(ctx, "SELECT value FROM app_settings WHERE key = ?", {key});
  if (!rows.ok()) return rows.err;
  std::optional<std::string> out;
  // Only the first row is read. With no row, out stays empty, and the caller passes it on as the
  // prior value of the ladder entry.
  if (rows.value.Next()) out = rows.value.Text(0);
  // The iteration error is checked after Next, so a failed read is not mistaken for an absent key.
  if (auto e = rows.value.Err()) return e;
  return out;
}

}  // namespace

MartingalePlan prepareMartingalePlan(const Context& ctx, db::DB& db, repo::AppSettingRepository& settings,
                                     std::string_view lottery_type, std::string_view issue,
                                     const model::Account& account, const model::RandomPlanConfig& plan,
                                     const LogFn& log) {
  // With martingale off, the returned plan is default-constructed and nothing is read.
  if (!plan.MartingaleEnabled) return {};
  const std::string mode = model::EffectiveBetMode(plan);
  // An empty ladder for the mode needs neither stored state nor a previous result, so the database
  // is not touched.
  if (planLadder(plan, mode).empty()) return prepareMartingalePlanFrom(plan, issue, account.ID, {}, std::nullopt, log);
  MartingaleState state = loadMartingaleState(ctx, settings, account.ID, mode);
  // This is nothing when the previous issue has no orders, no stored draw yet, or a query fails;
  // prepareMartingalePlanFrom then receives std::nullopt.
  auto result = lastIssueResult(ctx, db, account.ID, lottery_type, issue, account.BetEnv, hitOf);
  return prepareMartingalePlanFrom(plan, issue, account.ID, std::move(state), result, log);
}

// Every line of this placer goes to the engine's host log.
void RandomPlacer::log(std::string line) { engine_.Host().Log(std::move(line)); }

std::vector<std::string> RandomPlacer::RequiredPlanes(const model::Account& account) {
  // A plan whose planes cannot be worked out yields no planes rather than an error.
  auto planes = randomBetPlanesForIssue(parsePlan(account.RandomBetConfig));
  return planes.ok() ? planes.value : std::vector<std::string>{};
}

Error RandomPlacer::PlaceOne(betting::PlaceCall& call) {
  const auto& acc = call.Account;
  const std::string user(TrimSpace(acc.Username));
  const auto plan = parsePlan(acc.RandomBetConfig);
  auto planes = randomBetPlanesForIssue(plan);
  if (!planes.ok()) return planes.err;
  // Only an issue with two planes gets the extra line naming both.
  if (planes.value.size() == 2) {
    log(fmt::format("自动投注: 账号={}(#{}) 本期同时下注 {} 个盘面（{}）", user, acc.ID, planes.value.size(),
                    betPlaneLabelList(planes.value)));
  }
  // total grows with each plane placed, so a later plane's limit check counts what earlier planes
  // already sent.
  Cents total = 0;
  Error first;
  // done turns true when any plane is placed or found placed, and it outweighs every error,
  // including the one kept in first.
  bool done = false;
  for (const auto& plane : planes.value) {
    const std::string label = betPlaneLabel(plane);
    // A failed look-up is no licence to send: the plane waits for the next pass.
    auto placed = engine_.Guards().betIssuePlacedE(call.Ctx, call.LotteryType, call.Issue, plane, acc);
    if (placed.err) {
      log(fmt::format("自动投注: 账号={}(#{}) 盘面={} 去重查询失败，本轮不下单: {}", user, acc.ID, label,
                      placed.err.message()));
      if (!first) first = placed.err;
      continue;
    }
    if (placed.value) {
      log(fmt::format("自动投注: 账号={}(#{}) 盘面={} 本期已下过，跳过（不重复下单）", user, acc.ID, label));
      done = true;
      continue;
    }
    // The plane is marked before it is tried and cleared only on error. A plane that returns
    // without error stays marked, including those skipped for zero amounts, the limit, a missing
    // gt or an unknown send outcome.
    engine_.Placed().Mark(acc.ID, call.Issue, plane);
    Error e = placeOnePlane(call, &total, plane, plan);
    if (e) {
      engine_.Placed().Clear(acc.ID, call.Issue, plane);
      log(fmt::format("自动投注: 账号={}(#{}) 盘面={} 下单失败: {}", user, acc.ID, label, e.message()));
      if (!first) first = e;
      continue;
    }
    done = true;
  }
  // For example, with two planes where the first fails and the second was already placed, done is
  // true and no error is returned. If both fail, the first plane's error is returned.
  return done ? Error() : first;
}

Error RandomPlacer::placeOnePlane(betting::PlaceCall& call, Cents* total, std::string_view plane,
                                  const model::RandomPlanConfig& stored) {
  const Context& ctx = call.Ctx;
  const auto& acc = call.Account;
  const std::string user(TrimSpace(acc.Username));
  const std::string label = betPlaneLabel(plane);
  const std::string& issue = call.Issue;
  // This adapter lets helpers that take a LogFn write through this placer's log.
  const LogFn logFn = [this](const std::string& l) { log(l); };

  log(fmt::format("自动投注: 使用账号配置 username={} id={} 盘面={}", Quote(user), acc.ID, label));
  auto odds = steps_.loadLocalOddsMap(ctx, acc.ID, call.LotteryType, plane);
  // A missing or empty odds map ends the plane with an error, which makes PlaceOne clear its mark.
  if (!odds || odds->empty()) return Error::New("缺少本地赔率，请先在在线投注页查询并保存赔率");

  const std::string mode = model::EffectiveBetMode(stored);
  model::RandomPlanConfig plan = stored;
  // Any mode other than random turns martingale on in this working copy, whatever the stored flag
  // says. The stored config is not changed.
  plan.MartingaleEnabled = mode != model::kBetModeRandom;
  log(fmt::format("自动投注: 账号={}(#{}) 投注方式={}", user, acc.ID, model::BetModeLabel(mode)));

  // mp carries the ladder amounts, the base and the state as moved for this issue. The selection,
  // the amount step and the floor below all read it.
  MartingalePlan mp = prepareMartingalePlan(ctx, db_, settings_, call.LotteryType, issue, acc, plan, logFn);
  DbPlanData data(ctx, db_, settings_, acc.ID, call.LotteryType, issue);
  // data gives the selection the earlier draws and the stored state for this account and issue.
  auto sel = selectPlaneItems(plane, plan, *odds, mp, issue, data, rnd_, logFn);
  if (!sel.ok()) return sel.err;
  Items items = std::move(sel.value.items);

  if (items.empty()) {
    // An empty selection is a clean skip only when the selection decided it. Otherwise it is a
    // configuration error that clears the mark.
    if (sel.value.decided) {
      log("自动投注: 开奖映射本期无可下注号码（该数字未配号码或盘面无赔率），本期跳过");
      return Error();
    }
    return Error::New("未生成任何注单（请检查玩法勾选与各形态 0~0 不参与设置）");
  }

  // Ladder amounts are applied by ball only when the selection reports that it did not already use
  // lines.
  if (mp.Active && !sel.value.linesUsed) {
    items = applyMartingaleAmountByBall(items, mp.Amounts, mp.Base);
    // With fixed numbers, the state keeps this issue's codes as Numbers and drops RegenBalls
    // before it is written with the bet.
    if (plan.MartingaleFixedNumber) {
      mp.State.Numbers = codesOfItems(items);
      mp.State.RegenBalls.clear();
    }
    log(fmt::format("自动投注: 倍投 {} 号码策略={} 本单={}注 合计={}", martingaleLevelsLog(mp),
                    plan.MartingaleFixedNumber ? "固定号码" : "每次随机", items.size(),
                    wholeText(betting::sumBetItems(items))));
  }
  if (sel.value.sumMode) log(fmt::format("自动投注: 位置相加 本期 {} 注（按设置原样下注，不做去重/合并）", items.size()));

  bool anyPositive = false;
  // Every amount must parse, and one bad amount fails the plane. If every amount is zero, nothing
  // is sent or recorded, and the plane counts as done.
  for (const auto& it : items) {
    auto c = ParseCents(it.Amount);
    if (!c) return Error::New(fmt::format("金额无效: {}", TrimSpace(it.Amount)));
    anyPositive = anyPositive || *c > 0;
  }
  if (!anyPositive) {
    log(fmt::format("自动投注: 期号={} 账号={}(#{}) 本期档位金额为 0 → 模拟投注，跳过站点下单", issue, user, acc.ID));
    return Error();
  }

  log(fmt::format("自动投注: 本单共 {} 注 金额区间[{},{}] 整数={} 摘要={}", items.size(), TrimSpace(plan.AmountMin),
                  TrimSpace(plan.AmountMax), plan.AmountInteger, formatRandomBetItemsLog(items)));
  log(fmt::format("自动投注: 提交接口 ConfirmBet 期号={} 类型={} 盘面={} 盘口={}", issue, TrimSpace(call.LotteryType), label,
                  call.Pan));

  // A martingale item's floor is its own ladder amount, so the limit skips the plane rather
  // than scaling the ladder.
  betting::FloorFn floor = [&](const std::string& code) -> Cents {
    // With martingale active, a code's floor is the ladder amount of its ball slot, or the base
    // when the slot is 0 or its amount is 0. For example, slot 2 with Amounts[2] of 500 gives 500,
    // and slot 2 with 0 gives Base.
    if (mp.Active) {
      const int slot = keyCodeBall(code);
      const Cents a = slot > 0 ? mp.Amounts[static_cast<std::size_t>(slot)] : 0;
      return a > 0 ? a : mp.Base;
    }
    // Without martingale, the plan's per-code minimum for the code is the floor.
    return randomBetMinAmountForCode(code, plan);
  };
  // fit may change the items. A non-empty message is logged, and skip ends the plane without
  // error, so it stays marked.
  auto fit = steps_.fitBetItemsRespectingFloor(ctx, items, floor, acc);
  if (!fit.message.empty()) {
    log(fmt::format("自动投注: 随机投注 期号={} 账号={}(#{}) {}", issue, user, acc.ID, fit.message));
  }
  if (fit.skip) return Error();
  items = std::move(fit.items);

  // before is what earlier planes of this issue already sent, or 0 when no running total is given.
  const Cents before = total ? *total : 0;
  auto check = steps_.checkBetTotalLimit(ctx, acc, call.LotteryType, issue, betting::sumBetItems(items), before);
  // A failed limit check ends the plane without error, leaving it marked in memory with nothing
  // sent.
  if (!check.ok) {
    log(fmt::format("自动投注: 随机投注 期号={} 账号={}(#{}) 跳过下单：{}", issue, user, acc.ID, check.message));
    return Error();
  }

  const std::string gt =
      steps_.resolveBetGT(ctx, &call.Client, call.Base, call.LotteryType, acc, call.Pan, call.Options);
  // Without a game type the site cannot be sent to, so the plane ends without error and stays
  // marked.
  if (gt.empty()) {
    log(fmt::format("自动投注: 账号={}(#{}) 无法确定站点 gt（下注页不可用），本期跳过下单", user, acc.ID));
    return Error();
  }

  // What was recorded or taken is written whatever becomes of the runner meanwhile.
  betting::RecordingContext after(ctx.Time());
  // The ladder moves with the bet, in the transaction that records it (or, for a lost answer,
  // that finds it); only from the state it was worked out from, so a bet found after a later
  // one moved the ladder undoes nothing.
  std::vector<betting::SettingOnPlaced> ladder;
  if (mp.Active) {
    const std::string key = martingaleStateKey(acc.ID, mode);
    // The prior value is read through the recording context. A read failure ends the plane with an
    // error before anything is recorded or sent.
    auto stored = storedSetting(after, db_, key);
    if (stored.err) return stored.err;
    ladder.push_back({key, stored.value, martingaleStateJSON(mp.State)});
  }
  if (model::betEnvIsSim(acc.BetEnv)) {
    // A pass that ran past the close records nothing: the site would have taken nothing.
    if (call.PastClose()) return betting::ClosedIssueError(issue);
    auto saved = sim_.saveSimBetRecordsMeta(after, {acc.ID, call.LotteryType, issue, std::string(plane), ""}, user,
                                            records::kSourceRandomPlan, "", "", items,
                                            [&](db::Tx& tx) { return betting::SendLedger::ApplySettings(tx, ladder); });
    // A failed save is only logged and then treated like a successful one: the plane is marked,
    // counted into total and no error is returned.
    if (saved.err) {
      log(fmt::format("自动投注: 模拟投注落库失败 期号={} 账号={}(#{}) err={}；已记入内存去重，本期不再重投", issue, user,
                      acc.ID, saved.err.message()));
    } else if (!saved.value) {
      // Another placing of this issue and plane recorded it first.
      engine_.Placed().Mark(acc.ID, issue, plane);
      log(fmt::format("自动投注: 模拟投注本期已记录 期号={} 账号={}(#{}) 盘面={}，不再重复记录", issue, user, acc.ID,
                      label));
      return Error();
    }
    engine_.Placed().Mark(acc.ID, issue, plane);
    log(fmt::format("自动投注: 模拟投注已记录 期号={} 账号={}(#{}) 共{}注 {}", issue, user, acc.ID, items.size(),
                    formatRandomBetItemsLog(items)));
  } else {
    std::string env(TrimSpace(acc.BetEnv));
    // A blank bet environment is recorded as real.
    if (env.empty()) env = "real";
    betting::ConfirmBetInput in;
    in.Record = betting::PlacedRecord{call.LotteryType, env, "", "", std::move(ladder)};
    in.Account = acc;
    in.Options = call.Options;
    in.Issue = issue;
    in.Plane = std::string(plane);
    in.CloseAt = call.CloseAt;
    in.SendBy = call.SendBy;
    in.Request.LotteryType = call.LotteryType;
    in.Request.Prompt = false;
    in.Request.GT = gt;
    in.Request.BetData = items;
    // The confirm step reports Placed, Unknown, AlreadySent or a failure. Only Placed falls
    // through to the success path.
    auto out = engine_.Confirm().confirmBetLogged(ctx, call.Client, call.Base, "自动投注: 随机投注", in);
    switch (out.Outcome) {
      case betting::SendOutcome::Placed:
        break;
      case betting::SendOutcome::Unknown:
      case betting::SendOutcome::AlreadySent:
        // Counts as placed: never sent again, and the ladder does not move on a guess (it
        // moves with the order rows once a look-up finds the bet on the site).
        log(fmt::format("自动投注: 随机投注结果未知 期号={} 账号={}(#{}) 盘面={}：按已下单处理，倍投状态不推进（{}）", issue,
                        user, acc.ID, label, out.Err.message()));
        // What this call sent may have been taken: it uses the quota the next plane is
        // checked against, as a placed one does.
        if (total && out.Outcome == betting::SendOutcome::Unknown) *total += betting::sumBetItems(items);
        // Unknown adds the items' sum to total and AlreadySent adds nothing. Both return no error,
        // so PlaceOne keeps the plane marked.
        return Error();
      default:
        // Any other outcome becomes an error, which makes PlaceOne clear the plane's mark so a
        // later pass can try it.
        return betting::SendFailureError(out, "投注失败");
    }
    items = in.Request.BetData;  // with the odds the site accepted
    log(fmt::format("自动投注: 随机投注成功 期号={} 账号={}(#{}) 共{}注 {}", issue, user, acc.ID, items.size(),
                    formatRandomBetItemsLog(items)));
    // The order rows and the ladder were written with the claim's settlement.
    engine_.Placed().Mark(acc.ID, issue, plane);
    // A local write failure after the site took the bet is only logged. The plane stays marked and
    // is counted, and no error is returned.
    if (out.RecordErr) {
      log(fmt::format("自动投注: 随机投注已成交但本地写库失败 期号={} 账号={}(#{}) 盘面={} err={}；已记入内存去重，本期不再重投（请检查数据库/磁盘）",
                      issue, user, acc.ID, label, out.RecordErr.message()));
    }
  }
  // The simulated path (saved or failed save) and the Placed path both reach this line; the
  // Unknown outcome adds to total above instead.
  if (total) *total += betting::sumBetItems(items);
  return Error();
}

// Builds the placer and registers it with the engine under random_bet. The PreviousIssueUnsettled
// hook captures db by reference, so db must outlive every use of that hook.
std::shared_ptr<RandomPlacer> InstallRandomPlans(betting::BetEngine& engine, betting::BetSteps& steps,
                                                 records::SimRecords& sim, db::DB& db,
                                                 repo::AppSettingRepository& settings) {
  auto placer = std::make_shared<RandomPlacer>(engine, steps, sim, db, settings);
  engine.RegisterPlacer("random_bet", placer);
  engine.Steps().PreviousIssueUnsettled = [&db](const Context& ctx, std::int64_t id, std::string_view lotteryType,
                                                std::string_view issue,
                                                std::string_view betEnv) -> Result<std::pair<bool, std::string>> {
    auto r = previousIssueOrdersUnsettled(ctx, db, id, lotteryType, issue, betEnv);
    // This hook never returns an error: a failed query inside previousIssueOrdersUnsettled shows
    // up as unsettled false.
    return std::pair<bool, std::string>(r.unsettled, r.prevIssue);
  };
  return placer;
}

}  // namespace vo28::plans
