/*
 * Recognises the refusal by its first line and polls until some other answer comes.
 */
#include "Recovery.h"

#include <QElapsedTimer>
#include <QtTest>

namespace Recovery {

bool refusal(const QString& error)
{
    return error.startsWith(QStringLiteral("Running system recovery\n"));
}

QString awaitEnd(const std::function<QString()>& ask, int timeoutMs, int pauseMs)
{
    QElapsedTimer timer;
    timer.start();
    // The first question is asked before any wait, so even a zero timeout gives a real answer.
    QString answer = ask();
    while (refusal(answer) && timer.elapsed() < timeoutMs) {
        QTest::qWait(pauseMs);
        answer = ask();
    }
    return answer;
}

} // namespace Recovery
