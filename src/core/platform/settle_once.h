#pragma once

#include <QObject>
#include <QString>

namespace movola {

// The end of a wait that several events may bring about, of which the first wins: an empty
// failure text means success. `settled` is emitted once.
class SettleOnce final : public QObject {
    Q_OBJECT
public:
    bool done = false;
    QString error;

    void settle(const QString &failure) {
        if (done) {
            return;
        }
        done = true;
        error = failure;
        Q_EMIT settled();
    }

Q_SIGNALS:
    void settled();
};

} // namespace movola
