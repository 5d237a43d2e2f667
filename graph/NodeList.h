#pragma once
// The live nodes of a graph in name order, read as a vector of node pointers is (size, index,
// iteration) but held in blocks of at most kMaxBlock: a node inserted where its name sorts moves
// the rest of its block only. A sub of tens of thousands of clips holds hundreds of thousands of
// nodes, and one vector moved half of them for every node a load made.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

class BaseNode;

class NodeList {
public:
    static constexpr size_t kMaxBlock = 512;

    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = BaseNode*;
        using difference_type = std::ptrdiff_t;
        using pointer = BaseNode* const*;
        using reference = BaseNode* const&;

        const_iterator() = default;
        const_iterator(const NodeList* list, size_t block, size_t offset)
            : m_List(list), m_Block(block), m_Offset(offset) {}
        reference operator*() const { return m_List->m_Blocks[m_Block][m_Offset]; }
        pointer operator->() const { return &**this; }
        const_iterator& operator++() {
            if (++m_Offset == m_List->m_Blocks[m_Block].size()) {
                ++m_Block;
                m_Offset = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++*this;
            return was;
        }
        const_iterator& operator--() {
            if (m_Offset == 0) {
                --m_Block;
                m_Offset = m_List->m_Blocks[m_Block].size() - 1;
            } else {
                --m_Offset;
            }
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator was = *this;
            --*this;
            return was;
        }
        bool operator==(const const_iterator& other) const {
            return m_Block == other.m_Block && m_Offset == other.m_Offset;
        }

    private:
        const NodeList* m_List = nullptr;
        size_t m_Block = 0, m_Offset = 0;
    };
    using iterator = const_iterator;

    size_t size() const { return m_Count; }
    bool empty() const { return m_Count == 0; }
    // Kept for the vector's interface: blocks are made as nodes come.
    void reserve(size_t) {}
    const_iterator begin() const { return {this, 0, 0}; }
    const_iterator end() const { return {this, m_Blocks.size(), 0}; }
    BaseNode* operator[](size_t index) const {
        size_t block = 0, offset = 0;
        Locate(index, &block, &offset);
        return m_Blocks[block][offset];
    }
    BaseNode* front() const { return m_Blocks.front().front(); }
    BaseNode* back() const { return m_Blocks.back().back(); }
    operator std::vector<BaseNode*>() const { return std::vector<BaseNode*>(begin(), end()); }

    // The first position whose node `below` does not hold for (the list is partitioned by it, as
    // a list in name order is by "sorts before the name").
    template <typename Below> size_t PartitionPoint(Below below) const {
        const auto block =
            std::partition_point(m_Blocks.begin(), m_Blocks.end(),
                                 [&](const std::vector<BaseNode*>& b) { return below(b.back()); });
        if (block == m_Blocks.end()) return m_Count;
        const auto at = std::partition_point(block->begin(), block->end(), below);
        return m_Starts[size_t(block - m_Blocks.begin())] + size_t(at - block->begin());
    }
    // The position of the node by a walk through the list; size() when absent.
    size_t IndexOf(const BaseNode* node) const {
        for (size_t b = 0; b < m_Blocks.size(); ++b) {
            const auto found = std::find(m_Blocks[b].begin(), m_Blocks[b].end(), node);
            if (found != m_Blocks[b].end()) return m_Starts[b] + size_t(found - m_Blocks[b].begin());
        }
        return m_Count;
    }

    // The node at the position (0..size()).
    void InsertAt(size_t index, BaseNode* node) {
        if (m_Blocks.empty()) {
            m_Blocks.emplace_back(1, node);
            m_Starts.push_back(0);
            m_Count = 1;
            return;
        }
        size_t block = 0, offset = 0;
        if (index >= m_Count) {
            block = m_Blocks.size() - 1;
            offset = m_Blocks[block].size();
        } else {
            Locate(index, &block, &offset);
        }
        std::vector<BaseNode*>& list = m_Blocks[block];
        list.insert(list.begin() + std::ptrdiff_t(offset), node);
        ++m_Count;
        if (list.size() > kMaxBlock) {
            std::vector<BaseNode*> upper(list.begin() + std::ptrdiff_t(list.size() / 2), list.end());
            list.resize(list.size() / 2);
            m_Blocks.insert(m_Blocks.begin() + std::ptrdiff_t(block) + 1, std::move(upper));
            m_Starts.insert(m_Starts.begin() + std::ptrdiff_t(block) + 1, 0);
        }
        Restart(block);
    }
    void EraseAt(size_t index) {
        size_t block = 0, offset = 0;
        Locate(index, &block, &offset);
        std::vector<BaseNode*>& list = m_Blocks[block];
        list.erase(list.begin() + std::ptrdiff_t(offset));
        --m_Count;
        if (list.empty()) {
            m_Blocks.erase(m_Blocks.begin() + std::ptrdiff_t(block));
            m_Starts.erase(m_Starts.begin() + std::ptrdiff_t(block));
        }
        Restart(block);
    }
    void pop_back() { EraseAt(m_Count - 1); }
    void clear() {
        m_Blocks.clear();
        m_Starts.clear();
        m_Count = 0;
    }

private:
    // The block and the offset within it of the position (below size()).
    void Locate(size_t index, size_t* block, size_t* offset) const {
        *block = size_t(std::upper_bound(m_Starts.begin(), m_Starts.end(), index) - m_Starts.begin()) - 1;
        *offset = index - m_Starts[*block];
    }
    // The starts of the blocks from the one given (which may be one past the last) counted again.
    // The first block starts at 0 before the others are counted from it: when the first block
    // was dropped, the new first one still holds its old start.
    void Restart(size_t from) {
        if (!m_Starts.empty()) m_Starts[0] = 0;
        for (size_t b = std::max<size_t>(from, 1); b < m_Blocks.size(); ++b)
            m_Starts[b] = m_Starts[b - 1] + m_Blocks[b - 1].size();
    }

    std::vector<std::vector<BaseNode*>> m_Blocks; // never an empty one
    std::vector<size_t> m_Starts;                 // the position of each block's first node
    size_t m_Count = 0;
};
