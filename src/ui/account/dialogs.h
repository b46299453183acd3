#pragma once
// The small modal dialogs through which the account page creates an account and edits one
// field at a time, and the take-profit/stop-loss dialog. Each one builds its dialog over the
// owner window, validates while it is open (information boxes titled "提示" owned by the
// dialog), and returns what the operator confirmed; none of them stores anything.
//
// Every result carries `ok` (true only when the operator confirmed) and `err` (set only when
// the dialog could not be created; `ok` is then false).
#include <map>
#include <string>
#include <vector>
#include <string_view>

#include <QWidget>

#include "core/error.h"
#include "model/account.h"

namespace vo28::ui::account {

struct TextResult {
  std::string value;
  bool ok = false;
  Error err;
};

struct AddResult {
  model::Account account;  // Username, Password, URL, LotteryType, Pan, BetMode, BetEnv only
  bool ok = false;
  Error err;
};

struct SessionResult {
  std::string cookie, ua;
  bool ok = false;
  Error err;
};

struct RiskPairResult {
  std::string profit, loss;  // normalised; either may be empty, never both
  bool ok = false;
  Error err;
};

// The example login address shown beside the site-address field.
inline constexpr std::string_view kSiteURLExample = "https://www.example-site.com/Member/Login";

AddResult RunAddDialog(QWidget* owner);
TextResult RunPanDialog(QWidget* owner, std::string_view current);
TextResult RunLotteryTypeDialog(QWidget* owner, std::string_view current);
TextResult RunBetModeDialog(QWidget* owner, std::string_view current);
TextResult RunBetEnvDialog(QWidget* owner, std::string_view current);
TextResult RunURLDialog(QWidget* owner, std::string_view current);
TextResult RunProxyDialog(QWidget* owner, std::string_view current);
SessionResult RunBrowserSessionDialog(QWidget* owner, std::string_view cookie, std::string_view ua);
TextResult RunTextDialog(QWidget* owner, std::string_view title, std::string_view label, std::string_view current,
                         bool password);

// A choice among labels (combo "保存"/"取消"); the result is the key of the chosen label.
// Shown first: the label whose key is `preselected`, else the first label.
TextResult RunChoiceDialog(QWidget* owner, std::string_view title, const std::vector<std::string>& labels,
                           const std::map<std::string, std::string>& keyOf, std::string_view preselected);

// Trims, turns full-width digits, minus and full stop into ASCII, trims again.
std::string normalizeRiskNumber(std::string_view text);
// The pair dialog; its checks run after "保存" closed it, and a refused pair gives no result.
RiskPairResult runRiskPairDialog(QWidget* owner, std::string_view title, std::string_view profit,
                                 std::string_view loss);

}  // namespace vo28::ui::account
