#pragma once
// The state of the home page's order tables: the 5 s loop, the one refresh at a time, the
// signature of what is shown, the base issue in the title, and the two table models.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/time_source.h"
#include "records/home_orders.h"
#include "ui/homeorders/model.h"

namespace vo28::ui::mainwindow {

struct HomeOrders {
  std::mutex mu;  // the loop, syncing, lastSig, base, diagnostics
  std::jthread loop;
  bool syncing = false;
  std::string lastSig;
  std::string base;
  std::mutex drawsMu;  // the last reload of the recent draws
  std::optional<SteadyTime> lastDraws;
  std::unique_ptr<records::homeorders::Loader> loader;
  std::unique_ptr<homeorders::CurrentIssueOrdersModel> upper;
  std::unique_ptr<homeorders::PreviousIssueOrdersModel> lower;
  std::atomic<bool> ready{false};
  std::atomic<int> refreshes{0};  // refreshes that reached the tables (tests)
};

}  // namespace vo28::ui::mainwindow
