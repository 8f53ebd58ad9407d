// Restores what the process changed outside itself (terminal modes, cursor,
// temporary files) on every way out: return from main, exit(), SIGINT,
// SIGTERM, SIGHUP.
#pragma once

using CleanupAction = void (*)();

// Installs the exit and signal handlers; safe to call more than once.
void InstallCleanupHandlers();
// Adds an action; actions run in reverse order of registration, at most once
// each per way out. They must be async-signal-safe.
void RegisterCleanup(CleanupAction action);
