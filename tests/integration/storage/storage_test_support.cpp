/*
 * Lets the storage tests look at a database file through plain SQLite calls beside the service,
 * turns a failing task into text, and makes a root process obey file permission bits for the
 * length of a scope. The query helpers work on whatever connection they are handed, so a test can
 * inspect the file before, during or after the service has it open.
 */
#include "storage_test_support.h"

#include <SQLiteCpp/Statement.h>

#include <QCoro/QCoroTask>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace movola::test {

std::unique_ptr<SQLite::Database> openRaw(const QString &path) {
    return std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
}

QStringList tableNames(SQLite::Database &db) {
    // The name filter hides tables such as sqlite_sequence, which SQLite adds by itself once a
    // table uses AUTOINCREMENT.
    SQLite::Statement s(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                            "ORDER BY rowid");
    QStringList names;
    while (s.executeStep()) {
        names << QString::fromStdString(s.getColumn(0).getString());
    }
    return names;
}

QString storedDdl(SQLite::Database &db, const QString &table) {
    SQLite::Statement s(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?");
    s.bind(1, table.toStdString());
    return s.executeStep() ? QString::fromStdString(s.getColumn(0).getString()) : QString();
}

int userVersion(SQLite::Database &db) {
    return db.execAndGet("PRAGMA user_version").getInt();
}

qint64 countRows(SQLite::Database &db, const QString &table) {
    return db.execAndGet(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table).toStdString()).getInt64();
}

QString failureOf(QCoro::Task<> task) {
    try {
        awaitTask(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

namespace {
// These capabilities are numbers 1, 2 and 3, so the mask is 2 + 4 + 8 = 14 and lies wholly in the
// first of the two 32-bit words.
constexpr unsigned int kBypassBits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

bool capabilities(__user_cap_data_struct (&data)[2], bool set) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}
} // namespace

PermissionsEnforced::PermissionsEnforced() {
    if (geteuid() != 0) {
        _active = true; // an ordinary user is bound by the permission bits anyway
        return;
    }
    __user_cap_data_struct data[2] = {};
    if (!capabilities(data, false)) {
        return;
    }
    _saved[0] = data[0].effective;
    _saved[1] = data[1].effective;
    // The permitted set is left alone, because a capability can be raised again in the destructor
    // only while it is still permitted.
    data[0].effective &= ~kBypassBits;
    _dropped = capabilities(data, true);
    _active = _dropped;
}

PermissionsEnforced::~PermissionsEnforced() {
    if (!_dropped) {
        return;
    }
    __user_cap_data_struct data[2] = {};
    if (capabilities(data, false)) {
        data[0].effective = _saved[0];
        data[1].effective = _saved[1];
        capabilities(data, true);
    }
}

} // namespace movola::test
