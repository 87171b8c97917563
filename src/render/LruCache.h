#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace kivo {

// A string-keyed cache that keeps at most `capacity` entries and at most
// `maxCost` in total cost, dropping the least recently used first. Any
// thread. Values are copied out (pictures are implicitly shared, so a copy
// costs a reference).
template <class Value>
class LruCache {
public:
    LruCache(std::size_t capacity, std::size_t maxCost) : capacity_(capacity), maxCost_(maxCost) {}

    std::optional<Value> get(const std::string& key) {
        std::lock_guard guard(mutex_);
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        entries_.splice(entries_.begin(), entries_, it->second);
        return it->second->value;
    }

    // A value that costs more than the whole budget is not kept.
    void put(const std::string& key, Value value, std::size_t cost = 1) {
        std::lock_guard guard(mutex_);
        if (auto it = index_.find(key); it != index_.end()) {
            cost_ -= it->second->cost;
            entries_.erase(it->second);
            index_.erase(it);
        }
        if (cost > maxCost_ || capacity_ == 0) return;
        entries_.push_front(Entry{key, std::move(value), cost});
        index_[key] = entries_.begin();
        cost_ += cost;
        while (entries_.size() > capacity_ || cost_ > maxCost_) {
            cost_ -= entries_.back().cost;
            index_.erase(entries_.back().key);
            entries_.pop_back();
        }
    }

    std::size_t size() const {
        std::lock_guard guard(mutex_);
        return entries_.size();
    }
    std::size_t cost() const {
        std::lock_guard guard(mutex_);
        return cost_;
    }
    void clear() {
        std::lock_guard guard(mutex_);
        entries_.clear();
        index_.clear();
        cost_ = 0;
    }

private:
    struct Entry {
        std::string key;
        Value value;
        std::size_t cost = 0;
    };
    const std::size_t capacity_;
    const std::size_t maxCost_;
    mutable std::mutex mutex_;  // guards entries_, index_, cost_
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
    std::size_t cost_ = 0;
};

}  // namespace kivo
