// Array<T,ALIGN>: counted, zero-filled heap array; String: growable zero-terminated text;
// Buf: the circular history of coded bytes.
//
// Every block is counted in allocatedBytes as n * sizeof(T) + ALIGN and starts zero-filled, so
// tables need no initialisation loop. data is ALIGN-aligned (1..ALIGN bytes after ptr) when ALIGN > 0.
// A failed allocation ends the run with quit("Out of memory"). Pointer elements are counted as the
// 4 bytes of a 32-bit pointer, so the reported memory is the same on every platform. The count goes
// to the MemoryStats named at construction (none: the block is not counted).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core/block_allocation.h"
#include "core/memory_stats.h"
#include "core/platform.h"
#include "core/quit.h"

template <class T, int ALIGN = 0>
class Array {
    static_assert(std::is_trivially_copyable<T>::value, "Array holds plain data only");
    static_assert(ALIGN == 0 || (ALIGN & (ALIGN - 1)) == 0, "ALIGN is a power of two");

public:
    // The bytes one element counts for in allocatedBytes.
    static constexpr int64_t kCountedSize = std::is_pointer<T>::value ? 4 : static_cast<int64_t>(sizeof(T));

    explicit Array(MemoryStats* stats, int64_t count = 0) : stats_(stats) { create(count); }
    ~Array() { release(); }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
    // Moves the block and its count (for containers of objects that own arrays).
    Array(Array&& other) noexcept
        : stats_(other.stats_), n_(other.n_), reserved_(other.reserved_), ptr_(other.ptr_), data_(other.data_) {
        other.n_ = other.reserved_ = 0;
        other.ptr_ = nullptr;
        other.data_ = nullptr;
    }
    Array& operator=(Array&&) = delete;

    FORCE_INLINE T& operator[](int64_t i) { return data_[i]; }
    FORCE_INLINE const T& operator[](int64_t i) const { return data_[i]; }
    int64_t size() const { return n_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    MemoryStats* stats() const { return stats_; }

    // Grows to n elements keeping the first min(n, old n); shrinking keeps the block.
    void resize(int64_t n) {
        if (n <= reserved_) {
            n_ = n;
            return;
        }
        char* oldPtr = ptr_;
        const size_t oldBytes = blockBytes();
        T* oldData = data_;
        int64_t oldN = n_;
        create(n);
        if (oldPtr) {
            std::memcpy(data_, oldData, sizeof(T) * static_cast<size_t>(oldN < n ? oldN : n));
            note(-oldN * kCountedSize);
            releaseBlock(oldPtr, oldBytes);
        }
    }

    void pushBack(const T& x) {
        if (n_ == reserved_) {
            int64_t oldN = n_;
            resize(n_ * 2 > 1 ? n_ * 2 : 1);
            n_ = oldN;
        }
        data_[n_++] = x;
    }

private:
    void create(int64_t count) {
        n_ = reserved_ = count;
        ptr_ = nullptr;
        data_ = nullptr;
        if (count <= 0) return;
        note(count * kCountedSize + ALIGN);
        ptr_ = static_cast<char*>(allocateBlock(blockBytes(), stats_ ? stats_->fillThreads : 1));
        if (!ptr_) quit("Out of memory");
        if (ALIGN == 0) {
            data_ = reinterpret_cast<T*>(ptr_);
        } else {
            const uintptr_t p = reinterpret_cast<uintptr_t>(ptr_);
            data_ = reinterpret_cast<T*>(ptr_ + ALIGN - (p & (ALIGN - 1)));
        }
    }
    void note(int64_t delta) {
        if (stats_) stats_->note(delta);
    }
    size_t blockBytes() const { return static_cast<size_t>(reserved_ * static_cast<int64_t>(sizeof(T)) + ALIGN); }
    void release() {
        if (!ptr_) return;
        note(-(n_ * kCountedSize + ALIGN));
        releaseBlock(ptr_, blockBytes());
        ptr_ = nullptr;
        data_ = nullptr;
    }

    MemoryStats* stats_;    // where the block is counted, or null
    int64_t n_ = 0;         // elements in use
    int64_t reserved_ = 0;  // capacity of the block, in elements
    char* ptr_ = nullptr;   // start of the heap block
    T* data_ = nullptr;     // first element, ALIGN-aligned
};

// Always zero-terminated; size() counts the terminating zero.
class String : public Array<char, 0> {
public:
    explicit String(MemoryStats* stats) : Array<char, 0>(stats, 1) {}
    String(MemoryStats* stats, const char* s) : Array<char, 0>(stats, 1) { append(s); }
    void append(const char* s) {
        if (size() > 0) resize(size() - 1);
        for (; *s; ++s) pushBack(*s);
        pushBack(0);
    }
    const char* c_str() const { return data(); }
    char* c_str() { return data(); }
    int64_t length() const { return size() - 1; }
};

// Circular history of coded bytes; the size is a power of two.
class Buf {
public:
    explicit Buf(MemoryStats* stats) : bytes_(stats) {}
    void setSize(int64_t n) {
        bytes_.resize(n);
        mask_ = static_cast<uint32_t>(n - 1);
    }
    int64_t size() const { return bytes_.size(); }
    // The history byte at position p (any 32-bit value).
    FORCE_INLINE uint8_t& operator[](uint32_t p) { return bytes_[p & mask_]; }
    FORCE_INLINE uint8_t operator[](uint32_t p) const { return bytes_[p & mask_]; }
    uint32_t mask() const { return mask_; }

private:
    Array<uint8_t, 0> bytes_;
    uint32_t mask_ = 0;
};
