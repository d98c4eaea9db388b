/*
 * Reads /proc to add up the proportional set size of a process tree. A scan of every numeric /proc
 * entry builds a parent-to-children index, a breadth-first walk from the root collects
 * descendants, and each collected pid's smaps_rollup Pss line is summed; a process that exits
 * midway reads as empty files and adds 0.
 */
#include "ProcessMemory.h"

#include <QDir>
#include <QFile>
#include <QMultiHash>

namespace {

QByteArray readProcFile(pid_t pid, const char* name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The parent's pid, from /proc/<pid>/stat; the command name in parentheses may hold spaces.
pid_t parentOf(pid_t pid) {
    const QByteArray stat = readProcFile(pid, "stat");
    // Searched from the end because the name itself may hold ')'; the text after ") " starts with
    // the state field, so the parent pid is field 1.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields[1].toInt() : -1;
}

QMultiHash<pid_t, pid_t> childrenByParent() {
    QMultiHash<pid_t, pid_t> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (isPid)
            children.insert(parentOf(pid), pid);
    }
    return children;
}

}  // namespace

namespace ProcessMemory {

QList<pid_t> Tree(pid_t root, const QStringList& skipNames) {
    const QMultiHash<pid_t, pid_t> children = childrenByParent();
    QList<pid_t> tree{root};
    // The list grows while it is walked, so index i reaches children appended on earlier passes; a
    // skipped child is never appended, so its descendants are never looked up.
    for (qsizetype i = 0; i < tree.size(); ++i) {
        for (const pid_t child : children.values(tree[i])) {
            const QString name = QString::fromLocal8Bit(readProcFile(child, "comm").trimmed());
            if (!skipNames.contains(name))
                tree.append(child);
        }
    }
    return tree;
}

qint64 PssKib(pid_t pid) {
    const QList<QByteArray> lines = readProcFile(pid, "smaps_rollup").split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

qint64 TreePssKib(pid_t root, const QStringList& skipNames) {
    qint64 total = 0;
    for (const pid_t pid : Tree(root, skipNames))
        total += PssKib(pid);
    return total;
}

}  // namespace ProcessMemory
