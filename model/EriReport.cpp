/*
 * Converts the measurement samples to and from a message body. Decoding nests three readers:
 * channels call the cycle reader for each value, and cycles call the sample reader for each
 * vector. Each level passes the smallest size its item can have, so an empty cycle still costs the
 * 4 bytes of its count.
 */
#include "EriReport.h"

namespace {

// One cycle: a sample count, each sample a double.
void readSamples(QDataStream& stream, QVector<float>& samples)
{
    ContainerReader::readSequence(stream, samples, 8);
}

// A cycle count; each cycle at least its sample count.
void readCycles(QDataStream& stream, EriReport::CyclesSamples& cycles)
{
    ContainerReader::readSequence(stream, cycles, 4, readSamples);
}

// A channel count; each channel its byte and at least a cycle count.
void readChannels(QDataStream& stream, EriReport::ChannelsCyclesSamples& channels)
{
    ContainerReader::readMap(stream, channels, 1 + 4, readCycles);
}

} // namespace

QByteArray EriReport::toByteArray() const
{
    // The body has no field names, so this order must match fromByteArray exactly; a field added
    // to one belongs at the same place in the other.
    return writeReportBody([this](QDataStream& stream) {
        stream << m_cycles << m_pulseSamples << m_pauseSamples << m_pulseSamplesBeginningsTimeStamps
               << m_pauseSamplesBeginningsTimeStamps << m_outputCurrentPulseSamples << m_outputCurrentPauseSamples
               << m_outputVoltagePulseSamples << m_outputVoltagePauseSamples << m_channelsInputVoltagePulseSamples
               << m_channelsInputVoltagePauseSamples;
    });
}

void EriReport::fromByteArray(const QByteArray& body)
{
    readReportBody(body, [this](QDataStream& stream) {
        stream >> m_cycles >> m_pulseSamples >> m_pauseSamples;
        ContainerReader::readSequence(stream, m_pulseSamplesBeginningsTimeStamps, 4);
        ContainerReader::readSequence(stream, m_pauseSamplesBeginningsTimeStamps, 4);
        // A damaged cycle empties its whole list, not just that cycle, and leaves every later list
        // empty too. Lists read before it keep their samples.
        readCycles(stream, m_outputCurrentPulseSamples);
        readCycles(stream, m_outputCurrentPauseSamples);
        readCycles(stream, m_outputVoltagePulseSamples);
        readCycles(stream, m_outputVoltagePauseSamples);
        readChannels(stream, m_channelsInputVoltagePulseSamples);
        readChannels(stream, m_channelsInputVoltagePauseSamples);
    });
}

// Returns every field to its initial value, so no samples of an earlier measurement stay behind
// when the object is filled again.
void EriReport::reset()
{
    clearRecords();
    m_cycles = 0;
    m_pulseSamples = 0;
    m_pauseSamples = 0;
    m_pulseSamplesBeginningsTimeStamps.clear();
    m_pauseSamplesBeginningsTimeStamps.clear();
    m_outputCurrentPulseSamples.clear();
    m_outputCurrentPauseSamples.clear();
    m_outputVoltagePulseSamples.clear();
    m_outputVoltagePauseSamples.clear();
    m_channelsInputVoltagePulseSamples.clear();
    m_channelsInputVoltagePauseSamples.clear();
}
