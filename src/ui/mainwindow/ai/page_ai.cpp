// The AI page: account and lottery type over the AI bet-plan section.
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"

namespace vo28::ui::mainwindow {

namespace {
// Short UTF-8 to QString helper for the page's literal texts.
QString u(const char* s) { return QString::fromUtf8(s); }
}  // namespace

// The page must already have a QVBoxLayout, since its layout is used unchecked. The combos are
// filled and set before bind connects their handlers, so setting the default index triggers no
// refresh.
void buildAIPage(mainView& v, QWidget* page) {
  auto* pl = qobject_cast<QVBoxLayout*>(page->layout());
  pl->addWidget(titleLabel(u("AI预测"), page));
  QHBoxLayout* rl = nullptr;
  auto* row = rowWidget(page, &rl, 8);
  rl->addWidget(new QLabel(u("账号"), row));
  v.aiFields.accountCombo = sizedCombo(row, 280, 26);
  rl->addWidget(v.aiFields.accountCombo);
  rl->addWidget(new QLabel(u("彩种"), row));
  v.aiFields.typeCombo = sizedCombo(row, 210, 26);
  v.aiFields.typeCombo->addItems({u("JND28WEB（加拿大网盘）"), u("JND282（加拿大2.0）")});
  // Index 1 is the JND282 entry, the same type lotteryTypeFromCombo falls back to.
  v.aiFields.typeCombo->setCurrentIndex(1);
  rl->addWidget(v.aiFields.typeCombo);
  rl->addStretch(1);
  pl->addWidget(row);

  QVBoxLayout* hl = nullptr;
  v.aiFields.planSectionHost = columnWidget(page, &hl, 8);
  pl->addWidget(v.aiFields.planSectionHost, 1);
  // The page object is made only once and reused; its plan section goes into the host created just
  // above.
  if (!v.aiPredict) v.aiPredict = std::make_unique<AIPredictPage>(v);
  v.aiPredict->buildPlanSection(v.aiFields.planSectionHost);
  v.aiPredict->bind();
}

}  // namespace vo28::ui::mainwindow
