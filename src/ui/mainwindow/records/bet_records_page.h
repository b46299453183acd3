#pragma once
// The bet-records page as the shell sees it: its widgets (`mainView::betRecords`) and its
// builder. Its handlers and loads belong to the records feature (records_pages.cpp).
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableView>

namespace vo28::ui::mainwindow {

class mainView;

struct BetRecordsFields {
  // One of the account combos whose selection survives an account reload.
  QPointer<QComboBox> accountCombo;
  QPointer<QTableView> table;
  QPointer<QLabel> statsSimLabel, statsRealLabel;
  QPointer<QPlainTextEdit> detailEdit;
};

void buildBetRecordsPage(mainView& v, QWidget* page);

}  // namespace vo28::ui::mainwindow
