/*
 * Writes the sample count and the channel map in the order in which they are read back. The nested
 * reader handles each channel's vector of samples.
 */
#include "SpReport.h"

QByteArray SpReport::toByteArray() const
{
    return writeReportBody([this](QDataStream& stream) { stream << m_samples << m_channelsInputVoltageSamples; });
}

void SpReport::fromByteArray(const QByteArray& body)
{
    readReportBody(body, [this](QDataStream& stream) {
        stream >> m_samples;
        // Channel byte and a sample count; each sample a double.
        ContainerReader::readMap(stream, m_channelsInputVoltageSamples, 1 + 4,
                                 [](QDataStream& s, QVector<float>& samples) {
                                     ContainerReader::readSequence(s, samples, 8);
                                 });
    });
}

// Clears the measurement along with the records, so the object can be filled again without old
// channels staying in the map.
void SpReport::reset()
{
    clearRecords();
    m_samples = 0;
    m_channelsInputVoltageSamples.clear();
}
