#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include "app/startup.h"
#include "app/startup_guard.h"
#include "platform/heap.h"
#include "ui/mainview/mainview.h"

namespace {

bool displayAvailable() {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (qpa && (std::strncmp(qpa, "offscreen", 9) == 0 || std::strncmp(qpa, "minimal", 7) == 0)) return false;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w) || (qpa && *qpa);
}

// The fatal start-up box: owner-less, blocking, error icon. Without a display (a service,
// CI) the text goes to standard error instead, so nothing waits for a click that never comes.
void fatalBox(const std::string& title, const std::string& text) {
  if (!displayAvailable()) {
    std::string out = title + "\n" + text + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
    return;
  }
  if (!QApplication::instance()) {
    static int argc = 1;
    static char name[] = "vo28";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok);
  box.exec();
}

// The toolkit's application lives on the main thread from here to the end of the process; the
// window entry runs its own loop until the window closes.
// Without a display (a service, CI, an offscreen platform) the window cannot be shown and
// nobody could ever close it: that is a failed start like any other (exit code 1, the report
// on standard error), not a run that ends at once with success.
vo28::Error runWindow(const vo28::Context& ctx, vo28::bootstrap::Deps& deps) {
  if (!displayAvailable()) return vo28::Error::New("未检测到显示环境，主窗口未启动");
  if (!QApplication::instance()) {
    static int argc = 1;
    static char name[] = "vo28";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  return vo28::ui::Run(ctx, deps);
}

}  // namespace

int main(int argc, char** argv) {
  vo28::platform::ConfigureHeap();
  vo28::platform::HeapTrimmer heapTrimmer(vo28::SystemTime(), vo28::platform::kHeapCheckEvery,
                                          vo28::platform::ReleaseFreeHeapIfMuchIsFree);
  vo28::app::SetFatalBox(&fatalBox);
  vo28::app::SetWindowRunner(&runWindow);
  return vo28::app::Main(argc, argv);
}
