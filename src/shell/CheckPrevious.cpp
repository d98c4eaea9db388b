#include "CheckPrevious.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace CheckPrevious {
namespace {

// The guard's state, one set per process.
struct GuardState {
    std::string recordName;
    int slotFd = -1;
    int activationFd = -1;
    std::string socketPath;
    bool registered = false;
};

GuardState guard;

[[noreturn]] void raiseLastError(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

std::string executablePath() {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length < 0) {
        raiseLastError("/proc/self/exe");
    }
    return std::string(buffer, static_cast<size_t>(length));
}

// File names are limited to 255 bytes and socket paths to 107: long record names are hashed.
// The hash covers the whole name, so two long names that share their end still differ.
std::string hashed(const std::string& text) {
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : text) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

std::string slotPath(const std::string& folder, const std::string& name, int slot) {
    constexpr std::size_t LongestName = 200;
    std::string base = name;
    if (name.size() > LongestName) {
        // The hash tells the names apart; the end of the name shows whose record it is.
        const std::string prefix = "tellumo-" + hashed(name) + "-";
        base = prefix + name.substr(name.size() - (LongestName - prefix.size()));
    }
    return folder + "/" + base + "." + std::to_string(slot) + ".lock";
}

std::string socketPathFor(const std::string& folder, const std::string& name) {
    return folder + "/tellumo-" + hashed(name) + ".sock";
}

bool fillAddress(sockaddr_un& address, const std::string& path) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Takes a free slot: an exclusive lock that the kernel drops with the process.
int takeSlot(const std::string& folder, const std::string& name, int limit) {
    for (int slot = 0; slot < limit; ++slot) {
        const std::string path = slotPath(folder, name, slot);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            raiseLastError(path);
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return fd;
        }
        close(fd);
    }
    return -1;
}

int listenForActivation(const std::string& path) {
    sockaddr_un address;
    if (!fillAddress(address, path)) {
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    // A socket file left by a copy that was killed: this process holds the slot now.
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void askRunningCopyToComeForward(const std::string& path) {
    sockaddr_un address;
    if (!fillAddress(address, path)) {
        return;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const char request[] = "activate\n";
        // The running copy may close the connection before reading: no SIGPIPE for that.
        [[maybe_unused]] const ssize_t sent = send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    }
    close(fd);
}

}  // namespace

std::string RecordName(const std::string& path) {
    std::string name;
    name.reserve(path.size());
    for (char c : path) {
        if (c == '%') {
            name += "%25";
        } else if (c == '/') {
            name += "%2F";
        } else {
            name += c;
        }
    }
    return name;
}

std::string RecordFolder() {
    const std::string uid = std::to_string(getuid());
    const std::string runtime = "/run/user/" + uid;
    struct stat info;
    if (stat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid()) {
        return runtime;
    }
    const std::string fallback = "/tmp/tellumo-" + uid;
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
        raiseLastError(fallback);
    }
    // Another user could have made the folder first: never trust one we do not own.
    if (lstat(fallback.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0) {
        errno = EACCES;
        raiseLastError(fallback);
    }
    return fallback;
}

bool CheckInstanceLimit(int limit) {
    const std::string folder = RecordFolder();
    guard.recordName = RecordName(executablePath());
    guard.socketPath = socketPathFor(folder, guard.recordName);

    guard.slotFd = takeSlot(folder, guard.recordName, limit);
    if (guard.slotFd < 0) {
        askRunningCopyToComeForward(guard.socketPath);
        return true;
    }
    guard.registered = true;
    guard.activationFd = listenForActivation(guard.socketPath);
    return false;
}

void ReleaseInstanceSlot() {
    if (guard.activationFd >= 0) {
        close(guard.activationFd);
        unlink(guard.socketPath.c_str());
        guard.activationFd = -1;
    }
    if (guard.slotFd >= 0) {
        close(guard.slotFd);
        guard.slotFd = -1;
    }
    guard.registered = false;
    guard.recordName.clear();
}

int ActivationSocket() {
    return guard.activationFd;
}

}  // namespace CheckPrevious
