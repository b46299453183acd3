#pragma once
// The 592 page: the agent accounts section (saved back-office logins, login, logout, sync,
// the current login) above the member list of the current login with each member's follow
// mode, ratio, switch and bound betting account. The agent engine (src/agent) does the
// back-office work; this side holds the widgets, the two table models and the dialogs.
//
// AgentPage reaches the window only through AgentPageEnv, so the page is built and driven
// in tests without a mainView. Boxes and dialogs go through replaceable functions.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "agent/binding.h"
#include "agent/engine.h"
#include "agent/host.h"
#include "bootstrap/deps.h"
#include "model/agent.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableView;
class QWidget;

namespace vo28::ui::mainwindow {

struct AgentPageEnv {
  std::function<void(const std::string&)> log;
  std::function<bool(std::function<void(std::stop_token)>)> goTask;
  std::function<void(std::function<void()>)> post;
  std::function<bool()> windowExists;
  std::function<QWidget*()> owner;  // parent of boxes and dialogs
};

// --- table models ---

class AgentAccountTableModel : public QAbstractTableModel {
 public:
  std::vector<model::AgentAccount> Rows;
  std::int64_t CurrentID = 0;
  std::set<std::int64_t> checkedID;
  std::function<std::string(const std::string&)> lineLabel;  // PlatformLineLabel
  QString checkTitle = QStringLiteral("☐");

  static const std::vector<std::pair<const char*, int>>& Columns();
  std::string Value(int row, int col) const;
  bool Checked(int row) const;
  void SetChecked(int row, bool on);
  void resetRows();
  void setRows(std::vector<model::AgentAccount> rows, std::int64_t current);

  int rowCount(const QModelIndex& = {}) const override;
  int columnCount(const QModelIndex& = {}) const override;
  QVariant data(const QModelIndex& idx, int role) const override;
  bool setData(const QModelIndex& idx, const QVariant& v, int role) override;
  Qt::ItemFlags flags(const QModelIndex& idx) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
};

class AgentMemberTableModel : public QAbstractTableModel {
 public:
  std::vector<model::AgentMember> All;
  // The agent login whose members All holds: every write of a member goes to this owner.
  std::int64_t OwnerID = 0;
  std::vector<model::AgentMember> Rows;
  std::string Sort = "login_id";
  bool Desc = false;
  std::string StatusView, RatioSort, ModeSort;
  std::function<std::string(std::int64_t)> AccountLabel;
  std::set<std::string> checkedID;
  std::vector<QString> titles;

  AgentMemberTableModel();
  static const std::vector<std::pair<const char*, int>>& Columns();
  std::string Value(int row, int col) const;
  bool Checked(int row) const;
  void SetChecked(int row, bool on);
  void applyFilterSort(const std::string& search);
  void repaint();
  void setTitle(int col, const std::string& title);

  int rowCount(const QModelIndex& = {}) const override;
  int columnCount(const QModelIndex& = {}) const override;
  QVariant data(const QModelIndex& idx, int role) const override;
  bool setData(const QModelIndex& idx, const QVariant& v, int role) override;
  Qt::ItemFlags flags(const QModelIndex& idx) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
};

// Whether a sorts before b as numbers (a text that does not read counts as 0).
bool numLess(const std::string& a, const std::string& b, bool desc);

// --- dialogs ---

// The agent login editor ("代理账号").
class AgentAccountDialog : public QDialog {
 public:
  AgentAccountDialog(QWidget* owner, const model::AgentAccount& a);
  QLineEdit *lineEdit, *accountEdit, *passwordEdit, *cookieEdit;
  QCheckBox* autoSyncCheck;
  QPushButton *saveBtn, *cancelBtn;
  model::AgentAccount result;
  std::function<void(const QString&)> notice;  // an information box "提示" by default

 private:
  void save();
};

struct AgentMemberConfigResult {
  std::string Mode;
  std::string Ratio;
  bool Enabled = false;
  std::int64_t AccountID = 0;
};

// "592会员设置 · <login id>".
class AgentMemberConfigDialog : public QDialog {
 public:
  AgentMemberConfigDialog(QWidget* owner, const model::AgentMember& m, const agent::FollowChoices& choices,
                          std::function<agent::BoundMembers(std::int64_t accountID)> bound);
  QComboBox *accountCombo, *modeCombo;
  QLabel* hintLabel;
  QLineEdit* ratioEdit;
  QCheckBox* enabledCheck;
  QPushButton *okBtn, *cancelBtn;
  AgentMemberConfigResult result;

 private:
  void updateHint();
  agent::FollowChoices choices_;
  std::string memberID_;
  std::function<agent::BoundMembers(std::int64_t)> bound_;
};

// A widget whose size hint is at least as wide as `hintWidth` says (the 592 page asks for the
// whole width of the page stack this way; a layout still clamps it to the room there is).
class HintWidthBox : public QWidget {
 public:
  using QWidget::QWidget;
  std::function<int()> hintWidth;
  QSize sizeHint() const override {
    QSize s = QWidget::sizeHint();
    if (hintWidth) s.setWidth(std::max(s.width(), hintWidth()));
    return s;
  }
};

// --- the page ---

class AgentPage : public agent::Host {
 public:
  AgentPage(AgentPageEnv env, bootstrap::Deps* deps, TimeSource& ts, agent::EngineOptions opts);
  ~AgentPage() override;

  agent::Engine& engine() { return *engine_; }

  // Builds both sections into the page's splitter.
  void build(QSplitter* split);
  QWidget* accountsGroup() const { return accountsGroup_; }
  HintWidthBox* membersBox() const { return membersBox_; }

  // Boxes and dialogs (replaced in tests).
  std::function<void(const std::string& title, const std::string& text, agent::MsgIcon)> showBox;
  std::function<bool(const std::string& title, const std::string& text)> ask;
  std::function<std::optional<model::AgentAccount>(const model::AgentAccount&)> runAccountDialog;
  std::function<std::optional<AgentMemberConfigResult>(const model::AgentMember&)> runMemberDialog;
  std::function<std::optional<std::string>(const std::string& caption, const std::vector<std::string>& labels,
                                           const std::map<std::string, std::string>& values,
                                           const std::string& current)>
      runChoice;
  std::function<std::optional<std::string>(const std::string& caption, const std::string& initial)> runNumber;
  std::function<std::optional<std::string>(const std::string& caption, const std::string& label,
                                           const std::string& initial)>
      runText;

  // --- agent accounts section ---
  int selectedAccountIndex() const;
  void accountsReload();
  void syncControls();
  void accountAdd();
  void accountEditSelected();
  void accountDeleteSelected();
  void accountSetAutoSync(bool on);
  void accountLogoutSelected();
  void accountSyncSelected();
  void accountLoginSelected();
  void loginByID(std::int64_t id, const model::AgentAccount& row);
  void onAccountHeaderClick(int col);

  // --- member section ---
  void buildMembers(QSplitter* split);
  void memberReload();
  void memberApplyFilter();
  void memberApplySort();
  void memberSyncSortControls();
  void memberUpdateCount();
  void memberUpdateHeaders();
  void memberToggleAllChecked();
  void onMemberHeaderClick(int col);
  // A press on a mode, ratio or status cell edits it (left button only).
  void onMemberTableMouseDown(const QPoint& p, Qt::MouseButton b);
  void memberSync();
  std::vector<std::string> memberSelectedIDs() const;
  void memberBatch(const std::string& op);
  void memberSetAll(bool on);
  void memberEditSelected();
  agent::FollowChoices followChoices();

  // agent::Host
  bool windowExists() override;
  void logLine(const std::string& line) override;
  bool goTask(std::function<void(std::stop_token)> fn) override;
  void postUI(std::function<void()> fn) override;
  void setAgentStatus(const std::string& text, std::optional<std::uint32_t> rgb) override;
  void messageBox(const std::string& title, const std::string& text, agent::MsgIcon icon) override;
  void reloadAgentAccounts() override { accountsReload(); }
  void reloadAgentMembers() override { memberReload(); }
  void currentAgentChanged(std::int64_t id) override;

  // Widgets.
  QPointer<QTableView> accountTV, memberTV;
  QPointer<QCheckBox> autoSyncCheck, sortDesc;
  QPointer<QLabel> statusLabel, countLabel;
  QPointer<QLineEdit> searchEdit;
  QPointer<QComboBox> sortCombo;
  AgentAccountTableModel accountModel;
  AgentMemberTableModel memberModel;

 private:
  void logf(const std::string& s) { logLine(s); }
  std::int64_t currentID();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Overlapping member reloads: only the newest one's list is shown.
  std::uint64_t memberReloadGen_ = 0;
  AgentPageEnv env_;
  bootstrap::Deps* deps_;
  std::unique_ptr<agent::Engine> engine_;
  QPointer<QWidget> accountsGroup_;
  QPointer<HintWidthBox> membersBox_;
};

class mainView;

// The page in the window: the agent page built into the page's container, on the window's
// tasks, posts and clock (page_agent.cpp).
void buildAgentMemberPage(mainView& v, QWidget* page);

}  // namespace vo28::ui::mainwindow
