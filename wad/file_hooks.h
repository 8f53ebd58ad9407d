// What an archive tells its owner about its file, and the moments where a
// test may act as another program would: an interface the owner supplies.
#pragma once

namespace quorbit {

// The moments of every save a test may act at.
enum class SavePoint { BeforeCopy, BeforeRename };

// The base does nothing at all; the program and the tests override what
// they need. One archive calls its hooks from the thread that uses it.
class WadFileHooks {
public:
    virtual ~WadFileHooks() = default;
    // Another program holds the file's lock: called once, before the wait.
    virtual void WaitingForLock(const char* /*fileName*/) {}
    // A save reached `point`.
    virtual void ReachedSavePoint(SavePoint /*point*/) {}
};

} // namespace quorbit
