#pragma once

// What ends the process when an exception escapes everything that would catch it (a queue's
// block, a destructor that throws, main): memory running out is still the run's one error line
// (Output::failOutOfMemory()); anything else goes to the handler that was there before.
//
// Thread-safety: install once, first thing in main, before any other thread exists.

namespace vocalen {

void installLastResort();

}  // namespace vocalen
