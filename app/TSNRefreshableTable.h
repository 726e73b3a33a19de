#pragma once

// A screen that lays itself out again when a screen pushed over it is taken away with Back
// (it ignored rotations while covered). The crop screen sends it to the screen it lay in.

class TSNRefreshableTable {
public:
    virtual ~TSNRefreshableTable() = default;
    virtual void forceUIReload() = 0;
};
