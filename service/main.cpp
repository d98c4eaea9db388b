/*
 * Entry point of tellumo-service: it parses the command line, then prints usage, adds an operator
 * with a password read from standard input, runs another administration command, or serves. To
 * serve, SIGINT and SIGTERM are blocked before any thread starts, so only the watcher thread
 * collects them with sigtimedwait and stops the ChatServer. The systemd ready, watchdog and
 * stopping notices bracket server.run. A bad command line exits with 2, and any exception or
 * failure to listen or serve exits with 1; otherwise the exit code is 0 or whatever the chosen
 * command returns.
 */
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <exception>
#include <iostream>
#include <thread>

#include "AddOperator.h"
#include "Administration.h"
#include "ChatServer.h"
#include "ChatStore.h"
#include "CommandLine.h"
#include "SystemdNotice.h"

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Waits for SIGINT or SIGTERM on its own thread and stops the server; it asks
// again on every tick, since a stop that comes before the server runs is lost.
void watchSignals(ChatServer& server, const std::atomic<bool>& finished) {
    const sigset_t set = stopSignals();
    // A 100 ms tick lets the loop also notice finished, so the thread leaves within one tick after
    // serve sets it.
    const timespec tick{0, 100 * 1000 * 1000};
    bool stopping = false;
    while (!finished) {
        // sigtimedwait returns the signal number when one arrives and -1 on timeout, so only a
        // real signal sets stopping. Once set, it stays set.
        if (sigtimedwait(&set, nullptr, &tick) > 0)
            stopping = true;
        if (stopping)
            server.stop();
    }
}

// Typed at a terminal, the password must not show on the screen.
std::string readPassword() {
    // With no terminal, such as piped input, or when the terminal settings cannot be read, the
    // password is read as it comes, with no prompt.
    termios saved{};
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0)
        return AddOperator::readPassword(std::cin);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Echo is turned off before the prompt appears. TCSAFLUSH also discards anything typed ahead
    // of it.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::cerr << "Password: " << std::flush;
    const std::string password = AddOperator::readPassword(std::cin);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // Since echo was off, the Enter key left no line break on the screen; this one ends the prompt
    // line.
    std::cerr << "\n";
    return password;
}

int serve(const ServiceOptions& options) {
    ChatStore store(options.database);
    ChatServer server(store, options.behindProxy);
    const int port = server.bind(options.address, options.port);
    // A negative port from bind means nothing listens, and serving ends before the ready notice or
    // any thread.
    if (port < 0) {
        std::cerr << "tellumo-service: cannot listen on " << options.address << ":" << options.port
                  << "\n";
        return 1;
    }
    std::printf("tellumo-service listening on http://%s:%d/\n", options.address.c_str(), port);
    std::fflush(stdout);
    // The socket listens already: connections wait in its backlog until the workers start.
    SystemdNotice::ready();

    std::atomic<bool> finished = false;
    // finished is set and the watcher joined only after run has returned, so server outlives every
    // stop call the watcher makes.
    std::thread watcher(watchSignals, std::ref(server), std::cref(finished));
    bool served = false;
    {
        // Scoped so the watchdog's thread is joined right after run returns, before the watcher is
        // told to finish.
        SystemdNotice::Watchdog watchdog(server.workerProbe());
        served = server.run();
        SystemdNotice::stopping();
    }
    finished = true;
    watcher.join();
    std::printf("tellumo-service stopped\n");
    std::fflush(stdout);
    // The exit code follows run's own result, not whether a signal ended it.
    return served ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    const CommandLine commandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!commandLine.error().empty()) {
        std::cerr << "tellumo-service: " << commandLine.error() << "\n"
                  << "Try 'tellumo-service --help'.\n";
        return 2;
    }
    if (commandLine.options().help) {
        std::cout << CommandLine::usage();
        return 0;
    }
    if (commandLine.options().command == Command::AddOperator) {
        try {
            return AddOperator::run(commandLine.options(), readPassword(), std::cout, std::cerr);
        } catch (const std::exception& e) {
            std::cerr << "tellumo-service: " << e.what() << "\n";
            return 1;
        }
    }
    if (commandLine.options().command != Command::Serve) {
        try {
            return Administration::run(commandLine.options(), std::cout, std::cerr);
        } catch (const std::exception& e) {
            std::cerr << "tellumo-service: " << e.what() << "\n";
            return 1;
        }
    }
    // Blocked in every thread, so only the watcher receives them.
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A client that closes its connection during a reply would otherwise end the process on the
    // next write. With SIGPIPE ignored, that write fails with EPIPE instead.
    signal(SIGPIPE, SIG_IGN);
    try {
        return serve(commandLine.options());
    } catch (const std::exception& e) {
        std::cerr << "tellumo-service: " << e.what() << "\n";
        return 1;
    }
}
