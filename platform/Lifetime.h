#pragma once

// How long work learns it must stop: the run on its own thread looks at the flag, and work that runs inside
// a window's handler (adding a folder) lets window events run between its steps, during which the window may
// close.
namespace Lifetime {

// Runs the pending events once; false when the application is closing and the caller must stop. Never from
// the run, whose thread has no window events to run.
bool yieldEvents();

void requestStop();
bool stopRequested();
// A stop that was meant for one run only (the window's Stop button), once that run has ended.
void withdrawStop();

// Tests run several windows in one process.
void resetForTests();

} // namespace Lifetime
