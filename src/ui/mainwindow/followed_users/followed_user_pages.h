#pragma once
// The actions of the two followed-user pages (TG users of one bot, partner users): refresh
// from the database, text filters, header clicks for the state filter and the ratio and mode
// orders, cell edits, batch edits of the checked shown users, the selection line and the
// selected-users dialog, and the 5 s background sync while the page is shown. The page
// layouts are built by page_followed_users.cpp; the rules live here.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QTableView>

#include "ui/editdialogs/edit_dialogs.h"

class QAbstractItemModel;
class QWidget;

namespace vo28::ui::mainwindow {

class mainView;

// The widgets of the two pages (`mainView::tgUserFields`, `mainView::mvUserFields`): the three
// filters, the selection line and the user table.
struct TGUserFields {
  QPointer<QLineEdit> nameFilterEdit, usernameFilterEdit, idFilterEdit;
  QPointer<QLabel> selectedLabel;
  QPointer<QTableView> table;
};
struct MVUserFields {
  QPointer<QLineEdit> nickFilterEdit, accountFilterEdit, userIDFilterEdit;
  QPointer<QLabel> selectedLabel;
  QPointer<QTableView> table;
};

void buildTGUserPage(mainView& v, QWidget* page);
void buildMVUserPage(mainView& v, QWidget* page);

class FollowedUserPage {
 public:
  virtual ~FollowedUserPage() = default;

  // UI thread.
  virtual void refresh() = 0;
  virtual void applyFilter() = 0;
  virtual void resetFilter() = 0;
  virtual void headerClick(int column) = 0;
  // A mouse press in the table's viewport at (x, y); only the left button edits.
  virtual void tablePress(int x, int y, bool left) = 0;
  virtual void batchSetMode(const std::string& mode) = 0;
  virtual void batchSetEnabled(int enabled) = 0;
  virtual void batchSetRatio() = 0;
  virtual void setAllChecked(bool checked) = 0;
  virtual void updateSelectionStats() = 0;
  virtual void showSelectedList() = 0;
  virtual QAbstractItemModel* model() = 0;
  virtual int shownCount() const = 0;
  virtual std::string headerState() const = 0;  // "status|ratio|mode"

  // Any thread: the sync loop while the page is shown.
  virtual void startSync() = 0;
  virtual void stopSync() = 0;
  virtual bool syncRunning() = 0;

  // The dialogs and boxes, replaceable in tests.
  std::function<DialogResult(const QString& caption, const std::vector<std::string>& labels,
                             const std::map<std::string, std::string>& values, const std::string& current)>
      choose;
  std::function<DialogResult(const QString& caption, const std::string& initial)> askNumber;
  // title, text, error icon (else information).
  std::function<void(const std::string&, const std::string&, bool)> box;
  // The selected-users dialog once shown (tests drive it; closed when the function returns).
  std::function<void(QWidget* dialog)> onSelectedListShown;
};

std::unique_ptr<FollowedUserPage> makeTGUserPage(mainView& v);
std::unique_ptr<FollowedUserPage> makeMVUserPage(mainView& v);

}  // namespace vo28::ui::mainwindow
