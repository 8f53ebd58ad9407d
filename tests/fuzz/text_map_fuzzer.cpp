// libFuzzer target: arbitrary bytes as a TEXTMAP lump through the reader.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunTextMapCase(data, size);
    return 0;
}
