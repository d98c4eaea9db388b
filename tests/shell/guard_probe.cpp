// A minimal program around the instance guard, for tests that start real processes: it says
// whether it may run, reports each request to come forward, and ends on "quit" or at the end
// of its input.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "CheckPrevious.h"

int main() {
    if (CheckPrevious::CheckInstanceLimit(1)) {
        std::puts("ENDED");
        return 0;
    }
    std::puts("RUNNING");
    std::fflush(stdout);

    pollfd watched[2] = {{0, POLLIN, 0}, {CheckPrevious::ActivationSocket(), POLLIN, 0}};
    char line[64];
    while (poll(watched, 2, -1) > 0) {
        if (watched[1].revents & POLLIN) {
            const int connection = accept(watched[1].fd, nullptr, nullptr);
            if (connection >= 0) {
                close(connection);
                std::puts("ACTIVATED");
                std::fflush(stdout);
            }
        }
        if (watched[0].revents & (POLLIN | POLLHUP)) {
            if (!std::fgets(line, sizeof line, stdin) || std::strncmp(line, "quit", 4) == 0) {
                break;
            }
        }
    }
    CheckPrevious::ReleaseInstanceSlot();
    return 0;
}
