#pragma once

#include <QString>

#include <functional>

// After a failed task the recovery refuses every task until it is over;
// tests wait for its end by asking again.
namespace Recovery {

// Whether the error text is that refusal.
bool refusal(const QString& error);

// Calls ask (it sends a task and gives the error text of the answer, empty
// for a report) again, pauseMs apart, while the answer is the refusal: the
// first other answer, or the last refusal once timeoutMs have passed.
QString awaitEnd(const std::function<QString()>& ask, int timeoutMs, int pauseMs = 5);

} // namespace Recovery
