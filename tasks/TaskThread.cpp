/*
 * Frames the run of every task around one error text. beginRun() clears it, setError() fills it,
 * directly or through fail() and refuse(), and endRun() chooses its signal by whether it is empty.
 */
#include "TaskThread.h"

#include <QChar>

#include "Hardware.h"
#include "NoteBook.h"

TaskThread::TaskThread(const QString& className, QObject* parent)
    : UsualThread(parent), m_className(className)
{
}

TaskThread::~TaskThread() = default;

void TaskThread::cutOff()
{
    Hubs::instance()->cutOff(m_hubsClaim);
}

TaskThread::PlusHubs::PlusHubs(TaskThread& thread, bool plus)
    : m_thread(thread)
{
    if (plus)
        Hubs::instance()->raise(m_thread.m_hubsClaim, 2);
}

TaskThread::PlusHubs::~PlusHubs()
{
    // An empty error text counts as a clean end, so a failure has to be recorded before the guard
    // goes out of scope.
    Hubs::instance()->lower(m_thread.m_hubsClaim, m_thread.m_error.isEmpty());
}

void TaskThread::PlusHubs::validated()
{
    Hubs::instance()->switching(m_thread.m_hubsClaim);
}

void TaskThread::beginRun()
{
    delay(5);
    NoteBook::instance()->clear();
    m_error.clear();
}

void TaskThread::endRun(Report* report)
{
    if (!m_error.isEmpty())
        emit s_error(m_error);
    else
        emit s_report(report);
}

bool TaskThread::setError(const QString& title, const QString& text)
{
    m_error = title + QChar(10) + text;
    return false;
}

bool TaskThread::fail(const QString& title, const QString& diagnostic)
{
    return setError(title, m_className + QStringLiteral("::") + diagnostic);
}

bool TaskThread::refuse(const QString& diagnostic)
{
    // From SettingsThread, a zero maximum gives "SettingsThread::validateTask, 0 ==
    // maximumStackings" below the title.
    return fail(Hardware::ServerSide::Error::InvalidTask(), QStringLiteral("validateTask, ") + diagnostic);
}
