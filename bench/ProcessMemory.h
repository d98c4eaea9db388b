#pragma once

#include <QList>
#include <QStringList>

#include <sys/types.h>

// Memory of a process together with every process it started (the web engine's helpers), as
// the kernel accounts it: the proportional set size, where each shared page counts as its share.
namespace ProcessMemory {

// `root` and its descendants, leaving out those whose command name is in `skipNames` and
// their own descendants.
QList<pid_t> Tree(pid_t root, const QStringList& skipNames = {});
// Pss of /proc/<pid>/smaps_rollup in KiB; 0 for a process that has gone.
qint64 PssKib(pid_t pid);
qint64 TreePssKib(pid_t root, const QStringList& skipNames = {});

}  // namespace ProcessMemory
