#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace collection {

// A uniform draw from 0 to bound - 1 (bound > 0). Papers take it from their
// caller, so a test can fix the orders a build draws.
using Draw = std::function<std::size_t(std::size_t bound)>;

// Draws from a generator of its own, seeded afresh: two papers built at the
// same moment still get orders drawn separately. Not for secrets.
Draw NewDraw();

// The list in the order of a uniformly drawn permutation.
template <typename T>
std::vector<T> ShuffleWith(std::vector<T> list, const Draw& draw) {
    for (std::size_t i = list.size(); i > 1; --i) {
        std::size_t j = draw(i);
        if (j != i - 1) {
            std::swap(list[i - 1], list[j]);
        }
    }
    return list;
}

}  // namespace collection
