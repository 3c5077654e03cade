#pragma once

// Nuvra's start: the application, the default error report and the main window. The program
// and the start-up benchmark both start this way, so that the benchmark measures this start.

#include <gtkmm/application.h>

#include <functional>

#include "ui/uSpider.h"

namespace nuvra {

// Called once the main window is built, before it is added to the application and shown.
using WindowBuilt = std::function<void(Gtk::Application& app, TForm1& form)>;

// The renderer the window draws with, chosen before GTK starts. The benchmarks of the window
// choose it as the program does.
void chooseRenderer();

// Runs Nuvra until its last window closes; returns the exit status.
int runNuvra(const WindowBuilt& built = {});

}  // namespace nuvra
