#include "ui/mainview/mainview.h"

#include <filesystem>

#include <QImageReader>
#include <QPixmap>

#include "config/config.h"

namespace vo28::ui {

QIcon LoadWindowIcon(const mainwindow::WindowDeps& deps) {
  const std::string path = config::ResolveLogoPath(deps.ConfigDir, deps.Config.LogoPath);
  if (path.empty()) return {};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  QImageReader reader(QString::fromStdString(path));
  reader.setDecideFormatFromContent(true);
  const QByteArray fmt = reader.format();
  if (fmt != "ico" && fmt != "png" && fmt != "jpeg" && fmt != "jpg" && fmt != "gif") return {};
  QImage img = reader.read();
  if (img.isNull()) return {};
  return QIcon(QPixmap::fromImage(img));
}

void ApplyWindowIcon(QWidget* form, const QIcon& icon) {
  if (form && !icon.isNull()) form->setWindowIcon(icon);
}

Error Run(const Context& ctx, mainwindow::WindowDeps deps) {
  QIcon icon = LoadWindowIcon(deps);
  Error err = mainwindow::Run(ctx, std::move(deps), icon);
  icon = QIcon();
  return err;
}

}  // namespace vo28::ui
