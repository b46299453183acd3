#pragma once
// The program's start-up sequence: folders, config.ini, the file log, the database and
// the window, in that order; every failure ends in the fatal start-up report.

#include "core/context.h"
#include "core/error.h"

namespace vo28::bootstrap {
struct Deps;
}

namespace vo28::app {

// The window entry, set by the program so that start-up stays free of the toolkit: runs the
// main window until it closes; an error only when the window cannot be created.
using WindowRunFn = Error (*)(const Context& ctx, bootstrap::Deps& deps);
void SetWindowRunner(WindowRunFn fn);

int Main(int argc, char** argv);

}  // namespace vo28::app
