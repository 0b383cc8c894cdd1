#pragma once

#include "Record.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// Renders CAN frame records as the text lines of a report. Static members
// only; the tables are filled on first use, from the main thread alone.
class RecordInterpreter
{
public:
    RecordInterpreter() = delete;

    static QStringList recordsToStringList(const QList<Record>& records);
    // Display names, 12 characters; "0x%1" and six blanks for a code without one.
    static QString commandToString(quint8 command);
    static QString messageToString(quint8 message);

    static void fillCommands();
    static void fillMessages();
    static void fillCommandsWithIdentifiers();
    static void fillMessagesWithIdentifiers();
    static void fillBroadcastIdentifiers();

private:
    static QString recordToString(const Record& record);

    static QMap<quint8, QString> m_commands;
    static QMap<quint8, QString> m_messages;
    static QSet<quint8> m_commandsWithIdentifiers;
    static QSet<quint8> m_messagesWithIdentifiers;
    static QSet<quint8> m_broadcastIdentifiers;
};
