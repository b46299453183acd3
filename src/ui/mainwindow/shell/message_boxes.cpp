// The modal message box of the account features (UI thread).

#include "ui/mainwindow/shell/main_view.h"

namespace vo28::ui::mainwindow {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

void mainView::msgBox(QMessageBox::Icon icon, const std::string& title, const std::string& text) {
  QMessageBox b(icon, qs(title), qs(text), QMessageBox::Ok, mw);
  b.exec();
}

}  // namespace vo28::ui::mainwindow
