#pragma once

namespace orvella {

namespace thread_instance_detail {
#ifdef _WIN32
using destroy_function = void (*)(void*);
/// A new slot of per-thread values; `destroy` gets each thread's value when that thread ends.
unsigned long make_slot(destroy_function destroy);
void* slot_value(unsigned long slot);
void set_slot_value(unsigned long slot, void* value);
#endif
}  // namespace thread_instance_detail

/// The calling thread's own T, made on first use and destroyed when the thread ends: a cache of
/// scratch state (a parser, match data) that threads must not share.
///
/// On Windows this is not a thread_local object: mingw-w64's GCC keeps thread_local data in
/// emulated storage, which an ending thread frees before it runs the objects' destructors, so a
/// destructor would read freed memory. The value lives on the heap instead, and a fiber-local
/// slot's callback destroys it.
template <typename T>
T& thread_instance() {
#ifdef _WIN32
    static const unsigned long slot =
        thread_instance_detail::make_slot([](void* value) { delete static_cast<T*>(value); });
    auto* value = static_cast<T*>(thread_instance_detail::slot_value(slot));
    if (value == nullptr) {
        value = new T();
        thread_instance_detail::set_slot_value(slot, value);
    }
    return *value;
#else
    thread_local T value;
    return value;
#endif
}

}  // namespace orvella
