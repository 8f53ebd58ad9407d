// Character cells of the terminal row the cursor stands on, drawn with ANSI/VT
// sequences; nothing at all is written when the output is no terminal.
#pragma once

#include <string_view>

namespace quorbit {

// Draws on `fd` (standard output unless told otherwise) when it is a
// terminal; otherwise every operation below does nothing.
void AttachConsole(int fd);
// Draws on `fd` as if it were a terminal `width` columns wide (for tests).
void AttachConsoleAs(int fd, int width);
bool ConsoleActive();
// The terminal's width in columns (80 when it cannot be told).
int ConsoleWidth();

// Writes `text` into the cells from `column` on without moving the cursor.
// Cells past the last safe column are left out (see console.cpp).
void WriteConsoleCells(int column, std::string_view text);
// Writes `count` copies of `c` from `column` on, clipped the same way.
void FillConsoleCells(int column, char c, int count);
// Moves the cursor to `column` of its row; cell writes leave it there.
void SetConsoleCursorColumn(int column);
// Visibility as this layer left it; a terminal's cursor starts visible.
bool ConsoleCursorVisible();
void SetConsoleCursorVisible(bool visible);

} // namespace quorbit
