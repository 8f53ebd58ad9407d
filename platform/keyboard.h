// Non-blocking keyboard polling on standard input when it is a terminal.
#pragma once

namespace quorbit {

// Reads keys from `fd` (standard input unless told otherwise); restores the
// terminal settings of a descriptor read before.
void AttachKeyboard(int fd);
// Puts the terminal into non-canonical mode without echo, when it is one and
// this process is in its foreground; the settings come back on every way out.
void InitKeyboard();
// True when a key is waiting. Never blocks; false when stdin is no terminal.
bool KeyWaiting();
// Reads one waiting key without echo; a lone Escape byte gives 27, an escape
// sequence (an arrow or function key) is consumed whole and gives no key.
// Gives 0 when no key waits.
int ReadKey();

} // namespace quorbit
