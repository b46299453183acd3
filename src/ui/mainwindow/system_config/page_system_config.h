#pragma once
// The system configuration page: the data directory (config.ini, effective at the next
// start), the per-issue limit, the bot and partner platform settings and the AI service
// settings with its two probes. Every operation runs on the UI thread.
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace vo28::ui::mainwindow {

class mainView;

// The page's widgets and load state (`mainView::systemConfig`).
struct SystemConfigFields {
  QPointer<QLineEdit> tgAPIURLEdit, tgAPIIDEdit, tgAPIKeyEdit, tgBotIDEdit;
  QPointer<QLineEdit> mvAPIURLEdit, mvAPIIDEdit, mvAPIKeyEdit, mvGameCodeEdit;
  QPointer<QLineEdit> betMaxTotalEdit;
  QPointer<QCheckBox> betScaleToLimitCheck;
  QPointer<QLineEdit> dataDirEdit;
  QPointer<QLineEdit> aiURLEdit, aiAPIKeyEdit;
  QPointer<QComboBox> aiModelCombo;
  // The simulated-to-real row; its handlers belong to the records feature.
  QPointer<QLineEdit> simToRealEdit;
  QPointer<QCheckBox> simToRealAutoCheck;
  // Shows that the stored settings could not be read; saves stay refused until they were.
  QPointer<QLabel> loadLbl;
  bool loaded = false;
  // Stored keys that exist but cannot be revealed here (another data-protection key): shown
  // empty; a save writes them only when a new value was typed.
  std::set<std::string> unreadable;
};

void buildSystemConfigPage(mainView& v, QWidget* page);

// Fills the page from the configuration and the stored settings; called once at start.
void loadSystemConfigFromDB(mainView& v);

void saveDataDirConfig(mainView& v);
void saveBetLimitConfigToDB(mainView& v);
// Saves the TG, 岚峪 and AI groups, each on its own.
void saveSystemConfigToDB(mainView& v);
// Each saves one group, key by key in a fixed order, stopping at the first failure; true when
// every key was written.
bool saveTGConfigToDB(mainView& v);
bool saveMVConfigToDB(mainView& v);
bool saveAIConfigToDB(mainView& v);

void loadAIModels(mainView& v);
void testAIConnection(mainView& v);

// config.ini in the configuration folder; empty without one.
std::string configFilePath(const mainView& v);

// A key as a log line shows it: "(empty)", "****" below 16 bytes, else its first 4 bytes,
// "..." and its last 4 bytes.
std::string maskedToken(std::string_view key);

// A per-issue limit as typed: the shortest plain decimal form of a finite number of at least
// 0 (blank reads as 0); none for anything else.
std::optional<std::string> parseBetLimit(std::string_view text);
// Shortest decimal text that reads back as the same double, never with an exponent.
std::string shortestPlainDecimal(double v);

// The stored switch of scaling an issue down to the limit: on unless it says no.
bool betScaleToLimitEnabled(std::string_view stored);

}  // namespace vo28::ui::mainwindow
