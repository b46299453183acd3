/*
 * Computes the main window's starting size from the configured size, the screen's DPI and its work
 * area. computeWindowFitInfoFor does the arithmetic on values passed in, so it runs without a
 * screen; computeWindowFitInfo feeds it the primary screen's values read from the toolkit. The
 * configured size is raised to at least 960×640, then, when a work area is known, limited to a
 * percentage of the usable area measured in 96-DPI logical pixels. Every intermediate value is
 * kept in the returned windowFitInfo.
 */
#include "ui/mainwindow/shell/window_fit.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QScreen>

namespace vo28::ui::mainwindow {

int adaptiveWindowCapPercent(int scale, int w, int h) {
  int cap;
  // Bands are tested in order and the first match wins, so any area 1280 wide or less gets 55
  // however tall; the scale step is then subtracted, e.g. 1920×1080 at 150% gives 72−4 = 68.
  if (w <= 1280 || h <= 720) {
    cap = 55;
  } else if (w <= 1366 || h <= 768) {
    cap = 60;
  } else if (w >= 2200 && h >= 1200) {
    cap = 75;
  } else if (w >= 1920 && h >= 1080) {
    cap = 72;
  } else {
    cap = 68;
  }
  if (scale >= 200) {
    cap -= 8;
  } else if (scale >= 175) {
    cap -= 6;
  } else if (scale >= 150) {
    cap -= 4;
  } else if (scale >= 125) {
    cap -= 2;
  }
  return std::clamp(cap, 45, 85);
}

windowFitInfo computeWindowFitInfoFor(int cw, int ch, int dpi, std::optional<WorkArea> work) {
  windowFitInfo f;
  f.configuredWidth = cw;
  f.configuredHeight = ch;
  // A DPI under 96 is raised, so the scale never drops below 100% and the divisions by dpi below
  // never divide by zero.
  if (dpi < 96) dpi = 96;
  f.dpi = dpi;
  f.scalePercent = dpi * 100 / 96;
  f.capPercent = 100;
  const int wantW = std::max(cw, 960);
  const int wantH = std::max(ch, 640);
  f.width = wantW;
  f.height = wantH;
  if (!work) return f;
  const int pw = work->right - work->left;
  const int ph = work->bottom - work->top;
  f.usablePixelWidth = pw - 24;
  f.usablePixelHeight = ph - 32;
  int lw = static_cast<int>(static_cast<long long>(f.usablePixelWidth) * 96 / dpi);
  int lh = static_cast<int>(static_cast<long long>(f.usablePixelHeight) * 96 / dpi);
  if (lw <= 0) lw = f.usablePixelWidth;
  if (lh <= 0) lh = f.usablePixelHeight;
  f.usableLogicalWidth = lw;
  f.usableLogicalHeight = lh;
  f.capPercent = adaptiveWindowCapPercent(f.scalePercent, lw, lh);
  int mw = lw * f.capPercent / 100;
  int mh = lh * f.capPercent / 100;
  if (mw <= 0) mw = lw;
  if (mh <= 0) mh = lh;
  // The cap only shrinks: a 1920×1080 work area at 144 DPI leaves 1896×1048 usable pixels,
  // 1264×698 logical, cap 55−4 = 51, so a wanted 1200×800 becomes 644×355; a non-positive cap
  // keeps the wanted size.
  f.width = (mw > 0 && mw < wantW) ? mw : wantW;
  f.height = (mh > 0 && mh < wantH) ? mh : wantH;
  return f;
}

// The toolkit gives sizes in device-independent pixels; the device pixel ratio turns them back
// into the physical pixels and the DPI the fitting is defined on.
int systemDPI() {
  auto* s = QGuiApplication::primaryScreen();
  if (!s) return 96;
  int dpi = static_cast<int>(std::lround(96.0 * s->devicePixelRatio()));
  return std::max(dpi, 96);
}

std::optional<WorkArea> primaryWorkArea() {
  auto* s = QGuiApplication::primaryScreen();
  if (!s) return std::nullopt;
  QRect r = s->availableGeometry();
  if (r.width() <= 0 || r.height() <= 0) return std::nullopt;
  const double ratio = s->devicePixelRatio();
  auto px = [ratio](int v) { return static_cast<int>(std::lround(v * ratio)); };
  return WorkArea{px(r.left()), px(r.top()), px(r.left()) + px(r.width()), px(r.top()) + px(r.height())};
}

windowFitInfo computeWindowFitInfo(int cw, int ch) {
  return computeWindowFitInfoFor(cw, ch, systemDPI(), primaryWorkArea());
}

}  // namespace vo28::ui::mainwindow
