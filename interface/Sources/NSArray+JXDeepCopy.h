#pragma once
// Deep copies of lists of shared objects.

#include <memory>
#include <utility>
#include <vector>

// A new list holding a copy (the element's copy()) of each element, in order; null stays null.
template <class Element> auto rlDeepCopy(const std::vector<std::shared_ptr<Element>>& self) {
    using Copy = decltype(std::declval<const Element&>().copy());
    std::vector<Copy> copies;
    copies.reserve(self.size());
    for (const auto& element : self) copies.push_back(element ? element->copy() : Copy());
    return copies;
}
