/*
 * Gives messages a common frame: a 32-bit identifier followed by the fields of the derived class.
 * A derived toByteArray or fromByteArray passes a lambda to writeBody or readBody, which sets up
 * the stream, handles the identifier and then calls the lambda.
 */
#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

#include "Customize.h"

// Root of every client message: the identifier and the body codec.
class TaskReport
{
public:
    virtual ~TaskReport();
    virtual int code() const = 0;
    virtual QByteArray toByteArray() const = 0;
    virtual void fromByteArray(const QByteArray& body) = 0;

    void setIdentifier(quint32 identifier) { m_identifier = identifier; }
    quint32 identifier() const { return m_identifier; }

protected:
    TaskReport() = default;
    TaskReport(const TaskReport&) = default;
    TaskReport& operator=(const TaskReport&) = default;

    // A prepared stream on a new body; the identifier goes first.
    template <typename WriteFields>
    QByteArray writeBody(WriteFields writeFields) const
    {
        QByteArray body;
        QDataStream stream(&body, QIODevice::WriteOnly);
        Customize::customizeDataStream(&stream);
        stream << m_identifier;
        writeFields(stream);
        return body;
    }

    // The lambda starts at the fifth byte, after the identifier. Both templates must prepare the
    // stream in the same way, or the fields would be decoded differently from how they were
    // written.
    template <typename ReadFields>
    void readBody(const QByteArray& body, ReadFields readFields)
    {
        QDataStream stream(body);
        Customize::customizeDataStream(&stream);
        stream >> m_identifier;
        readFields(stream);
    }

private:
    quint32 m_identifier = 0;
};
