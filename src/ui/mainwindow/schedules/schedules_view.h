#pragma once
// The daily start/stop schedule and the market-hours schedule as the window holds them: the
// engine (`schedule::Schedules`, created at the first start), its host and the home page's
// check boxes, time edits and hint labels (their widgets are in `mainView::home`).
#include <memory>

#include "schedule/schedules.h"

namespace vo28::ui::mainwindow {

class mainView;
class ViewScheduleHost;

class SchedulesView {
 public:
  explicit SchedulesView(mainView& v);
  ~SchedulesView();
  SchedulesView(const SchedulesView&) = delete;
  SchedulesView& operator=(const SchedulesView&) = delete;

  // UI thread. The first start makes the engine and wires the page's save button and
  // market-hours box; every start runs both loops and fills the controls from the store.
  void start();
  // Ends both loops; the host stops answering as a ready window first.
  void stop();

  // UI thread. The daily start/stop controls: filled from the store, hint, save.
  void autoBetSyncControls();
  void autoBetUpdateHint();
  void saveAutoBet();
  // UI thread. The market-hours box: filled from the store, hint, toggle.
  void creditSyncControls();
  void creditUpdateHint();
  void creditToggle();

  // The engine; none before the first start.
  schedule::Schedules* engine() const { return engine_.get(); }

 private:
  mainView& v_;
  // Declared before the engine, which calls it: the engine ends first.
  std::unique_ptr<ViewScheduleHost> host_;
  std::unique_ptr<schedule::Schedules> engine_;
};

}  // namespace vo28::ui::mainwindow
