#pragma once

#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

namespace movola {

// A card with a title, one or more paragraphs and one button that closes it: the shell's notices
// (break window runtime missing, about the program).
class MessageDialog final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinWidth = 320;
    static constexpr int kMaxWidth = 440;

    MessageDialog(const QString &title, const QStringList &paragraphs, const QString &button,
                  QWidget *parent = nullptr);

    // Shows the card over `window`, not dismissible by a click outside; completes when it closes.
    static QCoro::Task<> exec(QWidget *window, QString title, QStringList paragraphs, QString button);
};

} // namespace movola
