#pragma once
// The program's run once the application object exists: everything main()
// used to wire by hand (the application's name and version, the
// translators, the install layout and the build settings, the database
// password, the glossary folder) and then the hidden start-up window.

namespace quorlin::shell {

// Before the application object: the browser engine's own diagnostics (its
// context, GL and sandbox notes) stay off standard error unless
// QT_LOGGING_RULES asks for them.
void QuietEngineDiagnostics();

// Before the application object: the browser engine's sandbox cannot run as
// root, so for `effectiveUserId` 0 (only) it is switched off, and one line on
// standard error says so. Returns whether it was switched off.
bool SwitchOffTheEngineSandboxForRoot(unsigned effectiveUserId);

// Runs the program in the running QApplication and returns the exit status:
// 1 when the install marker or the settings file cannot be read (after
// saying so), 0 when another copy is already running, else the event
// loop's status.
int RunProgram();

} // namespace quorlin::shell
