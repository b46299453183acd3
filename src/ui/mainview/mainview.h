#pragma once
// The window entry that start-up calls once the dependencies exist: loads the window icon,
// runs the main window until the operator closes it, then releases the icon.
#include <memory>

#include <QIcon>
#include <QWidget>

#include "bootstrap/deps.h"
#include "core/context.h"
#include "core/error.h"
#include "ui/mainwindow/shell/main_view.h"

namespace vo28::ui {

// An error only when the main window cannot be created.
Error Run(const Context& ctx, bootstrap::Deps& deps);
Error Run(const Context& ctx, mainwindow::WindowDeps deps);

// The icon from the configured logo (relative paths from the configuration folder): an icon
// file, else a PNG, JPEG or GIF image; none on any failure.
QIcon LoadWindowIcon(const mainwindow::WindowDeps& deps);
void ApplyWindowIcon(QWidget* form, const QIcon& icon);

// The window's account store over the repositories of `deps`.
std::shared_ptr<mainwindow::AccountStore> RepoAccountStore(bootstrap::Deps& deps);
mainwindow::WindowDeps WindowDepsFrom(bootstrap::Deps& deps);

}  // namespace vo28::ui
