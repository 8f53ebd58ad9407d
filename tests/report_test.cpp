// The result line and the run summary, as the user reads them.
#include <gtest/gtest.h>

#include <string>

#include "driver/report.h"

using namespace quorbit;

// Compares the texts of the result line, the run summary, the banner and the usage with their
// exact expected form, spaces and line ends included. Times go in as milliseconds: 999 reads as
// 0.999 secs, and exactly 1000 takes the singular "sec". A percentage is the new count against the
// old, so 120 of 130 gives 92, and an old count of zero gives 0 instead of a division.
TEST(Report, ResultLine) {
    struct Case {
        int32_t newNodes, oldNodes, newSegs, oldSegs;
        uint32_t time;
        std::string line;
    } cases[] = {
        {120, 130, 400, 390, 999, "NODES -  120/130  ( 92%)    SEGS -  400/390  (102%)    0.999 secs\n"},
        {7, 7, 20, 20, 1000, "NODES -    7/7    (100%)    SEGS -   20/20   (100%)    1.000 sec\n"},
        {12345, 1, 3, 0, 123456, "NODES - 12345/1    (1234500%)    SEGS -    3/0    (  0%)  123.456 secs\n"},
        {0, 0, 0, 0, 0, "NODES -    0/0    (  0%)    SEGS -    0/0    (  0%)    0.000 secs\n"},
        // Percentages truncate toward zero.
        {2, 3, 1, 3, 1001, "NODES -    2/3    ( 66%)    SEGS -    1/3    ( 33%)    1.001 secs\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatResultLine(c.newNodes, c.oldNodes, c.newSegs, c.oldSegs, c.time), c.line);
}

TEST(Report, Summary) {
    struct Case {
        int32_t processed, updated, total;
        bool testMode;
        std::string text;
    } cases[] = {
        {1, 1, 999, false, "\n1 Level processed in 0.999 seconds - 1 Level needed updating.\n1.001001 levels/sec\n"},
        {1, 0, 1000, false, "\n1 Level processed in 1.000 second - No Levels needed updating.\n"},
        {2, 2, 60000, true,
         "\n2 Levels processed in 60.000 seconds - 2 Levels need updating.\n30.000000 secs/level\n"},
        {2, 1, 60001, false,
         "\n2 Levels processed in 1 minute 0.001 seconds - 1 Level needed updating.\n30.000500 secs/level\n"},
        {3, 0, 121000, true,
         "\n3 Levels processed in 2 minutes 1.000 second - No Levels need updating.\n40.333333 secs/level\n"},
        {5, 0, 0, false,
         "\n5 Levels processed in 0.000 seconds - No Levels needed updating.\n"
         "WOW! Whole bunches of levels/sec!\n"},
        {1, 0, 500, false,
         "\n1 Level processed in 0.500 seconds - No Levels needed updating.\n2.000000 levels/sec\n"},
        {2, 0, 3000, false,
         "\n2 Levels processed in 3.000 seconds - No Levels needed updating.\n1.500000 secs/level\n"},
        {1, 1, 4500, true, "\n1 Level processed in 4.500 seconds - 1 Level need updating.\n"},
    };
    // Minutes appear above 60000 ms, so 60000 itself stays "60.000 seconds". Under a second the
    // rate is in levels per second, as 1 level in 999 ms gives 1.001001; from there on it is in
    // seconds per level, and a single level gets no rate line. A total of zero has its own text,
    // as no rate can be divided out.
    for (const auto& c : cases) EXPECT_EQ(FormatSummary(c.processed, c.updated, c.total, c.testMode), c.text);
}

TEST(Report, BannerAndUsage) {
    std::string banner = BannerText();
    // With position 0, rfind matches at the start of the banner or not at all, so what follows the
    // version is left open.
    EXPECT_EQ(banner.rfind("Quorbit Version 0.93", 0), 0u);
    EXPECT_EQ(banner.find('\n'), banner.size() - 2); // one line, then an empty one
    // The usage text is compared whole, so a change to an option's wording has to be made here
    // too.
    EXPECT_EQ(std::string(kUsageText),
              "  syntax: Quorbit [/t][/q] filename[.wad] [level]\n"
              "             /t    - Don't re-write file. (test mode)\n"
              "             /q    - Don't display progress bar\n"
              "             level - ExMy for DOOM / Heretic\n"
              "                     MAPxx for DOOM II\n");
}
