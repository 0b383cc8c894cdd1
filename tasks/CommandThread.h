#pragma once

#include "CommandReport.h"
#include "CommandTask.h"
#include "TaskThread.h"

class QDataStream;

// The console of raw module commands: one command word, its big-endian
// parameter block and a pause. The block's size and every value are checked
// before the one module operation runs; nothing else is sent and nothing is
// switched off afterwards. A word it does not know is answered with a null
// result and no frame.
class CommandThread : public TaskThread
{
    Q_OBJECT

public:
    CommandThread(const CommandTask& task, QObject* parent);

    bool validateTask() override;

protected:
    void run() override;

private:
    // Reads the word's fields from the block, checks them in order and runs
    // the operation; may replace the result text "OK".
    using Step = bool (*)(CommandThread& thread, QDataStream& parameters, QString& result);

    struct Word
    {
        const char* name;
        int size;
        Step step;
        bool pause = true;
        // A second layout of the same word, told apart by its size.
        int otherSize = -1;
        Step otherStep = nullptr;
        // Where the size diagnostic says it was found.
        const char* where = "CommandThread::run";
    };

    static const QVector<Word>& words();
    static const Word* find(const QByteArray& command);

    void runCommand(const Word& word);
    bool checkSize(const Word& word, int size);
    // Refuses the block with "CommandThread::run, command == <word>, " and
    // the rest.
    bool refuseBlock(const QString& rest);

    // Each reads one field and applies its check, with the check's text.
    bool hubField(QDataStream& parameters, quint8& hub);
    bool moduleField(QDataStream& parameters, quint8 hub, quint8& hardwareIdentifier);
    bool switchField(QDataStream& parameters, quint8& hardwareIdentifier);
    bool receiverField(QDataStream& parameters, quint8& hardwareIdentifier);
    bool rateReceiverField(QDataStream& parameters, quint8& hardwareIdentifier);
    bool rowField(QDataStream& parameters, quint8& row);
    bool relayField(QDataStream& parameters, quint8& relay);
    bool blockRelayField(QDataStream& parameters, quint8 hardwareIdentifier, quint8& relay);
    bool voltageIndexField(QDataStream& parameters, quint16& voltageIndex);
    bool samplesField(QDataStream& parameters, quint16& samples);
    // Not a field: whether the switch block accepts a row switch-off.
    bool checkRowOffBlock(quint8 hardwareIdentifier);

    QString supplyText(quint8 hub);

    CommandTask m_commandTask;
    CommandReport m_report;
    // The word being run, for the diagnostics.
    QString m_command;
};
