// The TEXTMAP reader: binary levels converted to text come back exactly, the
// spellings UDMF allows are read, and damaged text is refused where it breaks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "level/text_map.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/hexen_levels.h"
#include "tests/fixtures/hostile_wads.h"
#include "tests/fixtures/opened_wad.h"
#include "tests/fixtures/synthetic_levels.h"
#include "tests/fixtures/text_map_writer.h"
#include "wad/archive.h"

using namespace quorbit;

namespace {

using fixture::BinaryLevel;
using fixture::TextMapStyle;

// Passes the length explicitly, so the text may hold any bytes and the reader learns its end from
// the size alone. A refusal leaves as TextMapRefused, and the level name matters only for the
// message it carries.
TextMap Read(const std::string& text, const char* level = "MAP01") {
    return ReadTextMap(level, text.data(), text.size());
}

// The false is the `hexen` flag. ExpectRoundTrip divides the linedef lump by 14 or 16 bytes
// according to it, so it has to match the format of the lumps.
BinaryLevel DoomLevel(const fixture::LevelSketch& sketch) {
    BinaryLevel level{fixture::MakeLumps(sketch), false};
    return level;
}

// A Hexen-format room with a polyobject and its spawn spot.
BinaryLevel HexenLevel() {
    // The number 7 ties the polyobject to its spawn spot, and
    // HexenSpecialsAndPolyobjectSpotsAreKept searches for exactly that number. Changing it here
    // means changing it there.
    fixture::HexenSketch sketch;
    int room = sketch.geometry.Box(0, 0, 512, 512);
    sketch.Polyobject(7, 128, 128, 32, room);
    sketch.SpawnSpot(7, 384, 384);
    sketch.Thing(1, 256, 256, 90);
    return {fixture::MakeHexenLumps(sketch), true};
}

// Every combination of namespace, fractional and unusual: 2 * 2 * 2 = 8 styles. Each round trip
// runs through all of them.
std::vector<TextMapStyle> AllStyles() {
    std::vector<TextMapStyle> styles;
    for (const char* ns : {"doom", "zdoom"})
        for (bool fractional : {false, true})
            for (bool unusual : {false, true}) styles.push_back({ns, fractional, unusual});
    return styles;
}

// Only names the style in failure traces; a plain doom style gives just "doom".
std::string Describe(const TextMapStyle& s) {
    return s.nameSpace + (s.fractional ? " fractional" : "") + (s.unusual ? " unusual" : "");
}

// Converts the binary level to text in each style, reads it and checks the result three ways:
// against the fixture's expectation, against the raw lumps, and against a second print and read.
// FAIL and ASSERT return from this helper only, so a failure skips the level's remaining styles
// while the calling test goes on to its next level.
void ExpectRoundTrip(const BinaryLevel& level, const std::string& name) {
    for (const TextMapStyle& style : AllStyles()) {
        SCOPED_TRACE(name + ", " + Describe(style));
        std::string text = fixture::TextMapOf(level, style);
        TextMap read;
        try {
            read = Read(text);
        } catch (const TextMapRefused& refused) {
            FAIL() << refused.what();
        }
        // An empty string means no difference; otherwise the string says where the two maps first
        // part, which gtest then prints.
        EXPECT_EQ(fixture::FirstTextMapDifference(fixture::ExpectedTextMap(level, style), read), "");
        // And what the expectation says is the binary level, field by field.
        ASSERT_EQ(read.vertices.size(), level.lumps.vertexes.size() / sizeof(WadVertex));
        // A Hexen linedef record is 16 bytes and a Doom one 14. These counts are asserted before
        // the loops below because the loops index the raw lumps by the sizes of what was read.
        ASSERT_EQ(read.lineDefs.size(), level.lumps.lineDefs.size() / (level.hexen ? 16 : 14));
        ASSERT_EQ(read.sideDefs.size(), level.lumps.sideDefs.size() / sizeof(WadSideDef));
        ASSERT_EQ(read.sectors.size(), level.lumps.sectors.size() / sizeof(WadSector));
        // The lump is viewed in place as an array of records, so the pointer is good only while
        // `level` lives and is unchanged.
        const auto* vertices = reinterpret_cast<const WadVertex*>(level.lumps.vertexes.data());
        for (size_t i = 0; i < read.vertices.size(); ++i) {
            const TextVertex& v = read.vertices[i];
            if (!style.fractional) {
                ASSERT_EQ(v.x, vertices[i].x) << "vertex " << i;
                // Fixed values are 16.16, so 64 becomes 64 * 65536 = 4194304. The lowest
                // coordinate, -32768, gives -2147483648, which still just fits an int32.
                ASSERT_EQ(v.fixedX, vertices[i].x * 65536) << "vertex " << i;
                ASSERT_EQ(v.fixedY, vertices[i].y * 65536) << "vertex " << i;
            } else {
                // Off the grid by under a unit, and the nearest 16.16 value.
                ASSERT_GT(v.x, vertices[i].x) << "vertex " << i;
                ASSERT_LT(v.x, vertices[i].x + 1) << "vertex " << i;
                // Rounding to the nearest 16.16 value can be off by at most half a step of
                // 1/65536. Truncation could be off by nearly a whole step and would fail here.
                ASSERT_LE(std::fabs(v.fixedX / 65536.0 - v.x), 0.5 / 65536) << "vertex " << i;
                ASSERT_LE(std::fabs(v.fixedY / 65536.0 - v.y), 0.5 / 65536) << "vertex " << i;
            }
        }
        const auto* sides = reinterpret_cast<const WadSideDef*>(level.lumps.sideDefs.data());
        for (size_t i = 0; i < read.sideDefs.size(); ++i) ASSERT_EQ(read.sideDefs[i].sector, sides[i].sector);
        // Printing what was read and reading it again changes nothing.
        EXPECT_EQ(fixture::FirstTextMapDifference(read, Read(fixture::TextMapText(read, style))), "");
    }
}

// Covers plain rooms, lines off the axes and the 16-byte Hexen linedefs without needing a WAD on
// disk.
TEST(TextMapRead, SyntheticLevelsComeBackExactly) {
    ExpectRoundTrip(DoomLevel(fixture::SquareRoom()), "square room");
    ExpectRoundTrip(DoomLevel(fixture::MakeHall(6, 3)), "hall");
    ExpectRoundTrip(DoomLevel(fixture::MakeSlantedRooms(2)), "slanted rooms");
    ExpectRoundTrip(HexenLevel(), "hexen polyobject room");
}

TEST(TextMapRead, HexenSpecialsAndPolyobjectSpotsAreKept) {
    BinaryLevel level = HexenLevel();
    // The level is written with the zdoom namespace here and with doom at the end of the test.
    // HexenSpecials() has to tell the two apart, since the same special number means different
    // things in them.
    TextMap map = Read(fixture::TextMapOf(level, {"zdoom", false, false}));
    EXPECT_TRUE(map.HexenSpecials());
    ASSERT_FALSE(map.lineDefs.empty());
    bool startLine = false;
    // In Hexen's numbering special 1 starts a polyobject and its first argument is the
    // polyobject's number, so this looks for the line that begins polyobject 7.
    for (const TextLineDef& l : map.lineDefs) startLine |= l.special == 1 && l.arg0 == 7;
    EXPECT_TRUE(startLine);
    int anchors = 0, spots = 0;
    for (const TextThing& t : map.things) {
        // Things 3000 and 3001 are a polyobject's anchor and its spawn spot. Their angle holds the
        // polyobject's number, not a direction, so it must come through as 7 unaltered. Each match
        // adds 1, and exactly one of each is expected, so a duplicated thing fails too.
        anchors += t.type == 3000 && t.angle == 7;
        spots += t.type == 3001 && t.angle == 7;
    }
    EXPECT_EQ(anchors, 1);
    EXPECT_EQ(spots, 1);
    EXPECT_FALSE(Read(fixture::TextMapOf(level, {"doom", false, false})).HexenSpecials());
}

TEST(TextMapRead, Freedoom2LevelsComeBackExactly) {
    std::string wad = fixture::SharedWad("freedoom2.wad");
    // The WAD is optional: without it the test is reported as skipped, not as passed.
    if (wad.empty()) GTEST_SKIP() << "freedoom2.wad is not available";
    WadArchive archive(wad.c_str());
    for (int map = 1; map <= 32; ++map) {
        std::string name = fixture::MapName(map);
        BinaryLevel level = fixture::BinaryLevelOf(archive, name.c_str());
        // A level with empty lumps would agree with an empty reading in every count, so it is
        // ruled out before the round trip can pass on nothing.
        ASSERT_FALSE(level.lumps.vertexes.empty()) << name;
        ExpectRoundTrip(level, name);
    }
}

// Every spelling UDMF allows for what the reader keeps.
TEST(TextMapRead, AcceptsEverySpellingOfTheGrammar) {
    // The namespace is written in mixed case on purpose: the loop below expects "zdoom", so the
    // reader has to lower its case.
    const std::string head = "namespace = \"ZDoom\";\n";
    struct Case {
        const char* name;
        std::string text;
        double x;
        int32_t sector;
    };
    // Gives every case a sector for its sidedef to refer to. The "second sector" case adds one of
    // its own, which makes two and lets sector = 1 be valid.
    const std::string tail = "\nsector { }";
    // The spelling under test stands directly before the semicolon, so the reader must end the
    // number there, without a blank to help it.
    auto vertex = [](const std::string& x) { return "vertex { y = 0; x = " + x + "; }\n"; };
    auto side = [](const std::string& s) { return "sidedef { sector = " + s + "; }\n"; };
    // Each text leaves one vertex and one sidedef, with the x and sector given at the end. A
    // leading 0 means octal, so 010 is 8, and -0X10 is -16. Of two assignments the later wins. A
    // brace inside a string or comment closes nothing, and an integer far too large is accepted in
    // a field the reader does not keep, because only kept fields have their values checked.
    const Case cases[] = {
        {"integer", vertex("64") + side("0"), 64, 0},
        {"float with point", vertex("64.5") + side("0"), 64.5, 0},
        {"float ending in point", vertex("64.") + side("0"), 64, 0},
        {"float beginning with point", vertex(".25") + side("0"), 0.25, 0},
        {"exponent", vertex("1.5e2") + side("0"), 150, 0},
        {"signed exponent", vertex("-1.5E+2") + side("0"), -150, 0},
        {"plus sign", vertex("+3") + side("+0"), 3, 0},
        {"negative", vertex("-32768") + side("0"), -32768, 0},
        {"hexadecimal", vertex("0x1F") + side("0x0"), 31, 0},
        {"negative hexadecimal", vertex("-0X10") + side("0"), -16, 0},
        {"octal", vertex("010") + side("00"), 8, 0},
        {"last of two assignments", "vertex { x = 1; y = 0; x = 2; }\n" + side("0"), 2, 0},
        {"names in any case", "VERTEX { X = 5; Y = 0; }\nSideDef { SECTOR = 0; }\n", 5, 0},
        {"line comment", "vertex { x = 7; // y = oops;\n y = 0; }\n" + side("0"), 7, 0},
        {"block comment", "vertex /* { */ { x = /* 1 */ 7; y = 0; }\n" + side("0"), 7, 0},
        {"comment ending the text", vertex("7") + side("0") + "/**/", 7, 0},
        {"no blanks at all", "vertex{x=7;y=0;}sidedef{sector=0;}", 7, 0},
        {"tabs, form feeds and CRLF", "vertex\r\n{\tx\t=\t7;\fy = 0;\r\n}\r\n" + side("0"), 7, 0},
        {"unknown block", "thingy { a = 1; b = \"}\"; c = true; }\n" + vertex("7") + side("0"), 7, 0},
        {"empty unknown block", "nothing {}\n" + vertex("7") + side("0"), 7, 0},
        {"unknown fields of every kind",
         "vertex { zfloor = 1.0e3; x = 7; user_tag = \"a\\\"b\\\\\"; y = 0; flag = FALSE; k = some-keyword; }\n" +
             side("0"),
         7, 0},
        {"global assignments between blocks", vertex("7") + "foo = 12;\nbar = \"x\";\n" + side("0"), 7, 0},
        {"integer too large in an unknown field", vertex("7") + "big = 99999999999999999999;\n" + side("0"), 7, 0},
        {"second sector", vertex("7") + side("1") + "sector { }", 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextMap map;
        try {
            map = Read(head + c.text + tail);
        } catch (const TextMapRefused& refused) {
            ADD_FAILURE() << refused.what();
            // The map is empty after a refusal, so the checks below would say nothing new.
            // Continuing also lets the remaining spellings run.
            continue;
        }
        EXPECT_EQ(map.nameSpace, "zdoom");
        ASSERT_EQ(map.vertices.size(), 1u);
        EXPECT_EQ(map.vertices[0].x, c.x);
        // The cast truncates, which is harmless because every x in the table is a whole number of
        // 65536ths: 64.5 gives 4227072 and .25 gives 16384. A new case with a value like 0.1 would
        // need rounding here.
        EXPECT_EQ(map.vertices[0].fixedX, static_cast<int32_t>(c.x * 65536));
        ASSERT_EQ(map.sideDefs.size(), 1u);
        EXPECT_EQ(map.sideDefs[0].sector, static_cast<uint32_t>(c.sector));
    }
}

TEST(TextMapRead, KeepsTheLeafFieldsAndTheDefaults) {
    // The linedefs stand before the vertices and the sidedef they name, and the sidedef refers to
    // the second sector. References can therefore be checked only once the whole text has been
    // read.
    TextMap map = Read(
        "namespace=\"doom\";\n"
        "sector { texturefloor = \"FLOOR4_8\"; textureceiling = \"a\\\"q\"; heightfloor = -8; "
        "heightceiling = 0x80; lightlevel = 192; }\n"
        "sector { }\n"
        "linedef { v1 = 0; v2 = 1; sidefront = 0; }\n"
        "linedef { v1 = 1; v2 = 0; sidefront = 0; sideback = -1; special = 1; arg0 = 9; id = 4; }\n"
        "vertex { x = 0; y = 0; } vertex { x = 1; y = 0; } sidedef { sector = 1; }\n"
        "thing { x = 1.5; y = -2; type = 9301; angle = 3; } thing { }");
    ASSERT_EQ(map.sectors.size(), 2u);
    EXPECT_EQ(map.sectors[0].textureFloor, "FLOOR4_8");
    // The text holds a, backslash, quote, q; the backslash only protects the quote and is dropped
    // from the value.
    EXPECT_EQ(map.sectors[0].textureCeiling, "a\"q");
    EXPECT_EQ(map.sectors[0].heightFloor, -8);
    EXPECT_EQ(map.sectors[0].heightCeiling, 128);
    EXPECT_EQ(map.sectors[0].lightLevel, 192);
    // The second sector is an empty block, so this is the default light level. A sector needs no
    // field at all, unlike a vertex, which is refused without x or y.
    EXPECT_EQ(map.sectors[1].lightLevel, 160);
    ASSERT_EQ(map.lineDefs.size(), 2u);
    // This line leaves sideback out and the next one writes -1. Both must end as kNoTextSide, so
    // users of the map have one value to test for.
    EXPECT_EQ(map.lineDefs[0].sideBack, kNoTextSide);
    EXPECT_EQ(map.lineDefs[0].special, 0);
    // An absent id is -1 and not 0, which keeps "no id" apart from a line that was given id 0.
    EXPECT_EQ(map.lineDefs[0].id, -1);
    EXPECT_EQ(map.lineDefs[1].sideBack, kNoTextSide);
    EXPECT_EQ(map.lineDefs[1].special, 1);
    EXPECT_EQ(map.lineDefs[1].arg0, 9);
    EXPECT_EQ(map.lineDefs[1].id, 4);
    ASSERT_EQ(map.things.size(), 2u);
    EXPECT_EQ(map.things[0].x, 1.5);
    EXPECT_EQ(map.things[0].y, -2);
    EXPECT_EQ(map.things[0].type, 9301);
    EXPECT_EQ(map.things[0].angle, 3);
    EXPECT_EQ(map.things[1].type, 0);
}

// The converter's spellings of awkward values read back bit for bit.
TEST(TextMapRead, AwkwardValuesReadBackExactly) {
    TextMap map;
    map.nameSpace = "doom";
    // Negative zero in every place of the unusual spellings' rotation.
    for (double x : {-0.0, -0.0, -0.0, -0.0, 0.0, -32768.0, 32767.99998, 1e-7, -1.0 / 3, 640.0, 1234567.0 / 65536}) {
        TextVertex v;
        v.x = x;
        v.y = x / 2;
        // The expected fixed value is rounded to nearest, with ties going to even in the default
        // rounding mode. 32767.99998 * 65536 is about 2147483646.7 and rounds to 2147483647, the
        // last int32; a value any closer to 32768 could overflow the cast. The y made from
        // 1234567.0 / 65536 lands on 617283.5, a tie, and becomes 617284.
        v.fixedX = static_cast<int32_t>(std::nearbyint(x * kFixedUnit));
        v.fixedY = static_cast<int32_t>(std::nearbyint(x / 2 * kFixedUnit));
        map.vertices.push_back(v);
    }
    // Thing coordinates are kept as doubles, without the vertex range of -32768 to 32768, so the
    // extremes go here: 1e300 would be refused in a vertex, and 5e-324 is the smallest double
    // above zero.
    for (double x : {-0.0, 1e300, -1e-300, 5e-324}) map.things.push_back({x, -x, -1, -90});
    // The heights and the light level are the ends of the int32 range. The first texture name is a
    // backslash followed by a quote, both of which need escaping when written; the second is
    // empty. The lowest int is spelled as a subtraction because 2147483648 is not an int literal.
    map.sectors.push_back({-32768, 2147483647, "\\\"", "", -2147483647 - 1});
    for (bool unusual : {false, true}) {
        SCOPED_TRACE(unusual ? "unusual" : "plain");
        TextMapStyle style;
        style.unusual = unusual;
        std::string text = fixture::TextMapText(map, style);
        try {
            EXPECT_EQ(fixture::FirstTextMapDifference(map, Read(text)), "");
        } catch (const TextMapRefused& refused) {
            ADD_FAILURE() << refused.what();
        }
    }
}

// Decimals of every length up to and past what a double holds exactly read
// as the correctly rounded conversion does, bit for bit.
TEST(TextMapRead, DecimalsReadAsTheCorrectlyRoundedConversion) {
    // The seed is fixed and the standard defines this generator's output, so each run tests the
    // same 4000 numbers and a failure can be repeated.
    std::mt19937_64 random(7);
    std::string text = "namespace = \"doom\";\n";
    std::vector<std::string> written;
    for (int i = 0; i < 4000; ++i) {
        // Up to 5 digits before the point and up to 17 after it, so up to 22 in all, where a
        // double holds only about 15 to 17. A fraction of 0 leaves a number ending in its point,
        // such as "52.".
        int whole = static_cast<int>(random() % 6), fraction = static_cast<int>(random() % 18);
        std::string number;
        if (random() % 2) number.push_back('-');
        if (whole == 0) number.push_back('0');
        // The first digit is drawn from 1 to 9, so a whole part never starts with a stray zero; a
        // whole part of no digits has been written as a single 0 above.
        for (int d = 0; d < whole; ++d)
            number.push_back(static_cast<char>('0' + (d == 0 ? 1 + random() % 9 : random() % 10)));
        number.push_back('.');
        for (int d = 0; d < fraction; ++d) number.push_back(static_cast<char>('0' + random() % 10));
        written.push_back(number);
        // Things are used and not vertices because five digits go up to 99999, beyond the range a
        // vertex coordinate may have.
        text += "thing { x = " + number + "; y = 0; }\n";
    }
    TextMap map = Read(text);
    ASSERT_EQ(map.things.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        double expected = std::strtod(written[i].c_str(), nullptr);
        // The bytes are compared because == holds 0.0 and -0.0 equal, and a text like "-0.00" must
        // keep its sign.
        EXPECT_EQ(std::memcmp(&map.things[i].x, &expected, sizeof expected), 0) << written[i];
    }
}

TEST(TextMapRead, RefusesDamagedTextWhereItBreaks) {
    const std::string ns = "namespace = \"doom\";\n"; // line 1
    const std::string room =
        "vertex { x = 0; y = 0; }\n"
        "vertex { x = 64; y = 0; }\n"
        "sidedef { sector = 0; }\n"
        "sector { }\n"; // lines 2-5
    struct Case {
        const char* name;
        std::string text;
        // Both count from 1.
        uint32_t line, column;
        const char* expected; // the start of what was expected
    };
    // The position is that of the offending token: in "vertex { x = 0 y = 0; }" the ';' is missed
    // at the y, column 16. A bad digit is pointed at itself, so in v2 = 019 it is the 9 at column
    // 26, not the value's start at 24. Something unclosed is reported where it opened, a missing
    // field at its block's name, and a bad reference at its value, although that is found only
    // when all records are counted. CRLF counts as one line end.
    const Case cases[] = {
        {"empty text", "", 1, 1, "expected 'namespace = \"...\";' as the first"},
        {"only a comment", "// nothing\n", 2, 1, "expected 'namespace"},
        {"block before the namespace", room + ns, 1, 1, "expected 'namespace"},
        {"other assignment first", "version = 1;\n" + ns, 1, 1, "expected 'namespace"},
        {"namespace as a keyword", "namespace = doom;", 1, 13, "expected the namespace as a quoted string"},
        {"namespace without ';'", "namespace = \"doom\"\nvertex { }", 2, 1,
         "expected ';' after the value of 'namespace'"},
        {"missing ';'", ns + "vertex { x = 0 y = 0; }", 2, 16, "expected ';' after the value of 'x'"},
        {"missing '='", ns + "vertex { x 0; }", 2, 12, "expected '=' after the field name 'x'"},
        {"nested block", ns + "vertex { inner { } }", 2, 16, "expected '=' after the field name 'inner'"},
        {"name without block or value", ns + "vertex x = 0;", 2, 8, "expected '{' or '=' after 'vertex'"},
        {"stray brace", ns + "}", 2, 1, "expected a block name or a field name"},
        {"number as a name", ns + "vertex { 5 = 0; }", 2, 10, "expected a field name or '}'"},
        {"no value", ns + "vertex { x = ; }", 2, 14, "expected a value for 'x'"},
        {"value at the end", ns + "vertex { x =", 2, 13, "expected a value for 'x'"},
        {"unclosed block", ns + "\nvertex { x = 0; y = 0;\n", 3, 1, "expected '}' to close this vertex"},
        {"unclosed comment", ns + "vertex { /* x = 0;\n y = 0; }\n", 2, 10, "expected '*/' to close this comment"},
        {"unclosed string", ns + "sector { texturefloor = \"FLAT\n; }", 2, 25, "expected '\"' to close this string"},
        {"lines counted through strings and comments", ns + "sector { a = \"x\ny\"; /*\n\n*/ b = ; }", 5, 8,
         "expected a value for 'b'"},
        {"lines counted through CRLF", "namespace = \"doom\";\r\n\r\nvertex\r\n{ x = 0 }", 4, 9,
         "expected ';' after the value of 'x'"},
        {"float where an integer goes", ns + room + "linedef { v1 = 0.0; v2 = 1; sidefront = 0; }", 6, 16,
         "expected an integer for 'v1'"},
        {"string where an integer goes", ns + room + "linedef { v1 = \"0\"; v2 = 1; sidefront = 0; }", 6, 16,
         "expected an integer for 'v1'"},
        {"keyword where a number goes", ns + "vertex { x = true; y = 0; }", 2, 14, "expected a number for 'x'"},
        {"number where a string goes", ns + "sector { texturefloor = 5; }", 2, 25,
         "expected a quoted string for 'texturefloor'"},
        {"integer too large", ns + room + "linedef { v1 = 2147483648; v2 = 1; sidefront = 0; }", 6, 16,
         "expected an integer from -2147483648 to 2147483647 for 'v1'"},
        {"hexadecimal too large", ns + room + "linedef { v1 = 0x100000000; v2 = 1; sidefront = 0; }", 6, 16,
         "expected an integer from"},
        {"negative too large", ns + "sector { heightfloor = -2147483649; }", 2, 24, "expected an integer from"},
        {"coordinate too large", ns + "vertex { x = 32768; y = 0; }", 2, 14, "expected a coordinate from -32768"},
        {"coordinate too small", ns + "vertex { x = 0; y = -32768.00001; }", 2, 21, "expected a coordinate from"},
        {"float beyond a double", ns + "vertex { x = 1e400; y = 0; }", 2, 14,
         "expected a number within the range of a double"},
        {"digit too large for octal", ns + room + "linedef { v1 = 0; v2 = 019; sidefront = 0; }", 6, 26,
         "expected an octal digit"},
        {"hexadecimal without digits", ns + "vertex { x = 0x; }", 2, 16, "expected a hexadecimal digit"},
        {"exponent without digits", ns + "vertex { x = 1e; }", 2, 16, "expected a digit of the exponent"},
        {"sign alone", ns + "vertex { x = -; }", 2, 15, "expected a digit"},
        {"vertex without y", ns + "vertex { x = 0; }", 2, 1, "expected a field 'y' in vertex 0"},
        {"linedef without v2", ns + room + "linedef { v1 = 0; sidefront = 0; }", 6, 1,
         "expected a field 'v2' in linedef 0"},
        {"linedef without sidefront", ns + room + "linedef { v1 = 0; v2 = 1; }", 6, 1,
         "expected a field 'sidefront' in linedef 0"},
        {"sidefront of none", ns + room + "linedef { v1 = 0; v2 = 1; sidefront = -1; }", 6, 39,
         "expected a sidedef number for 'sidefront' of linedef 0"},
        {"sidedef without sector", ns + "sidedef { offsetx = 1; }", 2, 1, "expected a field 'sector' in sidedef 0"},
        {"vertex number out of range", ns + room + "linedef { v1 = 0; v2 = 2; sidefront = 0; }", 6, 24,
         "expected a vertex number from 0 to 1 for 'v2' of linedef 0, not 2"},
        {"negative vertex number", ns + room + "linedef { v1 = -1; v2 = 1; sidefront = 0; }", 6, 16,
         "expected a vertex number from 0 to 1 for 'v1' of linedef 0, not -1"},
        {"sidedef number out of range", ns + room + "linedef { v1 = 0; v2 = 1; sidefront = 1; }", 6, 39,
         "expected a sidedef number from 0 to 0 for 'sidefront' of linedef 0, not 1"},
        {"back sidedef out of range", ns + room + "linedef { v1 = 0; v2 = 1; sidefront = 0; sideback = -2; }", 6, 53,
         "expected a sidedef number from 0 to 0 for 'sideback' of linedef 0, not -2"},
        {"sector number out of range", ns + "sidedef { sector = 3; }\nsector { }", 2, 20,
         "expected a sector number from 0 to 0 for 'sector' of sidedef 0, not 3"},
        {"sector of a level without sectors", ns + "sidedef { sector = 0; }", 2, 20,
         "expected a sector number, but TEXTMAP has no sectors,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Read(c.text, "MAP07");
            // Not FAIL, which would leave the test and hide the remaining cases.
            ADD_FAILURE() << "read without a refusal";
        } catch (const TextMapRefused& refused) {
            EXPECT_EQ(refused.line, c.line) << refused.what();
            EXPECT_EQ(refused.column, c.column) << refused.what();
            // A search backwards from position 0 can match only at position 0, so this asks
            // whether the message starts with the expected words. The table can then leave off the
            // tail of long messages.
            EXPECT_EQ(refused.expected.rfind(c.expected, 0), 0u) << refused.what();
            std::string where =
                "MAP07: TEXTMAP line " + std::to_string(c.line) + ", column " + std::to_string(c.column) + ": ";
            EXPECT_EQ(std::string(refused.what()), where + refused.expected);
            EXPECT_EQ("MAP07: " + refused.Place(), std::string(refused.what()));
        }
    }
}

// The quick reading of common statements gives what the general reader
// gives, record for record and refusal for refusal: every field of every
// block with values of every kind and spelling, near the quick path's limits
// (digits, octal, the int32 range, escapes, blanks and comments inside).
TEST(TextMapRead, QuickStatementsReadAsTheGeneralReader) {
    // Each value is pasted unchanged between the spacing and a ';', so it may also break the
    // statement: the empty one leaves no value, "5}" closes the block early, and the unclosed
    // string swallows the rest of the text. Neighbours straddle a limit, such as 2147483647 and
    // 2147483648, or 15 digits and 16.
    const char* values[] = {
        "0",
        "-0",
        "+7",
        "7",
        "-224",
        "007",
        "08",
        "2147483647",
        "2147483648",
        "-2147483648",
        "-2147483649",
        "999999999999999",
        "1234567890123456",
        "12.5",
        "-0.0",
        "0.0",
        ".5",
        "5.",
        "-.5",
        "32767.99998",
        "32768",
        "-32768",
        "-32768.00001",
        "123456789012.345",
        "1.2345678901234567",
        "1e3",
        "0x1F",
        "1.2.3",
        "-",
        ".",
        "+",
        "",
        "\"FLAT\"",
        "\"\"",
        "\"a\\\"b\"",
        "\"a\nb\"",
        "\"unclosed",
        "true",
        "false",
        "some-keyword",
        "x1",
        "5 ",
        "5\t",
        "5 /* c */ ",
        "5\n",
        "5 // c\n",
        "5)",
        "5}",
    };
    struct Field {
        const char* block;
        const char* name;
    };
    // Fields of each type the reader keeps, some in mixed case, beside ones it passes over such as
    // zfloor, and a block it does not know. Every value meets every field, so strings also land
    // where numbers belong and the reverse.
    const Field fields[] = {
        {"vertex", "x"},
        {"vertex", "Y"},
        {"vertex", "zfloor"},
        {"linedef", "v1"},
        {"linedef", "V2"},
        {"linedef", "sidefront"},
        {"linedef", "sideback"},
        {"linedef", "special"},
        {"linedef", "arg0"},
        {"linedef", "id"},
        {"linedef", "blocking"},
        {"sidedef", "sector"},
        {"sidedef", "offsetx"},
        {"sector", "heightfloor"},
        {"sector", "HeightCeiling"},
        {"sector", "texturefloor"},
        {"sector", "textureceiling"},
        {"sector", "lightlevel"},
        {"thing", "x"},
        {"thing", "y"},
        {"thing", "type"},
        {"thing", "angle"},
        {"thing", "skill1"},
        {"other", "x"},
    };
    const char* spacings[] = {" = ", "=", " =\t", "\t= ", " =  "};
    // A sound room around the statement, which comes first in its block; the
    // padding puts the statement near the text's end or far from it.
    const std::string room =
        "vertex { x = 0; y = 0; }\nvertex { x = 64; y = 0; }\n"
        "sidedef { sector = 0; }\nsector { }\n"
        "linedef { v1 = 0; v2 = 1; sidefront = 0; }\n";
    // Supplies the fields a block is refused without, so that a sound value in an optional field
    // is not masked by a refusal for a missing one. Sectors and things require none, hence the
    // empty string.
    auto rest = [](const std::string& block) -> std::string {
        if (block == "vertex") return " x = 1; y = 2;";
        if (block == "linedef") return " v1 = 1; v2 = 0; sidefront = 0;";
        if (block == "sidedef") return " sector = 0;";
        return "";
    };
    // Turns a reading into something comparable: an empty string for success, otherwise the full
    // message with its line and column. When the read throws, the assignment does not happen and
    // `map` keeps its defaults.
    auto outcome = [](const std::function<TextMap()>& read, TextMap* map) {
        try {
            *map = read();
            return std::string();
        } catch (const TextMapRefused& refused) {
            return std::string(refused.what());
        }
    };
    size_t compared = 0;
    for (const Field& f : fields)
        for (const char* value : values)
            for (const char* spacing : spacings)
                for (bool last : {false, true}) {
                    std::string statement = std::string(f.name) + spacing + value + ";";
                    std::string text = "namespace = \"zdoom\";\n" + room + f.block + "\n{\n" + statement + "\n" +
                                       rest(f.block) + "\n}\n";
                    // Repeating the room adds valid records, because its references to vertex 0
                    // and 1 still exist. It only moves the end of the text away from the
                    // statement.
                    if (!last) text += room;
                    SCOPED_TRACE(text);
                    TextMap quick, general;
                    std::string quickOutcome =
                        outcome([&] { return ReadTextMap("MAP01", text.data(), text.size()); }, &quick);
                    std::string generalOutcome =
                        outcome([&] { return ReadTextMapGenerally("MAP01", text.data(), text.size()); }, &general);
                    // Equal messages mean the same refusal at the same line and column, not merely
                    // that both refused. ASSERT stops at the first mismatch, since one error in
                    // the quick path could otherwise fail thousands of combinations.
                    ASSERT_EQ(quickOutcome, generalOutcome);
                    if (quickOutcome.empty()) {
                        EXPECT_EQ(fixture::FirstTextMapDifference(general, quick), "");
                        for (size_t i = 0; i < quick.things.size(); ++i) {
                            // Compares the bits, so that "-0" and "-0.0" must keep their sign on
                            // both paths, which == would not notice.
                            EXPECT_EQ(std::memcmp(&quick.things[i].x, &general.things[i].x, sizeof(double)), 0);
                            EXPECT_EQ(std::memcmp(&quick.things[i].y, &general.things[i].y, sizeof(double)), 0);
                        }
                    }
                    ++compared;
                }
    // 24 fields, 48 values, 5 spacings and 2 endings make 11520 combinations. The bound only
    // guards against loops that have run over next to nothing.
    EXPECT_GT(compared, 1000u);
}

// Cut anywhere, a sound TEXTMAP is read or refused, never worse; the ASan
// build makes sure no byte past the end is read.
TEST(TextMapRead, EveryPrefixIsReadOrRefused) {
    std::string text = fixture::TextMapOf(DoomLevel(fixture::SquareRoom()), {"doom", true, true});
    size_t refused = 0;
    // Runs from the empty text to the complete one, both included. For n = 0 the vector's data()
    // may be null, so the reader has to go by the size before touching a byte.
    for (size_t n = 0; n <= text.size(); ++n) {
        // A copy of exactly n bytes, so reading past it is caught.
        std::vector<char> prefix(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
        try {
            // The result is dropped: reading a prefix is as good as refusing it. Any other
            // exception is not caught here and fails the test.
            ReadTextMap("MAP01", prefix.data(), prefix.size());
        } catch (const TextMapRefused& r) {
            ++refused;
            EXPECT_GE(r.line, 1u);
            EXPECT_GE(r.column, 1u);
        }
    }
    // A cut between blocks can leave a text that reads well, so not every prefix is refused, but
    // more than half must be. A reader that accepted everything would fail here.
    EXPECT_GT(refused, text.size() / 2);
}

// Read in pieces side by side, a large text gives what it gives read in one:
// the same records, the same refusal at the same line and column (a damage
// in a later piece, a reference checked across pieces), the same reading
// of a comment that spans a cut, and one piece when no thread is free.
TEST(TextMapRead, PiecesSideBySideReadAsOne) {
    const std::string sound = fixture::TextMapOf(DoomLevel(fixture::MakeHall(48)), {"doom", true, false});
    // There must be enough text to be worth cutting; the count of pieces at the end of the test
    // confirms that it was cut.
    ASSERT_GT(sound.size(), size_t{1} << 20);
    // The text with `what` in place of a `from`: the one that far between
    // the first and the last.
    auto damaged = [&](double at, const std::string& from, const std::string& what) {
        std::string text = sound;
        size_t first = text.find(from), last = text.rfind(from);
        EXPECT_NE(first, std::string::npos) << from;
        // Goes the fraction `at` of the way from the first match to the last and takes the next
        // match from there. As `at` stays below 1, the search starts no later than the last match
        // and finds one.
        size_t place = text.find(from, first + static_cast<size_t>(at * static_cast<double>(last - first)));
        // replace() returns a reference to the local string, but the lambda's deduced return type
        // is a plain std::string, so the caller gets a copy. `sound` itself is never altered, so
        // damages do not add up across cases.
        return text.replace(place, from.size(), what);
    };
    // Lines a cut may follow, in a comment.
    std::string closings;
    // Gives 600000 bytes of lines that each look like the end of a block, so a cut chosen by such
    // a line can fall inside the comment.
    for (int i = 0; i < 300000; ++i) closings += "}\n";
    struct Case {
        const char* name;
        std::string text;
        bool refused;
    };
    // The number's old digits stay behind the inserted ones: "sector = 0" turns into "sector =
    // 9999990", out of range but still an int32, so the refusal comes from the reference check and
    // not from reading the integer.
    const Case cases[] = {
        {"sound", sound, false},
        {"damage in a late piece", damaged(0.8, "v1 = ", "v1 = = "), true},
        {"reference out of range in a late piece", damaged(0.7, "sector = ", "sector = 999999"), true},
        {"vertex out of range in the last piece", damaged(0.95, "v2 = ", "v2 = 99999"), true},
        {"comment over the cuts", damaged(0.5, "\n}\n", "\n}\n/*\n" + closings + "*/\n"), false},
        {"comment never closed", damaged(0.5, "\nsidedef", "\n/*"), true},
    };
    size_t piecesRun = 0;
    std::mutex mutex;
    // Runs every task on a thread of its own and returns true only after all are joined, since the
    // reader uses their results as soon as it returns. The last piece is started first, so nothing
    // may rely on pieces finishing in order. An exception leaving a std::thread ends the program,
    // so a task has to hold a refusal back for the reader to throw later.
    const SideBySide threads = [&](size_t n, const std::function<void(size_t)>& task) {
        std::vector<std::thread> running;
        for (size_t i = n; i-- > 0;) running.emplace_back(task, i);
        for (std::thread& t : running) t.join();
        std::lock_guard<std::mutex> lock(mutex);
        piecesRun += n;
        return true;
    };
    // Returns false without having called the task, which tells the reader that it must do the
    // work itself.
    const SideBySide none = [](size_t, const std::function<void(size_t)>&) { return false; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string inOne;
        TextMap one;
        try {
            one = ReadTextMap("MAP03", c.text.data(), c.text.size());
        } catch (const TextMapRefused& refused) {
            inOne = refused.what();
        }
        // Checks the case itself first: were the damage to miss, both readings would succeed and
        // agree, and the case would prove nothing.
        EXPECT_EQ(!inOne.empty(), c.refused) << inOne;
        for (const SideBySide* sideBySide : {&threads, &none}) {
            std::string inPieces;
            TextMap pieces;
            try {
                pieces = ReadTextMap("MAP03", c.text.data(), c.text.size(), *sideBySide);
            } catch (const TextMapRefused& refused) {
                inPieces = refused.what();
            }
            // The message includes line and column, so a later piece has to report positions
            // counted from the start of the whole text and not from its own cut.
            EXPECT_EQ(inPieces, inOne);
            EXPECT_EQ(fixture::FirstTextMapDifference(one, pieces), "");
            EXPECT_EQ(pieces.nameSpace, one.nameSpace);
        }
    }
    // The damages are real ones, and the text was cut.
    EXPECT_GT(piecesRun, 2 * std::size(cases));
}

// The lumps of a level in text form end at its ENDMAP; one that is missing
// is not looked for in the next level or past the directory.
TEST(TextLevelEntries, EndAtTheLevelsOwnEndmap) {
    const std::string text = fixture::TextMapOf(DoomLevel(fixture::SquareRoom()), {});
    const fixture::Bytes bytes(text.begin(), text.end());
    struct Case {
        const char* name;
        fixture::Bytes wad;
        const char* fault; // empty: found
        int endMap;        // the ENDMAP's directory position when found
    };
    fixture::WadBuilder withLumps;
    // The marker is entry 0 and TEXTMAP entry 1; the five lumps take 2 to 6, which puts ENDMAP at
    // 7, as the table expects.
    fixture::TextLevel(withLumps, "MAP01", text,
                       {{"ZNODES", {1, 2}}, {"BLOCKMAP", {}}, {"REJECT", {0}}, {"BEHAVIOR", {}}, {"DIALOGUE", {}}});
    fixture::WadBuilder truncated;
    fixture::TextLevel(truncated, "MAP01", text);
    fixture::Bytes cut = truncated.Build();
    // Entry 1 is the TEXTMAP. The start of 12 and a length of the whole file together reach 12
    // bytes beyond its end, while the directory stays readable.
    fixture::SetEntry(cut, 1, 12, static_cast<uint32_t>(cut.size()));
    // In the next-level case an ENDMAP does exist, at entry 4, but it follows MAP02 and must not
    // be taken for MAP01's.
    const Case cases[] = {
        {"TEXTMAP and ENDMAP", fixture::WadBuilder().Marker("MAP01").Lump("TEXTMAP", bytes).Marker("ENDMAP").Build(),
         "", 2},
        {"other lumps between", withLumps.Build(), "", 7},
        {"no ENDMAP before the end",
         fixture::WadBuilder().Marker("MAP01").Lump("TEXTMAP", bytes).Lump("ZNODES", {}).Build(),
         "expected ENDMAP after the level's TEXTMAP, before the end of the directory", 0},
        {"no ENDMAP before the next level",
         fixture::WadBuilder()
             .Marker("MAP01")
             .Lump("TEXTMAP", bytes)
             .Marker("MAP02")
             .Lump("TEXTMAP", bytes)
             .Marker("ENDMAP")
             .Build(),
         "expected ENDMAP after the level's TEXTMAP, before the next level's marker", 0},
        {"TEXTMAP not first",
         fixture::WadBuilder().Marker("MAP01").Lump("THINGS", {}).Lump("TEXTMAP", bytes).Marker("ENDMAP").Build(),
         "the level has no TEXTMAP right after its marker", 0},
        {"TEXTMAP past the end of the file", cut, "the level's TEXTMAP lump passes the end of the file", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::OpenedWad wad(c.wad);
        const WadDirEntry* marker = wad.Archive().FindEntry("MAP01");
        ASSERT_NE(marker, nullptr);
        TextLevelEntries entries;
        EXPECT_EQ(FindTextLevelEntries(wad.Archive(), marker, &entries), c.fault);
        if (*c.fault) {
            // A fault leaves both entries null, even where TEXTMAP itself was found, so a caller
            // never holds half a level.
            EXPECT_EQ(entries.textMap, nullptr);
            EXPECT_EQ(entries.endMap, nullptr);
            continue;
        }
        ASSERT_NE(entries.endMap, nullptr);
        // TEXTMAP has to come right after the marker, entry 0, so it is entry 1 in every case that
        // succeeds; only the place of ENDMAP varies.
        EXPECT_EQ(wad.IndexOf(entries.textMap), 1u);
        EXPECT_EQ(wad.IndexOf(entries.endMap), static_cast<size_t>(c.endMap));
    }
}

} // namespace
