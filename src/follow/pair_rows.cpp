/*
 * Builds the rows of the follow report's lower table for one source, "mv" or TG, and one issue.
 * buildFollowPairRows maps each source order to key codes with that source's mapper, widens
 * reversed single-digit and combination orders to whole groups at their mean amount, merges our
 * own orders by key code and emits one row per code in bet-item order, then one row per order that
 * maps to nothing. followPlaySummary, joinLimited and the amount and label formatters turn each
 * group of orders into cell texts.
 */
#include "follow/pair_rows.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "api/keycodes.h"
#include "core/format.h"
#include "follow/aggregate.h"
#include "follow/helpers.h"
#include "follow/source_log.h"

namespace vo28::follow {
namespace {

std::string trim(std::string_view s) { return std::string(TrimSpace(s)); }

// One source order behind a code: its index into details and the amount it adds to that code's
// source total.
struct Contrib {
  std::size_t idx = 0;
  Cents amount = 0;
};

struct LocalAgg {
  std::vector<std::string> accounts;
  Cents amount = 0;
  std::string issue;
  bool any = false;
};

// Mean rounded half away from zero, summed in 128 bits so the total cannot overflow; empty gives
// 0. Example: 100 and 101 give (201*2+2)/4 = 101.
Cents avgContribAmount(const std::vector<Contrib>& cs) {
  if (cs.empty()) return 0;
  __int128 sum = 0;
  for (const auto& c : cs) sum += c.amount;
  __int128 n = static_cast<__int128>(cs.size());
  bool neg = sum < 0;
  if (neg) sum = -sum;
  __int128 q = (sum * 2 + n) / (2 * n);
  return static_cast<Cents>(neg ? -q : q);
}

// Trailing ASCII digits of a text.
std::size_t trailingDigits(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[s.size() - 1 - n] >= '0' && s[s.size() - 1 - n] <= '9') ++n;
  return n;
}

// Counts code points by skipping UTF-8 continuation bytes: "第一球" is nine bytes and 3 here.
std::size_t utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

std::string followPairCell(const FollowPairRow& r, int col) {
  switch (col) {
    case 0: return r.Issue;
    case 1: return r.Source;
    case 2: return r.DisplayName;
    case 3: return r.UserName;
    case 4: return r.UserID;
    case 5: return r.Mode;
    case 6: return r.Ratio;
    case 7: return r.Play;
    case 8: return r.SourceContent;
    case 9: return r.SourceAmount;
    case 10: return r.Account;
    case 11: return r.LocalContent;
    case 12: return r.LocalAmount;
    default: return "";
  }
}

std::string joinLimited(const std::vector<std::string>& items, std::string_view sep, int limit) {
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (const auto& it : items) {
    std::string t = trim(it);
    if (t.empty() || !seen.insert(t).second) continue;
    kept.push_back(std::move(t));
  }
  if (kept.empty()) return "";
  std::size_t n = kept.size();
  // A limit of 0 or below keeps all. Five distinct items with limit 3 give "a、b、c 等5项"; N counts
  // all distinct items.
  std::size_t take = (limit <= 0 || static_cast<std::size_t>(limit) >= n) ? n : static_cast<std::size_t>(limit);
  std::string out;
  for (std::size_t i = 0; i < take; ++i) {
    if (i) out += sep;
    out += kept[i];
  }
  if (take < n) out += fmt::format(" 等{}项", n);
  return out;
}

std::string formatFollowAmount(Cents amount) {
  if (amount == 0) return "0";
  std::string s = FormatCentsTrim(amount);
  return s.empty() || s == "-" ? "0" : s;
}

std::string formatFollowAmountRaw(std::string_view text) {
  auto c = ParseCents(text);
  if (!c) return trim(text);
  return formatFollowAmount(*c);
}

std::string localContentLabel(std::string_view code) {
  std::string c = ToUpperASCII(TrimSpace(code));
  if (c.empty()) return "";
  // Digit codes get their ball and digit spelled here, e.g. B2QH7 gives "第二球·数字7(B2QH7)".
  if (auto d = parseSingle13DigitCode(c)) {
    static const char* balls[] = {"", "第一球", "第二球", "第三球"};
    return fmt::format("{}·数字{}({})", balls[d->ball], d->digit, c);
  }
  std::string name = trim(api::PlaceBetKeyCodeCN(c));
  if (name.empty() || name == c) return c;
  return fmt::format("{}({})", name, c);
}

std::pair<std::string, std::string> followPlaySummary(const std::vector<const FollowDetailRow*>& details) {
  if (details.empty()) return {"", ""};
  std::vector<std::string> names, items;
  for (const FollowDetailRow* d : details) {
    std::string sub = trim(d->PlaySubtype);
    std::string pt = trim(d->PlayTypeRaw);
    // A short subtype without "/" (at most four code points) is the item under the raw play type;
    // otherwise trailing digits split the play type, "第一球3" giving "第一球" and "3"; otherwise the
    // item is the content, or the play type when that is blank.
    if (!sub.empty() && sub.find('/') == std::string::npos && utf8Length(sub) <= 4) {
      names.push_back(pt);
      items.push_back(sub);
    } else if (std::size_t n = trailingDigits(pt); !pt.empty() && n > 0) {
      names.push_back(pt.substr(0, pt.size() - n));
      items.push_back(pt.substr(pt.size() - n));
    } else {
      names.push_back(pt);
      std::string content = trim(d->Content);
      items.push_back(content.empty() ? pt : content);
    }
  }
  // One shared non-blank name gives that name and up to eight items, e.g. "第一球" and "3、5"; mixed
  // names fall back to the orders' own play and content texts, three each.
  bool same = !names[0].empty() && std::all_of(names.begin(), names.end(), [&](const std::string& n) { return n == names[0]; });
  if (same) return {names[0], joinLimited(items, "、", 8)};
  std::vector<std::string> plays, contents;
  for (const FollowDetailRow* d : details) {
    plays.push_back(trim(d->Play));
    contents.push_back(trim(d->Content));
  }
  return {joinLimited(plays, "、", 3), joinLimited(contents, "、", 3)};
}

std::vector<FollowPairRow> buildFollowPairRows(std::string_view source, const std::vector<FollowDetailRow>& details,
                                               const std::vector<FollowLocalRow>& locals) {
  CodeMapper mapper = TrimSpace(source) == "mv" ? CodeMapper(mvCodeByTypeAndSubtype) : CodeMapper(tgCodeByTypeAndSubtype);
  const std::string label = followSourceLabel(source);

  std::map<std::string, std::vector<Contrib>> contribs;
  std::map<std::string, Cents> fixed_amount;
  std::vector<std::size_t> unmapped;
  std::set<int> digits_bet[4];
  std::vector<Contrib> digit_contribs[4];
  std::set<std::string> combos_seen;
  std::map<std::string, std::vector<Contrib>> combo_contribs;

  for (std::size_t i = 0; i < details.size(); ++i) {
    const FollowDetailRow& d = details[i];
    // An order whose ratio-scaled amount is 0 or less gets no row at all, not even an unmapped
    // one.
    if (scaleByRatio(d.BetAmount, parseRatioMicros(d.Ratio)) <= 0) continue;
    if (isSumPlayType(d.PlayTypeRaw)) {
      unmapped.push_back(i);
      continue;
    }
    std::string mode = ToLowerASCII(TrimSpace(d.ModeRaw));
    std::string code = mapper(d.GameType, d.PlayTypeRaw, d.PlaySubtype, d.PlayPath);
    // Reversed digit and combination orders are held back and widened after the loop; other
    // reversed orders are mapped by mvMapOrderToCodes in their mode.
    if (mode == "reverse") {
      if (auto dc = parseSingle13DigitCode(code)) {
        digits_bet[dc->ball].insert(dc->digit);
        digit_contribs[dc->ball].push_back({i, d.BetAmount});
        continue;
      }
      if (isComboCode(code)) {
        std::string c = ToUpperASCII(TrimSpace(code));
        combos_seen.insert(c);
        combo_contribs[c].push_back({i, d.BetAmount});
        continue;
      }
    }
    if (TrimSpace(code).empty()) {
      unmapped.push_back(i);
      continue;
    }
    auto codes = mvMapOrderToCodes(d.GameType, d.PlayTypeRaw, d.PlaySubtype, d.PlayPath, mapper, mode);
    if (codes.empty()) {
      unmapped.push_back(i);
      continue;
    }
    // Contributions carry the order's own BetAmount, not the scaled amount; an order mapped to
    // several codes adds its full amount to each.
    for (const auto& c : codes) contribs[ToUpperASCII(TrimSpace(c))].push_back({i, d.BetAmount});
  }

  for (int ball = 1; ball <= 3; ++ball) {
    std::size_t n = digits_bet[ball].size();
    // One to nine distinct reversed digits on a ball give all ten digit codes of that ball, each
    // listing every reversed order of the ball at their mean; ten give no row. Example: 10.00 on
    // B1QH3 and 20.00 on B1QH5 give B1QH0 to B1QH9 at 15.
    if (n < 1 || n > 9) continue;
    Cents mean = avgContribAmount(digit_contribs[ball]);
    if (mean <= 0) continue;
    for (int dgt = 0; dgt <= 9; ++dgt) {
      std::string c = fmt::format("B{}QH{}", ball, dgt);
      for (const auto& ct : digit_contribs[ball]) contribs[c].push_back({ct.idx, mean});
      fixed_amount[c] = mean;
    }
  }
  // One to three distinct reversed combination codes put all their orders on each of ZH7 to ZH10
  // at the pooled mean; four give no row.
  if (!combos_seen.empty() && combos_seen.size() <= 3) {
    std::vector<Contrib> all;
    for (const char* c : {"ZH7", "ZH8", "ZH9", "ZH10"}) {
      auto it = combo_contribs.find(c);
      if (it != combo_contribs.end()) all.insert(all.end(), it->second.begin(), it->second.end());
    }
    Cents mean = avgContribAmount(all);
    if (mean > 0) {
      for (const char* c : {"ZH7", "ZH8", "ZH9", "ZH10"}) {
        for (const auto& ct : all) contribs[c].push_back({ct.idx, mean});
        fixed_amount[c] = mean;
      }
    }
  }

  std::map<std::string, LocalAgg> ours;
  for (const FollowLocalRow& l : locals) {
    std::string c = ToUpperASCII(TrimSpace(l.Content));
    if (c.empty()) continue;
    LocalAgg& a = ours[c];
    a.any = true;
    a.accounts.push_back(trim(l.Account));
    a.amount += ParseCents(l.Amount).value_or(0);
    if (a.issue.empty()) a.issue = trim(l.Issue);
  }

  // Codes with source orders come first in map order, then codes only we bet; the stable sort
  // keeps that order among equal sort keys.
  std::vector<std::string> codes;
  for (const auto& [c, v] : contribs) codes.push_back(c);
  for (const auto& [c, a] : ours) {
    if (!contribs.count(c)) codes.push_back(c);
  }
  std::stable_sort(codes.begin(), codes.end(),
                   [](const std::string& a, const std::string& b) { return tgBetItemSortKey(a) < tgBetItemSortKey(b); });

  std::vector<FollowPairRow> out;
  for (const std::string& c : codes) {
    FollowPairRow r;
    const std::vector<Contrib>* cs = nullptr;
    if (auto it = contribs.find(c); it != contribs.end()) cs = &it->second;
    auto own = ours.find(c);
    const bool we_bet = own != ours.end();
    // The issue comes from our orders when we bet the code, else from its first source order.
    if (we_bet) {
      r.Issue = own->second.issue;
    } else if (cs && !cs->empty()) {
      r.Issue = trim(details[cs->front().idx].Issue);
    }
    r.Source = label;
    std::vector<std::string> names, users, ids, modes, ratios;
    std::vector<const FollowDetailRow*> rows;
    Cents sum = 0;
    if (cs) {
      for (const auto& ct : *cs) {
        const FollowDetailRow& d = details[ct.idx];
        std::string dn = trim(d.DisplayName);
        names.push_back(dn.empty() ? trim(d.UserName) : dn);
        users.push_back(trim(d.UserName));
        if (d.UserID > 0) ids.push_back(std::to_string(d.UserID));
        modes.push_back(trim(d.Mode));
        ratios.push_back(trim(d.Ratio));
        rows.push_back(&d);
        sum += ct.amount;
      }
    }
    r.DisplayName = joinLimited(names, "、", 3);
    r.UserName = joinLimited(users, "、", 3);
    r.UserID = joinLimited(ids, "、", 3);
    r.Mode = joinLimited(modes, "+", 2);
    r.Ratio = joinLimited(ratios, "、", 3);
    if (r.DisplayName.empty()) r.DisplayName = "-";
    if (r.UserName.empty()) r.UserName = "-";
    std::tie(r.Play, r.SourceContent) = followPlaySummary(rows);
    auto fx = fixed_amount.find(c);
    // Widened codes show the fixed mean, which wins even over an ordinary order on the same code;
    // others show the sum of their contributions.
    r.SourceAmount = formatFollowAmount(fx != fixed_amount.end() ? fx->second : sum);
    if (we_bet) {
      r.Account = joinLimited(own->second.accounts, " / ", 4);
      if (r.Account.empty()) r.Account = "-";
      r.LocalAmount = formatFollowAmount(own->second.amount);
    } else {
      r.LocalAmount = "0";
    }
    r.LocalContent = localContentLabel(c);
    out.push_back(std::move(r));
  }

  // Sum plays and orders with no code get a row each, with the raw amount text and a fixed note
  // instead of our content.
  for (std::size_t i : unmapped) {
    const FollowDetailRow& d = details[i];
    FollowPairRow r;
    r.Issue = trim(d.Issue);
    r.Source = label;
    std::string dn = trim(d.DisplayName);
    r.DisplayName = dn.empty() ? trim(d.UserName) : dn;
    r.UserName = trim(d.UserName);
    r.UserID = d.UserID > 0 ? std::to_string(d.UserID) : "";
    r.Mode = trim(d.Mode);
    r.Ratio = trim(d.Ratio);
    r.Play = trim(d.Play);
    r.SourceContent = trim(d.Content);
    r.SourceAmount = formatFollowAmountRaw(d.Amount);
    r.LocalContent = "未跟投（和值/无对应玩法）";
    r.LocalAmount = "0";
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace vo28::follow
