#pragma once
// The program's start-up sequence: folders, config.ini, the file log, the database and
// the window, in that order; every failure ends in the fatal start-up report.

namespace vo28::app {

int Main(int argc, char** argv);

}  // namespace vo28::app
