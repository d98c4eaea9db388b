/*
 * Dispatches one administrative command and turns its outcome into text and an exit code. Backup
 * is handled first and never opens a ChatStore. Every other command first checks that a SQLite
 * file exists, then opens the store and hands it to a helper. That helper takes one pooled
 * connection for the whole command and wraps it in OperatorAdmin or Retention. Each result is
 * translated case by case into a line on out or err, and every user-supplied text passes through
 * printable before it is written.
 */
#include "Administration.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <ostream>

#include "ChatStore.h"
#include "OperatorAdmin.h"
#include "Retention.h"
#include "SqliteBackup.h"

namespace {

constexpr std::int64_t SecondsPerDay = 24 * 60 * 60;

// Names are stored as sent, tabs and line breaks included; one operator stays on one line.
std::string printable(const std::string& text) {
    // Escapes bytes below 0x20, DEL and the backslash itself. An operator named "a<TAB>b" prints
    // as a\x09b and a literal backslash prints as \\, so an escape can never be mistaken for typed
    // text. Bytes 0x80 and above pass through unchanged, so UTF-8 names stay readable.
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            shown += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            // Four characters plus the terminating NUL: the backslash, x and two hex digits.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string localTime(std::int64_t seconds) {
    // Zero marks a time that never happened, such as an operator who never signed in; without this
    // case it would print the epoch.
    if (seconds == 0)
        return "never";
    const std::time_t time = seconds;
    std::tm local{};
    localtime_r(&time, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

int listOperators(ChatStore& store, std::ostream& out) {
    auto db = store.pool().take();
    out << "ID\tNAME\tENABLED\tLAST SIGN-IN\n";
    for (const auto& op : OperatorAdmin(*db).list()) {
        out << printable(op.id) << "\t" << printable(op.name) << "\t" << (op.enabled ? "yes" : "no")
            << "\t" << localTime(op.lastSignIn) << "\n";
    }
    return 0;
}

int reportOperator(OperatorAdmin::Result result, const std::string& id, const char* done,
                   const char* unchanged, std::ostream& out, std::ostream& err) {
    switch (result) {
        case OperatorAdmin::Result::Done:
            out << "operator " << printable(id) << " " << done << "\n";
            return 0;
        case OperatorAdmin::Result::Unchanged:
            out << "operator " << printable(id) << " " << unchanged << "\n";
            return 0;
        case OperatorAdmin::Result::UnknownOperator:
            err << "tellumo-service: no operator with ID " << printable(id) << "\n";
            return Administration::UnknownOperator;
        case OperatorAdmin::Result::HasConversations:
            err << "tellumo-service: operator " << printable(id)
                << " served conversations that the history keeps; disable the operator instead "
                   "(disable-operator)\n";
            return Administration::OperatorHasConversations;
    }
    // Reached only for a value outside the four cases above, and reported with the
    // database-failure code.
    return 1;
}

int operatorCommand(ChatStore& store, const ServiceOptions& options, std::ostream& out,
                    std::ostream& err) {
    auto db = store.pool().take();
    OperatorAdmin admin(*db);
    const std::string& id = options.operatorId;
    switch (options.command) {
        case Command::DisableOperator:
            return reportOperator(admin.setEnabled(id, false), id,
                                  "disabled; its sign-ins have ended", "was already disabled", out,
                                  err);
        case Command::EnableOperator:
            return reportOperator(admin.setEnabled(id, true), id, "enabled", "was already enabled",
                                  out, err);
        // RemoveOperator lands here. Done and Unchanged both print "removed".
        default:
            return reportOperator(admin.remove(id), id, "removed", "removed", out, err);
    }
}

void reportRemoved(const Retention::Removed& removed, std::ostream& out) {
    out << "removed " << removed.conversations << " conversation(s) and " << removed.messages
        << " message(s)\n";
}

int retentionCommand(ChatStore& store, const ServiceOptions& options, std::ostream& out) {
    auto db = store.pool().take();
    Retention retention(*db);
    if (options.command == Command::Purge) {
        // The cutoff is now minus whole days in seconds, computed in 64 bits. --older-than 30
        // gives now minus 2,592,000. The largest accepted value, 36500 days, is about 3.15 billion
        // seconds, more than a 32-bit int holds.
        const std::int64_t cutoff =
            static_cast<std::int64_t>(std::time(nullptr)) - options.olderThanDays * SecondsPerDay;
        out << "conversations ended before " << localTime(cutoff) << ": ";
        reportRemoved(retention.purgeEndedBefore(cutoff), out);
    } else {
        out << "visitor " << printable(options.email) << ": ";
        reportRemoved(retention.forgetVisitor(options.email), out);
    }
    return 0;
}

int backup(const ServiceOptions& options, std::ostream& out, std::ostream& err) {
    // Nothing is opened for a PostgreSQL URI; the command answers 2, the bad-command-line code.
    if (isPostgresUri(options.database)) {
        err << "tellumo-service: backup copies SQLite files only; back up a PostgreSQL database "
               "with pg_dump (pg_dump --format=custom --file=FILE DATABASE), as "
               "docs/deployment.md shows\n";
        return 2;
    }
    const auto copy = SqliteBackup::copy(options.database, options.backupTarget);
    if (!copy.done) {
        err << "tellumo-service: backup failed: " << copy.problem << "\n";
        return 1;
    }
    out << "backup of " << options.database << " written to " << options.backupTarget << " ("
        << copy.pages << " pages)\n";
    return 0;
}

}  // namespace

int Administration::run(const ServiceOptions& options, std::ostream& out, std::ostream& err) {
    if (options.command == Command::Backup)
        return backup(options, out, err);
    // A mistyped path would otherwise become a new, empty database that has nothing to change.
    if (!isPostgresUri(options.database) && ::access(options.database.c_str(), F_OK) != 0) {
        err << "tellumo-service: no database at " << options.database << "\n";
        return 1;
    }
    ChatStore store(options.database);
    switch (options.command) {
        case Command::ListOperators:
            return listOperators(store, out);
        case Command::Purge:
        case Command::ForgetVisitor:
            return retentionCommand(store, options, out);
        default:
            return operatorCommand(store, options, out, err);
    }
}
