#pragma once

#include <QString>

#include <optional>

namespace movola::platformsim {

// A press that a test asks the break page to make on one of its own buttons, as a person would
// click it. The control interface queues it; a page opened with "remote=1" in its address asks for
// it every moment and takes it, so that one press reaches one page once.
class PageRemote {
public:
    // False when `elementId` is no element id the page could hold (letters, digits, "_" and "-").
    bool queuePress(const QString &elementId);
    std::optional<QString> pending() const { return _pending; }
    // The queued press, now taken.
    std::optional<QString> take();
    void clear() { _pending.reset(); }

private:
    std::optional<QString> _pending;
};

} // namespace movola::platformsim
