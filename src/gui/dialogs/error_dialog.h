#pragma once

#include <QFrame>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace movola {

// The one dialog in which the login screens show a failure: the message cleaned for display, a badge
// and a title by its kind, and one button "Entendido" that closes the dialog and then runs the
// caller's follow-up. A click outside (or Esc) closes it too, without the follow-up.
class ErrorDialog final : public QFrame {
    Q_OBJECT
public:
    enum class ErrorType { error, warning };

    static constexpr int kMinWidth = 320;
    static constexpr int kMaxWidth = 400;

    // Cleans `message` with cleanErrorMessage, classifies it and shows the dialog over the main
    // window of `context`; completes when it has closed. Nothing is shown without a context.
    static QCoro::Task<> show(QWidget *context, const QString &message, std::function<void()> onDismiss = {},
                              std::optional<QString> title = std::nullopt);

    // `warning` when the lower-cased message names a fixable situation ("no corresponden",
    // "no encontrado", "verifica", "pausas activas"), `error` otherwise.
    static ErrorType determineErrorType(const QString &message);
    // The given title, else the type's: "Error", or "Verifica tus datos" for a warning.
    static QString titleFor(ErrorType type, const std::optional<QString> &title);

    ErrorDialog(const QString &message, std::optional<QString> title, ErrorType type, std::function<void()> onDismiss,
                QWidget *parent = nullptr);

    ErrorType type() const { return _type; }
    QString titleText() const;
    QString messageText() const;
    QPushButton *confirmButton() const { return _button; }

private:
    ErrorType _type;
    std::function<void()> _onDismiss;
    QLabel *_title = nullptr;
    QLabel *_message = nullptr;
    QPushButton *_button = nullptr;
};

} // namespace movola
