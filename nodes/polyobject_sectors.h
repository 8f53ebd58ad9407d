// The sectors polyobjects appear in, which the partition choice keeps whole where it can.
#pragma once

#include <cstdint>

// The sector a polyobject's spawn spot lies in, where the engine moves the
// polyobject to: its segs must all stay in one subsector.
struct PolyobjectContainer {
    int32_t number; // the polyobject's number
    int32_t sector;
};
