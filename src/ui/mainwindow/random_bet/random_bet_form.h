#pragma once
// The bet-plan form: the widgets that stand for one RandomPlanConfig (mode boxes, amount
// step, martingale ladders and options, open-buy and dragon/tiger grids, sum-bet table and
// rules, the two code pools with their count and amount grids), their visibility by plan
// mode, and the fill and read of a plan. The random-bet page builds the full form; the AI page
// builds the plays-only form (two pool switches, the pools, balls, step and the count and amount
// grid) into the same record with buildAIScroll / applyAI / collectAI. UI thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include "model/random_plan.h"
#include "plans/martingale.h"

namespace vo28::ui::mainwindow {

// The seven count-and-amount kinds of the two pool grids, in grid order.
enum RandomBetKind { kKindTwoSide, kKindSpecial, kKindCombo, kKindSum, kKindLHH, kKindSingleTwoSide, kKindDigits };
inline constexpr int kRandomBetKinds = 7;

struct RandomBetKindEdits {
  QPointer<QLineEdit> CountMin, CountMax, AmountMin, AmountMax;
};

// The widget handles of one plan form. A handle left empty reads as empty text, an unticked
// box or no selection.
struct RandomBetWidgets {
  QPointer<QScrollArea> Scroll;
  QPointer<QComboBox> AccountCombo;
  QPointer<QWidget> MainPoolGroup, SinglePoolGroup, AmountBaseGroup, MartingaleGroup, MartingaleNumRow, OpenBuyMapGroup,
      LHHMapGroup, SumBetMapGroup, SumBetMapTable;
  QPointer<QLabel> ModeHint, PoolHint, MartingaleHint, MartingaleLevelLabel;
  QPointer<QLineEdit> AmountStepEdit;
  QPointer<QCheckBox> IntAmountCheck;
  // The AI form's pool switches (the random-bet form derives them from the pools).
  QPointer<QCheckBox> UseMain, UseSingle13;
  QPointer<QLineEdit> MartingaleAmountsEdit, MartingaleAmountsOpenMapEdit, MartingaleAmountsLHHEdit;
  QPointer<QLineEdit> MartingalePickEdit;
  QPointer<QCheckBox> MartingaleOnWinCheck, SameNumberCheck;
  QPointer<QComboBox> MartingaleModeCombo;
  std::array<RandomBetKindEdits, kRandomBetKinds> Kinds{};

  std::array<QPointer<QCheckBox>, 4> ModeChecks{};
  std::vector<QPointer<QCheckBox>> MainChecks = std::vector<QPointer<QCheckBox>>(28);
  std::vector<QPointer<QCheckBox>> SpecChecks = std::vector<QPointer<QCheckBox>>(11);
  std::vector<QPointer<QCheckBox>> SingleChecks = std::vector<QPointer<QCheckBox>>(45);
  std::array<QPointer<QCheckBox>, 3> SingleBallChecks{}, MartBallChecks{};
  std::array<std::array<QPointer<QLineEdit>, 10>, 3> OpenBuyEdits{}, LHHMapEdits{};
  std::array<QPointer<QLineEdit>, 10> SumBetMapEdits{};
  QPointer<QCheckBox> SumBetRollCheck;
  std::array<QPointer<QCheckBox>, 6> SumBetRuleOn{};
  std::array<QPointer<QComboBox>, 6> SumBetRuleL{}, SumBetRuleR{}, SumBetRuleBall{};
};

// --- pure rules ---
// The label of a single-ball code box: "龙", "虎", "和", "一·0" … "三·双".
std::string randomBetSingleCheckLabel(std::string_view code);
struct RandomBetSections {
  bool amountBase = false, martingale = false, numRow = false, openBuy = false, lhhMap = false, sumBet = false,
       sumBetTable = false, pools = false;
};
RandomBetSections randomBetSectionVisibility(std::string_view mode);
std::string randomBetModeHint(std::string_view mode);
// Box index of a plan mode: martingale 1, openmap 2, sumbet1/sumbet2 3, anything else 0.
int randomBetModeIndex(std::string_view mode);
// The plan mode of box 0..3.
std::string_view randomBetModeAt(int index);
// The caption of the ladder column a save message names for the mode.
std::string amountsEditLabelForMode(std::string_view mode);
// A ladder text as amount texts in their shortest decimal form; empty when nothing parses.
std::vector<std::string> parseMartingaleAmountsInput(std::string_view text);
std::string leStr(const QLineEdit* e);
long long leInt(const QLineEdit* e, long long def);
std::string sumBetComboCode(const QComboBox* c);
void setSumBetCombo(QComboBox* c, std::string_view code);
std::string sumBetBallCode(const QComboBox* c);
void setSumBetBallCombo(QComboBox* c, std::string_view balls);
void setSingleBallChecks(const std::vector<long long>& balls, const std::array<QPointer<QCheckBox>, 3>& boxes);
std::vector<long long> collectSingleBallChecks(const std::array<QPointer<QCheckBox>, 3>& boxes);
void syncBallChecks(const std::array<QPointer<QCheckBox>, 3>& from, const std::array<QPointer<QCheckBox>, 3>& to);
using EditGrid = std::array<std::array<QPointer<QLineEdit>, 10>, 3>;
void applyEditGrid(const EditGrid& cells, const std::vector<std::vector<std::string>>& grid);
std::vector<std::vector<std::string>> collectEditGrid(const EditGrid& cells);

// The martingale level text of an account's state for the given ladder (amounts in cents),
// numbers per position and ticked balls; `borrowed` names the mode whose column lent the
// ladder (empty when the current mode's own column holds one).
std::string martingaleLevelText(const plans::MartingaleState& state, const std::vector<Cents>& ladder,
                                std::string_view borrowed, long long pickCount, const std::vector<long long>& balls);

// A refusal of the save, with the box it is shown in.
struct RandomBetRefusal {
  enum Icon { Information, Warning, Critical } icon = Information;
  std::string title, text;
};

class RandomBetForm {
 public:
  using LogFn = std::function<void(const std::string&)>;
  explicit RandomBetForm(LogFn log) : log_(std::move(log)) {}
  // Where the form's log lines go (the page hands in the window's log).
  void setLog(LogFn log) { log_ = std::move(log); }

  RandomBetWidgets w;
  // Page-side hooks: the martingale reset button, and every input the level text reads
  // (ladder edits, position boxes, numbers per position, mode switch).
  std::function<void()> onResetMartingale;
  std::function<void()> onLevelInputsChanged;

  // Builds groups A to H and the pool hint into a scroll area.
  QScrollArea* buildScroll(QWidget* parent);

  // --- modes ---
  std::string currentMode() const;
  bool currentMartingale() const;
  void setModeIndex(int index);
  void onModeClicked(int index);
  void onOnWinChanged();
  void applyVisibility();
  QLineEdit* amountsEditForMode(std::string_view mode) const;
  const std::array<QPointer<QCheckBox>, 3>& visibleBallChecks() const;

  // --- fill and read ---
  void apply(const model::RandomPlanConfig& plan);
  model::RandomPlanConfig collect() const;
  // The save's checks on a plan read from the form: the ladder borrowed from another column
  // (logged), the refusals in the order the save applies them. Nothing when it may be saved.
  std::optional<RandomBetRefusal> checkForSave(model::RandomPlanConfig& plan) const;

  // --- buttons ---
  void selectMain(bool on);
  void selectSingle(bool on);
  bool hasAnyPlayChecked() const;
  // The map grids' buttons; `lhh` names the dragon/tiger grid (its own log lines).
  void copyGridBall1(EditGrid& cells, bool lhh);
  void clearGrid(EditGrid& cells, bool lhh);

  // --- the AI plan form ---
  // The three groups of the AI plan (plays pool, single-ball pool, counts and amounts) in a
  // scroll view; the pool switches are the caller's (w.UseMain, w.UseSingle13).
  QScrollArea* buildAIScroll(QWidget* parent);
  // The plan's switches, pools, balls, step and kinds into the form; nothing else is touched.
  void applyAI(const model::RandomPlanConfig& plan);
  // A plan holding only what the AI form shows; every other field stays at its zero value.
  model::RandomPlanConfig collectAI() const;

  // The ladder the level text uses: the current column, else the first other mode's column
  // that parses; with that mode ("" when the current column has one).
  std::pair<std::vector<Cents>, std::string> levelLadder() const;

 private:
  QWidget* modeGroup(QWidget* parent);
  QWidget* amountBaseGroup(QWidget* parent);
  QWidget* martingaleGroup(QWidget* parent);
  QWidget* mapGroup(QWidget* parent, bool lhh);
  QWidget* sumBetMapGroup(QWidget* parent);
  QWidget* mainPoolGroup(QWidget* parent);
  QWidget* singlePoolGroup(QWidget* parent);
  QWidget* paramsGrid(QWidget* parent, const std::vector<int>& kinds);
  QWidget* aiMainPoolGroup(QWidget* parent);
  QWidget* aiSinglePoolGroup(QWidget* parent);
  QWidget* aiAmountGroup(QWidget* parent);
  // Shared by both forms: pools, position boxes, step, whole-number box and the kinds.
  void applyPlays(const model::RandomPlanConfig& plan);
  void collectPlays(model::RandomPlanConfig& p, const std::array<QPointer<QCheckBox>, 3>& balls) const;
  void log(const std::string& s) const {
    if (log_) log_(s);
  }
  void levelInputsChanged() const {
    if (onLevelInputsChanged) onLevelInputsChanged();
  }
  LogFn log_;
};

}  // namespace vo28::ui::mainwindow
