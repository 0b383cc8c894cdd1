#pragma once

#include <QString>

#include "Hubs.h"
#include "UsualThread.h"

class Report;

// What every task thread's run is framed by: the opening and the final
// signal, the refusal and failure texts that name the thread's class, and
// the two hubs of a plus run.
class TaskThread : public UsualThread
{
    Q_OBJECT

public:
    TaskThread(const QString& className, QObject* parent);
    ~TaskThread() override;

    const QString& className() const { return m_className; }

    // A plus run that is cut off gives its hub count back at once.
    void cutOff() override;

protected:
    // With plus set, the run works on two hubs: the hub count is 2 from the
    // guard's construction until its destruction or until the dispatcher
    // cuts the run off, whichever comes first; either puts back the count
    // it replaced unless a count was set since. A run cut off before the
    // guard raises nothing. Once the run may switch (validated()), hub 1 is
    // remembered until a clean end; after any other end the recovery resets
    // its switch blocks once it has stopped and discharged the transmitter.
    // The guard itself sends nothing: relays must not move while the pulse
    // may still be on.
    class PlusHubs
    {
    public:
        PlusHubs(TaskThread& thread, bool plus);
        ~PlusHubs();
        PlusHubs(const PlusHubs&) = delete;
        PlusHubs& operator=(const PlusHubs&) = delete;

        void validated();

    private:
        TaskThread& m_thread;
    };

    // Opens a run: the settling wait, an empty note and no error.
    void beginRun();
    // Closes a run with exactly one of s_error and s_report.
    void endRun(Report* report);

    // Sets the error text to the title, a line feed and the text as it
    // stands; returns false.
    bool setError(const QString& title, const QString& text);
    // As setError, with the class name and "::" before the diagnostic.
    bool fail(const QString& title, const QString& diagnostic);
    // An invalid task: the InvalidTask title and "validateTask, " before the
    // diagnostic.
    bool refuse(const QString& diagnostic);

private:
    const QString m_className;
    Hubs::Claim m_hubsClaim;
};
