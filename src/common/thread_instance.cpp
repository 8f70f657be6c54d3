/*
 * Keeps per-thread values in Windows fiber-local slots, reporting a failed allocation or store as
 * std::bad_alloc.
 */
#include "common/thread_instance.hpp"

#ifdef _WIN32
#include "common/windows_api.hpp"

#include <new>

namespace orvella::thread_instance_detail {

unsigned long make_slot(destroy_function destroy) {
    const DWORD slot = FlsAlloc(destroy);
    if (slot == FLS_OUT_OF_INDEXES) {
        throw std::bad_alloc();
    }
    return slot;
}

void* slot_value(unsigned long slot) {
    // Null for a thread that has stored nothing yet, which makes thread_instance create the value.
    return FlsGetValue(slot);
}

void set_slot_value(unsigned long slot, void* value) {
    if (FlsSetValue(slot, value) == 0) {
        throw std::bad_alloc();
    }
}

}  // namespace orvella::thread_instance_detail
#endif
