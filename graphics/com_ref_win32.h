#pragma once
// One owned COM reference, released when the holder goes (Windows-only code).

namespace keldor {

template <class T>
struct ComRef {
    T* p = nullptr;
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { Reset(); }
    void Reset() {
        if (p != nullptr) {
            T* old = p;
            p = nullptr;
            old->Release();
        }
    }
    // For an out-parameter of a COM call: drops what was held and hands over the slot.
    T** Receive() {
        Reset();
        return &p;
    }
};

}  // namespace keldor
