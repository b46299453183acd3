#pragma once
// Fatal start-up reporting: one message box, startup-error.log, exit code 1.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vo28::app {

// The path for startup-error.log: in the configuration folder, else the temporary
// directory; empty when neither folder can be created.
std::string startupErrorLog();
std::string startupErrorLogIn(const std::vector<std::filesystem::path>& folders);

// The box texts, built as fatalStartup and panicStartup show them (without the file line).
std::string fatalText(std::string_view step, std::string_view err, std::string_view when, std::string_view program);
std::string panicText(std::string_view place, std::string_view value, std::string_view when);

[[noreturn]] void fatalStartup(std::string_view step, const Error& err);
[[noreturn]] void panicStartup(std::string_view place, std::string_view value);

// Shows an owner-less blocking error box; where no display can be used the text goes to
// standard error instead. Set by the program so that this library stays free of the toolkit.
using FatalBoxFn = void (*)(const std::string& title, const std::string& text);
void SetFatalBox(FatalBoxFn fn);

}  // namespace vo28::app
