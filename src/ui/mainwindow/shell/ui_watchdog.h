#pragma once
// The UI watchdog: every 5 s a closure is posted to the UI thread; no answer within 15 s
// logs one stall line, the first answer after a stall logs one recovery line.
#include <functional>
#include <stop_token>
#include <string>

#include "core/time_source.h"

namespace vo28::ui::mainwindow {

void runUIWatchdog(TimeSource& ts, const std::function<void(std::function<void()>)>& post,
                   const std::function<void(const std::string&)>& log, std::stop_token st);

}  // namespace vo28::ui::mainwindow
