#pragma once

// Helpers on lists.

#include <vector>

/// A new list with the elements of `list` in reverse order.
template <class T> std::vector<T> tsn_reversed(const std::vector<T>& list) {
    return std::vector<T>(list.rbegin(), list.rend());
}
