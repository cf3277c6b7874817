#pragma once

#include <QObject>

#include <exception>

namespace movola {

// The pending first initialisation of the database: later callers wait for `finished` and then
// share its outcome (`failure` is set when it failed).
class InitializationGate : public QObject {
    Q_OBJECT
public:
    std::exception_ptr failure;

Q_SIGNALS:
    void finished();
};

} // namespace movola
