// A list that keeps a run of equal values once: an index that counts
// millions of equal entries takes the memory of one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace rk::asf {

// An iterator over a list whose values are made on demand, by index.
template <class List, class T>
class IndexIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = T;
    IndexIterator(const List* list, std::size_t i) : m_list(list), m_i(i) {}
    T operator*() const { return (*m_list)[m_i]; }
    IndexIterator& operator++() {
        ++m_i;
        return *this;
    }
    bool operator==(const IndexIterator& other) const { return m_i == other.m_i; }

private:
    const List* m_list;
    std::size_t m_i;
};

template <class T>
class RunList {
public:
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    void push_back(const T& value) {
        if (m_runs.empty() || !(m_runs.back().value == value)) m_runs.push_back({m_count, value});
        ++m_count;
    }
    // Value i, i < size().
    T operator[](std::size_t i) const {
        return std::prev(std::upper_bound(m_runs.begin(), m_runs.end(), i,
                                          [](std::size_t index, const Run& r) { return index < r.first; }))
            ->value;
    }
    std::size_t Bytes() const { return m_runs.capacity() * sizeof(Run); }

    using const_iterator = IndexIterator<RunList, T>;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_count}; }

private:
    struct Run {
        std::size_t first;  // index of its first value
        T value;
    };
    std::size_t m_count = 0;
    std::vector<Run> m_runs;
};

}  // namespace rk::asf
