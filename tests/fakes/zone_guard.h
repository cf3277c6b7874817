#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace movola::test {

// While alive, the process runs in the given time zone ("America/Bogota", ...).
class ZoneGuard {
public:
    explicit ZoneGuard(const char *zone) : _previous(qgetenv("TZ")), _hadPrevious(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneGuard() {
        if (_hadPrevious) {
            qputenv("TZ", _previous);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }
    ZoneGuard(const ZoneGuard &) = delete;
    ZoneGuard &operator=(const ZoneGuard &) = delete;

private:
    QByteArray _previous;
    bool _hadPrevious;
};

} // namespace movola::test
