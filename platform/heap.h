// How the process's heap gives memory back to the system.
#pragma once

// Large blocks are mapped on their own and returned as soon as they are
// freed, instead of staying in a worker thread's heap for its next level.
// Call once, before any thread starts.
void ReturnLargeBlocksAtOnce();
