#pragma once

#include <QCoro/QCoroTask>

#include <functional>

class QWidget;

namespace movola {

// Runs `action` after the next paint of `widget` when its window is on screen, otherwise on the
// next turn of the event loop. Nothing runs when the widget is gone by then.
void afterNextFrame(QWidget *widget, std::function<void()> action);

// Completes after the next paint of `widget` (or the next turn of the event loop, as above).
QCoro::Task<> nextFrame(QWidget *widget);

} // namespace movola
