/*
 * Turns a fault frame into the text for the client. The module's identifier and the message code
 * together select a wording function, and the second payload byte is the reason given to it.
 * Frames that match no such pair leave the last text as it was.
 */
#include "Crash.h"

#include "Bytes.h"
#include "Hardware.h"
#include "NoteBook.h"
#include "ShortCircuit.h"

#include <QCanBusFrame>

namespace {

// Title and diagnostic of a known reason; a null title for any other.
struct Wording
{
    QString title;
    QString diagnostic;
};

// The empty result in the default case has a null title, which crash() takes as the sign of an
// unknown reason; a new reason needs a title that is not null.
Wording supplyManagerWording(quint8 reason)
{
    namespace Error = Hardware::ServerSide::Error;
    namespace Fail = Hardware::SupplyManager::Fail;
    switch (reason) {
    case Fail::Voltage:
        return {Error::SupplyManagerDetectedInvalidExternalSupplyVoltage(),
                QStringLiteral("Crash::crash, Hardware::SupplyManager::Fail::Voltage == reason")};
    case Fail::Current:
        return {Error::SupplyManagerDetectedHighOutputCurrent(),
                QStringLiteral("Crash::crash, Hardware::SupplyManager::Fail::Current == reason")};
    default:
        return {};
    }
}

Wording transmitterWording(quint8 reason)
{
    namespace Error = Hardware::ServerSide::Error;
    namespace Fail = Hardware::Transmitter::Fail;
    switch (reason) {
    case Fail::HighTemperature:
        return {Error::TransmitterDetectedHighTemperature(),
                QStringLiteral("Crash::crash, Hardware::Transmitter::Fail::HighTemperature == reason")};
    case Fail::LongPulse:
        return {Error::TransmitterDetectedLongPulse(),
                QStringLiteral("Crash::crash, Hardware::Transmitter::Fail::LongPulse == reason")};
    // The flag is read when the fault frame is handled, so it must still describe the voltage
    // setting that was active then.
    case Fail::ShortCircuit:
        // The last voltage setting tells a real short circuit (minimum index)
        // from a load that draws more power than allowed.
        return {ShortCircuit::instance()->shortCircuit() ? Error::TransmitterDetectedShortCircuit()
                                                         : Error::TooHighOutputPower(),
                QStringLiteral("Crash::crash, Hardware::Transmitter::Fail::ShortCircuit == reason")};
    case Fail::DischargerFailure:
        return {Error::TransmitterDetectedDischargerFailure(),
                QStringLiteral("Crash::crash, Hardware::Transmitter::Fail::DischargerFailure == reason")};
    default:
        return {};
    }
}

Wording transmitterControllerWording(quint8 reason)
{
    if (reason == Hardware::TransmitterController::Fail::LongPulse)
        return {Hardware::ServerSide::Error::TransmitterControllerDetectedLongPulse(),
                QStringLiteral("Crash::crash, Hardware::TransmitterController::Fail::LongPulse == reason")};
    return {};
}

} // namespace

Crash::Crash() = default;

// Both the identifier and the message code must match; the same code from another module is no
// fault.
bool Crash::crash(const QCanBusFrame& frame)
{
    // Modules of the other hubs have identifiers of 100 and more, none with
    // low 8 bits of 0, 1 or 2: only hub 0 announces a fault this way.
    const quint8 hardwareIdentifier = static_cast<quint8>(frame.frameId() & 0xFF);
    const QByteArray payload = frame.payload();
    // Without this check the read of the message code would go past the end of an empty payload.
    if (payload.isEmpty())
        return false;
    const quint8 messageCode = Bytes::at(payload, 0);

    // Only chosen here and called further down, once the payload is known to contain a reason.
    Wording (*wording)(quint8) = nullptr;
    if (hardwareIdentifier == Hardware::SupplyManager::Property::HardwareIdentifier
        && messageCode == Hardware::SupplyManager::Message::SMOff)
        wording = supplyManagerWording;
    else if (hardwareIdentifier == Hardware::Transmitter::Property::HardwareIdentifier
             && messageCode == Hardware::Transmitter::Message::TOff)
        wording = transmitterWording;
    else if (hardwareIdentifier == Hardware::TransmitterController::Property::HardwareIdentifier
             && messageCode == Hardware::TransmitterController::Message::TCOff)
        wording = transmitterControllerWording;
    else
        return false;

    Wording result;
    // A switch-off message without a reason is still a fault: it gets the general title and its
    // payload size, here 1, as the diagnostic.
    if (payload.size() == 1) {
        result = {Hardware::ServerSide::Error::UnknownError(),
                  QStringLiteral("Crash::crash, hardwareIdentifier == 0x%1, messageCode == 0x%2, payloadSize == %3")
                      .arg(Bytes::hex(hardwareIdentifier, 2), Bytes::hex(messageCode, 2))
                      .arg(payload.size())};
    } else {
        // Bytes after the reason are ignored.
        const quint8 reason = Bytes::at(payload, 1);
        result = wording(reason);
        // An unlisted reason is reported as well, in two hexadecimal digits: 10 appears as 0x0a.
        if (result.title.isNull())
            result = {Hardware::ServerSide::Error::UnknownError(),
                      QStringLiteral("Crash::crash, hardwareIdentifier == 0x%1, messageCode == 0x%2, reason == 0x%3")
                          .arg(Bytes::hex(hardwareIdentifier, 2), Bytes::hex(messageCode, 2), Bytes::hex(reason, 2))};
    }

    // Title, diagnostic and note each start on their own line. The note is fetched now, so it is
    // the one in force at the time of the fault.
    m_lastError = result.title + QLatin1Char('\n') + result.diagnostic + QLatin1Char('\n')
                  + NoteBook::instance()->note();
    return true;
}

// Refers to the member itself, so the next fault frame changes the text; a caller that wants to
// keep it needs a copy.
const QString& Crash::lastError() const
{
    return m_lastError;
}
