#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace movola {

// The login screen's second step: the chosen type's description, the number field, "Atrás" and
// "Continuar". Enter in the field asks to continue like the button; the screen decides.
class DocumentNumberStep final : public QWidget {
    Q_OBJECT
public:
    explicit DocumentNumberStep(QWidget *parent = nullptr);

    void setSubtitle(const std::optional<QString> &description);
    void setCanContinue(bool can);
    // Replaces the field's text without reporting it as typed.
    void setNumber(const QString &text);

    QLineEdit *numberField() const { return _number; }
    QPushButton *backButton() const { return _back; }
    QPushButton *continueButton() const { return _continue; }

Q_SIGNALS:
    void numberEdited(const QString &text);
    void backRequested();
    void continueRequested();

private:
    QLabel *_subtitle;
    QLineEdit *_number;
    QPushButton *_back;
    QPushButton *_continue;
};

} // namespace movola
