#pragma once

#include <QStringList>

#include "ContainerReader.h"
#include "TaskReport.h"

// A server answer; the records (the CAN frame trace) follow the identifier.
class Report : public TaskReport
{
public:
    virtual void reset() = 0;

    void setRecords(const QStringList& records);
    const QStringList& records() const { return m_records; }

protected:
    Report() = default;
    Report(const Report&) = default;
    Report& operator=(const Report&) = default;

    void clearRecords() { m_records.clear(); }

    template <typename WriteFields>
    QByteArray writeReportBody(WriteFields writeFields) const
    {
        return writeBody([&](QDataStream& stream) {
            stream << m_records;
            writeFields(stream);
        });
    }

    template <typename ReadFields>
    void readReportBody(const QByteArray& body, ReadFields readFields)
    {
        readBody(body, [&](QDataStream& stream) {
            // A line is at least its 4-byte count.
            ContainerReader::readSequence(stream, m_records, 4);
            readFields(stream);
        });
    }

private:
    QStringList m_records;
};
