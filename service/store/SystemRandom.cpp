/*
 * getrandom may return fewer bytes than asked, so the loop continues from where it stopped. An
 * interruption by a signal (EINTR) is retried, and any other error throws.
 */
#include "SystemRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

void fillSystemRandom(unsigned char* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::getrandom(buffer + filled, size - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::runtime_error(std::string("getrandom: ") + std::strerror(errno));
        filled += static_cast<std::size_t>(got);
    }
}
