// What a build shows while it runs, through an interface its caller supplies.
#pragma once

namespace quorbit {

// The base shows nothing; a caller that draws a progress line overrides the
// calls it draws. One build calls into one object from its own thread only.
class BuildProgress {
public:
    virtual ~BuildProgress() = default;
    // The stage now under way, replacing the one before it and the trail.
    virtual void ShowStatus(const char* /*text*/) {}
    // The tree trail: into a right child, from it into the left one, back up
    // out of a left child, a node or leaf finished.
    virtual void TrailRight() {}
    virtual void TrailLeft() {}
    virtual void TrailBack() {}
    virtual void TrailDone() {}
    // The partition choice goes on (once every 16 segs of the set).
    virtual void TrailSpin() {}
};

} // namespace quorbit
