#pragma once

#include "core/backend/directory/document_type.h"
#include "core/platform/cached_async_value.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QStackedWidget;

namespace movola {

// The login screen's first step: the title and, by the state of the document-type list, a spinner,
// the failure with its retry, or the drop-down whose choice moves on at once.
class DocumentTypeStep final : public QWidget {
    Q_OBJECT
public:
    explicit DocumentTypeStep(QWidget *parent = nullptr);

    void render(const AsyncSnapshot<QList<DocumentType>> &types, const std::optional<QString> &selected);

    QComboBox *dropDown() const { return _dropDown; }
    QWidget *firstField() const;

Q_SIGNALS:
    void retryRequested();
    void documentTypeChosen(const QString &code);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QStackedWidget *_views;
    QWidget *_loading;
    QWidget *_error;
    QLabel *_errorText;
    QWidget *_retry;
    QWidget *_form;
    QComboBox *_dropDown;
};

} // namespace movola
