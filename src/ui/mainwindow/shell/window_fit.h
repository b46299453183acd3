#pragma once
// The main window's first size: the configured size, raised to a floor, then limited to a
// share of the screen's work area that shrinks on small screens and at high scaling.
#include <optional>

namespace vo28::ui::mainwindow {

struct windowFitInfo {
  int configuredWidth = 0, configuredHeight = 0;
  int width = 0, height = 0;
  int capPercent = 100;
  int dpi = 96;
  int scalePercent = 100;
  int usablePixelWidth = 0, usablePixelHeight = 0;
  int usableLogicalWidth = 0, usableLogicalHeight = 0;
};

// The screen's work area in physical pixels.
struct WorkArea {
  int left = 0, top = 0, right = 0, bottom = 0;
};

int adaptiveWindowCapPercent(int scale, int w, int h);
// The pure fitting: the screen's DPI and its work area (none when it cannot be read).
windowFitInfo computeWindowFitInfoFor(int configured_width, int configured_height, int dpi,
                                      std::optional<WorkArea> work);

// The primary screen's DPI (at least 96) and work area, read from the toolkit.
int systemDPI();
std::optional<WorkArea> primaryWorkArea();
windowFitInfo computeWindowFitInfo(int configured_width, int configured_height);

}  // namespace vo28::ui::mainwindow
