#pragma once
// The text user interface as the start-up sees it; free of the toolkit's headers.

namespace shell {

// Posts a command to the application; it is handled once no modal dialog runs.
void post_command(int command);

// Ends the current run and asks the main sequence for another one (language change).
void request_restart();

// One run of the user interface (installed into the main sequence); the application
// object it needs is made at the first run and kept for the process.
void run_user_interface();
// Gives the terminal back; after the main sequence.
void close_user_interface();

}  // namespace shell
