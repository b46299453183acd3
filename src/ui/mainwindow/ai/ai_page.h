#pragma once
// The AI page as the shell sees it: its widgets (`mainView::aiFields`) and its builder. The
// analysis, the combo handlers and the plan section are the AI feature's (ai_predict_page.h).
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QWidget>

namespace vo28::ui::mainwindow {

class mainView;

struct AIFields {
  // One of the account combos whose selection survives an account reload.
  QPointer<QComboBox> accountCombo;
  QPointer<QComboBox> typeCombo;
  // Holds the AI bet-plan section that the AI feature builds into the page.
  QPointer<QWidget> planSectionHost;
  // Check-box slots of the plan section's form (28 sums, 11 special codes, one per
  // single-ball code), filled by the form's builder.
  std::vector<QPointer<QCheckBox>> rbMainChecks, rbSpecChecks, rbSingleChecks;
};

void buildAIPage(mainView& v, QWidget* page);

}  // namespace vo28::ui::mainwindow
