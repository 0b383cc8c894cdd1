#include "FindThread.h"

#include "Assistant.h"
#include "Hardware.h"
#include "ToolBoard.h"

#include <QList>
#include <QSet>

#include <algorithm>

FindThread::FindThread(const FindTask& task, QObject* parent)
    : TaskThread(QStringLiteral("FindThread"), parent)
    , m_task(task)
{
    m_report.setIdentifier(task.identifier());
}

bool FindThread::validateTask()
{
    if (!Assistant::validateHub(m_task.hub()))
        return refuse(QStringLiteral("hub == %1, !Assistant::validateHub(hub)").arg(m_task.hub()));
    return true;
}

void FindThread::run()
{
    beginRun();
    {
        // The search closes no relay, so the guard is never told that the
        // task passed its validation: it only puts the hub count back.
        const PlusHubs plusHubs(*this, m_task.plus());
        if (validateTask()) {
            m_report.reset();
            Devices devices;
            if (search(devices))
                m_report.setDevicesNamesStatesFirmwares(devices);
        }
    }
    endRun(&m_report);
}

bool FindThread::search(Devices& devices)
{
    const quint8 hub = m_task.hub();
    // A copy: the shared set of the hub's modules never holds the board.
    QSet<quint8> expected = Assistant::hardwareIdentifiers(hub);
    if (ToolBoard::on())
        expected.insert(Hardware::Board::Property::HardwareIdentifier);
    QList<quint8> identifiers = expected.values();
    std::sort(identifiers.begin(), identifiers.end());

    for (const quint8 identifier : identifiers) {
        bool answered = false;
        if (!softResponse(hub, identifier, answered))
            return false;
        quint16 firmware = 0;
        if (answered && !info(hub, identifier, firmware))
            return false;
        devices.insert(Hardware::DeviceInfo::longName(hub, identifier), qMakePair(answered, firmware));
    }
    return true;
}
