#pragma once
// One program-wide record as the program's list of records sees it (program/program_records.h):
// where it lives, how it goes back to its state at load, and which unload step gives back
// what it holds of the game or the device. Every folder may describe its records with it;
// a record private to its file is described there, by a function the program's list calls.

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace keldor {

struct ProgramRecord {
    const char* source = nullptr;    // the file that defines it, from the tree's root
    // The accessor that holds it as a function-local static, or its name at namespace scope.
    const char* name = nullptr;
    void* (*at)() = nullptr;
    std::uint32_t size = 0;
    void (*reset)() = nullptr;       // back to the state at load
    // The feature whose unload step gives back what the record holds of the game or the
    // device (a name of the program's feature list, or kFrameSitesStep); null when it holds
    // nothing outside the plug-in's own memory.
    const char* unloadedBy = nullptr;
};

// The unload step that is not a feature: the frame sites, put back by the lifecycle itself.
inline constexpr char kFrameSitesStep[] = "frame sites";

// A reset makes a record again as static storage is made at load: it is destroyed (what it
// holds goes back the way its members give it back), every byte is zeroed, padding included,
// and it is built in place.
// The zeroed bytes count as read: without it the compiler may drop the zeroing as dead, since
// the object built over them starts a new lifetime.
inline void KeepZeroedBytes(void* storage) { asm volatile("" : : "r"(storage) : "memory"); }

template <class T>
void Clear(T& record) {
    record.~T();
    std::memset(static_cast<void*>(&record), 0, sizeof(T));
    KeepZeroedBytes(&record);
}

// Built in place from its initial value. Not through a function returning it: a small record
// comes back in registers, and their bytes where the record has padding are whatever they held.
template <class T>
void Renew(T& record) {
    Clear(record);
    ::new (static_cast<void*>(&record)) T();
}

// Built from what `make` returns, for a record whose initial value is not its type's. A small
// one comes back in registers, so it must have no padding (the reset test would see it).
template <class T, class Make>
void Renew(T& record, Make make) {
    Clear(record);
    ::new (static_cast<void*>(&record)) T(make());
}

// A record reached through an accessor. Its state at load is what `Initial` returns, or its
// type's initial value when there is no `Initial`.
template <auto Accessor, auto Initial = nullptr>
ProgramRecord RecordOf(const char* source, const char* name, const char* unloadedBy) {
    using Record = std::remove_reference_t<decltype(Accessor())>;
    return ProgramRecord{source,
                         name,
                         []() -> void* { return &Accessor(); },
                         std::uint32_t(sizeof(Record)),
                         [] {
                             if constexpr (std::is_null_pointer_v<decltype(Initial)>)
                                 Renew(Accessor());
                             else
                                 Renew(Accessor(), Initial);
                         },
                         unloadedBy};
}

}  // namespace keldor
