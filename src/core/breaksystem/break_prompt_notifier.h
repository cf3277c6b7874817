#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

namespace movola {

// The break prompt: this program shows no prompt of its own before a break (the break window is
// the prompt), so the state has no content.
struct BreakPromptState {
    bool operator==(const BreakPromptState &) const = default;
};

// Holder of the (empty) break prompt state. The break presentation asks it to cancel whenever the
// break system stops; with no prompt there is nothing to cancel.
class BreakPromptNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const BreakPromptState &state() const { return _state; }

    QCoro::Task<> cancelPrompt();

private:
    BreakPromptState _state;
};

} // namespace movola
