// Keyboard polling: the Escape key, escape sequences, and the terminal
// settings it changes and gives back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

#include "platform/keyboard.h"
#include "tests/fixtures/pseudo_terminal.h"

using namespace quorbit;

using fixture::PseudoTerminal;

namespace {

// Drains the keyboard, so in a loop of cases each one starts with no keys left over from the one
// before. KeyWaiting is asked before each ReadKey, and no waiting key gives an empty list.
std::vector<int> WaitingKeys() {
    std::vector<int> keys;
    while (KeyWaiting()) keys.push_back(ReadKey());
    return keys;
}

class KeyboardOnTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        AttachKeyboard(pty.Slave());
        InitKeyboard();
    }
    // Moves the keyboard off the pseudo-terminal while it is still open, as pty is destroyed only
    // after TearDown.
    void TearDown() override { AttachKeyboard(STDIN_FILENO); }
    PseudoTerminal pty{80};
};

TEST(Keyboard, NoKeyAndNothingReadWhenInputIsNoTerminal) {
    FILE* input = std::tmpfile();
    ASSERT_EQ(write(fileno(input), "\x1b", 1), 1);
    // The write left the offset at 1; without the rewind there would be nothing to read and the
    // checks below would prove little.
    lseek(fileno(input), 0, SEEK_SET);
    AttachKeyboard(fileno(input));
    InitKeyboard();
    EXPECT_FALSE(KeyWaiting());
    EXPECT_EQ(ReadKey(), 0);
    // An offset still at 0 shows that the Escape byte was not consumed.
    EXPECT_EQ(lseek(fileno(input), 0, SEEK_CUR), 0);
    AttachKeyboard(STDIN_FILENO);
    std::fclose(input);
}

TEST_F(KeyboardOnTerminal, LoneEscapeIsTheKeyAndSequencesAreConsumedWhole) {
    struct Case {
        const char* typed;
        std::vector<int> keys;
    };
    // In the last case the first Escape is a key of its own and the second opens the arrow
    // sequence, so only one 27 comes out.
    const Case cases[] = {
        {"\x1b", {27}},
        {"a", {'a'}},
        {"\x1b[A", {}},              // arrow key
        {"\x1b[1;5C\x1bOPq", {'q'}}, // ctrl-arrow and F1 in SS3 form
        {"\x1b[15~\x1b", {27}},      // F5, then Escape
        {"\x1bx", {27, 'x'}},
        {"\x1b\x1b[B", {27}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(pty.Type(c.typed));
        EXPECT_EQ(WaitingKeys(), c.keys) << testing::PrintToString(std::string(c.typed));
    }
}

TEST(Keyboard, SettingsChangeForPollingAndComeBack) {
    PseudoTerminal pty(80);
    termios before{};
    ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
    AttachKeyboard(pty.Slave());
    InitKeyboard();
    termios polling{};
    ASSERT_EQ(tcgetattr(pty.Slave(), &polling), 0);
    EXPECT_EQ(polling.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(polling.c_lflag & ISIG, 0u) << "Ctrl-C must still end the run";
    // With VMIN at 0 a read need not wait for a first byte.
    EXPECT_EQ(polling.c_cc[VMIN], 0);
    EXPECT_FALSE(KeyWaiting());
    // Attaching to another descriptor is what gives the settings back, so they are read again only
    // after it.
    AttachKeyboard(STDIN_FILENO);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.Slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

} // namespace
