#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace movola {

// What the installing dialog shows while an update downloads: a message and a fraction between
// 0 and 1, absent while the size is unknown. Created by the flow, watched by the dialog.
class UpdateProgress : public QObject {
    Q_OBJECT
public:
    explicit UpdateProgress(QString message = {}, QObject *parent = nullptr)
        : QObject(parent), _message(std::move(message)) {}

    const QString &message() const { return _message; }
    const std::optional<double> &fraction() const { return _fraction; }

    void setMessage(const QString &message);
    void setFraction(std::optional<double> fraction);

Q_SIGNALS:
    void messageChanged(const QString &message);
    void fractionChanged();

private:
    QString _message;
    std::optional<double> _fraction;
};

} // namespace movola
