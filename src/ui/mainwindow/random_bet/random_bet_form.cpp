/*
 * Builds and drives a Qt form that edits a model::RandomPlanConfig: the builder methods create
 * group boxes and store their widgets in the member `w`, and free helper functions turn a mode
 * string into section visibility, hint text, a checkbox index and a ladder column. apply() and
 * applyPlays() fill the widgets from a plan, collect() and collectPlays() read them back into a
 * fresh plan, and checkForSave() validates that plan before it is stored, borrowing a ladder from
 * another column if needed. A mode change runs onModeClicked, then setModeIndex, then
 * applyVisibility and levelInputsChanged. buildScroll and buildAIScroll assign the same pool,
 * kind, step and scroll fields, so whichever ran last owns them, and applyAI/collectAI reuse
 * applyPlays/collectPlays on them. The martingale and single-pool ball checkboxes are two copies
 * of one choice, kept in step by syncBallChecks.
 */
#include "ui/mainwindow/random_bet/random_bet_form.h"

#include <set>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "api/keycodes.h"
#include "core/format.h"
#include "core/money.h"
#include "follow/pair_rows.h"
#include "model/sumbet.h"
#include "plans/codes.h"
#include "ui/mainwindow/shell/page_kit.h"

namespace vo28::ui::mainwindow {

namespace {

// Every Chinese literal in this file goes through here so Qt decodes it as UTF-8 rather than
// Latin-1.
QString u(const char* s) { return QString::fromUtf8(s); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Index-aligned with randomBetModeAt: box 0 is the random mode, 1 martingale, 2 open-map, 3 the
// sum-bet mode; widths are minimums for the matching box.
constexpr std::array<const char*, 4> kModeBoxTexts = {"随机投注", "随机金额倍投", "开什么投什么倍投", "位置相加 · 和值滚动"};
constexpr std::array<int, 4> kModeBoxWidths = {96, 120, 152, 168};
constexpr std::array<const char*, 3> kBallTexts = {"第一球", "第二球", "第三球"};
// Texts of each sum-bet rule's ball combo: index 0 means all three positions, 1..3 a single ball,
// which is how sumBetBallCode and setSumBetBallCombo read the index.
constexpr std::array<const char*, 4> kRuleBallTexts = {"三个位置", "第一球", "第二球", "第三球"};

// The two martingale hint texts; onOnWinChanged picks one from the on-win checkbox, and
// setModeIndex resets to the off text on every non-random mode switch.
constexpr const char* kOnWinOff = "倍投：已启用 —— 中了回第一档；没中升一档；到最后一档还没中 → 回到第一档重新开始。";
constexpr const char* kOnWinOn =
    "倍投：已启用（中奖后倍投）—— 中了升一档；没中回第一档；到最后一档中了 → 回到第一档重新开始。";
// Shown by applyVisibility only while the pool groups are visible and no play checkbox is ticked.
constexpr const char* kPoolHintText =
    "⚠ 下面玩法池里还没有勾选任何玩法，这样不会下注：请至少勾几个玩法（主势盘的和值/两面…或定位球的号码）。";

// A kind's grid caption and its plan fields.
struct KindSpec {
  const char* caption;
  // Pointer-to-member fields let applyPlays, collectPlays and checkForSave handle every kind with
  // one loop through kKinds instead of per-kind code.
  long long model::RandomPlanConfig::*countMin;
  long long model::RandomPlanConfig::*countMax;
  std::string model::RandomPlanConfig::*amountMin;
  std::string model::RandomPlanConfig::*amountMax;
};
using P = model::RandomPlanConfig;

// The largest amount step (whole units) and count the save accepts. Both are stored as 64-bit
// integers: a slip of the keyboard must stay a plan the picker reads as meant.
constexpr long long kMaxAmountStep = 1'000'000;
// Checked by checkForSave against both the minimum and the maximum count of every kind; the first
// value above it is refused.
constexpr long long kMaxCountField = 1'000;
// Indexed by the kKind* constants and in step with w.Kinds[k], so an entry's position must match
// its constant; paramsGrid, applyPlays and collectPlays all rely on that pairing.
const std::array<KindSpec, kRandomBetKinds> kKinds = {{
    {"双面（大/小/单/双）", &P::TwoSideMin, &P::TwoSideMax, &P::AmountTwoSideMin, &P::AmountTwoSideMax},
    {"特殊（极大/极小/豹子）", &P::SpecialMin, &P::SpecialMax, &P::AmountSpecialMin, &P::AmountSpecialMax},
    {"组合（大单/大双/小单/小双）", &P::ComboMin, &P::ComboMax, &P::AmountComboMin, &P::AmountComboMax},
    {"和值项（勾选和值个数）", &P::SumMin, &P::SumMax, &P::AmountSumMin, &P::AmountSumMax},
    {"单球1-3：龙虎合（龙/虎/和）", &P::LHHMin, &P::LHHMax, &P::AmountLHHMin, &P::AmountLHHMax},
    {"单球1-3：双面（大/小/单/双）", &P::SingleTwoSideMin, &P::SingleTwoSideMax, &P::AmountSingleTwoSideMin,
     &P::AmountSingleTwoSideMax},
    {"单球1-3：数字位（随机一/二/三球）", &P::DigitsPosMin, &P::DigitsPosMax, &P::AmountDigitsMin, &P::AmountDigitsMax},
}};

// A width or point size of 0 leaves Qt's default; bold only matters when a point size is given.
QLabel* label(const QString& text, QWidget* parent, int width = 0, double pt = 0, bool bold = false) {
  auto* l = new QLabel(text, parent);
  if (width > 0) l->setMinimumWidth(width);
  if (pt > 0) setFontPt(l, pt, bold);
  return l;
}
// An 8 pt note: wrapped when it stands on its own line, kept on one line inside a row.
QLabel* note(const char* text, QWidget* parent, bool wrap = true) {
  auto* l = label(u(text), parent, 0, 8);
  l->setWordWrap(wrap);
  return l;
}
template <class W>
W* sized(W* widget, int w, int h) {
  widget->setMinimumSize(w, h);
  return widget;
}
QLineEdit* edit(QWidget* parent, int w, int h, int maxW = 0, int maxH = 0) {
  auto* e = sized(new QLineEdit(parent), w, h);
  // The maximum size is applied only when maxW is positive; maxH is then used as given.
  if (maxW > 0) e->setMaximumSize(maxW, maxH);
  return e;
}
QCheckBox* check(const QString& text, QWidget* parent, int w, int h) { return sized(new QCheckBox(text, parent), w, h); }
QPushButton* button(const char* text, QWidget* parent, int w, int h) {
  return sized(new QPushButton(u(text), parent), w, h);
}
// A horizontal row without margins, ending in a stretch once filled.
QHBoxLayout* row(QVBoxLayout* into, int spacing) {
  auto* h = new QHBoxLayout();
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(spacing);
  into->addLayout(h);
  return h;
}
// Hands the group's layout back through out so callers can append rows and notes to it.
QGroupBox* group(const char* title, QWidget* parent, int spacing, QVBoxLayout** out) {
  auto* g = new QGroupBox(u(title), parent);
  auto* l = new QVBoxLayout(g);
  l->setContentsMargins(8, 8, 8, 8);
  l->setSpacing(spacing);
  *out = l;
  return g;
}
// These null-tolerant setters and getters let shared fill and read code run over widgets a builder
// never created, such as the mode checks in the AI form.
void setChecked(QCheckBox* c, bool on) {
  if (c) c->setChecked(on);
}
// A missing checkbox reads as unchecked.
bool isChecked(const QCheckBox* c) { return c && c->isChecked(); }
void setText(QLineEdit* e, const std::string& s) {
  if (e) e->setText(qs(s));
}
std::string trimmed(std::string_view s) { return std::string(TrimSpace(s)); }

}  // namespace

// --- pure rules ---

std::string randomBetSingleCheckLabel(std::string_view code) {
  // Codes are trimmed and upper-cased first, so "b2_x" and "B2_X" give the same label. The three
  // LHH codes get a single-character label; a code starting with B1, B2 or B3 gets that ball's
  // prefix joined to PlaceBetKeyCodeCN's name; anything else comes back normalized but
  // untranslated.
  const std::string c = ToUpperASCII(TrimSpace(code));
  if (c == "LHH_L") return "龙";
  if (c == "LHH_H") return "虎";
  if (c == "LHH_HE") return "和";
  static constexpr std::array<const char*, 3> kPrefix = {"一·", "二·", "三·"};
  for (int b = 0; b < 3; ++b) {
    // rfind at position 0 is a starts-with test: it only succeeds when the prefix sits at the very
    // beginning of c.
    if (c.rfind(fmt::format("B{}", b + 1), 0) == 0) return kPrefix[b] + api::PlaceBetKeyCodeCN(c);
  }
  return c;
}

RandomBetSections randomBetSectionVisibility(std::string_view raw) {
  // The mode is trimmed and lower-cased before every comparison; an empty or unknown string
  // matches none of the modes and leaves every flag false.
  const std::string mode = ToLowerASCII(TrimSpace(raw));
  RandomBetSections s;
  const bool sum = model::IsSumBetMode(mode);
  // The play pools and the amount step belong to the plain random mode alone; every
  // martingale-style mode hides them.
  s.pools = s.amountBase = mode == model::kBetModeRandom;
  s.martingale = mode == model::kBetModeMartingale || mode == model::kBetModeOpenMap ||
                 mode == model::kBetModeLHMap || sum;
  // The number-strategy row applies only to the martingale mode, and the sum table only to the
  // first sum scheme, while the sum rules group shows for any sum mode.
  s.numRow = mode == model::kBetModeMartingale;
  s.openBuy = mode == model::kBetModeOpenMap;
  s.lhhMap = mode == model::kBetModeLHMap;
  s.sumBet = sum;
  s.sumBetTable = mode == model::kBetModeSumBet1;
  return s;
}

// Any mode not matched below, including the empty string, gets the random-mode hint.
std::string randomBetModeHint(std::string_view mode) {
  const std::string m = ToLowerASCII(TrimSpace(mode));
  if (m == model::kBetModeMartingale)
    return "当前：随机金额倍投 —— 号码每期按玩法池随机；金额按下面「金额阶梯」加注（中奖回第一档，到最后一档没中回第一档重新开始）。";
  if (m == model::kBetModeOpenMap)
    return "当前：开什么投什么倍投 —— 号码按下面「开奖号码→购买号码」表选（只对「定位球（单球1-3）」数字位生效）；金额按「金额阶梯」。";
  if (m == model::kBetModeSumBet1)
    return "当前：方案1 · 和值滚动（单点）—— 每期按上一期、上上期的三个位置两两相加取个位，算出 6 个号码；每个号码只买 1 "
           "个随机位置；期期滚，金额按「金额阶梯」。";
  return "当前：随机投注 —— 号码每期按玩法池随机；金额按下面「金额区间 / 步长」，不倍投。";
}

// Inverse of randomBetModeAt: both sum schemes land on box 3, and any other string falls back to
// box 0.
int randomBetModeIndex(std::string_view mode) {
  const std::string m = ToLowerASCII(TrimSpace(mode));
  if (m == model::kBetModeMartingale) return 1;
  if (m == model::kBetModeOpenMap) return 2;
  if (model::IsSumBetMode(m)) return 3;
  return 0;
}

// Box 3 always maps to kBetModeSumBet1, so reading the boxes back never yields the second sum
// scheme; any index outside 1..3 gives the random mode.
std::string_view randomBetModeAt(int index) {
  switch (index) {
    case 1: return model::kBetModeMartingale;
    case 2: return model::kBetModeOpenMap;
    case 3: return model::kBetModeSumBet1;
    default: return model::kBetModeRandom;
  }
}

// Names the ladder column the current mode reads, for the refusal message in checkForSave; modes
// other than open-map and the first sum scheme name the martingale column.
std::string amountsEditLabelForMode(std::string_view mode) {
  const std::string m = ToLowerASCII(TrimSpace(mode));
  if (m == model::kBetModeOpenMap) return "开什么投什么";
  if (m == model::kBetModeSumBet1) return "位置相加买什么";
  return "随机金额倍投";
}

std::vector<std::string> parseMartingaleAmountsInput(std::string_view text) {
  std::vector<std::string> out;
  // Parsing to Cents and formatting back normalizes the text, so the stored ladder never depends
  // on how the user spaced or separated it; callers treat an empty result as no ladder.
  for (Cents c : plans::parseMartingaleAmounts({trimmed(text)})) out.push_back(FormatCentsTrim(c));
  return out;
}

// A null edit reads as empty; surrounding whitespace is always stripped.
std::string leStr(const QLineEdit* e) { return e ? e->text().trimmed().toStdString() : std::string(); }

// Parses base 10 after trimming; blank or non-numeric text such as "12a" yields def, while a
// signed value like "-5" parses as -5.
long long leInt(const QLineEdit* e, long long def) {
  if (!e) return def;
  bool ok = false;
  const long long v = e->text().trimmed().toLongLong(&ok, 10);
  return ok ? v : def;
}

// Returns the item data (the slot code), not the shown label; an unset combo at index -1 yields
// empty, which collect uses to drop the rule.
std::string sumBetComboCode(const QComboBox* c) {
  if (!c || c->currentIndex() < 0) return {};
  return c->currentData().toString().toStdString();
}

// Matches on item data; a code with no match, the empty string included, selects the first item,
// and only an empty combo ends at -1.
void setSumBetCombo(QComboBox* c, std::string_view code) {
  if (!c) return;
  for (int i = 0; i < c->count(); ++i) {
    if (c->itemData(i).toString().toStdString() == code) {
      c->setCurrentIndex(i);
      return;
    }
  }
  c->setCurrentIndex(c->count() > 0 ? 0 : -1);
}

// Index 1..3 becomes "1".."3"; index 0 (all three positions) and an unset combo both give the
// empty string.
std::string sumBetBallCode(const QComboBox* c) {
  if (!c) return {};
  const int i = c->currentIndex();
  return i >= 1 && i <= 3 ? std::to_string(i) : std::string();
}

void setSumBetBallCombo(QComboBox* c, std::string_view balls) {
  if (!c) return;
  const std::string b = trimmed(balls);
  // The inverse of sumBetBallCode: anything but "1", "2" or "3" selects index 0, all three
  // positions.
  c->setCurrentIndex(b == "1" ? 1 : b == "2" ? 2 : b == "3" ? 3 : 0);
}

void setSingleBallChecks(const std::vector<long long>& balls, const std::array<QPointer<QCheckBox>, 3>& boxes) {
  // The ball list is normalized first, then box i is ticked when ball i+1 appears in it; null
  // boxes are skipped.
  const auto norm = model::NormalizeSingleBalls(balls);
  for (int i = 0; i < 3; ++i) {
    if (!boxes[i]) continue;
    boxes[i]->setChecked(std::find(norm.begin(), norm.end(), i + 1) != norm.end());
  }
}

// Returns 1-based ball numbers, passed through the same normalization the fill path uses.
std::vector<long long> collectSingleBallChecks(const std::array<QPointer<QCheckBox>, 3>& boxes) {
  std::vector<long long> out;
  for (int i = 0; i < 3; ++i) {
    if (isChecked(boxes[i])) out.push_back(i + 1);
  }
  return model::NormalizeSingleBalls(out);
}

void syncBallChecks(const std::array<QPointer<QCheckBox>, 3>& from, const std::array<QPointer<QCheckBox>, 3>& to) {
  for (int i = 0; i < 3; ++i) {
    // setChecked does not emit clicked, so copying here never fires the other set's click handler
    // and the two sets cannot bounce updates back and forth.
    if (from[i] && to[i]) to[i]->setChecked(from[i]->isChecked());
  }
}

// Walks the full 3 balls by 10 digits; a row or cell missing from a short or empty grid clears
// that edit instead of leaving old text.
void applyEditGrid(const EditGrid& cells, const std::vector<std::vector<std::string>>& grid) {
  for (std::size_t b = 0; b < 3; ++b) {
    for (std::size_t d = 0; d < 10; ++d) {
      std::string text;
      if (b < grid.size() && d < grid[b].size()) text = trimmed(grid[b][d]);
      setText(cells[b][d], text);
    }
  }
}

std::vector<std::vector<std::string>> collectEditGrid(const EditGrid& cells) {
  // Always returns a full 3 by 10 grid; cells with no edit read as empty strings.
  std::vector<std::vector<std::string>> grid(3, std::vector<std::string>(10));
  for (std::size_t b = 0; b < 3; ++b) {
    for (std::size_t d = 0; d < 10; ++d) grid[b][d] = leStr(cells[b][d]);
  }
  return grid;
}

// Builds the level line: each ball's level comes from state.Levels, and amounts come from the
// ladder. With ladder 100,200,400 and ball 2 at level 1, that ball reads "2/3档 200".
std::string martingaleLevelText(const plans::MartingaleState& state, const std::vector<Cents>& ladder,
                                std::string_view borrowed, long long pickCount, const std::vector<long long>& balls) {
  // The early return also keeps amountAt from indexing with n - 1 = -1.
  if (ladder.empty()) return "当前档位 - 金额阶梯没识别出来，例 100-200-400-800";
  static constexpr std::array<const char*, 3> kNames = {"第一球(百位)", "第二球(十位)", "第三球(个位)"};
  const long long n = static_cast<long long>(ladder.size());
  auto levelOf = [&](long long ball) {
    auto it = state.Levels.find(ball);
    // A ball with no saved level, or a negative one, counts as level 0, the first rung.
    return it == state.Levels.end() || it->second < 0 ? 0LL : it->second;
  };
  // Levels past the end of the ladder clamp to the last rung, so the lookup stays in range.
  auto amountAt = [&](long long level) { return ladder[static_cast<std::size_t>(std::min(level, n - 1))]; };
  std::string text = "当前档位 ";
  for (long long ball = 1; ball <= 3; ++ball) {
    if (ball > 1) text += " · ";
    const long long lv = levelOf(ball);
    text += fmt::format("{} {}/{}档 {}", kNames[ball - 1], lv + 1, n, FormatCentsTrim(amountAt(lv)));
  }
  Cents sum = 0;
  for (Cents c : ladder) sum += c;
  text += fmt::format(" · 阶梯 {} 档（满档合计 {}）", n, follow::formatFollowAmount(sum));
  // Total stake = pickCount × rung amount, summed over chosen balls: pick 6, balls 1 and 3 at
  // levels 0 and 2 of 100,200,400 gives 6×100 + 6×400 = 3000.
  if (pickCount > 0 && !balls.empty()) {
    Cents total = 0;
    for (long long b : balls) total += pickCount * amountAt(levelOf(b));
    const long long nb = static_cast<long long>(balls.size());
    text += fmt::format(" · {} 位置 × {} 号 = {} 注 · 合计 {}", nb, pickCount, nb * pickCount,
                        follow::formatFollowAmount(total));
  }
  if (!state.Numbers.empty()) text += fmt::format(" · 固定号码 {} 个", state.Numbers.size());
  // borrowed names the mode whose ladder was used, as returned in the second member of
  // levelLadder.
  if (!borrowed.empty()) text += "（阶梯借用「" + model::BetModeLabel(borrowed) + "」那一栏）";
  return text;
}

// --- building ---

QScrollArea* RandomBetForm::buildScroll(QWidget* parent) {
  // Every section is built up front in this order; applyVisibility later decides which ones show
  // for the current mode.
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setMinimumHeight(260);
  auto* inner = new QWidget(scroll);
  auto* l = new QVBoxLayout(inner);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(10);
  l->addWidget(modeGroup(inner));
  l->addWidget(amountBaseGroup(inner));
  l->addWidget(martingaleGroup(inner));
  l->addWidget(mapGroup(inner, false));
  l->addWidget(mapGroup(inner, true));
  l->addWidget(sumBetMapGroup(inner));
  l->addWidget(mainPoolGroup(inner));
  l->addWidget(singlePoolGroup(inner));
  w.PoolHint = label(u(kPoolHintText), inner, 0, 9, true);
  w.PoolHint->setWordWrap(true);
  // The pool warning is drawn bold and red.
  setTextColor(w.PoolHint, rgbToBGR(200, 0, 0));
  l->addWidget(w.PoolHint);
  l->addStretch(1);
  scroll->setWidget(inner);
  w.Scroll = scroll;
  return scroll;
}

// Four checkboxes act as an exclusive choice: onModeClicked keeps exactly the clicked one ticked.
QWidget* RandomBetForm::modeGroup(QWidget* parent) {
  QVBoxLayout* l;
  auto* g = group("1  选投注方式（勾一个）", parent, 4, &l);
  auto* r = row(l, 26);
  for (int i = 0; i < 4; ++i) {
    auto* c = check(u(kModeBoxTexts[i]), g, kModeBoxWidths[i], 22);
    w.ModeChecks[i] = c;
    // Bound to clicked rather than toggled so the setChecked calls inside setModeIndex do not
    // re-enter this handler.
    QObject::connect(c, &QCheckBox::clicked, c, [this, i] { onModeClicked(i); });
    r->addWidget(c);
  }
  r->addStretch(1);
  // Left empty here; applyVisibility fills it with the current mode's hint.
  w.ModeHint = label({}, g, 0, 8);
  w.ModeHint->setWordWrap(true);
  l->addWidget(w.ModeHint);
  return g;
}

QWidget* RandomBetForm::amountBaseGroup(QWidget* parent) {
  QVBoxLayout* l;
  auto* g = group("2  金额", parent, 6, &l);
  // Stored so applyVisibility can show the step row in random mode only.
  w.AmountBaseGroup = g;
  auto* r = row(l, 10);
  r->addWidget(label(u("金额步长"), g, 58));
  w.AmountStepEdit = edit(g, 56, 22);
  r->addWidget(w.AmountStepEdit);
  w.IntAmountCheck = new QCheckBox(u("金额取整"), g);
  r->addWidget(w.IntAmountCheck);
  r->addWidget(note("每个玩法的金额区间在第 3 步各自的表里填；步长对所有玩法生效（填 0 = 不按步长）", g, false));
  r->addStretch(1);
  l->addWidget(note("号码每期按下面玩法池随机；某个玩法填 0~0 = 该玩法不参与。", g));
  return g;
}

QWidget* RandomBetForm::martingaleGroup(QWidget* parent) {
  QVBoxLayout* l;
  auto* g = group("2  倍投（连败加注）", parent, 6, &l);
  w.MartingaleGroup = g;
  auto* r1 = row(l, 10);
  r1->addWidget(label(u("定位"), g, 58));
  for (int i = 0; i < 3; ++i) {
    auto* c = check(u(kBallTexts[i]), g, 62, 22);
    w.MartBallChecks[i] = c;
    // A click mirrors the choice into the single-pool balls, so either set read by
    // visibleBallChecks is current, then refreshes the level line.
    QObject::connect(c, &QCheckBox::clicked, c, [this] {
      syncBallChecks(w.MartBallChecks, w.SingleBallChecks);
      levelInputsChanged();
    });
    r1->addWidget(c);
  }
  r1->addWidget(note("勾哪几个位置就买哪几个位置；不勾 = 三球随机选一个", g, false));
  w.MartingaleOnWinCheck = check(u("中奖后倍投"), g, 96, 22);
  QObject::connect(w.MartingaleOnWinCheck, &QCheckBox::clicked, g, [this] { onOnWinChanged(); });
  r1->addWidget(w.MartingaleOnWinCheck);
  r1->addStretch(1);

  auto* r2 = row(l, 10);
  r2->addWidget(label(u("金额阶梯"), g, 58));
  // Each ladder edit refreshes the level line as text changes; amountsEditForMode decides which of
  // the three edits a mode reads.
  auto ladder = [&](const char* caption, int capW, int minW, int maxW) {
    r2->addWidget(label(u(caption), g, capW, 8));
    auto* e = edit(g, minW, 24, maxW, 24);
    QObject::connect(e, &QLineEdit::textChanged, g, [this] { levelInputsChanged(); });
    r2->addWidget(e);
    return e;
  };
  w.MartingaleAmountsEdit = ladder("随机金额倍投", 84, 160, 280);
  w.MartingaleAmountsOpenMapEdit = ladder("开什么投什么", 84, 160, 280);
  // This third column serves both sum schemes and the LH map mode.
  w.MartingaleAmountsLHHEdit = ladder("位置相加买什么", 96, 140, 220);
  r2->addStretch(1);

  auto* num = new QWidget(g);
  // Stored so applyVisibility can hide the number strategy outside the martingale mode.
  w.MartingaleNumRow = num;
  auto* nl = new QVBoxLayout(num);
  nl->setContentsMargins(0, 0, 0, 0);
  nl->setSpacing(4);
  auto* r3 = row(nl, 10);
  r3->addWidget(label(u("号码策略"), num, 58));
  r3->addWidget(label(u("每个位置买"), num, 62));
  w.MartingalePickEdit = edit(num, 44, 24, 70, 24);
  QObject::connect(w.MartingalePickEdit, &QLineEdit::textChanged, num, [this] { levelInputsChanged(); });
  r3->addWidget(w.MartingalePickEdit);
  r3->addWidget(label(u("个号"), num, 28));
  w.MartingaleModeCombo = sized(new QComboBox(num), 260, 24);
  w.MartingaleModeCombo->addItem(u("每次随机号码"));
  w.MartingaleModeCombo->addItem(u("固定号码（加注时号码不变，中了才换新号）"));
  // Index 1 is read by collect as a fixed-number plan; index 0 as new random numbers each round.
  w.MartingaleModeCombo->setCurrentIndex(0);
  r3->addWidget(w.MartingaleModeCombo);
  auto* reset = button("复位档位与号码", num, 110, 24);
  // The reset callback is optional; with none set, the button does nothing.
  QObject::connect(reset, &QPushButton::clicked, num, [this] {
    if (onResetMartingale) onResetMartingale();
  });
  r3->addWidget(reset);
  r3->addStretch(1);
  w.SameNumberCheck = check(u("三球买同样号码"), num, 116, 22);
  nl->addWidget(w.SameNumberCheck);
  nl->addWidget(note("每个位置买几个号：范围 1~10（10 = 0-9 全买）。配合上面「定位」勾选，填 6 = 3 位置 × 6 号 = 18 "
                     "注；号码从「定位球」玩法池里抽。填 0 = 用数字位的注单数量。",
                     num));
  l->addWidget(num);

  w.MartingaleHint = label({}, g, 0, 8);
  w.MartingaleHint->setWordWrap(true);
  l->addWidget(w.MartingaleHint);
  // The account's martingale levels for the current mode, kept by the page that owns the form.
  w.MartingaleLevelLabel = label({}, g, 0, 9);
  w.MartingaleLevelLabel->setWordWrap(true);
  setTextColor(w.MartingaleLevelLabel, kTitleBlue);
  l->addWidget(w.MartingaleLevelLabel);
  return g;
}

QWidget* RandomBetForm::mapGroup(QWidget* parent, bool lhh) {
  QVBoxLayout* l;
  // The lhh flag selects which group and grid fields receive the widgets, so the same builder
  // makes both map tables.
  auto* g = group(lhh ? "2  开奖号码 → 本期买龙/虎" : "2  开奖号码 → 本期购买号码", parent, 6, &l);
  (lhh ? w.LHHMapGroup : w.OpenBuyMapGroup) = g;
  EditGrid& cells = lhh ? w.LHHMapEdits : w.OpenBuyEdits;
  auto* r = row(l, 8);
  auto* copy = button("用第一球填满其它两球", g, 140, 24);
  auto* clear = button("清空映射", g, 76, 24);
  // The lambdas capture a reference to a grid inside w, which lives as long as the form; the
  // connections belong to the group box.
  QObject::connect(copy, &QPushButton::clicked, g, [this, &cells, lhh] { copyGridBall1(cells, lhh); });
  QObject::connect(clear, &QPushButton::clicked, g, [this, &cells, lhh] { clearGrid(cells, lhh); });
  r->addWidget(copy);
  r->addWidget(clear);
  r->addWidget(note(lhh ? "每格填 龙 / 虎 / 龙虎，留空 = 该数字不买；按 第一球→第二球→第三球 顺序取第一个命中的"
                        : "上期开出什么就买哪一行；填法 1,3,5 / 135 / 0-9，留空 = 该位置这期不买（只对定位球数字位生效）",
                    g, false));
  r->addStretch(1);
  auto* gridHost = new QWidget(g);
  auto* grid = new QGridLayout(gridHost);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(6);
  grid->addWidget(label(u("上期开奖"), gridHost, 76), 0, 0);
  grid->addWidget(label(u("第一球买"), gridHost, 140), 0, 1);
  grid->addWidget(label(u("第二球买"), gridHost, 140), 0, 2);
  grid->addWidget(label(u("第三球买"), gridHost, 140), 0, 3);
  // Row d+1 is last draw's digit d and column b+1 is ball b, so cells[b][d] is the buy text for
  // ball b when d was drawn.
  for (int d = 0; d < 10; ++d) {
    grid->addWidget(label(qs(fmt::format("开 {}", d)), gridHost, 76), d + 1, 0);
    for (int b = 0; b < 3; ++b) {
      cells[b][d] = edit(gridHost, 140, 24);
      grid->addWidget(cells[b][d], d + 1, b + 1);
    }
  }
  grid->setColumnStretch(4, 1);
  l->addWidget(gridHost);
  return g;
}

QWidget* RandomBetForm::sumBetMapGroup(QWidget* parent) {
  QVBoxLayout* l;
  auto* g = group("2  位置相加 → 本期买什么", parent, 6, &l);
  w.SumBetMapGroup = g;
  auto* table = new QWidget(g);
  // The ten-row table is hidden unless the first sum scheme is active, while the rules below show
  // for either scheme.
  w.SumBetMapTable = table;
  auto* tl = new QVBoxLayout(table);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(4);
  auto* gridHost = new QWidget(table);
  auto* grid = new QGridLayout(gridHost);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(6);
  grid->addWidget(label(u("和值"), gridHost, 70), 0, 0);
  grid->addWidget(label(u("买哪些号（可填多个，如 123456；留空 = 这一行不买）"), gridHost, 300), 0, 1);
  for (int d = 0; d < 10; ++d) {
    grid->addWidget(label(qs(std::to_string(d)), gridHost, 70), d + 1, 0);
    w.SumBetMapEdits[d] = edit(gridHost, 300, 24);
    grid->addWidget(w.SumBetMapEdits[d], d + 1, 1);
  }
  grid->setColumnStretch(2, 1);
  tl->addWidget(gridHost);
  tl->addWidget(note("↑ 号码表：和值(取个位)算出来后买什么号（可填多个号码，如 123456；留空 = 不买）", table));
  w.SumBetRollCheck = check(u("期期滚（这一期买什么，下一期没中就继续买同一组号、把金额倍投上去；中了才换新号码。不勾 = "
                              "每期开奖后重算新号码）"),
                            table, 820, 22);
  tl->addWidget(w.SumBetRollCheck);
  l->addWidget(table);
  l->addWidget(note("↓ 下面六条 = 怎么相加（自己选，勾了才算这一条）；「买哪些位置」选三个位置就是三球同号", g));

  auto* rulesHost = new QWidget(g);
  auto* rules = new QGridLayout(rulesHost);
  rules->setContentsMargins(0, 0, 0, 0);
  rules->setSpacing(6);
  rules->addWidget(label(u("启用"), rulesHost, 90), 0, 0);
  rules->addWidget(label(u("左加数"), rulesHost, 140), 0, 1);
  rules->addWidget(label(u("右加数"), rulesHost, 140), 0, 2);
  rules->addWidget(label(u("买哪些位置"), rulesHost, 120), 0, 3);
  for (int i = 0; i < 6; ++i) {
    w.SumBetRuleOn[i] = check(qs(fmt::format("第{}条", i + 1)), rulesHost, 90, 22);
    rules->addWidget(w.SumBetRuleOn[i], i + 1, 0);
    // Builds the left and right operand combos of a rule with identical slot lists, filling each
    // through a pointer to its field.
    for (auto* side : {&w.SumBetRuleL[i], &w.SumBetRuleR[i]}) {
      auto* c = sized(new QComboBox(rulesHost), 140, 24);
      for (const auto& slot : model::SumBetSlots()) {
        // Shown text is the slot's label; item data is the slot code that sumBetComboCode reads
        // and setSumBetCombo matches.
        c->addItem(qs(std::string(slot.Label)), qs(std::string(slot.Slot)));
      }
      // Starts unset so an untouched rule has an empty side and collect skips it.
      c->setCurrentIndex(-1);
      *side = c;
    }
    rules->addWidget(w.SumBetRuleL[i], i + 1, 1);
    rules->addWidget(w.SumBetRuleR[i], i + 1, 2);
    auto* b = sized(new QComboBox(rulesHost), 120, 24);
    for (const char* t : kRuleBallTexts) b->addItem(u(t));
    b->setCurrentIndex(-1);
    w.SumBetRuleBall[i] = b;
    rules->addWidget(b, i + 1, 3);
  }
  rules->setColumnStretch(4, 1);
  l->addWidget(rulesHost);
  return g;
}

QWidget* RandomBetForm::mainPoolGroup(QWidget* parent) {
  QVBoxLayout* l;
  auto* g = group("3  主势盘玩法 + 注数金额", parent, 6, &l);
  w.MainPoolGroup = g;
  auto* r = row(l, 8);
  r->addWidget(label(u("和值 0-27"), g, 66));
  auto* all = button("全选", g, 56, 24);
  auto* none = button("清空", g, 56, 24);
  QObject::connect(all, &QPushButton::clicked, g, [this] { selectMain(true); });
  QObject::connect(none, &QPushButton::clicked, g, [this] { selectMain(false); });
  r->addWidget(all);
  r->addWidget(none);
  r->addStretch(1);
  // 28 boxes in rows of 8 give rows of 8, 8, 8 and 4; box k carries code HZ(k+1), the code
  // applyPlays and collectPlays use for it.
  for (int start = 0; start < 28; start += 8) {
    auto* hz = row(l, 2);
    for (int k = start; k < std::min(start + 8, 28); ++k) {
      w.MainChecks[k] = check(qs(api::PlaceBetKeyCodeCN(fmt::format("HZ{}", k + 1))), g, 44, 22);
      hz->addWidget(w.MainChecks[k]);
    }
    hz->addStretch(1);
  }
  l->addWidget(note("两面 / 组合 / 极大极小 / 豹子", g));
  // w.SpecChecks[i] pairs with special[i]; applyPlays and collectPlays rely on this same order.
  const auto& special = plans::randomBetSpecCodeOrder();
  for (std::size_t start = 0; start < special.size(); start += 6) {
    auto* sr = row(l, 2);
    for (std::size_t i = start; i < std::min(start + 6, special.size()); ++i) {
      w.SpecChecks[i] = check(qs(api::PlaceBetKeyCodeCN(special[i])), g, 50, 22);
      sr->addWidget(w.SpecChecks[i]);
    }
    sr->addStretch(1);
  }
  l->addWidget(label(u("注单数量与金额（按玩法类型）"), g, 0, 8, true));
  // Only the main-pool kinds get editors here; the single-pool group adds the other three.
  l->addWidget(paramsGrid(g, {kKindTwoSide, kKindSpecial, kKindCombo, kKindSum}));
  return g;
}

QWidget* RandomBetForm::singlePoolGroup(QWidget* parent) {
  QVBoxLayout* l;
  auto* g = group("3  定位球（单球1-3）+ 注数金额", parent, 6, &l);
  w.SinglePoolGroup = g;
  auto* r = row(l, 10);
  r->addWidget(label(u("定位"), g, 30));
  for (int i = 0; i < 3; ++i) {
    auto* c = check(u(kBallTexts[i]), g, 62, 22);
    w.SingleBallChecks[i] = c;
    // Mirrors into the martingale balls, the reverse of the handler in martingaleGroup.
    QObject::connect(c, &QCheckBox::clicked, c, [this] {
      syncBallChecks(w.SingleBallChecks, w.MartBallChecks);
      levelInputsChanged();
    });
    r->addWidget(c);
  }
  auto* all = button("全选", g, 56, 24);
  auto* none = button("清空", g, 56, 24);
  QObject::connect(all, &QPushButton::clicked, g, [this] { selectSingle(true); });
  QObject::connect(none, &QPushButton::clicked, g, [this] { selectSingle(false); });
  r->addWidget(all);
  r->addWidget(none);
  r->addStretch(1);
  l->addWidget(note("不勾定位 = 三球随机选一个", g));
  const auto& codes = plans::single13CodeOrder();
  for (std::size_t start = 0; start < codes.size(); start += 8) {
    auto* sr = row(l, 2);
    for (std::size_t i = start; i < std::min(start + 8, codes.size()); ++i) {
      // Labels come from randomBetSingleCheckLabel, so ball codes show with their ball prefix.
      w.SingleChecks[i] = check(qs(randomBetSingleCheckLabel(codes[i])), g, 46, 22);
      sr->addWidget(w.SingleChecks[i]);
    }
    sr->addStretch(1);
  }
  l->addWidget(label(u("注单数量与金额（按玩法类型）"), g, 0, 8, true));
  l->addWidget(paramsGrid(g, {kKindLHH, kKindSingleTwoSide, kKindDigits}));
  return g;
}

// One header row plus one row per listed kind; the four editors are stored in w.Kinds[k]. Kinds
// not listed keep whatever editors they had, and a missing editor reads as 0 or empty.
QWidget* RandomBetForm::paramsGrid(QWidget* parent, const std::vector<int>& kinds) {
  auto* host = new QWidget(parent);
  auto* grid = new QGridLayout(host);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(10);
  grid->addWidget(label({}, host, 220), 0, 0);
  int col = 1;
  for (const char* h : {"注单最少", "注单最多", "金额最少", "金额最多"}) grid->addWidget(label(u(h), host), 0, col++);
  int r = 1;
  for (int k : kinds) {
    grid->addWidget(label(u(kKinds[k].caption), host, 220), r, 0);
    auto& e = w.Kinds[k];
    e.CountMin = edit(host, 48, 22);
    e.CountMax = edit(host, 48, 22);
    e.AmountMin = edit(host, 64, 22);
    e.AmountMax = edit(host, 64, 22);
    grid->addWidget(e.CountMin, r, 1);
    grid->addWidget(e.CountMax, r, 2);
    grid->addWidget(e.AmountMin, r, 3);
    grid->addWidget(e.AmountMax, r, 4);
    ++r;
  }
  grid->setColumnStretch(5, 1);
  return host;
}

// --- modes ---

std::string RandomBetForm::currentMode() const {
  // The first ticked box wins; with none ticked the form reports the random mode.
  for (int i = 0; i < 4; ++i) {
    if (isChecked(w.ModeChecks[i])) return std::string(randomBetModeAt(i));
  }
  return std::string(model::kBetModeRandom);
}

bool RandomBetForm::currentMartingale() const {
  // Matches the martingale flag of randomBetSectionVisibility: every mode except plain random
  // shows and uses the ladder.
  const std::string m = currentMode();
  return m == model::kBetModeMartingale || m == model::kBetModeOpenMap || m == model::kBetModeLHMap ||
         model::IsSumBetMode(m);
}

void RandomBetForm::setModeIndex(int index) {
  // Ticks only the chosen box, clearing the other three.
  for (int i = 0; i < 4; ++i) setChecked(w.ModeChecks[i], i == index);
  // Any non-random mode starts with the off hint, whatever the on-win checkbox holds.
  if (index != 0 && w.MartingaleHint) w.MartingaleHint->setText(u(kOnWinOff));
  applyVisibility();
  log(fmt::format("随机投注: 切换到「{}」", model::BetModeLabel(currentMode())));
  // Refreshes the level line last, after visibility settles, since the ladder column read depends
  // on the new mode.
  levelInputsChanged();
}

// Ignores out-of-range indexes. A click on the already-ticked box unticks it, so it is ticked
// again and nothing else happens, which keeps one mode always chosen.
void RandomBetForm::onModeClicked(int index) {
  if (index < 0 || index > 3) return;
  if (w.ModeChecks[index] && !w.ModeChecks[index]->isChecked()) {
    w.ModeChecks[index]->setChecked(true);
    return;
  }
  setModeIndex(index);
  log(fmt::format("随机投注: 投注方式={}", model::BetModeLabel(randomBetModeAt(index))));
}

void RandomBetForm::onOnWinChanged() {
  // The random mode has no martingale hint, so it is left untouched.
  if (currentMode() == model::kBetModeRandom || !w.MartingaleHint) return;
  w.MartingaleHint->setText(u(isChecked(w.MartingaleOnWinCheck) ? kOnWinOn : kOnWinOff));
}

void RandomBetForm::applyVisibility() {
  const std::string mode = currentMode();
  const auto s = randomBetSectionVisibility(mode);
  auto show = [](QWidget* x, bool on) {
    if (x) x->setVisible(on);
  };
  show(w.AmountBaseGroup, s.amountBase);
  show(w.MartingaleGroup, s.martingale);
  show(w.MartingaleNumRow, s.numRow);
  show(w.OpenBuyMapGroup, s.openBuy);
  show(w.LHHMapGroup, s.lhhMap);
  show(w.SumBetMapGroup, s.sumBet);
  show(w.SumBetMapTable, s.sumBetTable);
  show(w.MainPoolGroup, s.pools);
  show(w.SinglePoolGroup, s.pools);
  // Evaluated at this call, from the pool checkboxes as they are now.
  show(w.PoolHint, s.pools && !hasAnyPlayChecked());
  if (w.ModeHint) w.ModeHint->setText(qs(randomBetModeHint(mode)));
}

// The open-map mode reads its own edit; the first sum scheme and the LH map share the third; any
// other mode, random included, reads the martingale edit.
QLineEdit* RandomBetForm::amountsEditForMode(std::string_view mode) const {
  const std::string m = ToLowerASCII(TrimSpace(mode));
  if (m == model::kBetModeOpenMap) return w.MartingaleAmountsOpenMapEdit;
  if (m == model::kBetModeSumBet1 || m == model::kBetModeLHMap) return w.MartingaleAmountsLHHEdit;
  return w.MartingaleAmountsEdit;
}

// Chooses which of the two ball sets collect reads: the martingale balls for martingale, open-map
// and sum modes, the single-pool balls otherwise.
const std::array<QPointer<QCheckBox>, 3>& RandomBetForm::visibleBallChecks() const {
  const std::string m = currentMode();
  if (m == model::kBetModeMartingale || m == model::kBetModeOpenMap || model::IsSumBetMode(m)) return w.MartBallChecks;
  return w.SingleBallChecks;
}

// --- fill ---

void RandomBetForm::apply(const model::RandomPlanConfig& in) {
  // Works on a copy because the second sum scheme is rewritten before anything is shown.
  model::RandomPlanConfig plan = in;
  std::string mode = model::EffectiveBetMode(plan);
  // The second sum scheme is shown as the first: its own table replaces SumBetMap only when at
  // least one entry is not blank, and every rule is reset to all positions and enabled.
  if (mode == model::kBetModeSumBet2) {
    // The page has one sum-bet box: the second scheme opens as the first, with its own table.
    plan.BetMode = std::string(model::kBetModeSumBet1);
    bool any = false;
    for (const auto& s : plan.SumBetMap2) any = any || !TrimSpace(s).empty();
    if (any) plan.SumBetMap = plan.SumBetMap2;
    for (auto& r : plan.SumBetRules) {
      r.Balls.clear();
      r.Disabled = false;
    }
    // The mode is recomputed from the rewritten plan so the rest of apply sees the first scheme.
    mode = model::EffectiveBetMode(plan);
  }
  // Pools, step and kind editors are filled before the mode switch, so the visibility pass sees
  // the loaded play checks.
  applyPlays(plan);
  // Grids.
  if (auto it = plan.MapsByMode.find(std::string(model::kBetModeOpenMap)); it != plan.MapsByMode.end())
    applyEditGrid(w.OpenBuyEdits, it->second);
  else
    applyEditGrid(w.OpenBuyEdits, plan.OpenBuyMap);
  if (auto it = plan.MapsByMode.find(std::string(model::kBetModeLHMap)); it != plan.MapsByMode.end())
    applyEditGrid(w.LHHMapEdits, it->second);
  else
    applyEditGrid(w.LHHMapEdits, {});
  // Mode.
  setModeIndex(randomBetModeIndex(mode));
  // Ladders.
  std::vector<std::string> ladder = plan.MartingaleAmounts;
  // A plan without a ladder gets this four-rung default.
  if (ladder.empty()) ladder = {"100", "300", "900", "2700"};
  const std::array<std::pair<QLineEdit*, std::string_view>, 3> cols = {
      {{w.MartingaleAmountsEdit, model::kBetModeMartingale},
       {w.MartingaleAmountsOpenMapEdit, model::kBetModeOpenMap},
       {w.MartingaleAmountsLHHEdit, model::kBetModeSumBet1}}};
  // Each column shows its own per-mode ladder when present and non-empty; otherwise only the
  // current mode's column gets the plan ladder, and the others are cleared. Open-map mode with no
  // saved ladders shows 100,300,900,2700 in that column alone.
  for (const auto& [e, key] : cols) {
    std::vector<std::string> shown;
    if (auto it = plan.MartingaleAmountsByMode.find(std::string(key));
        it != plan.MartingaleAmountsByMode.end() && !it->second.empty())
      shown = it->second;
    else if (mode == key)
      shown = ladder;
    std::string text;
    for (std::size_t i = 0; i < shown.size(); ++i) text += (i ? "," : "") + shown[i];
    setText(e, text);
  }
  // Rules.
  const auto rules = plan.SumBetRules.empty() ? model::DefaultSumBetRules() : plan.SumBetRules;
  for (std::size_t i = 0; i < 6; ++i) {
    if (i < rules.size()) {
      setSumBetCombo(w.SumBetRuleL[i], rules[i].Left);
      setSumBetCombo(w.SumBetRuleR[i], rules[i].Right);
      setSumBetBallCombo(w.SumBetRuleBall[i], rules[i].Balls);
      setChecked(w.SumBetRuleOn[i], !rules[i].Disabled);
    } else {
      setSumBetCombo(w.SumBetRuleL[i], "");
      setSumBetCombo(w.SumBetRuleR[i], "");
      setSumBetBallCombo(w.SumBetRuleBall[i], "");
      setChecked(w.SumBetRuleOn[i], true);
    }
  }
  // The table always gets ten rows; entries missing from a short map are cleared.
  for (std::size_t d = 0; d < 10; ++d) setText(w.SumBetMapEdits[d], d < plan.SumBetMap.size() ? plan.SumBetMap[d] : "");
  // The roll checkbox is the inverse of the stored no-roll flag.
  setChecked(w.SumBetRollCheck, !plan.SumBetNoRoll);
  // Martingale options.
  setText(w.MartingalePickEdit, plan.MartingalePickCount < 0 ? "0" : std::to_string(plan.MartingalePickCount));
  setChecked(w.MartingaleOnWinCheck, plan.MartingaleOnWin);
  setChecked(w.SameNumberCheck, plan.SameNumberAcrossBalls);
  if (w.MartingaleModeCombo) w.MartingaleModeCombo->setCurrentIndex(plan.MartingaleFixedNumber ? 1 : 0);
  // applyPlays loaded only the single-pool balls, so they are copied into the martingale set here.
  syncBallChecks(w.SingleBallChecks, w.MartBallChecks);
  // A final visibility pass once every field holds the loaded plan.
  applyVisibility();
}

void RandomBetForm::applyPlays(const model::RandomPlanConfig& plan) {
  // Pools.
  std::set<std::string> mainSet, singleSet;
  // Codes are trimmed and upper-cased into sets, so duplicates collapse and case differs freely;
  // codes no checkbox carries are ignored.
  for (const auto& c : plan.MainPool) mainSet.insert(ToUpperASCII(TrimSpace(c)));
  for (const auto& c : plan.SinglePool) singleSet.insert(ToUpperASCII(TrimSpace(c)));
  for (int k = 0; k < 28; ++k) setChecked(w.MainChecks[k], mainSet.count(fmt::format("HZ{}", k + 1)) > 0);
  const auto& special = plans::randomBetSpecCodeOrder();
  for (std::size_t i = 0; i < w.SpecChecks.size() && i < special.size(); ++i)
    setChecked(w.SpecChecks[i], mainSet.count(special[i]) > 0);
  const auto& single = plans::single13CodeOrder();
  for (std::size_t i = 0; i < w.SingleChecks.size() && i < single.size(); ++i)
    setChecked(w.SingleChecks[i], singleSet.count(single[i]) > 0);
  setSingleBallChecks(plan.SingleBalls, w.SingleBallChecks);
  // Amount step.
  setText(w.AmountStepEdit, plan.AmountStep < 1 ? "0" : std::to_string(plan.AmountStep));
  setChecked(w.IntAmountCheck, plan.AmountInteger);
  // Counts and amounts.
  for (int k = 0; k < kRandomBetKinds; ++k) {
    const auto& kind = kKinds[k];
    const auto& e = w.Kinds[k];
    setText(e.CountMin, std::to_string(plan.*kind.countMin));
    setText(e.CountMax, std::to_string(plan.*kind.countMax));
    setText(e.AmountMin, plan.*kind.amountMin);
    setText(e.AmountMax, plan.*kind.amountMax);
  }
}

// --- read ---

model::RandomPlanConfig RandomBetForm::collect() const {
  // Starts from a default plan, so every field not set below keeps its default.
  model::RandomPlanConfig p;
  const std::string mode = currentMode();
  p.BetMode = mode;
  p.MartingaleEnabled = currentMartingale();
  // The plan ladder comes from the current mode's column, while each column with a usable ladder
  // is also saved under its own mode key.
  p.MartingaleAmounts = parseMartingaleAmountsInput(leStr(amountsEditForMode(mode)));
  const std::array<std::pair<QLineEdit*, std::string_view>, 3> cols = {
      {{w.MartingaleAmountsEdit, model::kBetModeMartingale},
       {w.MartingaleAmountsOpenMapEdit, model::kBetModeOpenMap},
       {w.MartingaleAmountsLHHEdit, model::kBetModeSumBet1}}};
  for (const auto& [e, key] : cols) {
    auto ladder = parseMartingaleAmountsInput(leStr(e));
    if (!ladder.empty()) p.MartingaleAmountsByMode[std::string(key)] = std::move(ladder);
  }
  const bool sum1 = mode == model::kBetModeSumBet1;
  // The first sum scheme always saves fixed-number and same-number as off, whatever the hidden
  // widgets hold.
  p.MartingaleFixedNumber = !sum1 && w.MartingaleModeCombo && w.MartingaleModeCombo->currentIndex() == 1;
  p.SameNumberAcrossBalls = !sum1 && isChecked(w.SameNumberCheck);
  p.MartingaleOnWin = isChecked(w.MartingaleOnWinCheck);
  // A blank or non-numeric pick count saves as 0.
  p.MartingalePickCount = leInt(w.MartingalePickEdit, 0);
  const auto openGrid = collectEditGrid(w.OpenBuyEdits);
  const auto lhhGrid = collectEditGrid(w.LHHMapEdits);
  // OpenBuyMap holds the LH grid in LH map mode and the open-buy grid otherwise; both grids are
  // also saved per mode so neither is lost on a mode switch.
  p.OpenBuyMap = mode == model::kBetModeLHMap ? lhhGrid : openGrid;
  p.MapsByMode[std::string(model::kBetModeOpenMap)] = openGrid;
  p.MapsByMode[std::string(model::kBetModeLHMap)] = lhhGrid;
  // Balls are read from whichever set is on screen for this mode.
  collectPlays(p, visibleBallChecks());
  // Open-map mode with no ball chosen buys on all three positions.
  if (mode == model::kBetModeOpenMap && p.SingleBalls.empty()) p.SingleBalls = {1, 2, 3};
  // A rule is saved only when both operands are chosen; skipped rows leave no gaps, so saved rules
  // are renumbered in order. A rule is disabled only when its checkbox exists and is unticked.
  for (int i = 0; i < 6; ++i) {
    const std::string l = sumBetComboCode(w.SumBetRuleL[i]), r = sumBetComboCode(w.SumBetRuleR[i]);
    if (l.empty() || r.empty()) continue;
    p.SumBetRules.push_back({l, r, sumBetBallCode(w.SumBetRuleBall[i]), w.SumBetRuleOn[i] && !w.SumBetRuleOn[i]->isChecked()});
  }
  p.SumBetNoRoll = w.SumBetRollCheck && !w.SumBetRollCheck->isChecked();
  for (int d = 0; d < 10; ++d) p.SumBetMap.push_back(leStr(w.SumBetMapEdits[d]));
  // The second scheme's table is always saved blank, since the form edits both sum schemes through
  // the first one.
  p.SumBetMap2.assign(10, "");
  // The use flags follow whether each pool has any code in it.
  p.UseMain = !p.MainPool.empty();
  p.UseSingle13 = !p.SinglePool.empty();
  return p;
}

// Appends to the pools instead of replacing them, so callers pass a plan whose pools start empty.
// Main pool order is the HZ codes first, then the special codes in plans order.
void RandomBetForm::collectPlays(model::RandomPlanConfig& p, const std::array<QPointer<QCheckBox>, 3>& balls) const {
  p.AmountStep = leInt(w.AmountStepEdit, 0);
  p.AmountInteger = isChecked(w.IntAmountCheck);
  for (int k = 0; k < kRandomBetKinds; ++k) {
    const auto& kind = kKinds[k];
    const auto& e = w.Kinds[k];
    p.*kind.countMin = leInt(e.CountMin, 0);
    p.*kind.countMax = leInt(e.CountMax, 0);
    p.*kind.amountMin = leStr(e.AmountMin);
    p.*kind.amountMax = leStr(e.AmountMax);
  }
  p.SingleBalls = collectSingleBallChecks(balls);
  for (int k = 0; k < 28; ++k) {
    if (isChecked(w.MainChecks[k])) p.MainPool.push_back(fmt::format("HZ{}", k + 1));
  }
  const auto& special = plans::randomBetSpecCodeOrder();
  for (std::size_t i = 0; i < w.SpecChecks.size() && i < special.size(); ++i) {
    if (isChecked(w.SpecChecks[i])) p.MainPool.push_back(special[i]);
  }
  const auto& single = plans::single13CodeOrder();
  for (std::size_t i = 0; i < w.SingleChecks.size() && i < single.size(); ++i) {
    if (isChecked(w.SingleChecks[i])) p.SinglePool.push_back(single[i]);
  }
}

// May change p: when the mode's ladder is empty it borrows one from another column before
// checking. Refusals are tried in order: ladder, pick count, step, counts, then overall readiness.
std::optional<RandomBetRefusal> RandomBetForm::checkForSave(model::RandomPlanConfig& p) const {
  const std::string mode = currentMode();
  if (currentMartingale()) {
    // Tries the other two columns in their listed order, skipping the current mode's edit; the
    // first usable ladder becomes both the plan ladder and this mode's per-mode entry, and the
    // borrow is logged.
    if (p.MartingaleAmounts.empty()) {
      const std::array<std::pair<QLineEdit*, std::string_view>, 3> cols = {
          {{w.MartingaleAmountsEdit, model::kBetModeMartingale},
           {w.MartingaleAmountsOpenMapEdit, model::kBetModeOpenMap},
           {w.MartingaleAmountsLHHEdit, model::kBetModeSumBet1}}};
      QLineEdit* own = amountsEditForMode(mode);
      for (const auto& [e, key] : cols) {
        if (e == own) continue;
        auto ladder = parseMartingaleAmountsInput(leStr(e));
        if (ladder.empty()) continue;
        p.MartingaleAmounts = ladder;
        p.MartingaleAmountsByMode[mode] = ladder;
        log(fmt::format("随机投注: 「{}」的金额阶梯为空，已套用「{}」那一栏（{} 档）", model::BetModeLabel(mode),
                        model::BetModeLabel(key), ladder.size()));
        break;
      }
      if (p.MartingaleAmounts.empty()) {
        return RandomBetRefusal{RandomBetRefusal::Warning, "金额阶梯格式不对",
                                fmt::format("当前投注方式是「{}」，金额要填「{}」那一栏。\n\n现在是空的，另外两栏也没有可用阶梯。"
                                            "\n\n请用逗号或横杠分隔，例如：\n100-200-400-800-1600\n100,300,900,2700",
                                            model::BetModeLabel(mode), amountsEditLabelForMode(mode))};
      }
    }
    // The pick count must be 1..10 only in the martingale mode; 10 means every digit is bought.
    if (mode == model::kBetModeMartingale && (p.MartingalePickCount < 1 || p.MartingalePickCount > 10)) {
      return RandomBetRefusal{
          RandomBetRefusal::Warning, "号码数超出范围",
          fmt::format("「每个位置买几个号」当前是 {}，只能填 1~10（10 = 0-9 全买）。", p.MartingalePickCount)};
    }
  }
  // The typed numbers are bounded above (a value below 0 reads as 0, as it always has).
  if (p.AmountStep > kMaxAmountStep) {
    return RandomBetRefusal{
        RandomBetRefusal::Warning, "金额步长超出范围",
        fmt::format("「金额步长」当前是 {}，不能超过 {}（填 0 = 不按步长）。", p.AmountStep, kMaxAmountStep)};
  }
  // Each kind's minimum and maximum count is compared with kMaxCountField; a maximum of 1500 on
  // any kind is refused with that kind's caption and edge named.
  for (const auto& kind : kKinds) {
    for (const auto& [field, edge] : {std::pair{kind.countMin, "注单最少"}, std::pair{kind.countMax, "注单最多"}}) {
      if (p.*field > kMaxCountField) {
        return RandomBetRefusal{RandomBetRefusal::Warning, "注单数量超出范围",
                                fmt::format("「{}」的「{}」当前是 {}，不能超过 {}。", kind.caption, edge, p.*field,
                                            kMaxCountField)};
      }
    }
  }
  // The last gate is plans' readiness test, refused at information level rather than as a warning.
  if (!plans::randomBetConfigReady(p)) {
    return RandomBetRefusal{RandomBetRefusal::Information, "提示",
                            "请至少勾选一个玩法再保存：主势盘（和值/两面/组合/极大极小/豹子）或定位球（龙虎合/数字位/大小单双）。"};
  }
  return std::nullopt;
}

// --- buttons ---

void RandomBetForm::selectMain(bool on) {
  // Main-pool select and clear cover both the sum boxes and the special-code boxes.
  for (auto& c : w.MainChecks) setChecked(c, on);
  for (auto& c : w.SpecChecks) setChecked(c, on);
}

void RandomBetForm::selectSingle(bool on) {
  for (auto& c : w.SingleChecks) setChecked(c, on);
}

// True once any box in the sum, special or single lists is ticked; missing boxes read as unticked.
bool RandomBetForm::hasAnyPlayChecked() const {
  for (const auto* list : {&w.MainChecks, &w.SpecChecks, &w.SingleChecks}) {
    for (const auto& c : *list) {
      if (isChecked(c)) return true;
    }
  }
  return false;
}

// Overwrites balls 2 and 3 with ball 1's text for all ten digits, blank cells included.
void RandomBetForm::copyGridBall1(EditGrid& cells, bool lhh) {
  for (int d = 0; d < 10; ++d) {
    const std::string t = leStr(cells[0][d]);
    setText(cells[1][d], t);
    setText(cells[2][d], t);
  }
  log(lhh ? "随机投注: 已把龙虎表第一球复制到第二/第三球" : "随机投注: 已把第一球的映射复制到第二/第三球");
}

void RandomBetForm::clearGrid(EditGrid& cells, bool lhh) {
  for (auto& r : cells) {
    for (auto& e : r) setText(e, "");
  }
  // Only clearing the LH table is logged.
  if (lhh) log("随机投注: 已清空龙虎映射表");
}

// Tries the current mode's edit first, with no borrowed name; otherwise returns the first
// non-empty ladder among the listed modes together with that mode, which martingaleLevelText shows
// as the borrowed column. Empty everywhere gives an empty ladder and name.
std::pair<std::vector<Cents>, std::string> RandomBetForm::levelLadder() const {
  auto ladder = plans::parseMartingaleAmounts({leStr(amountsEditForMode(currentMode()))});
  if (!ladder.empty()) return {ladder, ""};
  for (std::string_view m : {model::kBetModeMartingale, model::kBetModeOpenMap, model::kBetModeSumBet1,
                             model::kBetModeSumBet2, model::kBetModeLHMap}) {
    ladder = plans::parseMartingaleAmounts({leStr(amountsEditForMode(m))});
    if (!ladder.empty()) return {ladder, std::string(m)};
  }
  return {{}, ""};
}

// --- the AI plan form ---

namespace {
// Same as group but with wider margins and spacing, used only by the AI form.
QGroupBox* aiGroup(const char* title, QWidget* parent, QVBoxLayout** out) {
  auto* g = new QGroupBox(u(title), parent);
  auto* l = new QVBoxLayout(g);
  l->setContentsMargins(10, 10, 10, 10);
  l->setSpacing(8);
  *out = l;
  return g;
}
}  // namespace

// Reassigns the same pool, kind, step and scroll fields buildScroll uses, so the form edits
// whichever layout was built last.
QScrollArea* RandomBetForm::buildAIScroll(QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setMinimumHeight(240);
  auto* inner = new QWidget(scroll);
  auto* l = new QVBoxLayout(inner);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(10);
  l->addWidget(aiMainPoolGroup(inner));
  l->addSpacing(4);
  l->addWidget(aiSinglePoolGroup(inner));
  l->addSpacing(4);
  l->addWidget(aiAmountGroup(inner));
  l->addStretch(1);
  scroll->setWidget(inner);
  w.Scroll = scroll;
  return scroll;
}

QWidget* RandomBetForm::aiMainPoolGroup(QWidget* parent) {
  QVBoxLayout* l;
  auto* g = aiGroup("玩法固定池", parent, &l);
  l->addWidget(note("勾选参与 AI 判断/下注的玩法；须与上方「启用主势盘 / 单球1-3」同时勾选才生效。", g));
  l->addWidget(label(u("主势盘"), g, 0, 9, true));
  auto* r = row(l, 8);
  // A minimum size of 0 by 0 leaves these buttons at their natural size.
  auto* all = button("主势盘全选", g, 0, 0);
  auto* none = button("主势盘清空", g, 0, 0);
  QObject::connect(all, &QPushButton::clicked, g, [this] { selectMain(true); });
  QObject::connect(none, &QPushButton::clicked, g, [this] { selectMain(false); });
  r->addWidget(all);
  r->addWidget(none);
  r->addStretch(1);
  l->addWidget(note("和值 0~27", g));
  // Four rows of seven cover exactly the 28 sum boxes, so no bound check is needed here.
  for (int start = 0; start < 28; start += 7) {
    auto* hz = row(l, 4);
    for (int k = start; k < start + 7; ++k) {
      w.MainChecks[k] = check(qs(api::PlaceBetKeyCodeCN(fmt::format("HZ{}", k + 1))), g, 52, 22);
      hz->addWidget(w.MainChecks[k]);
    }
  }
  l->addWidget(label(u("两面 / 组合 / 极大极小 / 豹子"), g, 0, 9, true));
  const auto& special = plans::randomBetSpecCodeOrder();
  for (std::size_t start = 0; start < special.size(); start += 6) {
    auto* sr = row(l, 4);
    for (std::size_t i = start; i < std::min(start + 6, special.size()); ++i) {
      w.SpecChecks[i] = check(qs(api::PlaceBetKeyCodeCN(special[i])), g, 58, 22);
      sr->addWidget(w.SpecChecks[i]);
    }
  }
  return g;
}

QWidget* RandomBetForm::aiSinglePoolGroup(QWidget* parent) {
  QVBoxLayout* l;
  auto* g = aiGroup("单球1-3 玩法池", parent, &l);
  l->addWidget(label(u("单球1-3（玩法码与在线投注一致）"), g, 0, 9, true));
  auto* r = row(l, 4);
  auto* all = button("单球全选", g, 0, 0);
  auto* none = button("单球清空", g, 0, 0);
  QObject::connect(all, &QPushButton::clicked, g, [this] { selectSingle(true); });
  QObject::connect(none, &QPushButton::clicked, g, [this] { selectSingle(false); });
  r->addWidget(all);
  r->addWidget(none);
  r->addStretch(1);
  l->addWidget(note("定位（可多选，勾哪个就下哪个位置；不勾=三球随机选一）", g));
  auto* balls = row(l, 10);
  for (int i = 0; i < 3; ++i) {
    // These ball boxes have no click handler: the AI form has no martingale set to mirror, and
    // collectAI reads them directly.
    w.SingleBallChecks[i] = check(u(kBallTexts[i]), g, 66, 22);
    balls->addWidget(w.SingleBallChecks[i]);
  }
  const auto& codes = plans::single13CodeOrder();
  for (std::size_t start = 0; start < codes.size(); start += 6) {
    auto* sr = row(l, 4);
    for (std::size_t i = start; i < std::min(start + 6, codes.size()); ++i) {
      w.SingleChecks[i] = check(qs(randomBetSingleCheckLabel(codes[i])), g, 52, 22);
      sr->addWidget(w.SingleChecks[i]);
    }
  }
  return g;
}

QWidget* RandomBetForm::aiAmountGroup(QWidget* parent) {
  QVBoxLayout* l;
  auto* g = aiGroup("注单与金额（每玩法单独设置）", parent, &l);
  l->addWidget(note("注单范围填 0~0 表示该玩法不参与。", g));
  auto* r = row(l, 10);
  w.IntAmountCheck = new QCheckBox(u("金额为整数"), g);
  r->addWidget(w.IntAmountCheck);
  r->addWidget(label(u("金额步长"), g, 0, 9, true));
  w.AmountStepEdit = edit(g, 56, 22);
  r->addWidget(w.AmountStepEdit);
  r->addWidget(note("（例：金额 300~500、步长 50 → 只会下 300/350/400/450/500；填 0 = 不按步长）", g, false));
  r->addStretch(1);
  // All seven kinds share one grid in the AI form.
  l->addWidget(paramsGrid(g, {kKindTwoSide, kKindSpecial, kKindCombo, kKindSum, kKindLHH, kKindSingleTwoSide,
                               kKindDigits}));
  return g;
}

void RandomBetForm::applyAI(const model::RandomPlanConfig& plan) {
  applyPlays(plan);
  setChecked(w.UseMain, plan.UseMain);
  setChecked(w.UseSingle13, plan.UseSingle13);
}

// Leaves mode, ladders, maps and sum rules at their defaults and reads balls only from the
// single-pool set.
model::RandomPlanConfig RandomBetForm::collectAI() const {
  model::RandomPlanConfig p;
  p.UseMain = isChecked(w.UseMain);
  p.UseSingle13 = isChecked(w.UseSingle13);
  collectPlays(p, w.SingleBallChecks);
  return p;
}

}  // namespace vo28::ui::mainwindow
