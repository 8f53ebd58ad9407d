// The TEXTMAP reader: a tokenizer and a parser in one forward pass.
#include "level/text_map.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "level/level.h"

// The one choice of the character classes' kernels here, as nodes/simd.h
// makes it for the builder's (level/ comes before nodes/).
#if defined(__SSE2__) && !defined(QUORBIT_NO_SIMD)
#include "level/text_chars_sse2.h"
#else
#include "level/text_chars_plain.h"
#endif

namespace quorbit {

namespace {

struct Where {
    uint32_t line = 0, column = 0;
};

enum class ValueKind { Integer, Float, String, Keyword };

// One value as written: its kind, where it starts, and what it reads as.
struct Value {
    ValueKind kind = ValueKind::Keyword;
    Where at;
    const char* begin = nullptr; // the text, a string's without its quotes
    const char* end = nullptr;
    int64_t integer = 0;
    double number = 0;
    bool tooLarge = false; // beyond int32 for an integer, beyond a double for a float
};

enum class Block { Vertex, LineDef, SideDef, Sector, Thing, Other };

// Where the references of a record were written, for the checks that need
// every count first.
struct LineDefPlaces {
    Where block, v1, v2, sideFront, sideBack;
};
struct SideDefPlaces {
    Where block, sector;
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Named(std::string_view name, std::string_view lower) {
    if (name.size() != lower.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (Lower(name[i]) != lower[i]) return false;
    return true;
}

// Character classes, looked up once a character: the reader's inner loops.
enum : uint8_t { kBlank = 1, kIdentifierStart = 2, kDigit = 4, kEndsKeyword = 8 };
struct CharClasses {
    uint8_t of[256] = {};
    constexpr CharClasses() {
        for (int c = 0; c < 256; ++c) {
            bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
            bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            // The characters no keyword value holds.
            bool ends = blank || c == '{' || c == '}' || c == '(' || c == ')' || c == ';' || c == '"' || c == '\'';
            of[c] = static_cast<uint8_t>((blank ? kBlank : 0) | (letter ? kIdentifierStart : 0) |
                                         (c >= '0' && c <= '9' ? kDigit : 0) | (ends ? kEndsKeyword : 0));
        }
    }
};
constexpr CharClasses kClasses;
bool Is(char c, uint8_t classes) { return kClasses.of[static_cast<unsigned char>(c)] & classes; }

bool IdentifierStart(char c) { return Is(c, kIdentifierStart); }
bool IdentifierChar(char c) { return Is(c, kIdentifierStart | kDigit); }
bool Digit(char c) { return Is(c, kDigit); }
bool EndsKeyword(char c) { return Is(c, kEndsKeyword); }

int HexDigit(char c) {
    if (Digit(c)) return c - '0';
    c = Lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

constexpr int64_t kIntegerLimit = int64_t{1} << 31; // magnitudes above it fit no int32

const char* BlockName(Block block) {
    switch (block) {
    case Block::Vertex:
        return "vertex";
    case Block::LineDef:
        return "linedef";
    case Block::SideDef:
        return "sidedef";
    case Block::Sector:
        return "sector";
    case Block::Thing:
        return "thing";
    case Block::Other:
        break;
    }
    return "block";
}

// The fields the builder takes, by block; every other one is read and dropped.
enum class Field : uint8_t {
    None,
    X,
    Y,
    V1,
    V2,
    SideFront,
    SideBack,
    Special,
    Arg0,
    Id,
    Sector,
    HeightFloor,
    HeightCeiling,
    LightLevel,
    TextureFloor,
    TextureCeiling,
    Type,
    Angle,
};

// By length first: most fields of a block are none of its own.
Field FieldOf(Block block, std::string_view name) {
    switch (block) {
    case Block::Vertex:
    case Block::Thing:
        if (name.size() == 1) {
            char c = Lower(name[0]);
            return c == 'x' ? Field::X : c == 'y' ? Field::Y : Field::None;
        }
        if (block == Block::Vertex) return Field::None;
        if (name.size() == 4) return Named(name, "type") ? Field::Type : Field::None;
        if (name.size() == 5) return Named(name, "angle") ? Field::Angle : Field::None;
        return Field::None;
    case Block::LineDef:
        switch (name.size()) {
        case 2:
            return Named(name, "v1")   ? Field::V1
                   : Named(name, "v2") ? Field::V2
                   : Named(name, "id") ? Field::Id
                                       : Field::None;
        case 4:
            return Named(name, "arg0") ? Field::Arg0 : Field::None;
        case 7:
            return Named(name, "special") ? Field::Special : Field::None;
        case 8:
            return Named(name, "sideback") ? Field::SideBack : Field::None;
        case 9:
            return Named(name, "sidefront") ? Field::SideFront : Field::None;
        }
        return Field::None;
    case Block::SideDef:
        return name.size() == 6 && Named(name, "sector") ? Field::Sector : Field::None;
    case Block::Sector:
        switch (name.size()) {
        case 10:
            return Named(name, "lightlevel") ? Field::LightLevel : Field::None;
        case 11:
            return Named(name, "heightfloor") ? Field::HeightFloor : Field::None;
        case 12:
            return Named(name, "texturefloor") ? Field::TextureFloor : Field::None;
        case 13:
            return Named(name, "heightceiling") ? Field::HeightCeiling : Field::None;
        case 14:
            return Named(name, "textureceiling") ? Field::TextureCeiling : Field::None;
        }
        return Field::None;
    case Block::Other:
        break;
    }
    return Field::None;
}

// A name of up to 16 characters in two words, its letters in lower case
// (`| 0x20` keeps digits and makes '_' 0x7F, so no two names meet), zero past
// its end: a field is found by two comparisons, not a character at a time.
struct NameKey {
    uint64_t low = 0, high = 0;
    bool operator==(const NameKey&) const = default;
};

consteval NameKey KeyOf(std::string_view name) {
    NameKey key;
    for (size_t i = 0; i < name.size() && i < 16; ++i) {
        uint64_t c = static_cast<uint8_t>(name[i]) | 0x20u;
        (i < 8 ? key.low : key.high) |= c << (8 * (i % 8));
    }
    return key;
}

uint64_t Word(const char* s) {
    uint64_t w = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&w, s, sizeof w);
    } else {
        for (int i = 0; i < 8; ++i) w |= uint64_t{static_cast<uint8_t>(s[i])} << (8 * i);
    }
    return w;
}

// The first `count` bytes of a word, up to eight.
constexpr uint64_t Bytes(size_t count) { return count >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * count)) - 1; }

constexpr uint64_t kLowerCase = 0x2020202020202020;

// Past the run of characters of a class from q: sixteen a step where the
// text has them (`bits`, a TextChars class), then one at a time (`is`).
template <typename Bits, typename Is>
const char* PastRun(const char* q, const char* stop, Bits bits, Is is) {
    while (stop - q >= 16) {
        uint32_t outside = ~bits(q) & 0xFFFF;
        if (outside) return q + std::countr_zero(outside);
        q += 16;
    }
    while (q < stop && is(*q)) ++q;
    return q;
}

// The first '"', '\\' or line end from q, or stop.
const char* StringStop(const char* q, const char* stop) {
    while (stop - q >= 16) {
        if (uint32_t stops = TextChars::StringStops(q)) return q + std::countr_zero(stops);
        q += 16;
    }
    while (q < stop && *q != '"' && *q != '\\' && *q != '\n') ++q;
    return q;
}

// One block's records as its statements fill them. The fields without a
// default (x and y of a vertex, v1, v2 and sidefront of a linedef, sector of
// a sidedef) are noted in `seen`.
enum : unsigned { kSeenX = 1, kSeenY = 2, kSeenV1 = 4, kSeenV2 = 8, kSeenFront = 16, kSeenSector = 32 };
struct BlockRecords {
    unsigned seen = 0;
    TextVertex vertex;
    TextLineDef lineDef;
    LineDefPlaces linePlace;
    TextSideDef sideDef;
    SideDefPlaces sidePlace;
    TextSector sector;
    TextThing thing;
};

class Reader {
public:
    // With `keepPlaces` false the places of references are not kept: when
    // a reference is out of range, the text is read again with them, for
    // the refusal.
    Reader(const char* levelName, const char* text, size_t size, bool quick, bool keepPlaces)
        : level(levelName),
          begin(text),
          p(text),
          end(text + size),
          lineStart(text),
          quick(quick),
          keepPlaces(keepPlaces) {}

    TextMap Read();
    // One piece of the text that starts at the start of a line, outside any
    // block: the namespace first if it is the first piece, then the
    // statements up to its end. Its lines count from 1.
    void ReadPiece(bool first);
    // The pieces read, in order, as if read in one: their records one after
    // another, the places moved down by the lines before each piece.
    TextMap Join(std::vector<Reader>& pieces);

private:
    [[noreturn]] void Refuse(Where at, const std::string& expected) const {
        throw TextMapRefused(level, at.line, at.column, expected);
    }
    Where Here() const { return {line, static_cast<uint32_t>(p - lineStart) + 1}; }
    void NewLine() {
        ++line;
        lineStart = p;
    }
    bool AtEnd() const { return p == end; }

    // Blanks and comments; the call only where there are some. The line
    // ends between statements are taken inline.
    void SkipBlanks() {
        while (p < end && *p == '\n') {
            ++p;
            NewLine();
        }
        if (p < end && (Is(*p, kBlank) || *p == '/')) SkipSomeBlanks();
    }
    void SkipSomeBlanks();
    // Spaces and tabs between the parts of an assignment, inline; the rest
    // of the blanks, and comments, wait for SkipBlanks.
    void SkipSpaces() {
        Scan([](char c) { return c == ' ' || c == '\t'; });
    }
    // Moves p past the characters `keep` takes, in a local: a store through
    // a char pointer may alias the reader, so the member would be written
    // back for every character.
    template <typename Keep>
    void Scan(Keep keep) {
        const char* q = p;
        const char* const stop = end;
        while (q < stop && keep(*q)) ++q;
        p = q;
    }
    std::string_view Identifier(const char* expected);
    // The message is made only when `c` is not there: prefix, name, suffix.
    void Expect(char c, const char* prefix, std::string_view name = {}, const char* suffix = "");
    Value ReadValue(std::string_view field);
    bool QuickStatement(Block block, BlockRecords& r);
    // p at `q`, past a statement, and past the line ends after it, which the
    // next SkipBlanks would take.
    void Done(const char* q) {
        const char* const stop = end;
        while (q < stop && *q == '\n') {
            ++q;
            ++line;
            lineStart = q;
        }
        p = q;
    }
    Field QuickField(Block block, const char* name, size_t size) const;
    Block BlockOf(std::string_view name) const;
    void ReadNumber(Value& value);
    void ReadString(Value& value);

    int32_t Integer(const Value& value, std::string_view field) const;
    double Float(const Value& value, std::string_view field) const;
    int32_t Coordinate(const Value& value, std::string_view field, double* exact) const;
    std::string String(const Value& value, std::string_view field) const;

    void ReadNamespace();
    void ReadBlock(Block block, Where at);
    void CheckReferences() const;
    bool ReferencesHold() const;
    // The checks of the references at the end of a read.
    TextMap Checked();

    const char* level;
    const char* begin;
    const char* p;
    const char* end;
    const char* lineStart;
    uint32_t line = 1;
    bool quick; // statements through QuickStatement first
    bool keepPlaces;

    TextMap map;
    std::vector<LineDefPlaces> linePlaces;
    std::vector<SideDefPlaces> sidePlaces;
};

void Reader::SkipSomeBlanks() {
    while (p < end) {
        char c = *p;
        if (c == '\n') {
            ++p;
            NewLine();
        } else if (Is(c, kBlank)) {
            Scan([](char b) { return b != '\n' && Is(b, kBlank); });
        } else if (c == '/' && p + 1 < end && p[1] == '/') {
            Scan([](char b) { return b != '\n'; });
        } else if (c == '/' && p + 1 < end && p[1] == '*') {
            Where start = Here();
            p += 2;
            for (;;) {
                if (p + 1 >= end) {
                    p = end;
                    Refuse(start, "expected '*/' to close this comment before the end of TEXTMAP");
                }
                if (p[0] == '*' && p[1] == '/') break;
                if (*p++ == '\n') NewLine();
            }
            p += 2;
        } else {
            return;
        }
    }
}

std::string_view Reader::Identifier(const char* expected) {
    if (AtEnd() || !IdentifierStart(*p)) Refuse(Here(), expected);
    const char* start = p;
    p = PastRun(p + 1, end, TextChars::Names, IdentifierChar);
    return {start, static_cast<size_t>(p - start)};
}

void Reader::Expect(char c, const char* prefix, std::string_view name, const char* suffix) {
    SkipBlanks();
    if (AtEnd() || *p != c) Refuse(Here(), prefix + std::string(name) + suffix);
    ++p;
}

// Digits a double holds exactly over a power of ten it holds exactly: the
// one division rounds as the full conversion does.
constexpr int kExactDigits = 15;
constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

void Reader::ReadNumber(Value& value) {
    const char* start = p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    const char* unsignedStart = p;
    if (end - p >= 2 && p[0] == '0' && Lower(p[1]) == 'x') {
        p += 2;
        if (AtEnd() || HexDigit(*p) < 0) Refuse(Here(), "expected a hexadecimal digit after '0x'");
        uint64_t magnitude = 0;
        for (; p < end && HexDigit(*p) >= 0; ++p) {
            magnitude = magnitude * 16 + static_cast<uint64_t>(HexDigit(*p));
            if (magnitude > static_cast<uint64_t>(kIntegerLimit)) {
                value.tooLarge = true;
                magnitude = kIntegerLimit + 1;
            }
        }
        value.kind = ValueKind::Integer;
        value.integer = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        value.begin = start;
        value.end = p;
        return;
    }
    const char* digits = p;
    Scan(Digit);
    size_t whole = static_cast<size_t>(p - digits);
    bool isFloat = false;
    size_t fraction = 0;
    if (p < end && *p == '.') {
        isFloat = true;
        ++p;
        const char* f = p;
        Scan(Digit);
        fraction = static_cast<size_t>(p - f);
    }
    if (whole + fraction == 0) Refuse(Here(), "expected a digit");
    int64_t exponent = 0;
    bool exponentWritten = false;
    if (p < end && Lower(*p) == 'e') {
        isFloat = true;
        exponentWritten = true;
        ++p;
        bool negativeExponent = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (AtEnd() || !Digit(*p)) Refuse(Here(), "expected a digit of the exponent");
        for (; p < end && Digit(*p); ++p)
            if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
        if (negativeExponent) exponent = -exponent;
    }
    value.begin = start;
    value.end = p;
    if (isFloat) {
        value.kind = ValueKind::Float;
        double magnitude = 0;
        if (!exponentWritten && whole + fraction <= kExactDigits) {
            uint64_t mantissa = 0;
            for (const char* d = digits; d < p; ++d)
                if (*d != '.') mantissa = mantissa * 10 + static_cast<uint64_t>(*d - '0');
            magnitude = static_cast<double>(mantissa) / kTens[fraction];
            value.number = negative ? -magnitude : magnitude;
            return;
        }
        std::from_chars_result r = std::from_chars(unsignedStart, p, magnitude, std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range) {
            // Too small to hold reads as 0; too large is refused where it is used.
            const char* first = digits;
            while (first < digits + whole && *first == '0') ++first;
            int64_t scale = static_cast<int64_t>(digits + whole - first) + exponent;
            magnitude = 0;
            value.tooLarge = scale > 0;
        }
        value.number = negative ? -magnitude : magnitude;
        return;
    }
    // A leading 0 makes an octal integer, as in C.
    int base = whole > 1 && *digits == '0' ? 8 : 10;
    uint64_t magnitude = 0;
    for (const char* d = digits; d < digits + whole; ++d) {
        if (*d - '0' >= base) {
            Where at = {line, static_cast<uint32_t>(d - lineStart) + 1};
            Refuse(at, "expected an octal digit (0 to 7) in a number that begins with 0");
        }
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(*d - '0');
        if (magnitude > static_cast<uint64_t>(kIntegerLimit)) {
            value.tooLarge = true;
            magnitude = kIntegerLimit + 1;
        }
    }
    value.kind = ValueKind::Integer;
    value.integer = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

void Reader::ReadString(Value& value) {
    Where start = Here();
    ++p;
    value.kind = ValueKind::String;
    value.begin = p;
    const char* q = p; // in a local, as Scan says why
    for (;;) {
        if (q == end) {
            p = q;
            Refuse(start, "expected '\"' to close this string before the end of TEXTMAP");
        }
        char c = *q++;
        if (c == '"') break;
        if (c == '\\' && q < end) c = *q++;
        if (c == '\n') {
            ++line;
            lineStart = q;
        }
    }
    p = q;
    value.end = p - 1;
}

Value Reader::ReadValue(std::string_view field) {
    SkipBlanks();
    Value value;
    value.at = Here();
    if (AtEnd()) Refuse(value.at, "expected a value for '" + std::string(field) + "'");
    char c = *p;
    if (Digit(c) || c == '+' || c == '-' || c == '.') {
        ReadNumber(value);
    } else if (c == '"') {
        ReadString(value);
    } else if (!EndsKeyword(c)) {
        value.kind = ValueKind::Keyword;
        value.begin = p;
        Scan([](char c) { return !EndsKeyword(c); });
        value.end = p;
    } else {
        Refuse(value.at, "expected a value for '" + std::string(field) + "'");
    }
    return value;
}

Field Reader::QuickField(Block block, const char* name, size_t size) const {
    if (size > 16) return Field::None;
    if (end - name < 16) return FieldOf(block, {name, size});
    NameKey key{(Word(name) | kLowerCase) & Bytes(size),
                size > 8 ? (Word(name + 8) | kLowerCase) & Bytes(size - 8) : 0};
    switch (block) {
    case Block::Vertex:
        return key == KeyOf("x") ? Field::X : key == KeyOf("y") ? Field::Y : Field::None;
    case Block::Thing:
        return key == KeyOf("x")       ? Field::X
               : key == KeyOf("y")     ? Field::Y
               : key == KeyOf("type")  ? Field::Type
               : key == KeyOf("angle") ? Field::Angle
                                       : Field::None;
    case Block::LineDef:
        return key == KeyOf("v1")          ? Field::V1
               : key == KeyOf("v2")        ? Field::V2
               : key == KeyOf("sidefront") ? Field::SideFront
               : key == KeyOf("sideback")  ? Field::SideBack
               : key == KeyOf("special")   ? Field::Special
               : key == KeyOf("arg0")      ? Field::Arg0
               : key == KeyOf("id")        ? Field::Id
                                           : Field::None;
    case Block::SideDef:
        return key == KeyOf("sector") ? Field::Sector : Field::None;
    case Block::Sector:
        return key == KeyOf("heightfloor")      ? Field::HeightFloor
               : key == KeyOf("heightceiling")  ? Field::HeightCeiling
               : key == KeyOf("texturefloor")   ? Field::TextureFloor
               : key == KeyOf("textureceiling") ? Field::TextureCeiling
               : key == KeyOf("lightlevel")     ? Field::LightLevel
                                                : Field::None;
    case Block::Other:
        break;
    }
    return Field::None;
}

Block Reader::BlockOf(std::string_view name) const {
    if (name.size() <= 8 && end - name.data() >= 8) {
        uint64_t key = (Word(name.data()) | kLowerCase) & Bytes(name.size());
        return key == KeyOf("vertex").low    ? Block::Vertex
               : key == KeyOf("linedef").low ? Block::LineDef
               : key == KeyOf("sidedef").low ? Block::SideDef
               : key == KeyOf("sector").low  ? Block::Sector
               : key == KeyOf("thing").low   ? Block::Thing
                                             : Block::Other;
    }
    return Named(name, "vertex")    ? Block::Vertex
           : Named(name, "linedef") ? Block::LineDef
           : Named(name, "sidedef") ? Block::SideDef
           : Named(name, "sector")  ? Block::Sector
           : Named(name, "thing")   ? Block::Thing
                                    : Block::Other;
}

// The statement as editors write it, `name = value;` on one line with a
// plain value, read in one pass over locals straight into the block's
// records: a field the builder does not take is only checked, a number is
// read as it is scanned. Anything else (a comment or a line end inside it,
// an escape, an exponent, hexadecimal or octal, more digits than the sums
// below hold exactly, a value the field refuses) gives false with nothing
// moved or stored, and the general reader reads the statement, refusals and
// all. What it stores is what the general reader stores for the same text.
bool Reader::QuickStatement(Block block, BlockRecords& r) {
    const char* q = p;
    const char* const stop = end;
    const char* name = q;
    for (++q; q < stop && IdentifierChar(*q);) ++q;
    size_t nameSize = static_cast<size_t>(q - name);
    if (stop - q > 3 && std::memcmp(q, " = ", 3) == 0) {
        q += 3;
    } else {
        while (q < stop && (*q == ' ' || *q == '\t')) ++q;
        if (q == stop || *q != '=') return false;
        for (++q; q < stop && (*q == ' ' || *q == '\t');) ++q;
        if (q == stop) return false;
    }
    Field field = QuickField(block, name, nameSize);
    const char* start = q;
    char c = *q;
    // What the value reads as, stored once the ';' is found.
    bool isFloat = false;
    int64_t integer = 0;
    double number = 0;
    const char* text = nullptr; // a string's, without its quotes
    if (IdentifierStart(c)) {
        if (field != Field::None) return false;
        for (++q; q < stop && !EndsKeyword(*q);) ++q;
    } else if (c == '"') {
        q = StringStop(q + 1, stop);
        if (q == stop || *q != '"') return false;
        text = start + 1;
        ++q;
    } else {
        bool negative = c == '-';
        if (c == '+' || c == '-') ++q;
        const char* digits = q;
        uint64_t mantissa = 0;
        for (; q < stop && Digit(*q); ++q) mantissa = mantissa * 10 + static_cast<uint64_t>(*q - '0');
        size_t whole = static_cast<size_t>(q - digits);
        size_t fraction = 0;
        isFloat = q < stop && *q == '.';
        if (isFloat) {
            const char* fractionStart = ++q;
            for (; q < stop && Digit(*q); ++q) mantissa = mantissa * 10 + static_cast<uint64_t>(*q - '0');
            fraction = static_cast<size_t>(q - fractionStart);
        }
        // Beyond these digits the sums above may have wrapped: the general reader's.
        if (whole + fraction == 0 || whole + fraction > kExactDigits) return false;
        if (isFloat) {
            double magnitude = static_cast<double>(mantissa) / kTens[fraction];
            number = negative ? -magnitude : magnitude;
        } else {
            // Octal, and what no int32 holds, are the general reader's.
            if ((whole > 1 && *digits == '0') || mantissa >= static_cast<uint64_t>(kIntegerLimit)) return false;
            integer = negative ? -static_cast<int64_t>(mantissa) : static_cast<int64_t>(mantissa);
            number = static_cast<double>(integer);
        }
    }
    const char* valueEnd = q;
    if (q == stop || *q != ';') {
        while (q < stop && (*q == ' ' || *q == '\t')) ++q;
        if (q == stop || *q != ';') return false;
    }
    if (field == Field::None) {
        Done(q + 1);
        return true;
    }

    Where at{line, static_cast<uint32_t>(start - lineStart) + 1};
    bool isInteger = !isFloat && !text;
    bool isNumber = !text;
    int32_t value = static_cast<int32_t>(integer);
    switch (field) {
    case Field::None:
        break;
    case Field::X:
    case Field::Y: {
        if (!isNumber) return false;
        if (block == Block::Thing) {
            (field == Field::X ? r.thing.x : r.thing.y) = number;
            break;
        }
        double fixed = std::nearbyint(number * kFixedUnit);
        if (!(fixed >= -2147483648.0 && fixed <= 2147483647.0)) return false;
        if (field == Field::X) {
            r.vertex.x = number, r.vertex.fixedX = static_cast<int32_t>(fixed), r.seen |= kSeenX;
        } else {
            r.vertex.y = number, r.vertex.fixedY = static_cast<int32_t>(fixed), r.seen |= kSeenY;
        }
        break;
    }
    case Field::TextureFloor:
    case Field::TextureCeiling:
        if (!text) return false;
        (field == Field::TextureFloor ? r.sector.textureFloor : r.sector.textureCeiling)
            .assign(text, static_cast<size_t>(valueEnd - 1 - text));
        break;
    default:
        if (!isInteger) return false;
        switch (field) {
        case Field::V1:
            r.lineDef.v1 = static_cast<uint32_t>(value), r.linePlace.v1 = at, r.seen |= kSeenV1;
            break;
        case Field::V2:
            r.lineDef.v2 = static_cast<uint32_t>(value), r.linePlace.v2 = at, r.seen |= kSeenV2;
            break;
        case Field::SideFront:
            r.lineDef.sideFront = static_cast<uint32_t>(value), r.linePlace.sideFront = at, r.seen |= kSeenFront;
            break;
        case Field::SideBack:
            r.lineDef.sideBack = static_cast<uint32_t>(value), r.linePlace.sideBack = at;
            break;
        case Field::Special:
            r.lineDef.special = value;
            break;
        case Field::Arg0:
            r.lineDef.arg0 = value;
            break;
        case Field::Id:
            r.lineDef.id = value;
            break;
        case Field::Sector:
            r.sideDef.sector = static_cast<uint32_t>(value), r.sidePlace.sector = at, r.seen |= kSeenSector;
            break;
        case Field::HeightFloor:
            r.sector.heightFloor = value;
            break;
        case Field::HeightCeiling:
            r.sector.heightCeiling = value;
            break;
        case Field::LightLevel:
            r.sector.lightLevel = value;
            break;
        case Field::Type:
            r.thing.type = value;
            break;
        case Field::Angle:
            r.thing.angle = value;
            break;
        default:
            break;
        }
    }
    Done(q + 1);
    return true;
}

int32_t Reader::Integer(const Value& value, std::string_view field) const {
    if (value.kind != ValueKind::Integer) Refuse(value.at, "expected an integer for '" + std::string(field) + "'");
    if (value.tooLarge || value.integer >= kIntegerLimit || value.integer < -kIntegerLimit)
        Refuse(value.at, "expected an integer from -2147483648 to 2147483647 for '" + std::string(field) + "'");
    return static_cast<int32_t>(value.integer);
}

double Reader::Float(const Value& value, std::string_view field) const {
    if (value.kind == ValueKind::Integer && !value.tooLarge) return static_cast<double>(value.integer);
    if (value.kind == ValueKind::Float && !value.tooLarge) return value.number;
    if (value.kind == ValueKind::Integer || value.kind == ValueKind::Float)
        Refuse(value.at, "expected a number within the range of a double for '" + std::string(field) + "'");
    Refuse(value.at, "expected a number for '" + std::string(field) + "'");
}

int32_t Reader::Coordinate(const Value& value, std::string_view field, double* exact) const {
    double x = Float(value, field);
    double fixed = std::nearbyint(x * kFixedUnit);
    if (!(fixed >= -2147483648.0 && fixed <= 2147483647.0))
        Refuse(value.at, "expected a coordinate from -32768 to 32767.99998 for '" + std::string(field) +
                             "' (the nodes hold 16.16 fixed point)");
    *exact = x;
    return static_cast<int32_t>(fixed);
}

std::string Reader::String(const Value& value, std::string_view field) const {
    if (value.kind != ValueKind::String)
        Refuse(value.at, "expected a quoted string for '" + std::string(field) + "'");
    std::string out;
    out.reserve(static_cast<size_t>(value.end - value.begin));
    for (const char* c = value.begin; c < value.end; ++c) {
        if (*c == '\\' && c + 1 < value.end) ++c;
        out.push_back(*c);
    }
    return out;
}

void Reader::ReadNamespace() {
    SkipBlanks();
    const char* expected = "expected 'namespace = \"...\";' as the first assignment";
    Where at = Here();
    std::string_view name = Identifier(expected);
    if (!Named(name, "namespace")) Refuse(at, expected);
    Expect('=', "expected '=' after 'namespace'");
    Value value = ReadValue("namespace");
    if (value.kind != ValueKind::String) Refuse(value.at, "expected the namespace as a quoted string");
    std::string stated = String(value, "namespace");
    for (char& c : stated) c = Lower(c);
    map.nameSpace = stated;
    Expect(';', "expected ';' after the value of 'namespace'");
}

void Reader::ReadBlock(Block block, Where at) {
    BlockRecords r;
    unsigned& seen = r.seen;
    TextVertex& vertex = r.vertex;
    TextLineDef& lineDef = r.lineDef;
    LineDefPlaces& linePlace = r.linePlace;
    TextSideDef& sideDef = r.sideDef;
    SideDefPlaces& sidePlace = r.sidePlace;
    TextSector& sector = r.sector;
    TextThing& thing = r.thing;
    enum : unsigned {
        kX = kSeenX,
        kY = kSeenY,
        kV1 = kSeenV1,
        kV2 = kSeenV2,
        kFront = kSeenFront,
        kSector = kSeenSector
    };
    linePlace.block = sidePlace.block = at;

    for (;;) {
        // Between statements written one a line, p is at the next name.
        if (p == end || !IdentifierStart(*p)) {
            SkipBlanks();
            if (AtEnd())
                Refuse(at,
                       std::string("expected '}' to close this ") + BlockName(block) + " before the end of TEXTMAP");
            if (*p == '}') {
                ++p;
                break;
            }
            if (!IdentifierStart(*p)) Refuse(Here(), "expected a field name or '}'");
        }
        if (quick && QuickStatement(block, r)) continue;
        Value value;
        const char* name = p;
        ++p;
        Scan(IdentifierChar);
        std::string_view field(name, static_cast<size_t>(p - name));
        SkipSpaces();
        if (p < end && *p == '=')
            ++p;
        else
            Expect('=', "expected '=' after the field name '", field, "'");
        SkipSpaces();
        if (p < end && IdentifierStart(*p)) {
            // A keyword (true, false), the most common value of a field.
            value.at = Here();
            value.begin = p;
            ++p;
            Scan([](char c) { return !EndsKeyword(c); });
            value.end = p;
        } else {
            value = ReadValue(field);
        }
        SkipSpaces();
        if (p < end && *p == ';')
            ++p;
        else
            Expect(';', "expected ';' after the value of '", field, "'");
        switch (FieldOf(block, field)) {
        case Field::None:
            break;
        case Field::X:
            if (block == Block::Vertex)
                vertex.fixedX = Coordinate(value, field, &vertex.x), seen |= kX;
            else
                thing.x = Float(value, field);
            break;
        case Field::Y:
            if (block == Block::Vertex)
                vertex.fixedY = Coordinate(value, field, &vertex.y), seen |= kY;
            else
                thing.y = Float(value, field);
            break;
        // Indices are stored as written, -1 meaning none; the checks at the
        // end refuse the rest of what is out of range.
        case Field::V1:
            lineDef.v1 = static_cast<uint32_t>(Integer(value, field));
            linePlace.v1 = value.at, seen |= kV1;
            break;
        case Field::V2:
            lineDef.v2 = static_cast<uint32_t>(Integer(value, field));
            linePlace.v2 = value.at, seen |= kV2;
            break;
        case Field::SideFront:
            lineDef.sideFront = static_cast<uint32_t>(Integer(value, field));
            linePlace.sideFront = value.at, seen |= kFront;
            break;
        case Field::SideBack:
            lineDef.sideBack = static_cast<uint32_t>(Integer(value, field));
            linePlace.sideBack = value.at;
            break;
        case Field::Special:
            lineDef.special = Integer(value, field);
            break;
        case Field::Arg0:
            lineDef.arg0 = Integer(value, field);
            break;
        case Field::Id:
            lineDef.id = Integer(value, field);
            break;
        case Field::Sector:
            sideDef.sector = static_cast<uint32_t>(Integer(value, field));
            sidePlace.sector = value.at, seen |= kSector;
            break;
        case Field::HeightFloor:
            sector.heightFloor = Integer(value, field);
            break;
        case Field::HeightCeiling:
            sector.heightCeiling = Integer(value, field);
            break;
        case Field::LightLevel:
            sector.lightLevel = Integer(value, field);
            break;
        case Field::TextureFloor:
            sector.textureFloor = String(value, field);
            break;
        case Field::TextureCeiling:
            sector.textureCeiling = String(value, field);
            break;
        case Field::Type:
            thing.type = Integer(value, field);
            break;
        case Field::Angle:
            thing.angle = Integer(value, field);
            break;
        }
    }

    auto require = [&](unsigned bit, const char* field, size_t index) {
        if (!(seen & bit))
            Refuse(at, std::string("expected a field '") + field + "' in " + BlockName(block) + " " +
                           std::to_string(index));
    };
    switch (block) {
    case Block::Vertex:
        require(kX, "x", map.vertices.size());
        require(kY, "y", map.vertices.size());
        map.vertices.push_back(vertex);
        break;
    case Block::LineDef:
        require(kV1, "v1", map.lineDefs.size());
        require(kV2, "v2", map.lineDefs.size());
        require(kFront, "sidefront", map.lineDefs.size());
        map.lineDefs.push_back(lineDef);
        if (keepPlaces) linePlaces.push_back(linePlace);
        break;
    case Block::SideDef:
        require(kSector, "sector", map.sideDefs.size());
        map.sideDefs.push_back(sideDef);
        if (keepPlaces) sidePlaces.push_back(sidePlace);
        break;
    case Block::Sector:
        map.sectors.push_back(std::move(sector));
        break;
    case Block::Thing:
        map.things.push_back(thing);
        break;
    case Block::Other:
        break;
    }
}

// "expected a vertex number from 0 to 23 for 'v1' of linedef 5, not 24"
std::string OutOfRange(const char* what, size_t count, const char* field, const char* owner, size_t index,
                       uint32_t written) {
    std::string range =
        count == 0 ? std::string(", but TEXTMAP has no ") + what + "s," : " from 0 to " + std::to_string(count - 1);
    return std::string("expected a ") + what + " number" + range + " for '" + field + "' of " + owner + " " +
           std::to_string(index) + ", not " + std::to_string(static_cast<int32_t>(written));
}

void Reader::CheckReferences() const {
    size_t vertices = map.vertices.size(), sides = map.sideDefs.size(), sectors = map.sectors.size();
    for (size_t i = 0; i < map.lineDefs.size(); ++i) {
        const TextLineDef& l = map.lineDefs[i];
        const LineDefPlaces& at = linePlaces[i];
        if (l.v1 >= vertices) Refuse(at.v1, OutOfRange("vertex", vertices, "v1", "linedef", i, l.v1));
        if (l.v2 >= vertices) Refuse(at.v2, OutOfRange("vertex", vertices, "v2", "linedef", i, l.v2));
        if (l.sideFront == kNoTextSide)
            Refuse(at.sideFront, "expected a sidedef number for 'sidefront' of linedef " + std::to_string(i) +
                                     ": every linedef has a front side");
        if (l.sideFront >= sides)
            Refuse(at.sideFront, OutOfRange("sidedef", sides, "sidefront", "linedef", i, l.sideFront));
        if (l.sideBack != kNoTextSide && l.sideBack >= sides)
            Refuse(at.sideBack, OutOfRange("sidedef", sides, "sideback", "linedef", i, l.sideBack));
    }
    for (size_t i = 0; i < map.sideDefs.size(); ++i)
        if (map.sideDefs[i].sector >= sectors)
            Refuse(sidePlaces[i].sector,
                   OutOfRange("sector", sectors, "sector", "sidedef", i, map.sideDefs[i].sector));
}

// CheckReferences' conditions, without the places.
bool Reader::ReferencesHold() const {
    size_t vertices = map.vertices.size(), sides = map.sideDefs.size(), sectors = map.sectors.size();
    for (const TextLineDef& l : map.lineDefs)
        if (l.v1 >= vertices || l.v2 >= vertices || l.sideFront >= sides ||
            (l.sideBack != kNoTextSide && l.sideBack >= sides))
            return false;
    for (const TextSideDef& side : map.sideDefs)
        if (side.sector >= sectors) return false;
    return true;
}

TextMap Reader::Checked() {
    if (keepPlaces)
        CheckReferences();
    else if (!ReferencesHold())
        return Reader(level, begin, static_cast<size_t>(end - begin), quick, true).Read();
    return std::move(map);
}

TextMap Reader::Read() {
    ReadPiece(true);
    return Checked();
}

void Reader::ReadPiece(bool first) {
    if (first) ReadNamespace();
    for (;;) {
        SkipBlanks();
        if (AtEnd()) break;
        Where at = Here();
        std::string_view name = Identifier("expected a block name or a field name");
        SkipBlanks();
        if (!AtEnd() && *p == '{') {
            ++p;
            ReadBlock(BlockOf(name), at);
        } else if (!AtEnd() && *p == '=') {
            // Another global assignment: read and dropped.
            ++p;
            ReadValue(name);
            Expect(';', "expected ';' after the value of '", name, "'");
        } else {
            Refuse(Here(), "expected '{' or '=' after '" + std::string(name) + "'");
        }
    }
}

template <typename T>
void Append(std::vector<T>& to, std::vector<T>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

TextMap Reader::Join(std::vector<Reader>& pieces) {
    map.nameSpace = pieces.front().map.nameSpace;
    uint32_t before = 0; // lines of the pieces before this one
    auto move = [&](Where& at) {
        if (at.line != 0) at.line += before;
    };
    size_t vertices = 0, lineDefs = 0, sideDefs = 0, sectors = 0, things = 0;
    for (const Reader& piece : pieces) {
        vertices += piece.map.vertices.size();
        lineDefs += piece.map.lineDefs.size();
        sideDefs += piece.map.sideDefs.size();
        sectors += piece.map.sectors.size();
        things += piece.map.things.size();
    }
    map.vertices.reserve(vertices);
    map.lineDefs.reserve(lineDefs);
    map.sideDefs.reserve(sideDefs);
    if (keepPlaces) linePlaces.reserve(lineDefs), sidePlaces.reserve(sideDefs);
    map.sectors.reserve(sectors);
    map.things.reserve(things);
    for (Reader& piece : pieces) {
        for (LineDefPlaces& at : piece.linePlaces) {
            move(at.block), move(at.v1), move(at.v2), move(at.sideFront), move(at.sideBack);
        }
        for (SideDefPlaces& at : piece.sidePlaces) move(at.block), move(at.sector);
        Append(map.vertices, piece.map.vertices);
        Append(map.lineDefs, piece.map.lineDefs);
        Append(linePlaces, piece.linePlaces);
        Append(map.sideDefs, piece.map.sideDefs);
        Append(sidePlaces, piece.sidePlaces);
        Append(map.sectors, piece.map.sectors);
        Append(map.things, piece.map.things);
        before += piece.line - 1;
    }
    return Checked();
}

// Where the text may be cut for pieces read side by side: after a line that
// holds a '}' alone (the end of a block, as editors write them), near each
// of `count` even stretches. A cut inside a string or a comment leaves the
// piece before it unfinished, which refuses it, and the text is read again
// in one piece.
std::vector<const char*> Cuts(const char* text, size_t size, size_t count) {
    std::vector<const char*> cuts{text};
    const char* end = text + size;
    for (size_t i = 1; i < count; ++i) {
        const char* q = std::max(cuts.back(), text + size / count * i);
        const char* cut = nullptr;
        while (!cut && q < end) {
            q = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(end - q)));
            if (!q) break;
            ++q; // the start of a line
            const char* r = q;
            if (r < end && *r == '}') {
                ++r;
                if (r < end && *r == '\r') ++r;
                if (r < end && *r == '\n') cut = r + 1;
            }
        }
        if (!cut || cut >= end) break;
        cuts.push_back(cut);
    }
    cuts.push_back(end);
    return cuts;
}

// Below this many bytes a piece is not worth a thread.
constexpr size_t kPieceBytes = 192 * 1024;
constexpr size_t kMostPieces = 16;

} // namespace

namespace {

std::string PlaceText(uint32_t line, uint32_t column, const std::string& expected) {
    return "TEXTMAP line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + expected;
}

} // namespace

TextMapRefused::TextMapRefused(const std::string& levelName, uint32_t line, uint32_t column,
                               const std::string& expected)
    : std::runtime_error(levelName + ": " + PlaceText(line, column, expected)),
      line(line),
      column(column),
      expected(expected) {}

std::string TextMapRefused::Place() const { return PlaceText(line, column, expected); }

TextMap ReadTextMap(const char* levelName, const char* text, size_t size, const SideBySide& sideBySide) {
    size_t count = std::min(kMostPieces, size / kPieceBytes);
    if (!sideBySide || count < 2) return Reader(levelName, text, size, true, false).Read();
    std::vector<const char*> cuts = Cuts(text, size, count);
    std::vector<Reader> pieces;
    pieces.reserve(cuts.size() - 1);
    for (size_t i = 0; i + 1 < cuts.size(); ++i)
        pieces.emplace_back(levelName, cuts[i], static_cast<size_t>(cuts[i + 1] - cuts[i]), true, false);
    std::atomic<bool> refused{false};
    auto read = [&](size_t i) {
        try {
            pieces[i].ReadPiece(i == 0);
        } catch (const TextMapRefused&) {
            refused = true;
        }
    };
    // A damaged text is read again in one piece, for the place and words the
    // reader gives when it reads it so.
    if (pieces.size() < 2 || !sideBySide(pieces.size(), read) || refused)
        return Reader(levelName, text, size, true, false).Read();
    return Reader(levelName, text, size, true, false).Join(pieces);
}

TextMap ReadTextMapGenerally(const char* levelName, const char* text, size_t size) {
    return Reader(levelName, text, size, false, true).Read();
}

std::string FindTextLevelEntries(const WadArchive& archive, const WadDirEntry* marker, TextLevelEntries* entries) {
    *entries = {};
    const WadDirEntry* end = archive.Directory() + archive.LumpCount();
    const WadDirEntry* text = marker + 1;
    if (text >= end || std::strncmp(text->name, "TEXTMAP", sizeof text->name) != 0)
        return "the level has no TEXTMAP right after its marker";
    if (!archive.EntryWhole(text)) return "the level's TEXTMAP lump passes the end of the file";
    // The next level's marker ends the search: its ENDMAP is not this one's.
    const WadDirEntry* own = OwnEntriesEnd(archive, marker);
    for (const WadDirEntry* e = text + 1; e < own; ++e) {
        if (std::strncmp(e->name, "ENDMAP", sizeof e->name) == 0) {
            entries->textMap = text;
            entries->endMap = e;
            return {};
        }
    }
    return own < end ? "expected ENDMAP after the level's TEXTMAP, before the next level's marker"
                     : "expected ENDMAP after the level's TEXTMAP, before the end of the directory";
}

} // namespace quorbit
