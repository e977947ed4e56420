#pragma once

// Long work runs inside the handler that started it and lets window events run between its steps.
// Closing the main window can happen during such a pass; this is how the work learns it must stop.
namespace Lifetime {

// Runs the pending events once; false when the application is closing and the caller must stop.
bool yieldEvents();

void requestStop();
bool stopRequested();
// A stop that was meant for one run only (the window's Stop button), once that run has ended.
void withdrawStop();

// Tests run several windows in one process.
void resetForTests();

} // namespace Lifetime
