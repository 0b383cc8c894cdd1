/*
 * Streams the verdict, the samples and the text behind the records.
 */
#include "LabReport.h"

QByteArray LabReport::toByteArray() const
{
    return writeReportBody([this](QDataStream& stream) { stream << m_ok << m_samples << m_text; });
}

void LabReport::fromByteArray(const QByteArray& body)
{
    readReportBody(body, [this](QDataStream& stream) {
        stream >> m_ok;
        // Each sample takes 8 bytes in the stream although the vector holds floats, hence the
        // size.
        ContainerReader::readSequence(stream, m_samples, 8);
        ContainerReader::readItem(stream, m_text);
    });
}

void LabReport::reset()
{
    clearRecords();
    m_samples.clear();
    m_text = QString();
}
