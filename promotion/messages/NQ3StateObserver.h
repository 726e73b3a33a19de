#pragma once

// Observers of the in-app messages client's state (NQ3Notecast::registerStateObserver). Every
// block is optional; the client calls them on the main thread:
//
//   to 1 from any state   nq3DidStartUpdateBlock        2 to 3   nq3DidStartShowBlock
//   1 to 2                nq3DidFinishUpdateBlock       3 to 2   nq3DidFinishShowBlock
//   1 to 0                nq3DidFailUpdateBlock
//
// and nq3StateDidChangeBlock(from, to) after the specific block, for every transition.

#include <cstdint>
#include <functional>

class INQ3StateObserver {
public:
    virtual ~INQ3StateObserver() = default;

    std::function<void()> nq3DidStartUpdateBlock;
    std::function<void()> nq3DidFinishUpdateBlock;
    std::function<void()> nq3DidFailUpdateBlock;
    std::function<void()> nq3DidStartShowBlock;
    std::function<void()> nq3DidFinishShowBlock;
    std::function<void(std::int64_t from, std::int64_t to)> nq3StateDidChangeBlock;
};

/// An observer made of blocks, nothing else.
class NQ3StateObserver : public INQ3StateObserver {};
