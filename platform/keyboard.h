// Non-blocking keyboard polling on standard input when it is a terminal.
#pragma once

// True when a key is waiting. Never blocks; false when stdin is no terminal.
bool KeyWaiting();
// Reads one waiting key without echo; a lone Escape byte gives 27.
int ReadKey();
