#include "ProgramEnd.h"

#include <atomic>

namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> endBegun{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void ProgramEnd::begin() {
    endBegun.store(true);
}

bool ProgramEnd::begun() {
    return endBegun.load();
}
